-- The list of the account's characters that the login service or the login
-- server sent, each with its world and, where the answer gave them, its
-- level and vocation. Enter, a double click or "Enter game" enters the
-- world with the chosen character: the client version is set, its game
-- files are loaded, and the game server is connected while a "Connecting"
-- box offers Cancel. The end of a session comes back here: quietly after a
-- logout, with a message box naming the reason otherwise. Back returns to
-- the login window.

CharacterList = {}

local window
local entries = {}
-- The session key of the account login: handed to the game server, never
-- logged, shown or kept beyond this list.
local sessionKey = ""
local connectingBox
-- Why the session or the attempt ended, as the server or the connection
-- said (the first reason heard wins).
local endReason
-- The player asked to log out (and, with quitAfter, to quit then).
local leaving
local quitAfter
-- A window that stays when its session ends (the death window) holds the
-- end: this closes it once the player chose. An end it holds shows neither
-- the list nor a message until then; `heldEnded` says the session ended.
local heldBy
local heldEnded

-- The members of a login service's world and character objects and the
-- type each must have; "id"/"name" of a world and "name"/"worldid" of a
-- character must be there. The address members are judged when the world
-- is entered (CharacterList.worldAddress), not here.
local worldMembers = {
  id = "number", name = "string", previewstate = "number", pvptype = "number", location = "string",
  anticheatprotection = "boolean",
}
local worldRequired = { "id", "name" }
local characterMembers = {
  name = "string", worldid = "number", level = "number", vocation = "string", ismale = "boolean",
  outfitid = "number", headcolor = "number", torsocolor = "number", legscolor = "number", detailcolor = "number",
  addonsflags = "number", ishidden = "boolean", ismaincharacter = "boolean", tutorial = "boolean",
  dailyrewardstate = "number", lastlogin = "number",
}
local characterRequired = { "name", "worldid" }

-- The address pairs of a world in the order they are tried.
local addressPairs = {
  { "externaladdressprotected", "externalportprotected" },
  { "externaladdressunprotected", "externalportunprotected" },
  { "externaladdress", "externalport" },
}

local typeNames = { number = "a number", string = "a text", boolean = "true or false" }

-- nil when the entry has the shape, else the name of the first member at
-- fault and what it should be.
local function shapeProblem(entry, members, required)
  if type(entry) ~= "table" then return "it is not an object" end
  for _, key in ipairs(required) do
    if entry[key] == nil then return string.format("it has no \"%s\"", key) end
  end
  for key, kind in pairs(members) do
    local value = entry[key]
    if value ~= nil and type(value) ~= kind then
      return string.format("its \"%s\" is not %s", key, typeNames[kind])
    end
  end
  return nil
end

local function trimmed(text)
  return type(text) == "string" and text:match("^%s*(.-)%s*$") or nil
end

local function usablePort(port)
  port = tonumber(port)
  return port and port == math.floor(port) and port >= 1 and port <= 65535 and port or nil
end

