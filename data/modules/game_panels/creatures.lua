-- The creatures the player sees, below the equipment: the nearest first,
-- each with its outfit, its name and its health bar. A click attacks, a
-- click with Ctrl follows; the creature attacked or followed is marked in
-- the list (a red or green frame) and on the map (a square of that colour
-- around it), and the mark goes when the server or the player cancels.
-- The list is made again once per pass after the events that change it
-- (creatures appearing, leaving, moving), never per frame.

Creatures = {}

-- Rows the list holds; more creatures than that show the nearest.
local MaxRows = 10
local AttackColour = "#e02828"
local FollowColour = "#28d028"
local RowColour = "#161b26"

local list
local rows = {}
-- Creature id -> the row that shows it.
local rowOf = {}
local refreshPending = false
local overflowLogged = false
-- The creatures marked on the map, with the square the server had shown
-- before (restored when the mark goes).
local marks = {}

local function healthColour(percent)
  if percent >= 60 then return "#30c030" end
  if percent >= 30 then return "#c0c030" end
  return "#c03030"
end

local function showHealth(row, creature)
  local bar = row:getChildById("health")
  local percent = math.max(0, math.min(100, creature:getHealthPercent()))
  local fill = bar:getChildById("fill")
  fill:setWidth(math.floor(bar:getWidth() * percent / 100))
  fill:setBackgroundColor(healthColour(percent))
end

local function markOf(creature)
  if g_game.getAttackingCreature() == creature then return AttackColour end
  if g_game.getFollowingCreature() == creature then return FollowColour end
  return nil
end

local function showMark(row, creature)
  row:setBorderColor(markOf(creature) or RowColour)
end

local function distance(a, b)
  return math.max(math.abs(a.x - b.x), math.abs(a.y - b.y))
end

local function refresh()
  refreshPending = false
  if not list then return end
  rowOf = {}
  local player = g_game.getLocalPlayer()
  local map = GamePanels.child("gameMapPanel")
  local seen = {}
  local centre = player and player:getPosition()
  if centre and map and g_game.isOnline() then
    -- The creatures of the view on the camera's floor, as the map draws
    -- them: the map knows more around it (its aware range reaches a tile
    -- beyond the view's sides) than it shows.
    for _, creature in ipairs(map:getSightSpectators(false)) do
      local at = creature:getPosition()
      if not creature:isLocalPlayer() and creature:canBeSeen() and at and at.z == centre.z then
        seen[#seen + 1] = { creature = creature, distance = distance(at, centre), name = creature:getName(),
                            id = creature:getId() }
      end
    end
  end
  table.sort(seen, function(a, b)
    if a.distance ~= b.distance then return a.distance < b.distance end
    if a.name ~= b.name then return a.name < b.name end
    return a.id < b.id
  end)
  if #seen > MaxRows and not overflowLogged then
    overflowLogged = true
    g_logger.info(string.format("Creatures: %d creatures in sight; the list shows the nearest %d", #seen, MaxRows))
  end
  for index, row in ipairs(rows) do
    local entry = seen[index]
    if entry then
      row.creature = entry.creature
      rowOf[entry.id] = row
      row:getChildById("outfit"):setCreature(entry.creature)
      ClientUI.setTextCut(row:getChildById("name"), entry.name)
      showHealth(row, entry.creature)
      showMark(row, entry.creature)
      row:show()
    else
      row.creature = nil
      row:getChildById("outfit"):setCreature(nil)
      row:hide()
    end
  end
end

local function scheduleRefresh()
  if refreshPending or not list then return end
  refreshPending = true
  g_dispatcher.addEvent(refresh)
end

local function unmark(creature)
  local previous = marks[creature:getId()]
  if not previous then return end
  marks[creature:getId()] = nil
  if previous.visible then creature:showStaticSquare(previous.colour) else creature:hideStaticSquare() end
end

local function mark(creature, colour)
  if not marks[creature:getId()] then
    marks[creature:getId()] = { visible = creature:isStaticSquareVisible(), colour = creature:getStaticSquareColor() }
  end
  creature:showStaticSquare(colour)
end

local function targetChanged(new, old)
  if old then
    unmark(old)
    local row = rowOf[old:getId()]
    if row then showMark(row, old) end
  end
  if new then
    mark(new, markOf(new) or AttackColour)
    local row = rowOf[new:getId()]
    if row then showMark(row, new) end
  end
end

local creatureHandlers = {}

creatureHandlers.onAppear = scheduleRefresh
creatureHandlers.onDisappear = scheduleRefresh
creatureHandlers.onPositionChange = scheduleRefresh
creatureHandlers.onChangeName = scheduleRefresh

function creatureHandlers.onHealthPercentChange(creature)
  local row = rowOf[creature:getId()]
  if row and row.creature == creature then showHealth(row, creature) end
end

local gameHandlers = {}

function gameHandlers.onGameStart()
  overflowLogged = false
  -- The local player's own field holds the game screen's handlers, which
  -- hide the class's: the list listens on the player too.
  local player = g_game.getLocalPlayer()
  if player then ClientUI.connect(player, "onPositionChange", scheduleRefresh) end
  scheduleRefresh()
end

function gameHandlers.onGameEnd()
  local player = g_game.getLocalPlayer()
  if player then ClientUI.disconnect(player, "onPositionChange", scheduleRefresh) end
  marks = {}
  scheduleRefresh()
end

gameHandlers.onAttackingCreatureChange = targetChanged
gameHandlers.onFollowingCreatureChange = targetChanged

function Creatures.init()
  local side = GamePanels.child("sidePanel")
  if not side then
    g_logger.error("Creatures: the game screen has no side panel")
    return
  end
  list = g_ui.createWidget("CreatureList", side)
  local box = list:getChildById("rows")
  for index = 1, MaxRows do
    local row = g_ui.createWidget("CreatureRow", box)
    row:setId("row" .. index)
    row:hide()
    row.onClick = function(self)
      local creature = self.creature
      if not creature then return false end
      if g_window.getKeyboardModifiers() == ClientUI.KeyboardCtrlModifier then
        g_game.follow(creature)
      else
        g_game.attack(creature)
      end
      return true
    end
    -- A long name is cut to the row with a mark; a row given a new width
    -- cuts it again from the whole name.
    row:getChildById("name").onGeometryChange = function(self, rect, old)
      if self.wholeText and rect.width ~= old.width then ClientUI.setTextCut(self, self.wholeText) end
    end
    rows[index] = row
  end
  ClientUI.connectAll(Creature, creatureHandlers)
  ClientUI.connectAll(g_game, gameHandlers)
  scheduleRefresh()
end

function Creatures.terminate()
  ClientUI.disconnectAll(Creature, creatureHandlers)
  ClientUI.disconnectAll(g_game, gameHandlers)
  local player = g_game.getLocalPlayer()
  if player then ClientUI.disconnect(player, "onPositionChange", scheduleRefresh) end
  if list then
    list:destroy()
    list = nil
  end
  rows, rowOf, marks = {}, {}, {}
end
