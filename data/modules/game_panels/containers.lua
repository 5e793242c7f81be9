-- The open containers as small windows in the column beside the map, one a
-- container the server opened, in the order they were opened: the name, the
-- item widgets of its slots, a close button (and an up button when it was
-- opened from another container), and the page with its buttons where the
-- container has pages. A double click uses an item or opens it in the same
-- window; items are dragged between the slots, the equipment and the map.
-- The window goes when the server closes the container.

Containers = {}

local Columns = 5
local CellSize = 34
-- A window shows at most this many rows of slots; a container of more
-- slots shows the first of them.
local MaxRows = 12
-- The title, the margins of the slots, the page line.
local TitleHeight = 24
local PageHeight = 20

local column
-- Container id -> its window; the window's `container` field holds the
-- container it shows (a new one of the same id replaces it).
local windows = {}

local function pageOf(container)
  local capacity = math.max(1, container:getCapacity())
  local first = container:getFirstIndex()
  return math.floor(first / capacity) + 1, math.max(1, math.ceil(container:getSize() / capacity)), first, capacity
end

local function showItems(window)
  local container = window.container
  local slots = window:getChildById("slots")
  for index, widget in ipairs(slots:getChildren()) do
    local item = container:getItem(index - 1)
    if item then widget:setItem(item) else widget:clearItem() end
  end
  window:getChildById("title"):setText(container:getName())
  if container:hasPages() then
    local page, pages, first, capacity = pageOf(container)
    window:getChildById("pageLabel"):setText(string.format("Page %d of %d", page, pages))
    window:getChildById("previousButton"):setEnabled(first > 0)
    window:getChildById("nextButton"):setEnabled(first + capacity < container:getSize())
  end
end

-- The window's slot widgets, each dropping onto its own slot of whichever
-- container the window shows by then.
local function addSlots(window, count)
  local slots = window:getChildById("slots")
  -- The grid places its cells once, after the last.
  slots:disableUpdateTemporarily()
  for index = 0, count - 1 do
    local widget = g_ui.createWidget("ItemSlot", slots)
    widget:setId("slot" .. index)
    GamePanels.makeItemSlot(widget, function() return window.container:getSlotPosition(index) end)
    widget.onDoubleClick = function(self) return GamePanels.useOrOpen(self:getItem(), window.container) end
  end
end

local function usedHeight(except)
  local used = 0
  for _, window in pairs(windows) do
    if window ~= except then used = used + window:getHeight() + window:getMarginBottom() end
  end
  return used
end

local function build(container, replaced)
  local id = container:getId()
  local slotCount = math.max(container:getCapacity(), container:getItemsCount())
  local rows = math.max(1, math.ceil(slotCount / Columns))
  if rows > MaxRows then
    g_logger.warning(string.format("Containers: container %d (%s) has %d slots; its window shows the first %d", id,
                                   container:getName(), slotCount, MaxRows * Columns))
    rows = MaxRows
    slotCount = MaxRows * Columns
  end
  local paged = container:hasPages()
  local height = TitleHeight + rows * CellSize + 4 + (paged and PageHeight or 0)
  local room = column:getHeight() - column:getPaddingTop() - column:getPaddingBottom() - usedHeight(replaced)
  if height > room then
    g_logger.warning(string.format("Containers: no room beside the map for the window of container %d (%s); it is closed",
                                   id, container:getName()))
    return nil
  end

  local window = g_ui.createWidget("ContainerWindow", column)
  window:setId("container" .. id)
  window.container = container
  window:setHeight(height)
  window:getChildById("slots"):setHeight(rows * CellSize)
  addSlots(window, math.min(slotCount, rows * Columns))
  window:getChildById("closeButton").onClick = function() g_game.close(window.container) return true end
  local up = window:getChildById("upButton")
  up:setVisible(container:hasParent())
  up.onClick = function() g_game.openParent(window.container) return true end
  for _, part in ipairs({ "pageLabel", "previousButton", "nextButton" }) do
    window:getChildById(part):setVisible(paged)
  end
  window:getChildById("previousButton").onClick = function()
    local _, _, first, capacity = pageOf(window.container)
    g_game.seekInContainer(id, math.max(0, first - capacity))
    return true
  end
  window:getChildById("nextButton").onClick = function()
    local _, _, first, capacity = pageOf(window.container)
    g_game.seekInContainer(id, first + capacity)
    return true
  end
  -- An item dropped on the window rather than on a slot goes to its first
  -- free slot.
  window.onDrop = function(self, dragged)
    if not dragged or not dragged.isItemSlot or not dragged:getItem() then return false end
    local c = self.container
    GamePanels.moveItem(dragged:getItem(), c:getSlotPosition(math.min(c:getItemsCount(), math.max(0, c:getCapacity() - 1))))
    return true
  end
  if replaced then column:moveChildToIndex(window, column:getChildIndex(replaced)) end
  showItems(window)
  return window
end

local function destroyWindow(id)
  local window = windows[id]
  windows[id] = nil
  if window and not window:isDestroyed() then window:destroy() end
end

local containerHandlers = {}

function containerHandlers.onOpen(container)
  if not column then return end
  local id = container:getId()
  local replaced = windows[id]
  local window = build(container, replaced)
  if replaced then destroyWindow(id) end
  windows[id] = window
  if not window then g_game.close(container) end
end

function containerHandlers.onClose(container)
  local window = windows[container:getId()]
  if window and window.container == container then destroyWindow(container:getId()) end
end

local function refresh(container)
  local window = windows[container:getId()]
  if window and window.container == container then showItems(window) end
end

containerHandlers.onAddItem = refresh
containerHandlers.onUpdateItem = refresh
containerHandlers.onRemoveItem = refresh
containerHandlers.onSizeChange = refresh

local gameHandlers = {}

function gameHandlers.onGameEnd()
  for id in pairs(windows) do destroyWindow(id) end
end

function Containers.init()
  column = GamePanels.child("containersPanel")
  if not column then
    g_logger.error("Containers: the game screen has no column for containers")
    return
  end
  ClientUI.connectAll(Container, containerHandlers)
  ClientUI.connectAll(g_game, gameHandlers)
end

function Containers.terminate()
  ClientUI.disconnectAll(Container, containerHandlers)
  ClientUI.disconnectAll(g_game, gameHandlers)
  for id in pairs(windows) do destroyWindow(id) end
  column = nil
end