-- The world's address from the first pair whose host and port are both
-- usable, or nil, and the world's pairs as they came (for the reason).
local function chooseAddress(world)
  local offered = {}
  for _, pair in ipairs(addressPairs) do
    local host, port = world[pair[1]], world[pair[2]]
    if host ~= nil or port ~= nil then
      offered[#offered + 1] = { host = host, port = port }
      local h = trimmed(host)
      if h and EnterGame.isValidHost(h) and usablePort(port) then return h, usablePort(port), offered end
    end
  end
  return nil, nil, offered
end

-- The login service's worlds and characters (JSON texts) as the rows of
-- the list: { name, world, level, vocation, host, port, offered }. Hidden
-- characters are left out; a world or character of another shape is
-- passed over with one warning line naming the member at fault.
function CharacterList.entries(worldsText, charactersText)
  local worlds = json.decode(worldsText)
  local characters, problem = json.decode(charactersText)
  if type(characters) ~= "table" then
    g_logger.warning("CharacterList: the characters could not be read: " .. tostring(problem))
    characters = {}
  end
  local worldsById = {}
  if type(worlds) == "table" then
    for i, world in ipairs(worlds) do
      local fault = shapeProblem(world, worldMembers, worldRequired)
      if fault then
        g_logger.warning(string.format("CharacterList: world %d of the login service is passed over: %s", i, fault))
      else
        worldsById[world.id] = world
      end
    end
  end
  local list = {}
  for i, character in ipairs(characters) do
    local fault = shapeProblem(character, characterMembers, characterRequired)
    if fault then
      g_logger.warning(string.format("CharacterList: character %d of the login service is passed over: %s", i, fault))
    elseif not character.ishidden then
      local world = worldsById[character.worldid]
      local entry = { name = character.name, world = world and world.name or "", level = character.level,
                      vocation = character.vocation, offered = {} }
      if world then entry.host, entry.port, entry.offered = chooseAddress(world) end
      list[#list + 1] = entry
    end
  end
  return list
end

-- The login service's answer (the texts LoginHttp hands over) as the account
-- the list shows.
function CharacterList.accountFromJson(email, worldsText, charactersText, sessionText)
  local session = json.decode(sessionText or "")
  local key = ""
  if type(session) == "string" then
    key = session
  elseif type(session) == "table" and type(session.sessionkey) == "string" then
    key = session.sessionkey
  end
  return { name = email, entries = CharacterList.entries(worldsText, charactersText), sessionKey = key }
end

-- The world's address of an entry, or nil and the reason it is unusable.
function CharacterList.worldAddress(entry)
  local worldName = entry.world ~= "" and entry.world or "of this character"
  local host = trimmed(entry.host)
  if host and host ~= "" and EnterGame.isValidHost(host) and usablePort(entry.port) then
    return host, usablePort(entry.port)
  end
  -- What was offered, for the reason: the pairs of a login service's
  -- world, or the one address of a login server's.
  local offered = entry.offered or { { host = entry.host, port = entry.port } }
  local withHost
  for _, pair in ipairs(offered) do
    local h = trimmed(pair.host)
    if h and h ~= "" then
      withHost = withHost or pair
      if not EnterGame.isValidHost(h) then
        return nil, string.format("The world %s has no usable address: its host \"%s\" holds characters a host " ..
                                  "cannot have.", worldName, h)
      end
    end
  end
  if not withHost then
    return nil, string.format("The world %s has no address: the login service sent no host for it.", worldName)
  end
  return nil, string.format("The world %s has no usable port (%s): it must be 1 to 65535.", worldName,
                            tostring(withHost.port))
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
  ClientUI.fitToText(connectingBox, connectingBox:getChildById("message"), connectingBox:getChildById("cancelButton"),
                     "Connecting to the game world " .. worldName .. "...", "the connecting box")
  connectingBox:getChildById("cancelButton").onClick = function() cancelConnecting() return true end
  connectingBox.onKeyPress = function(self, keyCode, modifiers, autoRepeatTicks)
    if ClientUI.isQuitKey(keyCode, modifiers, autoRepeatTicks) then return ClientUI.quit() end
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
  local started, failure = pcall(g_game.loginWorld, account, password, entry.world, host, port, entry.name,
                                 EnterGame.getToken(), sessionKey, "")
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

-- The words under the account's name: how many characters, and the
-- premium time a login server told.
local function describeAccount(account)
  local text = string.format("%s: %d character%s", account.name or "", #account.entries,
                             #account.entries == 1 and "" or "s")
  if account.premium == nil then return text end
  if not account.premium then return text .. ", free account" end
  local ends = tonumber(account.premiumEnd) or 0
  if ends == 0 then return text .. ", premium account" end
  local days = math.max(0, math.ceil((ends - os.time()) / 86400))
  return text .. string.format(", premium account (%d day%s left)", days, days == 1 and "" or "s")
end

local function rowText(entry)
  local details = {}
  if entry.world ~= "" then details[#details + 1] = entry.world end
  local level = tonumber(entry.level)
  if level and entry.vocation and entry.vocation ~= "" then
    details[#details + 1] = string.format("level %d %s", level, entry.vocation)
  elseif level then
    details[#details + 1] = string.format("level %d", level)
  elseif entry.vocation and entry.vocation ~= "" then
    details[#details + 1] = entry.vocation
  end
  if #details == 0 then return entry.name end
  return entry.name .. "  (" .. table.concat(details, ", ") .. ")"
end

-- Shows an account: { name, entries (rows as CharacterList.entries makes
-- them), sessionKey, and, from a login server, premium and premiumEnd }.
function CharacterList.showAccount(account)
  if not window then return end
  local list = window:getChildById("characters")
  -- An account may list thousands: the list is placed once, after the
  -- last row, not once per row.
  list:disableUpdateTemporarily()
  list:destroyChildren()
  entries = account.entries or {}
  sessionKey = account.sessionKey or ""
  window:getChildById("accountLabel"):setText(describeAccount(account))
  for i, entry in ipairs(entries) do
    local row = g_ui.createWidget("CharacterRow", list)
    row:setId("character" .. i)
    row:setText(rowText(entry))
    row.entryIndex = i
    row.onDoubleClick = function() CharacterList.enterGame(entries[i]) return true end
  end
  local first = list:getChildById("character1")
  window:show()
  window:raise()
  window:focus()
  if first then first:focus() end
end

-- The login service's answer, as LoginHttp hands it over.
function CharacterList.show(email, worldsText, charactersText, sessionText)
  CharacterList.showAccount(CharacterList.accountFromJson(email, worldsText, charactersText, sessionText))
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
-- The server ends the session and closes the connection; the end of the
-- game brings the list back (or, with quit, ends the client).
function CharacterList.logout(quit)
  if not g_game.isOnline() then
    if quit then g_app.exit() end
    return
  end
  leaving = true
  quitAfter = quit and true or false
  g_game.safeLogout()
end

-- The end of the session waits for the player's choice in the window
-- that `close` closes (CharacterList.releaseEnd). nil lets go of a hold
-- without a choice (the window went with its module): an end it held
-- shows the list then.
function CharacterList.holdEnd(close)
  local endedWhileHeld = heldBy ~= nil and heldEnded
  heldBy, heldEnded = close, false
  if not close and endedWhileHeld then CharacterList.showAgain() end
end

-- The player chose in the window that holds the end: the list comes at
-- once when the session has ended, else with the end of a logout.
function CharacterList.releaseEnd()
  if not heldBy then return end
  if not heldEnded and g_game.isOnline() then
    CharacterList.logout(false)
    return
  end
  local close = heldBy
  heldBy, heldEnded = nil, false
  close()
  CharacterList.showAgain()
end

local function rememberReason(text)
  if not endReason and type(text) == "string" and text ~= "" then endReason = text end
end

local handlers = {}

function handlers.onGameStart()
  closeConnectingBox()
  heldBy, heldEnded = nil, false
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
  if heldBy then
    if not leaving then
      -- However it ended (the server closed, the connection failed or
      -- timed out), the holding window stays as the player's last word.
      g_logger.info("CharacterList: the session ended while a window holds it: " ..
                    (endReason or "the game world closed the connection"))
      heldEnded = true
      endReason = nil
      return
    end
    local close = heldBy
    heldBy = nil
    close()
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
    -- The account's session ends here: its key is not kept.
    sessionKey = ""
    EnterGame.show()
    return true
  end
  window:getChildById("backButton").onClick = back
  window:getChildById("enterButton").onClick = function() enterFocused() return true end
  window.onKeyPress = function(self, keyCode, modifiers, autoRepeatTicks)
    if ClientUI.isQuitKey(keyCode, modifiers, autoRepeatTicks) then return ClientUI.quit() end
    if keyCode == ClientUI.KeyEscape then return back() end
    if keyCode == ClientUI.KeyEnter and modifiers == 0 then return enterFocused() end
    return false
  end
  ClientUI.connectAll(g_game, handlers)
end

function CharacterList.terminate()
  closeConnectingBox()
  ClientUI.disconnectAll(g_game, handlers)
  if window then
    window:destroy()
    window = nil
  end
end
