-- The thing types and sprites of the chosen version, from the folder
-- things/<version>/ of the user's write directory or of the work
-- directory: the legacy files things.dat and things.spr, or from 1281 on
-- an appearance catalog (catalog-content.json with the files it names).
-- This project ships none: the server's operator provides them.

GameAssets = {}

local loadedVersion

function GameAssets.folder(version)
  return "things/" .. tostring(version) .. "/"
end

-- Where the folder is looked for, for the player to read.
local function places()
  local where = {}
  local writeDir = g_resources.getWriteDir()
  if writeDir ~= "" then where[#where + 1] = writeDir end
  where[#where + 1] = g_resources.getWorkDir()
  return table.concat(where, " or ")
end

local function missing(version, files)
  return string.format("The game files for version %d were not found.\n\nThe folder %s (in %s) must hold %s.",
                       version, GameAssets.folder(version), places(), files)
end

-- A loader's reason as the end of a sentence: one full stop.
local function sentence(reason)
  return (reason:gsub("%.+$", "")) .. "."
end

-- reason: what the loader found wrong, when it says.
local function unreadable(version, file, reason)
  if type(reason) == "string" and reason ~= "" then
    return string.format("The game file %s%s could not be read as a file of version %d:\n%s",
                         GameAssets.folder(version), file, version, sentence(reason))
  end
  return string.format("The game file %s%s could not be read as a file of version %d: it is damaged or belongs " ..
                       "to another version.", GameAssets.folder(version), file, version)
end

-- The sprite loader raises its file's faults as errors: the reason is the
-- first line of the message, without the engine's words around it.
local function loadSprites(file)
  local ok, loaded = pcall(g_sprites.loadSpr, file)
  if ok then return loaded end
  local reason = tostring(loaded):gsub("^C%+%+ call failed: ", ""):match("^[^\n]*")
  g_logger.error(string.format("Failed to read sprites '%s': %s", file, reason))
  return false, reason
end

-- Loads the assets of the version g_game is set to. Returns true, or false
-- and a message for the player. A version already loaded is not read again.
function GameAssets.load(version)
  if loadedVersion == version then return true end
  loadedVersion = nil
  local folder = "/" .. GameAssets.folder(version)
  if g_game.isUsingProtobuf() then
    if not g_resources.fileExists(folder .. "catalog-content.json") then
      return false, missing(version, "catalog-content.json and the files it names")
    end
    local loaded, reason = g_things.loadAppearances(folder)
    if not loaded then
      -- The reason names the file of the catalog it is about.
      if reason ~= nil and reason ~= "" then
        return false, string.format("The appearance catalog %scatalog-content.json could not be read as the " ..
                                    "files of version %d:\n%s", GameAssets.folder(version), version,
                                    sentence(reason))
      end
      return false, unreadable(version, "catalog-content.json")
    end
  else
    local dat, spr = folder .. "things.dat", folder .. "things.spr"
    local absent = {}
    if not g_resources.fileExists(dat) then absent[#absent + 1] = "things.dat" end
    if not g_resources.fileExists(spr) then absent[#absent + 1] = "things.spr" end
    if #absent > 0 then
      return false, missing(version, "things.dat and things.spr") ..
                    "\nNot found: " .. table.concat(absent, ", ") .. "."
    end
    local loaded, reason = g_things.loadDat(dat)
    if not loaded then
      return false, unreadable(version, "things.dat", reason)
    end
    loaded, reason = loadSprites(spr)
    if not loaded then
      return false, unreadable(version, "things.spr", reason)
    end
  end
  loadedVersion = version
  return true
end

-- The server's public key for the encrypted login block: the file key.txt
-- in the version's folder, the modulus in decimal on its first line and
-- the public exponent on the second (65537 when left out). Returns true,
-- or false and a message.
function GameAssets.loadServerKey(version)
  local file = "/" .. GameAssets.folder(version) .. "key.txt"
  local problem = string.format("Version %d encrypts the login with the server's public key, which the file " ..
                                "%skey.txt (in %s) must give: the modulus in decimal on its first line, the public " ..
                                "exponent on the second.", version, GameAssets.folder(version), places())
  if not g_resources.fileExists(file) then return false, problem end
  local ok, text = pcall(g_resources.readFileContents, file)
  if not ok or type(text) ~= "string" then return false, problem end
  local modulus, exponent = text:match("^%s*(%d+)%s*(%d*)%s*$")
  if not modulus or #modulus < 64 then return false, problem end
  if exponent == "" then exponent = "65537" end
  local set = pcall(g_crypt.rsaSetPublicKey, modulus, exponent)
  if not set or g_crypt.rsaGetSize() <= 0 then return false, problem end
  return true
end
