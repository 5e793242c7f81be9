-- The game screen, shown from the game's start to its end: the map around
-- the local player with the server's light, the minimap, the health and
-- mana bars, the player's name and level, and a console with the server's
-- texts and what is said around the player. The arrow keys and the keypad
-- walk (Ctrl turns), a left click on the map walks there, Enter says the
-- line, Ctrl+L or Logout logs out and Ctrl+Q quits.
--
-- The console's line keeps the keyboard. A press focuses each focusable
-- widget under the pointer within its parent, up to the root, and keys go
-- down the chain of focused widgets: the screen's own children (its panels
-- and the layer of texts over the map) take no focus, so that no click on
-- the screen moves the keyboard away from the line. Only boxes that take
-- text (the count box) take it, and give it back when they close.

GameScreen = {}

-- The game's start lifts the frame limit; the screen draws at the rate
-- the login window drew at.
local FramesPerSecond = 60

-- Lines the console keeps, and how many it shows at most (a line wraps
-- onto the rows below it, and the newest that fit are shown).
local KeptLines = 200
local ShownLines = 8

-- What one text may take of the screen: a text of more lines is cut after
-- that many and a line of more bytes after that many, each with a mark,
-- so that a server's text of any size leaves the rest readable.
local MaxConsoleLinesPerText = 20
local MaxLineBytes = 600
local CutMark = "..."

-- Each bar fills its inside in proportion to its value.
local barColours = { healthBar = "#b02c2c", manaBar = "#2c54c0" }
local barValues = {}

local root
local map
local minimap
local consoleEdit
local lines = {}
local player

-- Fw::AnchorEdge.
local AnchorTop, AnchorBottom, AnchorLeft, AnchorRight = 1, 2, 3, 4
-- Fw::MouseWheelDirection.
local WheelUp = 1

-- Zan::Direction: 0 north, 1 east, 2 south, 3 west, 4 north-east,
-- 5 south-east, 6 south-west, 7 north-west.
local arrowDirections = {
  [ClientUI.KeyUp] = 0, [ClientUI.KeyRight] = 1, [ClientUI.KeyDown] = 2, [ClientUI.KeyLeft] = 3,
}
local keypadDirections = {
  [8] = 0, [6] = 1, [2] = 2, [4] = 3, [9] = 4, [3] = 5, [1] = 6, [7] = 7,
}

local function child(id)
  return root:recursiveGetChildById(id)
end

-- The fill follows the bar's width, so a bar laid out again (a window of
-- another size) stays in proportion.
local function fillBar(bar, value, maximum)
  local inner = math.max(0, bar:getWidth() - 2)
  local width = 0
  if maximum > 0 then width = math.floor(inner * math.max(0, math.min(value, maximum)) / maximum) end
  bar:getChildById("fill"):setWidth(width)
end

local function setBar(id, value, maximum)
  local bar = child(id)
  if not bar then return end
  value, maximum = tonumber(value) or 0, tonumber(maximum) or 0
  barValues[id] = { value, maximum }
  fillBar(bar, value, maximum)
  bar:getChildById("text"):setText(string.format("%d / %d", value, maximum))
end

local function showStatistics()
  if not player then return end
  setBar("healthBar", player:getHealth(), player:getMaxHealth())
  setBar("manaBar", player:getMana(), player:getMaxMana())
  child("nameLabel"):setText(player:getName())
  child("levelLabel"):setText("Level " .. tostring(player:getLevel()))
end

-- A text cut to at most `bytes` bytes, with the mark when it was longer.
function GameScreen.cut(text, bytes)
  text = tostring(text)
  if #text <= bytes then return text end
  return text:sub(1, bytes) .. CutMark
end

