-- The list of the account's characters that the login service sent, each
-- with the name and the address of its world. Enter, a double click or
-- "Enter game" enters the world with the chosen character: the client
-- version is set, its game files are loaded, and the game server is
-- connected while a "Connecting" box offers Cancel. The end of a session
-- comes back here: quietly after a logout, with a message box naming the
-- reason otherwise. Back returns to the login window.

CharacterList = {}

local window
local entries = {}
local sessionKey = ""
local connectingBox
-- Why the session or the attempt ended, as the server or the connection
-- said (the first reason heard wins).
local endReason
-- The player asked to log out (and, with quitAfter, to quit then).
local leaving
local quitAfter

-- The worlds arrive as an array of objects with "id", "name",
-- "externaladdress" and "externalport"; the characters as an array of
-- objects with "name" and "worldid". Entries of any other shape are passed
-- over.
function CharacterList.entries(worldsText, charactersText)
  local worlds = json.decode(worldsText)
  local characters, problem = json.decode(charactersText)
  if type(characters) ~= "table" then
    g_logger.warning("CharacterList: the characters could not be read: " .. tostring(problem))
    characters = {}
  end
  local worldsById = {}
  if type(worlds) == "table" then
    for _, world in ipairs(worlds) do
      if type(world) == "table" and world.id ~= nil and type(world.name) == "string" then
        worldsById[tostring(world.id)] = world
      end
    end
  end
  local list = {}
  for _, character in ipairs(characters) do
    if type(character) == "table" and type(character.name) == "string" then
      local world = character.worldid ~= nil and worldsById[tostring(character.worldid)] or nil
      list[#list + 1] = {
        name = character.name,
        world = world and world.name or "",
        host = world and type(world.externaladdress) == "string" and world.externaladdress or "",
        port = world and world.externalport or nil,
      }
    end
  end
  return list
end

-- The world's address of an entry, or nil and the reason it is unusable.
function CharacterList.worldAddress(entry)
  local worldName = entry.world ~= "" and entry.world or "of this character"
  local host = (entry.host or ""):match("^%s*(.-)%s*$")
  if host == "" then
    return nil, string.format("The world %s has no address: the login service sent no host for it.", worldName)
  end
  local port = tonumber(entry.port)
  if not port or port ~= math.floor(port) or port < 1 or port > 65535 then
    return nil, string.format("The world %s has no usable port (%s): it must be 1 to 65535.", worldName,
                              tostring(entry.port))
  end
  return host, port
end

local function showError(title, message)
  ClientUI.displayMessageBox(title, message, function()
    if window and not window:isDestroyed() and window:isVisible() then
      window:focus()
      local row = window:getChildById("characters"):getFocusedChild()
      if row then row:focus() end
    end
  end)
end

local function closeConnectingBox()
  CharacterList.watchConnecting = nil
  if CharacterList.watchEvent then
    CharacterList.watchEvent:cancel()
    CharacterList.watchEvent = nil
  end
  if connectingBox then
    if not connectingBox:isDestroyed() then connectingBox:destroy() end
    connectingBox = nil
  end
end

local function cancelConnecting()
  closeConnectingBox()
  g_game.cancelLogin()
  CharacterList.showAgain()
end

-- A login that ended before the game started (the server refused it or
-- closed the connection) leaves logging without going online.
local function watchConnecting()
  if g_game.isOnline() or g_game.isLogging() then return end
  closeConnectingBox()
  CharacterList.showAgain()
  local reason = endReason or "The game world closed the connection before the game started."
  endReason = nil
  showError("Connection failed", reason)
end

local function showConnectingBox(worldName)
  closeConnectingBox()
  connectingBox = g_ui.createWidget("ConnectingBox", g_ui.getRootWidget())
  if not connectingBox then return end
  connectingBox:getChildById("message"):setText("Connecting to the game world " .. worldName .. "...")
  connectingBox:getChildById("cancelButton").onClick = function() cancelConnecting() return true end
  connectingBox.onKeyPress = function(self, keyCode)
    if keyCode == ClientUI.KeyEscape then
      cancelConnecting()
      return true
    end
    return false
  end
  connectingBox:raise()
  connectingBox:focus()
  connectingBox:grabKeyboard()
  -- The dispatcher holds script functions weakly: the module keeps it.
  CharacterList.watchConnecting = watchConnecting
  CharacterList.watchEvent = g_dispatcher.cycleEvent(CharacterList.watchConnecting, 100)
end

