-- The account login over the game's own protocol, for servers without a
-- login web service (and those that take both): one request to the login
-- server's port, one answer, then the server closes the connection.
--
-- The request is one frame with the checksum on and XTEA off: the client's
-- operating system, versions and file signatures in the clear, then two
-- blocks encrypted with the server's public key, the first holding a fresh
-- XTEA key, the account and the password, the second the authenticator's
-- code. The answer comes enciphered with that key: an error text, a request
-- for the authenticator's code, or the message of the day, the session key
-- and the account's worlds and characters. An answer that does not come
-- within the time limit ends the login with a message.
--
-- The session key and the password are secrets: nothing here logs, shows or
-- keeps them beyond handing them on.

AccountLogin = {}

-- How long a login waits for the whole answer, in milliseconds.
AccountLogin.timeLimit = 15000

local Opcode = {
  OldError = 0x0A,
  Error = 0x0B,
  TokenAccepted = 0x0C,
  TokenNeeded = 0x0D,
  MessageOfTheDay = 0x14,
  SessionKey = 0x28,
  CharacterList = 0x64,
}

-- The fewest bytes a world and a character of the list can take: a world
-- its id, three string lengths' worth (name, host) and its port and preview
-- byte; a character its world and its name's length.
local WorldBytes = 1 + 2 + 2 + 2 + 1
local CharacterBytes = 1 + 2
local ListEndBytes = 1 + 1 + 4

-- The logins in flight (the dispatcher holds script functions weakly; these
-- tables keep their time-outs alive).
local pending = {}

local function readList(msg, answer)
  local worldCount = msg:getU8()
  if worldCount * WorldBytes > msg:getUnreadSize() then
    return nil, string.format("it lists %d worlds, more than its %d bytes left can hold", worldCount,
                              msg:getUnreadSize())
  end
  local worlds = {}
  for i = 1, worldCount do
    local world = {}
    world.id = msg:getU8()
    world.name = msg:getString()
    world.host = msg:getString()
    world.port = msg:getU16()
    world.preview = msg:getU8()
    worlds[i] = world
  end
  local characterCount = msg:getU8()
  if characterCount * CharacterBytes + ListEndBytes > msg:getUnreadSize() then
    return nil, string.format("it lists %d characters, more than its %d bytes left can hold", characterCount,
                              msg:getUnreadSize())
  end
  local characters = {}
  for i = 1, characterCount do
    characters[i] = { worldId = msg:getU8(), name = msg:getString() }
  end
  answer.worlds, answer.characters = worlds, characters
  answer.accountState = msg:getU8()
  answer.premium = msg:getU8() ~= 0
  answer.premiumEnd = msg:getU32()
  return true
end

local function readBody(msg, protocolVersion)
  local errorOpcode = protocolVersion >= 1076 and Opcode.Error or Opcode.OldError
  local answer = {}
  while msg:getUnreadSize() > 0 do
    local opcode = msg:getU8()
    if opcode == errorOpcode then
      return { error = msg:getString() }
    elseif opcode == Opcode.TokenNeeded then
      msg:getU8()
      return { tokenNeeded = true }
    elseif opcode == Opcode.TokenAccepted then
      msg:getU8()
      answer.tokenAccepted = true
    elseif opcode == Opcode.MessageOfTheDay then
      local text = msg:getString()
      local number, rest = text:match("^(%d+)\n(.*)$")
      answer.messageOfTheDay = { number = number or "", text = rest or text }
    elseif opcode == Opcode.SessionKey then
      answer.sessionKey = msg:getString()
    elseif opcode == Opcode.CharacterList then
      local ok, problem = readList(msg, answer)
      if not ok then return nil, problem end
    else
      return nil, string.format("it carries the unknown opcode 0x%02X", opcode)
    end
  end
  if not answer.worlds then return nil, "it holds no list of characters" end
  return answer
end

-- Reads a login server's answer from the message. Returns a table, one of
--   { error = text }                   the server's error, to show as it came
--   { tokenNeeded = true }             the authenticator's code is needed or was wrong
--   { sessionKey, worlds, characters, premium, premiumEnd, messageOfTheDay, tokenAccepted }
-- with worlds { id, name, host, port } and characters { worldId, name };
-- or nil and why the answer could not be read. It never raises.
function AccountLogin.readAnswer(msg, protocolVersion)
  local ok, answer, problem = pcall(readBody, msg, tonumber(protocolVersion) or 0)
  if not ok then
    if tostring(answer):find("eof reached", 1, true) then return nil, "it ends early" end
    return nil, "it could not be read: " .. tostring(answer)
  end
  return answer, problem
end

