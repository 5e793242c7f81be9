// Any bytes given to the game protocol's dispatcher as one server game
// message end in parsed messages or in the failure line: never a crash, an
// overrun, a hang or an allocation beyond what the bytes can hold. The first
// byte picks a generation (versions and game features): one of the tests'
// sets or a row of the client's own table of versions; the rest is the
// message. The thing types are the fake server's, and the script events
// have handlers that read their arguments. Seeds come from the fake server's
// message builder.
//
// After the message a map view (without GL: only its geometry and its
// lists) follows the local player, or looks at the map's centre, and
// rebuilds its visible tiles twice, as two frames do: whatever floors and
// positions the message named, the rebuild ends; a view that hangs is a
// finding of the per-input time limit.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "FuzzReach.h"
#include "GameProtocolFuzzing.h"
#include "LoaderFuzzing.h"
#include "TemporaryFolder.h"
#include "assets/GameConfig.h"
#include "assets/ThingTypeManager.h"
#include "core/ResourceManager.h"
#include "game/Game.h"
#include "game/LocalPlayer.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "net/InputMessage.h"
#include "protocol/ParseFailureRecord.h"
#include "protocol/ProtocolGame.h"
#include "runtime/EventDispatcher.h"
#include "support/FakeGameTypes.h"
#include "support/ManualClock.h"

// Every input's protocol records its failed messages in one record of the
// target's, as one session's protocol does.
struct ProtocolGameFuzzAccess
{
    static void shareFailures(ProtocolGame& protocol, const std::shared_ptr<ParseFailureRecord>& record)
    {
        protocol.m_parseFailures = record;
    }
};

namespace {

// The record of failed messages, its packet.log opened (by a first failure)
// in the target's own folder rather than the current directory: the lines
// of every input go there, bounded as a session's are, and leave with the
// folder.
const std::shared_ptr<ParseFailureRecord>& failures()
{
    static const std::shared_ptr<ParseFailureRecord> record = [] {
        auto made = std::make_shared<ParseFailureRecord>();
        const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (back < 0 || ::chdir(fuzzing::temporaryFolder().c_str()) != 0)
            std::abort();
        ParseFailureRecord::Failure first;
        first.error = "the record opens its file";
        made->record(first);
        if (::fchdir(back) != 0)
            std::abort();
        ::close(back);
        return made;
    }();
    return record;
}

// Handlers that read what they are given, so every argument is pushed.
const char* const handlers = R"(
local function touch(...)
  for i = 1, select('#', ...) do
    local value = select(i, ...)
    if type(value) == 'table' then for k, v in pairs(value) do local _ = tostring(k) .. tostring(v) end end
    local _ = tostring(value)
  end
end
g_game = {}
for _, name in ipairs({'onLogin', 'onPendingGame', 'onEnterGame', 'onGameStart', 'onGameEnd', 'onLoginError',
    'onLoginAdvice', 'onLoginWait', 'onUpdateNeeded', 'onSessionEnd', 'onPing', 'onPingBack', 'onDeath',
    'onStoreInit', 'onGMActions', 'onPlayerHelpersUpdate', 'onUnjustifiedPointsChange', 'onTeleport',
    'onMapKnown', 'onMapDescription', 'onConnectionError'}) do
  g_game[name] = touch
end
-- The feature windows' events, whose tables are built only for a handler.
for _, name in ipairs({'onParseBestiaryRaces', 'onParseBestiaryOverview', 'onUpdateBestiaryMonsterData',
    'onUpdateBestiaryCharmsData', 'onParseCyclopediaCharacterGeneralStats', 'onParseCyclopediaCharacterCombatStats',
    'onCyclopediaCharacterRecentDeaths', 'onCyclopediaCharacterRecentKills', 'onUpdateCyclopediaCharacterItemSummary',
    'onParseCyclopediaCharacterAppearances', 'onParseCyclopediaStoreSummary', 'onParseCyclopediaCharacterBadges',
    'onParseCyclopediaTracker', 'onParseBosstiarySlots', 'onSupplyStashEnter', 'onQuickLootContainers',
    'onParseStoreOfferDescriptions'}) do
  g_game[name] = touch
end
-- The windows, trade, the store and the other feature windows: their tables
-- are walked to the bottom.
local function walk(value, depth)
  if type(value) == 'table' and depth < 8 then
    for k, v in pairs(value) do local _ = tostring(k); walk(v, depth + 1) end
  end
  local _ = tostring(value)
end
local function walkAll(...)
  for i = 1, select('#', ...) do walk((select(i, ...)), 0) end
end
for _, name in ipairs({'onParseSendBosstiary', 'onParseItemDetail', 'onOpenNpcTrade', 'onPlayerGoods',
    'onOwnTrade', 'onCounterTrade', 'onRuleViolationRemove', 'onParseStoreError', 'onParseStoreGetCoin',
    'onParseStoreGetCategories', 'onParseStoreGetPurchaseStatus', 'onParseStoreGetHistory',
    'onParseStoreCreateHome', 'onParseStoreCreateProducts', 'onEditText', 'onEditList', 'onAddAutomapFlag',
    'onQuestLog', 'onQuestLine', 'onItemInfo', 'onModalDialog', 'onOpenOutfitWindow', 'onAddVip',
    'onVipStateChange', 'onVipGroupChange', 'onResourcesBalanceChange',
    -- the blessing dialog and the imbuements, prey, the market, highscores
    'onUpdateBlessDialog', 'onImbuementWindow', 'onUpdateImbuementTracker', 'onPreyFreeRerolls', 'onPreyTimeLeft',
    'onPreyLocked', 'onPreyInactive', 'onPreyActive', 'onPreySelection', 'onPreySelectionChangeMonster',
    'onPreyListSelection', 'onPreyWildcardSelection', 'onPreyRerollPrice', 'onMarketEnter', 'onMarketDetail',
    'onMarketReadOffer', 'onMarketBrowse', 'onProcessHighscores'}) do
  g_game[name] = walkAll
end
)";

