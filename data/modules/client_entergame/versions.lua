-- The game versions this client speaks, each with the game features a
-- server of that version uses: the wire's (checksums, account names, the
-- login challenge and its encryption, the creature and item fields of each
-- generation) and the asset files' (32-bit sprite ids from 960 on,
-- animation blocks from 1050 on, creature frame groups from 1057 on). The
-- appearance catalog replaces the legacy files from 1281 on. The protocol
-- version is the client version for all of them. Pings go as the plain
-- ping message (24): as an extended opcode (25) they would need the server
-- to have turned extended opcodes on first.
--
-- The rows of 1098 and 1310 are the features of the servers of those
-- generations that players run, checked on whole sessions against them:
-- both begin with the size of the first message, 1098's servers write an
-- animation phase after every animated item and never sequence their
-- frames, 1310's sequence and deflate them and write a tier after every
-- classified item. The other rows follow the message layouts alone.
--
-- This table is the one place to add a version: the login window offers
-- its keys, and entering the world sets g_game from them.

ClientVersions = {}

ClientVersions.features = {
  [740] = {},
  [854] = { 1, 2, 3, 12, 22, 24, 63 },
  [910] = { 1, 2, 3, 12, 13, 14, 15, 22, 24, 31, 42, 44, 63 },
  [1098] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 20, 22, 24, 29, 32, 35, 36, 40, 41, 42, 43, 44,
             45, 46, 48, 49, 50, 51, 52, 53, 54, 57, 59, 61, 62, 63, 64, 65, 66, 67, 69, 70, 71, 73, 76, 78, 79, 109 },
  [1220] = { 1, 2, 3, 12, 13, 18, 22, 24, 31, 36, 41, 42, 44, 54, 59, 63, 71, 83, 84, 85, 89 },
  [1281] = { 1, 2, 3, 12, 13, 14, 15, 18, 22, 24, 31, 35, 36, 41, 42, 44, 54, 59, 61, 62, 63, 64, 65, 67, 68, 69,
             71, 73, 86, 88, 90, 92, 104, 111 },
  [1310] = { 1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 18, 20, 24, 28, 29, 32, 35, 36, 39, 40, 41, 42, 43, 44, 45, 46, 49,
             50, 51, 52, 53, 54, 57, 59, 61, 62, 63, 64, 65, 66, 69, 70, 71, 73, 76, 78, 79, 82, 83, 84, 85, 86, 87, 88,
             90, 91, 92, 94, 95, 96, 109, 123 },
  [1332] = { 1, 2, 3, 12, 13, 14, 15, 18, 22, 24, 31, 35, 36, 41, 42, 44, 54, 59, 62, 63, 64, 65, 67, 68, 69, 71,
             73, 86, 87, 88, 90, 92, 101, 102, 103, 104, 106, 112, 117, 118 },
}

-- Feature 63: the login block is encrypted with the server's public key.
ClientVersions.EncryptedLogin = 63
-- Feature 1: frames carry the Adler-32 checksum.
ClientVersions.Checksum = 1

-- How an account logs in at a version: over the game's own protocol
-- ("game": a login server's address and port) or through a login web
-- service over HTTP(S) ("http"). Every version offers both; the first is the
-- version's default: the servers of the versions before the web login (up
-- to 1098) take only the game's own, later ones the web login too.
function ClientVersions.loginMethods(version)
  if type(version) == "number" and version <= 1098 then return { "game", "http" } end
  return { "http", "game" }
end

ClientVersions.list = {}
for version in pairs(ClientVersions.features) do
  ClientVersions.list[#ClientVersions.list + 1] = version
end
table.sort(ClientVersions.list)

ClientVersions.default = 1098

function ClientVersions.isSupported(version)
  return type(version) == "number" and ClientVersions.features[version] ~= nil
end

function ClientVersions.hasFeature(version, feature)
  for _, f in ipairs(ClientVersions.features[version] or {}) do
    if f == feature then return true end
  end
  return false
end

-- "740, 854, ... and 1332"
function ClientVersions.describe()
  local names = {}
  for i, version in ipairs(ClientVersions.list) do names[i] = tostring(version) end
  if #names < 2 then return table.concat(names) end
  return table.concat(names, ", ", 1, #names - 1) .. " and " .. names[#names]
end

-- Sets g_game to the version: the client version first (which turns every
-- feature off), then the protocol version and the version's features.
-- Only while offline; returns false and the reason otherwise.
function ClientVersions.apply(version)
  if not ClientVersions.isSupported(version) then
    return false, string.format("Client version %s is not supported. Choose one of %s.", tostring(version),
                                ClientVersions.describe())
  end
  local ok, problem = pcall(function()
    g_game.setClientVersion(version)
    g_game.setProtocolVersion(version)
    for _, feature in ipairs(ClientVersions.features[version]) do
      g_game.enableFeature(feature)
    end
  end)
  if not ok then
    return false, string.format("Client version %d could not be set: %s", version, tostring(problem))
  end
  return true
end
