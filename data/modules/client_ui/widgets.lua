-- What every window of the interface shares: the bundled font, the widget
-- styles, the background behind the windows, the class tables that the
-- styles name and a message box.

ClientUI = {}

-- Key codes of the framework the windows react to.
ClientUI.KeyEscape = 1
ClientUI.KeyTab = 2
ClientUI.KeyEnter = 5
ClientUI.KeyUp = 14
ClientUI.KeyDown = 15
ClientUI.KeyLeft = 16
ClientUI.KeyRight = 17
ClientUI.KeyL = 76
ClientUI.KeyQ = 81
-- The keypad's digits with Num Lock off: 0 is 141, 9 is 150.
ClientUI.KeyNumpad0 = 141
ClientUI.KeyboardFocusReason = 1
ClientUI.KeyboardCtrlModifier = 1
ClientUI.MouseLeftButton = 1

-- Several modules listen to one event of a global table (g_game's game
-- start, for example): the field then holds a table of functions, which
-- the native side calls in turn until one returns true.
function ClientUI.connect(object, event, handler)
  local current = object[event]
  if type(current) == "function" then
    current = { current }
  elseif type(current) ~= "table" then
    current = {}
  end
  current[#current + 1] = handler
  object[event] = current
end

-- The last handler to leave takes the table with it, so an object's own
-- field no longer hides its class's handler once nobody listens on it.
function ClientUI.disconnect(object, event, handler)
  local current = object[event]
  if current == handler then
    object[event] = nil
  elseif type(current) == "table" then
    for i = #current, 1, -1 do
      if current[i] == handler then table.remove(current, i) end
    end
    if #current == 0 then object[event] = nil end
  end
end

-- handlers: { event name = function }, connected to or disconnected from one
-- table (g_game, a class such as Container, an object).
function ClientUI.connectAll(object, handlers)
  for event, handler in pairs(handlers) do ClientUI.connect(object, event, handler) end
end

function ClientUI.disconnectAll(object, handlers)
  for event, handler in pairs(handlers) do ClientUI.disconnect(object, event, handler) end
end

-- A check box: a widget whose click turns its checked state over.
UICheckBox = {}
function UICheckBox.create()
  local box = UIWidget.create()
  box.onClick = function(self)
    self:setChecked(not self:isChecked())
    return true
  end
  return box
end

local background

function ClientUI.init()
  g_fonts.importFont("/fonts/zantor-sans")
  -- The game's own texts (creature names, texts over the map) take the fonts
  -- the game configuration names, once they are imported.
  g_gameConfig.loadFonts()
  g_ui.importStyle("/client_ui/styles")
  background = g_ui.displayUI("/client_ui/background")
end

function ClientUI.terminate()
  if background then
    background:destroy()
    background = nil
  end
end

-- Shows a window above the others with a title, a message and an OK
-- button (Enter and Escape press it too); onClose runs when it goes.
function ClientUI.displayMessageBox(title, message, onClose)
  local box = g_ui.createWidget("MessageBox", g_ui.getRootWidget())
  if not box then
    g_logger.error("ClientUI.displayMessageBox: the message box could not be made: " .. title .. ": " .. message)
    return nil
  end
  box:getChildById("title"):setText(title)
  box:getChildById("message"):setText(message)
  local function close()
    if box:isDestroyed() then return end
    box:destroy()
    if onClose then onClose() end
  end
  box:getChildById("okButton").onClick = function() close() return true end
  box.onKeyPress = function(self, keyCode)
    if keyCode == ClientUI.KeyEnter or keyCode == ClientUI.KeyEscape then
      close()
      return true
    end
    return false
  end
  box:raise()
  box:focus()
  box:grabKeyboard()
  return box
end