// Time moves only here: whatever the message scheduled (a creature's step,
// a square's end, a text's rise) runs and lets go of what it holds.
testsupport::ManualClock& manualClock()
{
    static testsupport::ManualClock manual;
    return manual;
}

// Two frames of a view over the map: the camera where the client would put
// it, then the rebuild of the visible tiles, each frame.
void drawFrames()
{
    static const std::shared_ptr<MapView> view = [] {
        auto made = std::make_shared<MapView>();
        g_map.addMapView(made);
        return made;
    }();
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        view->followCreature(player);
    else
        view->setCameraPosition(g_map.getCentralPosition());
    size_t shown = 0;
    for (int frame = 0; frame < 2; ++frame) {
        view->updateRect(Rect(0, 0, 480, 352));
        view->requestVisibleTilesUpdate();
        view->updateVisibleTiles();
    }
    for (int z = 0; z <= g_gameConfig.getMapMaxZ(); ++z)
        shown += view->getVisibleTiles(uint8_t(z)).size();
    if (shown > 0)
        fuzzing::reached("a view rebuilt with tiles to draw");
    view->followCreature(nullptr);
}

void drain()
{
    for (int i = 0; i < 6; ++i) {
        manualClock().advanceMillis(70000);
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        manualClock().setMillis(1000000);
        fuzzing::loadFakeThingTypes();
        (void)fuzzing::protocolGenerations();
        (void)failures();
        g_map.init();
        fuzzing::startLua([] {
            // The classes whose objects reach the scripts here.
            g_luaInterface.declareClass<InputMessage>();
            g_luaInterface.declareClass<Protocol>();
            g_luaInterface.declareClass<ProtocolGame, Protocol>();
            for (const auto& [name, base] :
                 {std::pair{"AttachableObject", "LuaObject"}, {"Thing", "AttachableObject"}, {"Item", "Thing"},
                  {"Effect", "Thing"}, {"Missile", "Thing"}, {"Creature", "Thing"}, {"Player", "Creature"},
                  {"Npc", "Creature"}, {"Monster", "Creature"}, {"LocalPlayer", "Player"},
                  {"AttachedEffect", "LuaObject"}, {"Tile", "AttachableObject"}, {"StaticText", "LuaObject"},
                  {"AnimatedText", "LuaObject"}, {"Container", "LuaObject"}})
                g_luaInterface.declareClass(name, base);
            g_luaInterface.loadBuffer(handlers, "=handlers");
            g_luaInterface.protectedCall(0, 0);
        });
        return true;
    }();
    (void)ready;
    if (size == 0 || size - 1 > InputMessage::MaxBodySize)
        return 0;

    const auto& generations = fuzzing::protocolGenerations();
    fuzzing::useGameProfile(generations[data[0] % generations.size()].profile);

    const auto protocol = std::make_shared<ProtocolGame>();
    ProtocolGameFuzzAccess::shareFailures(*protocol, failures());
    const auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    protocol->parseMessage(msg);
    if (msg->getUnreadSize() < 0)
        std::abort();
    if (msg->getUnreadSize() == 0)
        fuzzing::reached("a message parsed to its end");

    drawFrames();

    // What the message posted runs, then the session and the map start over.
    drain();
    g_game.processDisconnect();
    g_game.resetGameStates();
    g_map.clean();
    drain();
    return 0;
}
