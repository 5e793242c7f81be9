-- The login window. An account logs in one of two ways, chosen per version
-- (ClientVersions.loginMethods) and switchable with the method button:
-- through a login web service (its address, the e-mail and the password go
-- to LoginHttp.httpLogin; the answer arrives through EnterGame.loginSuccess
-- or EnterGame.loginFailed), or over the game's own protocol to a login
-- server's address and port (AccountLogin). Either answer opens the same
-- list of characters. The addresses, the e-mail, the account name and each
-- version's method are kept in the settings; the password only when "Stay
-- logged in" is checked, and then only encrypted by g_crypt. The client
-- version chosen here (among ClientVersions) is kept in the settings too.

EnterGame = {}

local SettingServer = "login-server"
local SettingGameServer = "login-game-server"
local SettingEmail = "login-email"
local SettingAccount = "login-account"
local SettingStayLoggedIn = "login-stay-logged-in"
local SettingPassword = "login-password"
local SettingVersion = "client-version"
local SettingMessageOfTheDay = "login-motd-number"
local function methodSetting(version) return "login-method-" .. tostring(version) end

-- The login server's port when the address names none.
EnterGame.DefaultGamePort = 7171

local window
local loginHttp
local requestNumber = 0
local pendingRequest
local pendingServer
-- The login over the game's own protocol in flight, its box, and the
-- request it made (kept for the authenticator's round).
local accountLogin
local loginBox
local tokenBox
-- The chosen client version, or nil while the settings named one this
-- client does not support (versionProblem then says which).
local clientVersion
local versionProblem
-- "http" or "game", for the chosen version.
local method
-- The authenticator's code the last login over the game's protocol gave.
local lastToken = ""

-- Settings come from a file an older run (or a person) wrote: a key may
-- be missing or hold a list or a node instead of a text. Anything that is
-- not a text reads as the default.
local function readSetting(key, default)
  local settings = g_configs.getSettings()
  if not settings then return default end
  local ok, value = pcall(settings.getValue, settings, key)
  if not ok or type(value) ~= "string" or value == "" then return default end
  if settings:getNodeSize(key) > 0 then return default end
  return value
end

local function writeSetting(key, value)
  local settings = g_configs.getSettings()
  if not settings then return end
  settings:setValue(key, value)
end

local function saveSettings()
  local settings = g_configs.getSettings()
  if settings and not settings:save() then
    g_logger.warning("EnterGame: the settings could not be saved")
  end
end

-- Whether the text can be a host: a name of letters, digits, hyphens and
-- dots, or an IPv6 address (the text between the brackets). Blanks, a
-- scheme's or a path's marks, or any other character make it no host.
function EnterGame.isValidHost(host)
  if type(host) ~= "string" or host == "" or #host > 253 then return false end
  if host:find(":", 1, true) then return host:match("^[%x:%.]+$") ~= nil end
  if not host:match("^[%w%.%-]+$") then return false end
  return not host:find("%.%.") and not host:match("^[%.%-]") and not host:match("[%-]$")
end

local function badHost(host, what)
  return string.format("The %s's address names the host \"%s\", which holds characters a host cannot have " ..
                       "(a host is letters, digits, hyphens and dots, without blanks).", what, host)
end

-- "host:port" or "[v6]:port" → host, port text (the port may be "").
local function splitHostPort(authority)
  local host, port = authority:match("^%[([^%]]*)%]:?(%d*)$")
  if host then return host, port end
  host, port = authority:match("^([^:]*):(%d*)$")
  if host then return host, port end
  return authority, ""
end

-- "https://host:port/path" → scheme, host, port, path. Without a scheme
-- the address is taken as https; without a port, the scheme's own.
function EnterGame.parseServerAddress(text)
  text = (text or ""):match("^%s*(.-)%s*$")
  if text == "" then return nil, "Enter the address of the login service." end
  local scheme, rest = text:match("^(%a[%w+.-]*)://(.*)$")
  if scheme then
    scheme = scheme:lower()
  else
    scheme, rest = "https", text
  end
  if scheme ~= "https" and scheme ~= "http" then
    return nil, "The login service's address must start with https:// or http://."
  end
  local authority, path = rest:match("^([^/]*)(.*)$")
  if path == "" then path = "/" end
  local host, port = splitHostPort(authority)
  if host == "" then return nil, "The login service's address names no host." end
  if not EnterGame.isValidHost(host) then return nil, badHost(host, "login service") end
  if port == "" then
    port = scheme == "https" and 443 or 80
  else
    port = tonumber(port)
    if not port or port < 1 or port > 65535 then return nil, "The login service's port must be 1 to 65535." end
  end
  return { scheme = scheme, host = host, port = port, path = path }
end

-- "host:port" of a login server → host, port (7171 when left out).
function EnterGame.parseGameServerAddress(text)
  text = (text or ""):match("^%s*(.-)%s*$")
  if text == "" then return nil, "Enter the address of the login server." end
  if text:find("://", 1, true) then
    return nil, "The login server's address is a host and a port (for example login.example.org:7171), not a web " ..
                "address."
  end
  local host, port = splitHostPort(text)
  if host == "" then return nil, "The login server's address names no host." end
  if not EnterGame.isValidHost(host) then return nil, badHost(host, "login server") end
  if port == "" then
    port = EnterGame.DefaultGamePort
  else
    port = tonumber(port)
    if not port or port < 1 or port > 65535 then return nil, "The login server's port must be 1 to 65535." end
  end
  return { host = host, port = port }
end

local function field(id)
  return window:getChildById(id)
end

local function showVersion()
  field("versionButton"):setText(clientVersion and ("Version " .. clientVersion) or "Version ?")
end

-- The method of the version: the one the settings keep for it when the
-- version offers it, else the version's first.
local function methodOf(version)
  local methods = ClientVersions.loginMethods(version)
  local kept = readSetting(methodSetting(version), "")
  for _, m in ipairs(methods) do
    if m == kept then return m end
  end
  return methods[1]
end

local function showMethod()
  local game = method == "game"
  field("methodButton"):setText(game and "Game server" or "Web service")
  field("methodButton"):setEnabled(#ClientVersions.loginMethods(clientVersion) > 1)
  field("serverLabel"):setText(game and "Login server (address:port)" or "Login service (address)")
  field("emailLabel"):setText(game and "Account" or "E-mail")
end

-- Puts the method's own address and account into the fields, keeping
-- what the other method's fields held.
local function switchTo(newMethod)
  if method == newMethod then return end
  if method then
    writeSetting(method == "game" and SettingGameServer or SettingServer, field("serverEdit"):getText())
    writeSetting(method == "game" and SettingAccount or SettingEmail, field("emailEdit"):getText())
  end
  method = newMethod
  field("serverEdit"):setText(readSetting(method == "game" and SettingGameServer or SettingServer, ""))
  field("emailEdit"):setText(readSetting(method == "game" and SettingAccount or SettingEmail, ""))
  showMethod()
end

-- The button steps through the supported versions.
local function nextVersion()
  local list = ClientVersions.list
  local at = 0
  for i, version in ipairs(list) do
    if version == clientVersion then at = i end
  end
  clientVersion = list[at % #list + 1]
  versionProblem = nil
  writeSetting(SettingVersion, tostring(clientVersion))
  showVersion()
  switchTo(methodOf(clientVersion))
end

local function nextMethod()
  if not clientVersion then return end
  local methods = ClientVersions.loginMethods(clientVersion)
  local at = 1
  for i, m in ipairs(methods) do
    if m == method then at = i end
  end
  local chosen = methods[at % #methods + 1]
  writeSetting(methodSetting(clientVersion), chosen)
  switchTo(chosen)
end

-- The version to enter the world with, or nil and the reason.
function EnterGame.getClientVersion()
  if not clientVersion then return nil, versionProblem end
  return clientVersion
end

-- The way the login window logs in now: "http" or "game".
function EnterGame.getLoginMethod()
  return method
end

-- The account and password typed in: the game server asks for them again
-- where its version logs in without the session key. The password is
-- only ever held by the field.
function EnterGame.getCredentials()
  if not window then return "", "" end
  return field("emailEdit"):getText(), field("passwordEdit"):getText()
end

-- The authenticator's code of the last login over the game's protocol.
function EnterGame.getToken()
  return lastToken
end

local function busy()
  return pendingRequest ~= nil or accountLogin ~= nil or tokenBox ~= nil
end

local function setBusy(isBusy)
  field("loginButton"):setEnabled(not isBusy)
end

local function focusLogin()
  if window and not window:isDestroyed() and window:isVisible() then
    window:focus()
    field("passwordEdit"):focus()
  end
end

local function showError(title, message)
  ClientUI.displayMessageBox(title, message, focusLogin)
end

-- A login the server refused or that found no answer: the password field
-- is emptied, so that the next try is typed whole into the field the
-- closed box focuses.
local function showLoginFailure(message)
  field("passwordEdit"):setText("")
  showError("Login failed", message)
end

local function closeBox(box)
  if box and not box:isDestroyed() then box:destroy() end
  return nil
end

-- What the login service or server answered, as the character list takes
-- it. The message of the day is shown once: again only when its number
-- changes.
local function showCharacters(account)
  EnterGame.hide()
  CharacterList.showAccount(account)
  local motd = account.messageOfTheDay
  if motd and motd.text ~= "" and motd.number ~= readSetting(SettingMessageOfTheDay, "") then
    writeSetting(SettingMessageOfTheDay, motd.number)
    saveSettings()
    ClientUI.displayMessageBox("Message of the day", motd.text, function() CharacterList.showAgain() end)
  end
end

local startAccountLogin

local function closeTokenBox()
  tokenBox = closeBox(tokenBox)
  setBusy(busy())
end

-- The server asks for the authenticator's code (again, when the one given
-- was wrong): a small box takes it, and OK logs in again with it.
local function askForToken(request)
  closeTokenBox()
  tokenBox = g_ui.createWidget("AuthenticatorBox", g_ui.getRootWidget())
  if not tokenBox then return end
  setBusy(true)
  tokenBox:getChildById("message"):setText(request.token ~= "" and
    "The authenticator code was not accepted. Enter the code your authenticator shows now." or
    "This account is protected by an authenticator. Enter the code it shows.")
  local edit = tokenBox:getChildById("tokenEdit")
  local function confirm()
    local token = edit:getText():match("^%s*(.-)%s*$")
    closeTokenBox()
    request.token = token
    startAccountLogin(request)
  end
  local function cancel()
    closeTokenBox()
    focusLogin()
  end
  tokenBox:getChildById("okButton").onClick = function() confirm() return true end
  tokenBox:getChildById("cancelButton").onClick = function() cancel() return true end
  tokenBox.onKeyPress = function(self, keyCode, modifiers, autoRepeatTicks)
    if ClientUI.isQuitKey(keyCode, modifiers, autoRepeatTicks) then return ClientUI.quit() end
    if keyCode == ClientUI.KeyEnter and modifiers == 0 then confirm() return true end
    if keyCode == ClientUI.KeyEscape then cancel() return true end
    return false
  end
  tokenBox:raise()
  tokenBox:focus()
  edit:focus()
end

local function endAccountLogin()
  accountLogin = nil
  loginBox = closeBox(loginBox)
  setBusy(busy())
end

local function accountAnswered(request, answer)
  endAccountLogin()
  if answer.error then
    g_logger.info("EnterGame: the login server refused the login")
    showLoginFailure(answer.error)
    return
  end
  if answer.tokenNeeded then
    askForToken(request)
    return
  end
  lastToken = request.token
  local worlds = {}
  for _, world in ipairs(answer.worlds) do worlds[world.id] = world end
  local entries = {}
  for _, character in ipairs(answer.characters) do
    local world = worlds[character.worldId]
    entries[#entries + 1] = { name = character.name, world = world and world.name or "", host = world and world.host,
                              port = world and world.port }
  end
  showCharacters({ name = request.account, entries = entries, sessionKey = answer.sessionKey or "",
                   premium = answer.premium, premiumEnd = answer.premiumEnd,
                   messageOfTheDay = answer.messageOfTheDay })
end

startAccountLogin = function(request)
  loginBox = closeBox(loginBox)
  loginBox = g_ui.createWidget("ConnectingBox", g_ui.getRootWidget())
  if loginBox then
    loginBox:setId("loginConnectingBox")
    ClientUI.fitToText(loginBox, loginBox:getChildById("message"), loginBox:getChildById("cancelButton"),
                       string.format("Connecting to the login server %s:%d...", request.host, request.port),
                       "the connecting box")
    local function cancel()
      if accountLogin then accountLogin.cancel() end
      endAccountLogin()
      focusLogin()
    end
    loginBox:getChildById("cancelButton").onClick = function() cancel() return true end
    loginBox.onKeyPress = function(self, keyCode, modifiers, autoRepeatTicks)
      if ClientUI.isQuitKey(keyCode, modifiers, autoRepeatTicks) then return ClientUI.quit() end
      if keyCode == ClientUI.KeyEscape then cancel() return true end
      return false
    end
    loginBox:raise()
    loginBox:focus()
    loginBox:grabKeyboard()
  end
  setBusy(true)
  g_logger.info(string.format("EnterGame: logging in to the login server %s:%d (version %d)", request.host,
                              request.port, request.protocolVersion))
  request.onAnswer = function(answer) accountAnswered(request, answer) end
  request.onFailure = function(text)
    endAccountLogin()
    g_logger.info("EnterGame: the login over the game's protocol failed")
    showLoginFailure(text)
  end
  accountLogin = AccountLogin.start(request)
end

local function loginOverGame(serverText, account, password, stayLoggedIn)
  local server, problem = EnterGame.parseGameServerAddress(serverText)
  if not server then return showError("Log in", problem) end
  if account == "" then return showError("Log in", "Enter the name of your account.") end
  local version
  version, problem = EnterGame.getClientVersion()
  if not version then return showError("Log in", problem) end
  local ok
  ok, problem = ClientVersions.apply(version)
  if not ok then return showError("Log in", problem) end
  local encrypted = g_game.getFeature(ClientVersions.EncryptedLogin)
  if encrypted then
    ok, problem = GameAssets.loadServerKey(version)
    if not ok then return showError("Log in", problem) end
  end
  startAccountLogin({ host = server.host, port = server.port, account = account, password = password, token = "",
                      stayLoggedIn = stayLoggedIn, protocolVersion = g_game.getProtocolVersion(),
                      clientVersion = g_game.getClientVersion(), encrypted = encrypted,
                      checksum = g_game.getFeature(ClientVersions.Checksum) })
end

local function loginOverHttp(serverText, email, password)
  local server, problem = EnterGame.parseServerAddress(serverText)
  if not server then return showError("Log in", problem) end
  if email == "" then return showError("Log in", "Enter the e-mail address of your account.") end
  requestNumber = requestNumber + 1
  pendingRequest = requestNumber
  pendingServer = server
  setBusy(true)
  g_logger.info(string.format("EnterGame: logging in to %s://%s:%d%s", server.scheme, server.host, server.port,
                              server.path))
  -- Plain HTTP only when the address says so; never as a retry.
  loginHttp:httpLogin(server.host, server.path, server.port, email, password, requestNumber, server.scheme == "http")
end

function EnterGame.doLogin()
  if busy() then return end
  local serverText = field("serverEdit"):getText()
  local account = field("emailEdit"):getText()
  local password = field("passwordEdit"):getText()
  local stayLoggedIn = field("stayLoggedInBox"):isChecked()

  writeSetting(method == "game" and SettingGameServer or SettingServer, serverText)
  writeSetting(method == "game" and SettingAccount or SettingEmail, account)
  writeSetting(SettingStayLoggedIn, stayLoggedIn and "true" or "false")
  local encrypted = stayLoggedIn and password ~= "" and g_crypt.encrypt(password) or ""
  -- An empty value removes the key: no password is kept unless it was
  -- encrypted.
  writeSetting(SettingPassword, encrypted)
  saveSettings()

  if method == "game" then
    loginOverGame(serverText, account, password, stayLoggedIn)
  else
    loginOverHttp(serverText, account, password)
  end
end

function EnterGame.loginSuccess(request, session, worlds, characters)
  if request ~= pendingRequest then return end
  pendingRequest = nil
  setBusy(busy())
  showCharacters(CharacterList.accountFromJson(field("emailEdit"):getText(), worlds, characters, session))
end

function EnterGame.loginFailed(request, message, status)
  if request ~= pendingRequest then return end
  pendingRequest = nil
  setBusy(busy())
  local server = pendingServer
  local text
  if status == -1 and tostring(message):find("^Unknown error%.") then
    -- No answer at all: the service is down, unreachable, or its
    -- certificate was not trusted.
    text = string.format("No answer from the login service at %s:%d.\nIt is down or unreachable, or its " ..
                         "certificate is not trusted.", server.host, server.port)
  else
    text = tostring(message)
    if status ~= -1 then
      text = text .. string.format("\n\n(status %d)", status)
    end
  end
  g_logger.info("EnterGame: login failed (status " .. tostring(status) .. ")")
  showLoginFailure(text)
end

function EnterGame.show()
  if not window then return end
  window:show()
  window:raise()
  window:focus()
  local first = field("serverEdit"):getText() == "" and "serverEdit" or
                (field("emailEdit"):getText() == "" and "emailEdit" or "passwordEdit")
  field(first):focus()
end

function EnterGame.hide()
  if window then window:hide() end
end

function EnterGame.init()
  loginHttp = LoginHttp.create()
  window = g_ui.displayUI("/client_entergame/entergame")
  if not window then
    g_logger.error("EnterGame: the login window could not be made")
    return
  end

  local versionText = readSetting(SettingVersion, tostring(ClientVersions.default))
  clientVersion = tonumber(versionText)
  if not ClientVersions.isSupported(clientVersion) then
    clientVersion = nil
    versionProblem = string.format("The settings name client version %s, which this client does not support. " ..
                                   "Choose one of %s with the version button of the login window.", versionText,
                                   ClientVersions.describe())
    g_logger.warning("EnterGame: " .. versionProblem)
  end
  showVersion()
  switchTo(clientVersion and methodOf(clientVersion) or "http")
  local stay = readSetting(SettingStayLoggedIn, "false") == "true"
  field("stayLoggedInBox"):setChecked(stay)
  if stay then
    local stored = readSetting(SettingPassword, "")
    local password = stored ~= "" and g_crypt.decrypt(stored) or ""
    field("passwordEdit"):setText(password)
  end

  field("loginButton").onClick = function() EnterGame.doLogin() return true end
  field("quitButton").onClick = ClientUI.quit
  field("versionButton").onClick = function() nextVersion() saveSettings() return true end
  field("methodButton").onClick = function() nextMethod() saveSettings() return true end
  window.onKeyPress = function(self, keyCode, modifiers, autoRepeatTicks)
    if ClientUI.isQuitKey(keyCode, modifiers, autoRepeatTicks) then return ClientUI.quit() end
    if keyCode == ClientUI.KeyEnter and modifiers == 0 then
      EnterGame.doLogin()
      return true
    end
    return false
  end
  EnterGame.show()
end

function EnterGame.terminate()
  AccountLogin.cancelAll()
  accountLogin = nil
  loginBox = closeBox(loginBox)
  tokenBox = closeBox(tokenBox)
  if window then
    window:destroy()
    window = nil
  end
  loginHttp = nil
  pendingRequest = nil
  method = nil
end
