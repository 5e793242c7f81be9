-- The local player's equipment, beside the minimap: one item widget a slot
-- (1 head, 2 neck, 3 back, 4 body, 5 right hand, 6 left hand, 7 legs,
-- 8 feet, 9 finger, 10 ammunition), shown again on each inventory event. A
-- double click uses the item or opens it when it is a container; items are
-- dragged between the slots, the containers and the map.

Inventory = {}

local Slots = 10

local panel

local function slotWidget(slot)
  return panel and panel:getChildById("slot" .. slot)
end

local function showSlot(slot, item)
  local widget = slotWidget(slot)
  if not widget then return end
  if item then widget:setItem(item) else widget:clearItem() end
end

local function showAll()
  local player = g_game.getLocalPlayer()
  for slot = 1, Slots do
    showSlot(slot, player and player:getInventoryItem(slot))
  end
end

local playerHandlers = {}

function playerHandlers.onInventoryChange(player, slot, item)
  if player:isLocalPlayer() then showSlot(slot, item) end
end

local gameHandlers = {}

function gameHandlers.onGameStart() showAll() end
function gameHandlers.onGameEnd()
  for slot = 1, Slots do showSlot(slot, nil) end
end

function Inventory.init()
  local side = GamePanels.child("sidePanel")
  if not side then
    g_logger.error("Inventory: the game screen has no side panel")
    return
  end
  panel = g_ui.createWidget("InventoryPanel", side)
  for slot = 1, Slots do
    local widget = slotWidget(slot)
    GamePanels.makeItemSlot(widget, function() return GamePanels.inventoryPosition(slot) end)
    widget.onDoubleClick = function(self) return GamePanels.useOrOpen(self:getItem(), nil) end
  end
  ClientUI.connectAll(LocalPlayer, playerHandlers)
  ClientUI.connectAll(g_game, gameHandlers)
  showAll()
end

function Inventory.terminate()
  ClientUI.disconnectAll(LocalPlayer, playerHandlers)
  ClientUI.disconnectAll(g_game, gameHandlers)
  if panel then
    panel:destroy()
    panel = nil
  end
end
