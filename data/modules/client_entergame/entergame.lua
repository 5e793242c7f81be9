-- The login window: the address of the login web service, the e-mail and
-- the password go to LoginHttp.httpLogin; the answer arrives through
-- EnterGame.loginSuccess or EnterGame.loginFailed. The service address
-- and the e-mail are kept in the settings; the password only when "Stay
-- logged in" is checked, and then only encrypted by g_crypt. The client
-- version chosen here (among ClientVersions) is kept in the settings too.

EnterGame = {}

local SettingServer = "login-server"
local SettingEmail = "login-email"
local SettingStayLoggedIn = "login-stay-logged-in"
local SettingPassword = "login-password"
local SettingVersion = "client-version"

local window
local loginHttp
local requestNumber = 0
local pendingRequest
local pendingServer
-- The chosen client version, or nil while the settings named one this
-- client does not support (versionProblem then says which).
local clientVersion
local versionProblem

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
  local host, port = authority:match("^%[([^%]]+)%]:?(%d*)$")
  if not host then
    host, port = authority:match("^([^:]+):?(%d*)$")
  end
  if not host or host == "" then return nil, "The login service's address names no host." end
  if port == "" then
    port = scheme == "https" and 443 or 80
  else
    port = tonumber(port)
    if not port or port < 1 or port > 65535 then return nil, "The login service's port must be 1 to 65535." end
  end
  return { scheme = scheme, host = host, port = port, path = path }
end

local function field(id)
  return window:getChildById(id)
end

local function showVersion()
  field("versionButton"):setText(clientVersion and ("Version " .. clientVersion) or "Version ?")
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
end

-- The version to enter the world with, or nil and the reason.
function EnterGame.getClientVersion()
  if not clientVersion then return nil, versionProblem end
  return clientVersion
end

-- The account and password typed in: the game server asks for them again
-- where its version logs in without the session key. The password is
-- only ever held by the field.
function EnterGame.getCredentials()
  if not window then return "", "" end
  return field("emailEdit"):getText(), field("passwordEdit"):getText()
end

local function setBusy(busy)
  field("loginButton"):setEnabled(not busy)
end

local function showError(title, message)
  ClientUI.displayMessageBox(title, message, function()
    if window and not window:isDestroyed() and window:isVisible() then
      window:focus()
      field("passwordEdit"):focus()
    end
  end)
end

function EnterGame.doLogin()
  if pendingRequest then return end
  local serverText = field("serverEdit"):getText()
  local email = field("emailEdit"):getText()
  local password = field("passwordEdit"):getText()
  local stayLoggedIn = field("stayLoggedInBox"):isChecked()

  local server, problem = EnterGame.parseServerAddress(serverText)
  if not server then
    showError("Log in", problem)
    return
  end
  if email == "" then
    showError("Log in", "Enter the e-mail address of your account.")
    return
  end

  writeSetting(SettingServer, serverText)
  writeSetting(SettingEmail, email)
  writeSetting(SettingStayLoggedIn, stayLoggedIn and "true" or "false")
  local encrypted = stayLoggedIn and password ~= "" and g_crypt.encrypt(password) or ""
  -- An empty value removes the key: no password is kept unless it was
  -- encrypted.
  writeSetting(SettingPassword, encrypted)
  saveSettings()

  requestNumber = requestNumber + 1
  pendingRequest = requestNumber
  pendingServer = server
  setBusy(true)
  g_logger.info(string.format("EnterGame: logging in to %s://%s:%d%s", server.scheme, server.host, server.port,
                              server.path))
  -- Plain HTTP only when the address says so; never as a retry.
  loginHttp:httpLogin(server.host, server.path, server.port, email, password, requestNumber, server.scheme == "http")
end

function EnterGame.loginSuccess(request, session, worlds, characters)
  if request ~= pendingRequest then return end
  pendingRequest = nil
  setBusy(false)
  EnterGame.hide()
  CharacterList.show(field("emailEdit"):getText(), worlds, characters, session)
end

function EnterGame.loginFailed(request, message, status)
  if request ~= pendingRequest then return end
  pendingRequest = nil
  setBusy(false)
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
  showError("Login failed", text)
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

  field("serverEdit"):setText(readSetting(SettingServer, ""))
  field("emailEdit"):setText(readSetting(SettingEmail, ""))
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
  local stay = readSetting(SettingStayLoggedIn, "false") == "true"
  field("stayLoggedInBox"):setChecked(stay)
  if stay then
    local stored = readSetting(SettingPassword, "")
    local password = stored ~= "" and g_crypt.decrypt(stored) or ""
    field("passwordEdit"):setText(password)
  end

  field("loginButton").onClick = function() EnterGame.doLogin() return true end
  field("quitButton").onClick = function() g_app.exit() return true end
  field("versionButton").onClick = function() nextVersion() saveSettings() return true end
  window.onKeyPress = function(self, keyCode, modifiers)
    if keyCode == ClientUI.KeyEnter and modifiers == 0 then
      EnterGame.doLogin()
      return true
    end
    return false
  end
  EnterGame.show()
end

function EnterGame.terminate()
  if window then
    window:destroy()
    window = nil
  end
  loginHttp = nil
  pendingRequest = nil
end
