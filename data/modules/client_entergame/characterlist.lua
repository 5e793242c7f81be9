-- The list of the account's characters that the login service sent, each
-- with the name of its world; Back returns to the login window.

CharacterList = {}

local window

-- The worlds arrive as an array of objects with "id" and "name"; the
-- characters as an array of objects with "name" and "worldid". Entries of
-- any other shape are passed over.
function CharacterList.entries(worldsText, charactersText)
  local worlds = json.decode(worldsText)
  local characters, problem = json.decode(charactersText)
  if type(characters) ~= "table" then
    g_logger.warning("CharacterList: the characters could not be read: " .. tostring(problem))
    characters = {}
  end
  local worldNames = {}
  if type(worlds) == "table" then
    for _, world in ipairs(worlds) do
      if type(world) == "table" and world.id ~= nil and type(world.name) == "string" then
        worldNames[tostring(world.id)] = world.name
      end
    end
  end
  local entries = {}
  for _, character in ipairs(characters) do
    if type(character) == "table" and type(character.name) == "string" then
      local world = character.worldid ~= nil and worldNames[tostring(character.worldid)] or nil
      entries[#entries + 1] = { name = character.name, world = world or "" }
    end
  end
  return entries
end

function CharacterList.show(email, worldsText, charactersText)
  if not window then return end
  local list = window:getChildById("characters")
  -- An account may list thousands: the list is placed once, after the
  -- last row, not once per row.
  list:disableUpdateTemporarily()
  list:destroyChildren()
  local entries = CharacterList.entries(worldsText, charactersText)
  window:getChildById("accountLabel"):setText(string.format("%s: %d character%s", email, #entries,
                                                            #entries == 1 and "" or "s"))
  for i, entry in ipairs(entries) do
    local row = g_ui.createWidget("CharacterRow", list)
    row:setId("character" .. i)
    row:setText(entry.world ~= "" and (entry.name .. "  (" .. entry.world .. ")") or entry.name)
  end
  local first = list:getChildById("character1")
  window:show()
  window:raise()
  window:focus()
  if first then first:focus() end
end

function CharacterList.hide()
  if window then window:hide() end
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
  window.onKeyPress = function(self, keyCode)
    if keyCode == ClientUI.KeyEscape then return back() end
    return false
  end
end

function CharacterList.terminate()
  if window then
    window:destroy()
    window = nil
  end
end