function CharacterList.enterGame(entry)
  if not entry or g_game.isOnline() or g_game.isLogging() then return end
  local host, port = CharacterList.worldAddress(entry)
  if not host then
    showError("Enter game", port)
    return
  end
  local version, problem = EnterGame.getClientVersion()
  if not version then
    showError("Enter game", problem)
    return
  end
  local ok
  ok, problem = ClientVersions.apply(version)
  if not ok then
    showError("Enter game", problem)
    return
  end
  ok, problem = GameAssets.load(version)
  if not ok then
    g_logger.warning("CharacterList: " .. problem)
    showError("Game files missing", problem)
    return
  end
  if g_game.getFeature(ClientVersions.EncryptedLogin) then
    ok, problem = GameAssets.loadServerKey(version)
    if not ok then
      showError("Enter game", problem)
      return
    end
  end

  local account, password = EnterGame.getCredentials()
  endReason = nil
  leaving = false
  quitAfter = false
  g_logger.info(string.format("CharacterList: entering the world %s at %s:%d as %s (version %d)", entry.world, host,
                              port, entry.name, version))
  local started, failure = pcall(g_game.loginWorld, account, password, entry.world, host, port, entry.name, "",
                                 sessionKey, "")
  if not started then
    showError("Enter game", tostring(failure))
    return
  end
  showConnectingBox(entry.world ~= "" and entry.world or host)
end

local function enterFocused()
  local row = window:getChildById("characters"):getFocusedChild()
  if not row then return false end
  CharacterList.enterGame(entries[row.entryIndex])
  return true
end

-- The session key of the login service's answer, sent in place of the
-- password where the version logs in with it.
local function readSessionKey(sessionText)
  local session = json.decode(sessionText or "")
  if type(session) == "table" and type(session.sessionkey) == "string" then return session.sessionkey end
  return ""
end

function CharacterList.show(email, worldsText, charactersText, sessionText)
  if not window then return end
  local list = window:getChildById("characters")
  -- An account may list thousands: the list is placed once, after the
  -- last row, not once per row.
  list:disableUpdateTemporarily()
  list:destroyChildren()
  entries = CharacterList.entries(worldsText, charactersText)
  sessionKey = readSessionKey(sessionText)
  window:getChildById("accountLabel"):setText(string.format("%s: %d character%s", email, #entries,
                                                            #entries == 1 and "" or "s"))
  for i, entry in ipairs(entries) do
    local row = g_ui.createWidget("CharacterRow", list)
    row:setId("character" .. i)
    row:setText(entry.world ~= "" and (entry.name .. "  (" .. entry.world .. ")") or entry.name)
    row.entryIndex = i
    row.onDoubleClick = function() CharacterList.enterGame(entries[i]) return true end
  end
  local first = list:getChildById("character1")
  window:show()
  window:raise()
  window:focus()
  if first then first:focus() end
end

-- Back from a session: the list as it was, the chosen row focused.
function CharacterList.showAgain()
  if not window then return end
  window:show()
  window:raise()
  window:focus()
  local list = window:getChildById("characters")
  local row = list:getFocusedChild() or list:getChildById("character1")
  if row then row:focus() end
end

function CharacterList.hide()
  if window then window:hide() end
end

-- The game screen's Logout and Quit: the end that follows is the
-- player's own and shows no message; with quit the client ends then.
function CharacterList.expectLogout(quit)
  leaving = true
  quitAfter = quit and true or false
end

local function rememberReason(text)
  if not endReason and type(text) == "string" and text ~= "" then endReason = text end
end

local handlers = {}

function handlers.onGameStart()
  closeConnectingBox()
  CharacterList.hide()
  EnterGame.hide()
end

function handlers.onLoginError(message)
  rememberReason(message)
end

function handlers.onConnectionError(message)
  rememberReason("The connection to the game world was lost: " .. tostring(message))
end

function handlers.onGameEnd()
  closeConnectingBox()
  if quitAfter then
    g_app.exit()
    return
  end
  CharacterList.showAgain()
  if not leaving then
    local reason = endReason or "The game world closed the connection."
    showError("Connection lost", reason)
  end
  endReason = nil
  leaving = false
end

function CharacterList.init()
  window = g_ui.displayUI("/client_entergame/characterlist")
  if not window then
    g_logger.error("CharacterList: the character list window could not be made")
    return
  end
  window:hide()
  local function back()
    CharacterList.hide()
    EnterGame.show()
    return true
  end
  window:getChildById("backButton").onClick = back
  window:getChildById("enterButton").onClick = function() enterFocused() return true end
  window.onKeyPress = function(self, keyCode, modifiers)
    if keyCode == ClientUI.KeyEscape then return back() end
    if keyCode == ClientUI.KeyEnter and modifiers == 0 then return enterFocused() end
    return false
  end
  for event, handler in pairs(handlers) do
    ClientUI.connect(g_game, event, handler)
  end
end

function CharacterList.terminate()
  closeConnectingBox()
  for event, handler in pairs(handlers) do
    ClientUI.disconnect(g_game, event, handler)
  end
  if window then
    window:destroy()
    window = nil
  end
end
