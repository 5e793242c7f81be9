-- The server's texts over the map, each for its time: warnings in red near
-- the top, the game's own texts in the middle, status texts (what the
-- player looks at, failures, damage, healing, experience, loot) at the
-- foot. The console keeps the texts a player reads again later and what is
-- said on its channel; the many texts of a fight or of loot stay out of it
-- so that they do not push it away. What a creature or a player says on
-- the map also shows over its head for its time. The player's death shows
-- the server's last word on it and a button that logs out.

Messages = {}

-- The client's message modes of the server's texts and where each shows:
-- the label over the map, its colour (nil: the label's own), whether the
-- console keeps it too. A mode not listed goes to the console only.
local Login, Warning, Game, Failure, Look = 16, 17, 18, 19, 20
local Status, Loot, GameHighlight = 28, 29, 50
local shownAs = {
  [Login] = { place = "statusMessage", console = true },
  [Warning] = { place = "warningMessage", console = true },
  [Game] = { place = "centreMessage", console = true },
  [Failure] = { place = "statusMessage" },
  [Look] = { place = "statusMessage", colour = "#40e040", console = true },
  [Status] = { place = "statusMessage" },
  [Loot] = { place = "statusMessage", colour = "#40e040" },
  [GameHighlight] = { place = "centreMessage", colour = "#f04040", console = true },
}
-- Damage dealt, received and seen, healing, experience, mana.
for _, mode in ipairs({ 21, 22, 23, 24, 25, 26, 27, 41 }) do shownAs[mode] = { place = "statusMessage" } end

-- A text stays three seconds, and longer by its length, up to ten.
local function durationOf(text)
  return math.max(3000, math.min(10000, #text * 60))
end

-- The most a text takes over the map, in lines and in bytes, so that even
-- wrapped it stays well inside the map; the console keeps more.
local MaxMapLines = 8
local MaxMapBytes = 1000

-- The spoken modes whose speech shows over the speaker as the map's static
-- text (say, whisper, yell, the monsters' and the NPCs' speech), those its
-- verb line and colour are known for.
local spokenModes = { [1] = true, [2] = true, [3] = true, [9] = true, [10] = true, [34] = true, [35] = true,
  [43] = true, [44] = true, [51] = true }
-- The longest spoken line shown over the speaker, and name above it.
local MaxSpokenBytes = 255
local MaxSpeakerBytes = 64

local layer
local labels = {}
-- Label id -> the event that hides it, and the function it runs (the
-- dispatcher holds its functions weakly).
local hideEvents = {}
local hiders = {}
local deathWindow

local function cancelHide(id)
  if hideEvents[id] then
    hideEvents[id]:cancel()
    hideEvents[id] = nil
  end
end

local function show(id, text, colour)
  local label = labels[id]
  if not label then return end
  cancelHide(id)
  label:setText(table.concat(GameScreen.linesOf(text, MaxMapLines, MaxMapBytes), "\n"))
  label:setColor(colour or label.ownColour)
  label:show()
  hideEvents[id] = g_dispatcher.scheduleEvent(hiders[id], durationOf(text))
end

local function hideAll()
  for id, label in pairs(labels) do
    cancelHide(id)
    label:hide()
  end
end

local function closeDeathWindow()
  if deathWindow and not deathWindow:isDestroyed() then deathWindow:destroy() end
  deathWindow = nil
end

-- The last warning or game text, which servers send to say why.
local lastWord

local handlers = {}

function handlers.onTextMessage(mode, text)
  text = GameScreen.plainText(text)
  local shown = shownAs[mode]
  if shown then
    show(shown.place, text, shown.colour)
    if mode == Warning or mode == Game then lastWord = text end
  end
  if not shown or shown.console then GameScreen.addLine(text, "#f0f0f0") end
end

-- A line said on the map shows over the speaker for its time, beside its
-- line in the console.
function handlers.onTalk(name, level, mode, text, channel, position)
  if not position or not spokenModes[mode] then return end
  local bubble = StaticText.create()
  if bubble:addMessage(GameScreen.cut(name, MaxSpeakerBytes), mode, GameScreen.cut(text, MaxSpokenBytes)) then
    g_map.addStaticText(bubble, position)
  end
end

function handlers.onDeath(kind, amount)
  closeDeathWindow()
  deathWindow = g_ui.createWidget("DeathWindow", g_ui.getRootWidget())
  if not deathWindow then
    g_logger.error("Messages: the death window could not be made")
    return
  end
  local text = "You are dead."
  if lastWord and lastWord ~= "" then text = text .. "\n" .. lastWord end
  if tonumber(amount) and amount < 100 then
    text = text .. string.format("\nThe penalty of this death is reduced to %d%%.", amount)
  end
  local button = deathWindow:getChildById("logoutButton")
  ClientUI.fitToText(deathWindow, deathWindow:getChildById("message"), button, text, "the death window")
  -- The window stays, whatever ends the session, until the player chooses:
  -- its button logs out, or returns to the list once the session ended.
  CharacterList.holdEnd(closeDeathWindow)
  button.onClick = function()
    CharacterList.releaseEnd()
    return true
  end
  deathWindow:raise()
end

function handlers.onGameStart()
  lastWord = nil
  hideAll()
  closeDeathWindow()
end

-- The death window is closed by the end it holds (CharacterList.holdEnd).
function handlers.onGameEnd()
  hideAll()
end

function Messages.init()
  local screen = GamePanels.child("gameMapPanel")
  if not screen then
    g_logger.error("Messages: the game screen has no map")
    return
  end
  layer = g_ui.createWidget("MapMessages", screen:getParent())
  for _, id in ipairs({ "warningMessage", "centreMessage", "statusMessage" }) do
    local label = layer:getChildById(id)
    label.ownColour = label:getColor()
    label:hide()
    labels[id] = label
    hiders[id] = function()
      hideEvents[id] = nil
      label:hide()
    end
  end
  ClientUI.connectAll(g_game, handlers)
end

function Messages.terminate()
  ClientUI.disconnectAll(g_game, handlers)
  hideAll()
  if deathWindow then CharacterList.holdEnd(nil) end
  closeDeathWindow()
  if layer then
    layer:destroy()
    layer = nil
  end
  labels, hiders = {}, {}
end
