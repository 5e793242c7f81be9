-- What every window of the interface shares: the bundled font, the widget
-- styles, the background behind the windows, the class tables that the
-- styles name, the quit key and a message box.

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

-- Ctrl+Q quits from every window. A window that takes the keyboard (it
-- grabs it, or holds the focus above the others) sees the keys before
-- anything behind it, so each asks this first in its onKeyPress; the game
-- screen answers the key itself, logging out first. Only the first press
-- counts: a held key's repeats arrive with autoRepeatTicks set.
function ClientUI.isQuitKey(keyCode, modifiers, autoRepeatTicks)
  return keyCode == ClientUI.KeyQ and modifiers == ClientUI.KeyboardCtrlModifier and (autoRepeatTicks or 0) == 0
end

-- Ends the client at once (the login window's Quit button, the quit key);
-- true, so that a key handler can return it as the key taken.
function ClientUI.quit()
  g_app.exit()
  return true
end

local background

function ClientUI.init()
  g_fonts.importFont("/fonts/zantor-sans")
  -- The game's texts over the map (names, speech, rising numbers) take
  -- their fonts from the game configuration, which names them: looked up
  -- once the font is there.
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

-- The most of the window a box may cover, in each direction.
local BoxShare = 0.9
-- Text beyond this many bytes is never shown whole in a box (a box of the
-- largest window holds a few thousand); the rest is cut before measuring.
local MostShownBytes = 16384
-- What follows a text cut to fit.
ClientUI.CutMark = " [...]"

-- Sizes a box (`window`, anchored in its parent's middle) to its text:
-- `label` wraps the text and stands, with its margins, above `below`
-- (the button at the foot). The box's style size is the least; it grows
-- in height to hold the wrapped text and, when the text is still too tall,
-- in width, up to most of the window. A text still too tall at the widest
-- is cut at the last byte that fits, with ClientUI.CutMark; `origin` names
-- the box in the log line that tells so. Returns the text shown.
function ClientUI.fitToText(window, label, below, text, origin)
  text = tostring(text)
  local root = g_ui.getRootWidget()
  local leastWidth, leastHeight = window:getWidth(), window:getHeight()
  local besideText = window:getPaddingLeft() + window:getPaddingRight() + label:getMarginLeft() +
                     label:getMarginRight()
  local aroundText = window:getPaddingTop() + window:getPaddingBottom() + label:getMarginTop() +
                     label:getMarginBottom() + below:getHeight() + below:getMarginTop() + below:getMarginBottom()
  local mostWidth = math.max(leastWidth, math.floor(root:getWidth() * BoxShare))
  local mostHeight = math.max(leastHeight, math.floor(root:getHeight() * BoxShare))
  local tallest = mostHeight - aroundText

  -- The wrapped text's size at a width of the box; setting the wrap again
  -- wraps it at once (a new width alone would wrap it later).
  local function measure(boxWidth, candidate)
    label:setWidth(boxWidth - besideText)
    label:setText(candidate)
    label:setTextWrap(true)
    return label:getTextSize()
  end

  local shown = text
  if #shown > MostShownBytes then shown = shown:sub(1, MostShownBytes) end
  local width
  local widths = { leastWidth, math.floor(leastWidth * 1.5), leastWidth * 2, mostWidth }
  for _, candidate in ipairs(widths) do
    candidate = math.min(candidate, mostWidth)
    if measure(candidate, shown).height <= tallest then
      width = candidate
      break
    end
  end
  if not width or shown ~= text then
    -- At the widest the text is too tall: as wide as its widest line there,
    -- and cut where it still fits with the mark.
    width = math.max(leastWidth, math.min(mostWidth, measure(mostWidth, shown).width + besideText))
    local fits, fails = 0, #shown + 1
    while fails - fits > 1 do
      local middle = math.floor((fits + fails) / 2)
      if measure(width, shown:sub(1, middle) .. ClientUI.CutMark).height <= tallest then
        fits = middle
      else
        fails = middle
      end
    end
    shown = shown:sub(1, fits) .. ClientUI.CutMark
    g_logger.warning(string.format("ClientUI.fitToText: the text of %s (%d bytes) is cut to the %d bytes that fit",
                                   tostring(origin), #text, fits))
  end
  local height = measure(width, shown).height
  window:setSize({ width = width, height = math.max(leastHeight, math.min(mostHeight, height + aroundText)) })
  return shown
end

-- What ends a one-line text cut to its label's width.
ClientUI.LineCutMark = "..."

-- Shows `text` on one line in `label`, cut at the last byte that fits the
-- label's width with ClientUI.LineCutMark when it is wider. The whole text
-- is kept on the label, so a label given a new width shows it again.
function ClientUI.setTextCut(label, text)
  text = tostring(text)
  label.wholeText = text
  label:setText(text)
  local width = label:getWidth() - label:getPaddingLeft() - label:getPaddingRight()
  if width <= 0 or label:getTextSize().width <= width then return text end
  local fits, fails = 0, #text
  while fails - fits > 1 do
    local middle = math.floor((fits + fails) / 2)
    label:setText(text:sub(1, middle) .. ClientUI.LineCutMark)
    if label:getTextSize().width <= width then fits = middle else fails = middle end
  end
  local shown = text:sub(1, fits) .. ClientUI.LineCutMark
  label:setText(shown)
  return shown
end

-- Shows a window above the others with a title, a message and an OK
-- button (Enter and Escape press it too); onClose runs when it goes. The
-- box grows with its message (ClientUI.fitToText). It holds the keyboard
-- until then; Ctrl+Q still quits.
function ClientUI.displayMessageBox(title, message, onClose)
  local box = g_ui.createWidget("MessageBox", g_ui.getRootWidget())
  if not box then
    g_logger.error("ClientUI.displayMessageBox: the message box could not be made: " .. title .. ": " .. message)
    return nil
  end
  box:getChildById("title"):setText(title)
  ClientUI.fitToText(box, box:getChildById("message"), box:getChildById("okButton"), message,
                     "the message box \"" .. title .. "\"")
  local function close()
    if box:isDestroyed() then return end
    box:destroy()
    if onClose then onClose() end
  end
  box:getChildById("okButton").onClick = function() close() return true end
  box.onKeyPress = function(self, keyCode, modifiers, autoRepeatTicks)
    if ClientUI.isQuitKey(keyCode, modifiers, autoRepeatTicks) then return ClientUI.quit() end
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
