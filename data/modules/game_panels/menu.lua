-- A right click on the map offers what can be done with what lies there:
-- Look at the top thing, Use the top usable thing (a container opens in a
-- new window), Attack or Follow the top creature. A click beside the menu
-- or Escape closes it.

MapMenu = {}

local shade
local RightButton = 2

local function close()
  if shade and not shade:isDestroyed() then shade:destroy() end
  shade = nil
  GamePanels.focusConsole()
end

-- The options for a tile: { text, action } in the menu's order.
local function optionsFor(tile)
  local options = {}
  local look = tile:getTopLookThing()
  if look then
    options[#options + 1] = { "Look", function() g_game.look(look, false) end }
  end
  local use = tile:getTopUseThing()
  if use and not use:isCreature() then
    options[#options + 1] = { "Use", function() GamePanels.useOrOpen(use, nil) end }
  end
  local creature = tile:getTopCreature()
  if creature and not creature:isLocalPlayer() then
    options[#options + 1] = { "Attack", function() g_game.attack(creature) end }
    options[#options + 1] = { "Follow", function() g_game.follow(creature) end }
  end
  return options
end

function MapMenu.show(tile, mousePos)
  close()
  local options = optionsFor(tile)
  if #options == 0 then return false end
  local root = g_ui.getRootWidget()
  shade = g_ui.createWidget("MenuShade", root)
  local menu = g_ui.createWidget("MapMenu", shade)
  for _, option in ipairs(options) do
    local button = g_ui.createWidget("MenuOption", menu)
    button:setId("option" .. option[1])
    button:setText(option[1])
    button.onClick = function()
      close()
      option[2]()
      return true
    end
  end
  local height = #options * 20 + 4
  local x = math.min(mousePos.x, root:getWidth() - menu:getWidth())
  local y = math.min(mousePos.y, root:getHeight() - height)
  menu:setHeight(height)
  menu:setPosition({ x = math.max(0, x), y = math.max(0, y) })
  shade.onMousePress = function(self, pos)
    if not menu:containsPoint(pos) then close() return true end
    return false
  end
  shade.onKeyPress = function(self, keyCode, modifiers, autoRepeatTicks)
    if ClientUI.isQuitKey(keyCode, modifiers, autoRepeatTicks) then return ClientUI.quit() end
    if keyCode == ClientUI.KeyEscape then close() return true end
    return false
  end
  shade:raise()
  shade:focus()
  return true
end

local gameHandlers = {}
function gameHandlers.onGameEnd() close() end

function MapMenu.init()
  local map = GamePanels.child("gameMapPanel")
  if not map then
    g_logger.error("MapMenu: the game screen has no map")
    return
  end
  map.onMousePress = function(self, mousePos, button)
    if button ~= RightButton or not g_game.isOnline() then return false end
    local tile = self:getTile(mousePos)
    return tile ~= nil and MapMenu.show(tile, mousePos)
  end
  -- An item dragged from a slot onto the map is put on the tile there.
  map.onDrop = function(self, dragged, mousePos)
    if not dragged or not dragged.isItemSlot or not dragged:getItem() then return false end
    local to = self:getPosition(mousePos)
    if not to then return false end
    GamePanels.moveItem(dragged:getItem(), to)
    return true
  end
  ClientUI.connectAll(g_game, gameHandlers)
end

function MapMenu.terminate()
  ClientUI.disconnectAll(g_game, gameHandlers)
  close()
  local map = GamePanels.child("gameMapPanel")
  if map then
    map.onMousePress = nil
    map.onDrop = nil
  end
end