-- The request's bytes on the message: everything before the blocks, then
-- the two blocks, each encrypted when the version encrypts its login.
local function writeRequest(msg, protocol, request)
  local version = request.protocolVersion
  msg:addU8(0x01)
  msg:addU16(g_game.getOs())
  msg:addU16(version)
  if version >= 971 then msg:addU32(request.clientVersion) end
  msg:addU32(g_things.getDatSignature())
  msg:addU32(g_sprites.getSprSignature())
  -- No picture file.
  msg:addU32(0)
  if version >= 971 then msg:addU8(0) end

  local blockSize = request.encrypted and g_crypt.rsaGetSize() or 128
  local function block(fill)
    local start = msg:getMessageSize()
    fill()
    local used = msg:getMessageSize() - start
    if used > blockSize then return false end
    msg:addPaddingBytes(blockSize - used, 0)
    if request.encrypted then msg:encryptRsa() end
    return true
  end
  protocol:generateXteaKey()
  local key = protocol:getXteaKey()
  local fits = block(function()
    msg:addU8(0)
    for i = 1, 4 do msg:addU32(key[i]) end
    msg:addString(request.account)
    msg:addString(request.password)
  end)
  fits = fits and block(function()
    msg:addU8(0)
    msg:addString(request.token or "")
    msg:addU8(request.stayLoggedIn and 1 or 0)
  end)
  return fits
end

local function address(request)
  return string.format("%s:%d", request.host, request.port)
end

-- Starts a login. request: host, port, account, password, token (may be
-- empty), stayLoggedIn, protocolVersion, clientVersion, encrypted (the
-- version encrypts its login with the key g_crypt holds), checksum (the
-- version's frames carry the checksum); onAnswer(answer) with what
-- readAnswer gives, or onFailure(text) with a message for the player,
-- exactly once, on the dispatcher. Returns the login, whose cancel() ends it
-- without either.
function AccountLogin.start(request)
  local login = {}
  local protocol = Protocol.create()
  local finished = false

  local function finish(callback, value)
    if finished then return end
    finished = true
    pending[login] = nil
    if login.timer then
      login.timer:cancel()
      login.timer = nil
    end
    protocol.onConnect, protocol.onRecv, protocol.onError = nil, nil, nil
    protocol:disconnect()
    if callback then callback(value) end
  end

  function login.cancel()
    finish(nil)
  end

  protocol.onConnect = function(self)
    local msg = OutputMessage.create()
    local ok, fits = pcall(writeRequest, msg, self, request)
    if not ok then
      finish(request.onFailure, "The login request could not be made: " .. tostring(fits))
      return
    end
    if not fits then
      finish(request.onFailure, "The account name and password are too long for the login request.")
      return
    end
    if request.checksum then self:enableChecksum() end
    self:send(msg)
    -- The server answers enciphered with the key just sent, except the
    -- oldest versions, which answer in the clear.
    if request.encrypted and request.protocolVersion > 760 then self:enableXteaEncryption() end
    self:recv()
  end

  protocol.onRecv = function(self, msg)
    local answer, problem = AccountLogin.readAnswer(msg, request.protocolVersion)
    if answer then
      finish(request.onAnswer, answer)
    else
      g_logger.warning("AccountLogin: the answer of the login server at " .. address(request) ..
                       " could not be read: " .. problem)
      finish(request.onFailure, string.format("The login server at %s sent an answer that could not be read: %s.",
                                              address(request), problem))
    end
  end

  protocol.onError = function(self, message, code)
    -- asio's end of file: the server closed the connection.
    if code == 2 then
      finish(request.onFailure, string.format("The login server at %s closed the connection without an answer.",
                                              address(request)))
    else
      finish(request.onFailure, string.format("The login server at %s could not be reached: %s", address(request),
                                              tostring(message)))
    end
  end

  login.onTimeLimit = function()
    login.timer = nil
    finish(request.onFailure, string.format("The login server at %s did not answer within %d seconds.",
                                            address(request), math.floor(AccountLogin.timeLimit / 1000 + 0.5)))
  end
  pending[login] = true
  login.timer = g_dispatcher.scheduleEvent(login.onTimeLimit, AccountLogin.timeLimit)
  local ok, problem = pcall(protocol.connect, protocol, request.host, request.port)
  if not ok then
    finish(request.onFailure, string.format("The login server at %s could not be reached: %s", address(request),
                                            tostring(problem)))
  end
  return login
end

-- Ends every login in flight (the module's end).
function AccountLogin.cancelAll()
  local logins = {}
  for login in pairs(pending) do logins[#logins + 1] = login end
  for _, login in ipairs(logins) do login.cancel() end
end
