-- What the game screen's panels share: the screen's widgets by id, the
-- handlers each panel connects to the game's tables, the slots items are
-- dragged from and dropped on, and the move of a dragged item, which asks
-- for a count first when the item is a stack.

GamePanels = {}

local screen
local countBox

function GamePanels.init()
  g_ui.importStyle("/game_panels/panels")
end

function GamePanels.terminate()
  GamePanels.closeCountBox()
  screen = nil
end

-- A widget of the game screen by id.
function GamePanels.child(id)
  if not screen or screen:isDestroyed() then
    screen = g_ui.getRootWidget():recursiveGetChildById("gameRootPanel")
  end
  return screen and screen:recursiveGetChildById(id)
end

-- The console's line keeps the keyboard focus between the panels' boxes:
-- the keys go down the chain of focused widgets from the root, so the
-- screen is focused among the root's children first, while it shows (at
-- the game's end the keyboard goes to the window that comes back).
function GamePanels.focusConsole()
  local edit = GamePanels.child("consoleEdit")
  if not edit or not screen:isVisible() then return end
  screen:focus()
  edit:focus()
end

-- Where an item of an inventory slot lies (the containers' slots give
-- their own, Container:getSlotPosition).
function GamePanels.inventoryPosition(slot)
  return { x = 65535, y = slot, z = 0 }
end

function GamePanels.closeCountBox()
  if countBox and not countBox:isDestroyed() then countBox:destroy() end
  countBox = nil
end

-- Asks how many of a stack of `count` to move; `onCount` gets a number from
-- 1 to count, and nothing happens on Cancel or Escape.
local function askCount(count, onCount)
  GamePanels.closeCountBox()
  countBox = g_ui.createWidget("CountBox", g_ui.getRootWidget())
  if not countBox then
    g_logger.error("GamePanels: the count box could not be made")
    return
  end
  local edit = countBox:getChildById("countEdit")
  edit:setValidCharacters("0123456789")
  edit:setText(tostring(count))
  edit:setCursorPos(#tostring(count))
  local function finish(accepted)
    local wanted = math.floor(tonumber(edit:getText()) or 0)
    GamePanels.closeCountBox()
    GamePanels.focusConsole()
    if accepted and wanted >= 1 then onCount(math.min(wanted, count)) end
  end
  countBox:getChildById("okButton").onClick = function() finish(true) return true end
  countBox:getChildById("cancelButton").onClick = function() finish(false) return true end
  local function onKey(self, keyCode, modifiers, autoRepeatTicks)
    if ClientUI.isQuitKey(keyCode, modifiers, autoRepeatTicks) then return ClientUI.quit() end
    if keyCode == ClientUI.KeyEnter then finish(true) return true end
    if keyCode == ClientUI.KeyEscape then finish(false) return true end
    return false
  end
  countBox.onKeyPress = onKey
  edit.onKeyPress = onKey
  countBox:raise()
  countBox:focus()
  edit:focus()
end

-- Moves an item to a position (an inventory slot, a container's slot, a
-- tile), the whole of it or as many of a stack as the player says.
function GamePanels.moveItem(item, to)
  if not item or not to then return end
  local count = item:getCount()
  if item:isStackable() and count > 1 then
    askCount(count, function(chosen) g_game.move(item, to, chosen) end)
  else
    g_game.move(item, to, 1)
  end
end

-- An item widget that items are dragged from and dropped on: `target`
-- (self, dragged item) answers where a dropped item goes, or nil to refuse.
function GamePanels.makeItemSlot(widget, target)
  widget.isItemSlot = true
  widget.onDragEnter = function(self) return self:getItem() ~= nil end
  widget.onDragLeave = function() return true end
  widget.onDrop = function(self, dragged)
    if dragged == self or not dragged or not dragged.isItemSlot then return false end
    local item = dragged:getItem()
    local to = item and target(self, item)
    if not to then return false end
    GamePanels.moveItem(item, to)
    return true
  end
end

-- Uses an item, or opens it when it is a container: in the window of
-- `container` when one is given, else in a new one.
function GamePanels.useOrOpen(item, container)
  if not item then return false end
  if item:isContainer() then
    g_game.open(item, container)
  else
    g_game.use(item)
  end
  return true
end