-- The lines of a text, each cut to its bound, at most `count` of them and
-- at most `bytes` bytes in all (no bound when not given); a text of more
-- lines ends with a line that says how many were left out.
function GameScreen.linesOf(text, count, bytes)
  bytes = bytes or math.huge
  local all = {}
  for line in (tostring(text) .. "\n"):gmatch("([^\n]*)\n") do all[#all + 1] = line end
  local result, used = {}, 0
  for i, line in ipairs(all) do
    if (#result == count - 1 and #all > count) or used >= bytes then
      result[#result + 1] = string.format("%s (%d more lines)", CutMark, #all - i + 1)
      break
    end
    line = GameScreen.cut(line, math.min(MaxLineBytes, bytes - used))
    used = used + #line
    result[#result + 1] = line
  end
  return result
end

-- A server text as a player reads it: an item reference in braces,
-- "{3031|a gold coin}", shows the name it carries; a reference without a
-- name or a brace that never closes is left as it came.
function GameScreen.plainText(text)
  return (tostring(text):gsub("{%d+|([^{}|\n]+)}", "%1"))
end

-- The newest lines that fit, at the bottom of the console, each over as
-- many rows as its wrapped text takes: a row's height follows its text.
local function showLines()
  local box = child("consoleLines")
  local room = box:getHeight()
  local used = 0
  for i = ShownLines, 1, -1 do
    local row = box:getChildById("line" .. i)
    local text = lines[#lines - ShownLines + i]
    row:setText(text and text.text or "")
    row:setColor(text and text.color or "#e2e6ee")
    row:setVisible(text ~= nil and used < room)
    if text then used = used + row:getHeight() end
  end
end

function GameScreen.addLine(text, color)
  for _, line in ipairs(GameScreen.linesOf(text, MaxConsoleLinesPerText)) do
    lines[#lines + 1] = { text = line, color = color or "#e2e6ee" }
  end
  while #lines > KeptLines do table.remove(lines, 1) end
  if root then showLines() end
end

-- Everything the console showed, oldest first.
function GameScreen.getLines()
  local texts = {}
  for i, line in ipairs(lines) do texts[i] = line.text end
  return texts
end

local function say()
  local text = consoleEdit:getText()
  if text:match("^%s*$") then return end
  consoleEdit:setText("")
  g_game.talk(text)
end

-- The keys of the game screen, first asked by the console's line so that
-- the arrows walk instead of moving its cursor.
function GameScreen.onKey(keyCode, modifiers)
  if not g_game.isOnline() then return false end
  if modifiers == ClientUI.KeyboardCtrlModifier then
    if keyCode == ClientUI.KeyL then
      CharacterList.logout(false)
      return true
    elseif keyCode == ClientUI.KeyQ then
      CharacterList.logout(true)
      return true
    elseif arrowDirections[keyCode] then
      g_game.turn(arrowDirections[keyCode])
      return true
    end
    return false
  end
  if modifiers ~= 0 then return false end
  local direction = arrowDirections[keyCode] or keypadDirections[keyCode - ClientUI.KeyNumpad0]
  if direction then
    -- A step of the player's own ends a follow, as a walk to a clicked
    -- tile does; the server would otherwise lead the player back.
    if g_game.isFollowing() then g_game.cancelFollow() end
    g_game.walk(direction)
    return true
  end
  if keyCode == ClientUI.KeyEnter then
    say()
    return true
  end
  return false
end

local function followPlayer()
  if player and minimap then
    local position = player:getPosition()
    if position then minimap:setCameraPosition(position) end
  end
end

-- The local player's events that change what the side panel shows, and
-- its steps, which move the minimap; other modules listen on the player too.
local playerHandlers = {
  onHealthChange = showStatistics,
  onManaChange = showStatistics,
  onLevelChange = showStatistics,
  onChangeName = showStatistics,
  onPositionChange = followPlayer,
}

local handlers = {}

function handlers.onGameStart()
  g_app.setTargetFps(FramesPerSecond)
  player = g_game.getLocalPlayer()
  lines = {}
  showLines()
  root:show()
  root:raise()
  root:focus()
  consoleEdit:setText("")
  consoleEdit:focus()
  if player then
    map:followCreature(player)
    ClientUI.connectAll(player, playerHandlers)
  end
  followPlayer()
  showStatistics()
end

function handlers.onGameEnd()
  barValues = {}
  if player then
    ClientUI.disconnectAll(player, playerHandlers)
  end
  player = nil
  map:followCreature(nil)
  root:hide()
end

-- What is said around the player: the default channel (0) only.
function handlers.onTalk(name, level, mode, text, channel)
  if channel ~= nil and channel ~= 0 then return end
  local speaker = tostring(name)
  if tonumber(level) and level > 0 then speaker = speaker .. " [" .. level .. "]" end
  GameScreen.addLine(speaker .. ": " .. tostring(text), "#f0d890")
end

function GameScreen.init()
  root = g_ui.displayUI("/game_screen/gamescreen")
  if not root then
    g_logger.error("GameScreen: the game screen could not be made")
    return
  end
  root:hide()
  map = child("gameMapPanel")
  minimap = child("minimap")
  consoleEdit = child("consoleEdit")
  -- The rows stand on each other from the console's foot up.
  local box = child("consoleLines")
  for i = 1, ShownLines do
    g_ui.createWidget("ConsoleLine", box):setId("line" .. i)
  end
  for i = 1, ShownLines do
    local row = box:getChildById("line" .. i)
    row:addAnchor(AnchorLeft, "parent", AnchorLeft)
    row:addAnchor(AnchorRight, "parent", AnchorRight)
    if i == ShownLines then
      row:addAnchor(AnchorBottom, "parent", AnchorBottom)
    else
      row:addAnchor(AnchorBottom, "line" .. (i + 1), AnchorTop)
    end
  end
  box.onGeometryChange = function() showLines() end

  -- The map fills its area with square tiles, the player in the middle:
  -- of the 15 x 11 tiles around the player, as many columns or rows as the
  -- area's shape leaves room for.
  map:setDrawLights(true)
  map:setVisibleDimension({ width = 15, height = 11 })
  map:setKeepAspectRatio(false)
  map:setLimitVisibleRange(true)
  map.onClick = function(self, mousePos)
    local destination = self:getPosition(mousePos)
    local local_player = g_game.getLocalPlayer()
    if destination and local_player and g_game.isOnline() then local_player:autoWalk(destination) end
    return true
  end
  local function onKeyPress(self, keyCode, modifiers) return GameScreen.onKey(keyCode, modifiers) end
  consoleEdit.onKeyPress = onKeyPress
  root.onKeyPress = onKeyPress
  child("logoutButton").onClick = function() CharacterList.logout(false) return true end

  for id, colour in pairs(barColours) do
    local bar = child(id)
    bar:getChildById("fill"):setBackgroundColor(colour)
    bar.onGeometryChange = function(self)
      local shown = barValues[id]
      if shown then fillBar(self, shown[1], shown[2]) end
    end
  end

  -- The minimap's own zoom, by its buttons and by the wheel over it.
  child("minimapZoomIn").onClick = function() minimap:zoomIn() return true end
  child("minimapZoomOut").onClick = function() minimap:zoomOut() return true end
  minimap.onMouseWheel = function(self, mousePos, direction)
    if direction == WheelUp then self:zoomIn() else self:zoomOut() end
    return true
  end

  ClientUI.connectAll(g_game, handlers)
end

function GameScreen.terminate()
  ClientUI.disconnectAll(g_game, handlers)
  if player then ClientUI.disconnectAll(player, playerHandlers) end
  if root then
    root:destroy()
    root = nil
  end
  map, minimap, consoleEdit, player = nil, nil, nil, nil
end
