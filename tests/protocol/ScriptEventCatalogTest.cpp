// Every script event native code raises, one row each: the global table, the
// field, and the Lua types of the arguments in order. Each row is raised
// with sample data through its server message where the client reads it,
// else through its native raiser (a loader) or, for raisers that need a
// remote service, a probe making the same call with the same native types.
// One recording handler per row checks the count and the types, and
// returns extra results that must not stay on the stack. Then the rows'
// edges: a table of handlers, the widget result, the invalid previous
// position, a price past 2^53 and an event raised off the Lua thread.
#include "ProtocolTestSupport.h"

#include <functional>
#include <thread>

#include "assets/GameConfig.h"
#include "assets/SpriteManager.h"
#include "game/Item.h"
#include "lua/LuaException.h"
#include "support/GraphicsFixtures.h"
#include "support/SpriteFileWriter.h"
#include "ui/UIWidget.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

class ScriptEvents : public WireTest
{
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        ASSERT_TRUE(run("function recordTypes(name, ...)\n"
                        "  local types = {}\n"
                        "  for i = 1, select('#', ...) do types[i] = type((select(i, ...))) end\n"
                        "  events[#events + 1] = name .. ':' .. table.concat(types, ',')\n"
                        "  return 1, 2, 3\n"
                        "end"))
            << lastError;
    }
    void TearDown() override
    {
        g_sprites.unload();
        WireTest::TearDown();
    }

    void handle(const std::string& global, const std::string& field)
    {
        ASSERT_TRUE(run(global + " = " + global + " or {}\n" + global + "." + field +
                        " = function(...) return recordTypes('" + field + "', ...) end"))
            << lastError;
    }

    // Parses the message the build writes at the generation.
    std::function<void()> message(GameWireProfile p, std::function<void(GameMessageBuilder&)> build)
    {
        return [this, p, build] {
            use(p);
            GameMessageBuilder b = out();
            build(b);
            EXPECT_EQ(parse(protocol, b.take()), 0);
            // A login or the game's start leave the session as a message of
            // the next row would not find it.
            g_game.processDisconnect();
            g_game.resetGameStates();
        };
    }
};

// Raises a field with the given native values, as its raiser does.
template<typename... Args>
std::function<void()> probe(const char* global, const char* field, Args... args)
{
    return [=] { g_luaInterface.callGlobalField(global, field, args...); };
}

WireOutfit sampleLook()
{
    WireOutfit look;
    look.lookType = 3;
    return look;
}

} // namespace

TEST_F(ScriptEvents, EveryRowArrivesWithItsArgumentCountAndTypes)
{
    const GameWireProfile newest = profile(1332, {42, 44, 73});
    const GameWireProfile older = profile(1100, {42, 44});
    const auto prey = [](uint8_t state, std::function<void(GameMessageBuilder&)> fields) {
        return [state, fields](GameMessageBuilder& b) {
            b.opcode(0xE8).u8(1).u8(state);
            fields(b);
            b.u32(60).u8(1);
        };
    };
    const auto none = [](GameMessageBuilder&) {};
    const auto creatures = [](GameMessageBuilder& b) { b.u8(1).string("wolf").outfit(sampleLook()); };
    const auto ids = [](GameMessageBuilder& b) { b.u16(1).u16(7); };

    struct Row
    {
        const char* global;
        const char* field;
        const char* types;
        std::function<void()> raise;
    };
    const std::vector<Row> rows = {
        // The game protocol's messages.
        {"g_game", "onStoreInit", "string,number", message(newest, [](GameMessageBuilder& b) { b.loginSuccess(1); })},
        {"g_game", "onWorldLightChange", "table,table",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0x82).u8(90).u8(12); })},
        {"g_game", "onSpellCooldown", "number,number",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0xA4).u8(3).u32(1000); })},
        {"g_game", "onSpellGroupCooldown", "number,number",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0xA5).u8(2).u32(1000); })},
        {"g_game", "onMultiUseCooldown", "number", message(newest, [](GameMessageBuilder& b) { b.opcode(0xA6).u32(9); })},
        {"g_game", "onChannelEvent", "number,string,number",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0xF3).u16(4).string("trade").u8(1); })},
        {"g_game", "onPreyLocked", "number,number,number,number", message(newest, prey(0, [](GameMessageBuilder& b) {
             b.u8(1);
         }))},
        {"g_game", "onPreyInactive", "number,number,number", message(newest, prey(1, none))},
        {"g_game", "onPreyActive", "number,string,table,number,number,number,number,number,number",
         message(newest, prey(2, [](GameMessageBuilder& b) {
             b.string("wolf").outfit(sampleLook()).u8(1).u16(2).u8(3).u16(4);
         }))},
        {"g_game", "onPreySelection", "number,table,table,number,number", message(newest, prey(3, creatures))},
        {"g_game", "onPreySelectionChangeMonster", "number,table,table,number,number,number,number,number",
         message(newest, prey(4, [&](GameMessageBuilder& b) {
             b.u8(1).u16(2).u8(3);
             creatures(b);
         }))},
        {"g_game", "onPreyListSelection", "number,table,number,number", message(newest, prey(5, ids))},
        {"g_game", "onPreyWildcardSelection", "number,table,number,number", message(newest, prey(6, [&](GameMessageBuilder& b) {
             b.u8(0).u16(0).u8(0);
             ids(b);
         }))},
        {"g_game", "onMarketEnter", "table,number,number,number",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0xF6).u8(1).u16(1).u16(FakeGameTypes::Plain).u16(2); })},
        {"g_game", "onMarketEnter", "table,number,number,number",
         message(older, [](GameMessageBuilder& b) { b.opcode(0xF6).u64(5).u8(1).u16(0); })},
        {"g_game", "onMarketDetail", "number,table,table,table", message(newest, [](GameMessageBuilder& b) {
             b.opcode(0xF8).u16(FakeGameTypes::Plain);
             for (int i = 1; i <= 22; ++i)
                 b.string("d");
             b.u8(1).u32(1).u64(2).u64(3).u64(4).u8(0);
         })},
        {"g_game", "onMarketReadOffer", "number,number,number,number,string,number,number,number,number",
         message(newest, [](GameMessageBuilder& b) {
             b.opcode(0xF9).u8(3).u16(FakeGameTypes::Plain).u32(1).u32(1).u16(2).u16(3).u64(4).string("x").u32(0);
         })},
        {"g_game", "onMarketBrowse", "table,table", message(newest, [](GameMessageBuilder& b) {
             b.opcode(0xF9).u8(3).u16(FakeGameTypes::Plain).u32(1).u32(1).u16(2).u16(3).u64(4).string("x").u32(0);
         })},
        // Messages other families read: probes with the row's native types.
        {"g_game", "onParseStoreGetCoin", "number,number", probe("g_game", "onParseStoreGetCoin", uint32_t(1), uint32_t(2))},
        {"g_game", "onParseStoreGetPurchaseStatus", "string",
         probe("g_game", "onParseStoreGetPurchaseStatus", std::string("done"))},
        {"g_game", "onParseStoreGetHistory", "number,number,table",
         probe("g_game", "onParseStoreGetHistory", uint32_t(0), uint32_t(1),
               std::vector<std::tuple<uint32_t, uint8_t, int32_t, uint8_t, std::string>>{{1, 2, -3, 4, "x"}})},
        {"g_game", "onParseStoreError", "string,number", probe("g_game", "onParseStoreError", std::string("e"), uint8_t(1))},
        {"g_game", "onParseStoreOfferDescriptions", "number,string",
         probe("g_game", "onParseStoreOfferDescriptions", uint32_t(5), std::string("d"))},
        {"g_game", "onItemInfo", "table",
         probe("g_game", "onItemInfo", std::vector<std::tuple<ItemPtr, std::string>>{{Item::create(FakeGameTypes::Plain), "i"}})},
        {"g_game", "onParseCyclopediaTracker", "number,table",
         probe("g_game", "onParseCyclopediaTracker", uint8_t(0),
               std::vector<std::tuple<uint16_t, uint32_t, uint16_t, uint16_t, uint16_t, uint8_t>>{{1, 2, 3, 4, 5, 6}})},
        {"g_game", "onQuickLootContainers", "boolean,table",
         probe("g_game", "onQuickLootContainers", true, std::vector<std::tuple<uint8_t, uint16_t, uint16_t>>{{1, 2, 3}})},
        {"g_game", "onSupplyStashEnter", "table",
         probe("g_game", "onSupplyStashEnter", std::vector<std::vector<uint32_t>>{{1, 2}})},
        {"g_game", "onParseCyclopediaStoreSummary",
         "number,number,table,number,number,number,boolean,number,table,table",
         probe("g_game", "onParseCyclopediaStoreSummary", uint32_t(1), uint32_t(2),
               std::vector<std::tuple<std::string, uint8_t>>{{"a", 1}}, uint8_t(1), uint8_t(2), uint8_t(3), false,
               uint8_t(4), std::vector<uint16_t>{5}, std::vector<std::tuple<uint16_t, std::string, uint8_t>>{{6, "b", 7}})},
        {"g_game", "onPreyFreeRerolls", "number,number", probe("g_game", "onPreyFreeRerolls", uint8_t(1), uint16_t(2))},
        {"g_game", "onPreyTimeLeft", "number,number", probe("g_game", "onPreyTimeLeft", uint8_t(1), uint16_t(2))},
        {"g_game", "onPreyRerollPrice", "number,number,number",
         probe("g_game", "onPreyRerollPrice", uint32_t(1), uint8_t(2), uint8_t(3))},
        // The loaders.
        {"g_things", "onLoadDat", "string", [this] { ASSERT_TRUE(load(FakeGameTypes::dat())); }},
        {"g_sprites", "onLoadSpr", "string", [this] {
             SprWriter spr;
             spr.empty();
             write("things.spr", spr.bytes(0x5eed, false, false));
             ASSERT_TRUE(g_sprites.loadSpr("/things"));
         }},
        {"g_sprites", "onLoadXSPSpr", "string", [this] {
             // Its images are of 64 pixels; the setup goes back to the default after.
             write("data/setup.zaml", "game\n  sprite-size: 64\n");
             g_gameConfig.init();
             write("sheet.xsp", xspFile({{"1.png", solidPng(64, 64, 0xff0000ff)}}, 1));
             EXPECT_TRUE(g_sprites.loadSpr("/sheet"));
             write("data/setup.zaml", "game\n");
             g_gameConfig.init();
         }},
        // The login and HTTP tasks, which answer a remote service: probes.
        {"EnterGame", "loginSuccess", "number,string,string,string",
         probe("EnterGame", "loginSuccess", int32_t(1), std::string("a"), std::string("b"), std::string("c"))},
        {"EnterGame", "loginFailed", "number,string,number",
         probe("EnterGame", "loginFailed", int32_t(1), std::string("no"), int32_t(401))},
        {"g_http", "onGet", "number,string,string,string",
         probe("g_http", "onGet", int32_t(1), std::string("u"), std::string("r"), std::string(""))},
        {"g_http", "onGetProgress", "number,string,number", probe("g_http", "onGetProgress", int32_t(1), std::string("u"), int32_t(50))},
        {"g_http", "onPost", "number,string,string,string",
         probe("g_http", "onPost", int32_t(1), std::string("u"), std::string("r"), std::string(""))},
        {"g_http", "onPostProgress", "number,string,number", probe("g_http", "onPostProgress", int32_t(1), std::string("u"), int32_t(50))},
        {"g_http", "onDownload", "number,string,string,string,string",
         probe("g_http", "onDownload", int32_t(1), std::string("u"), std::string("p"), std::string("c"), std::string(""))},
        {"g_http", "onDownloadProgress", "number,string,number,number",
         probe("g_http", "onDownloadProgress", int32_t(1), std::string("u"), int32_t(50), int32_t(10))},
        {"g_http", "onWsOpen", "number,string", probe("g_http", "onWsOpen", int32_t(1), std::string("m"))},
        {"g_http", "onWsMessage", "number,string", probe("g_http", "onWsMessage", int32_t(1), std::string("m"))},
        {"g_http", "onWsError", "number,string", probe("g_http", "onWsError", int32_t(1), std::string("m"))},
        {"g_http", "onWsClose", "number,string", probe("g_http", "onWsClose", int32_t(1), std::string("m"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.global) + "." + row.field);
        handle(row.global, row.field);
        clearEvents();
        row.raise();
        std::vector<std::string> got = events();
        // (A login also raises what it raises besides; the row's own event
        // is the one asked for.)
        std::erase_if(got, [&](const std::string& e) { return !e.starts_with(std::string(row.field) + ":"); });
        EXPECT_EQ(got, std::vector<std::string>{std::string(row.field) + ":" + row.types});
        EXPECT_EQ(g_luaInterface.stackSize(), 0);
        ASSERT_TRUE(run(std::string(row.global) + "." + row.field + " = nil"));
    }
}

TEST_F(ScriptEvents, TheTeleportOfASessionsFirstMapHasNoPreviousPosition)
{
    const ProtocolGamePtr session = startSession(profile(1098, {}));
    ASSERT_TRUE(session && g_game.getLocalPlayer());
    handle("g_game", "onTeleport");
    const GameWireProfile p = profile(1098, {});
    GameMessageBuilder b = builder(p);
    b.mapDescription({100, 100, 7}, nullptr).mapDescription({101, 100, 7}, nullptr);
    EXPECT_EQ(parse(session, b.take()), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"onTeleport:userdata,table,nil", "onTeleport:userdata,table,table"}));
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(ScriptEvents, ATableOfHandlersRunsUntilOneReturnsTrue)
{
    use(profile(1098, {}));
    ASSERT_TRUE(run("g_game.onSpellCooldown = {\n"
                    "  function(a, b) record('first', a, b) end,\n"
                    "  function(a, b) record('second', a, b) return true end,\n"
                    "  function(a, b) record('third', a, b) end,\n"
                    "}"));
    EXPECT_EQ(parse(protocol, out().opcode(0xA4).u8(3).u32(1000).take()), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"first:3,1000", "second:3,1000"}));
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(ScriptEvents, AWidgetResultIsCastOrEmptyAndNothingStays)
{
    for (const auto& [script, widget] : std::vector<std::pair<const char*, bool>>{
             {"return nil", false}, {"", false}, {"return 1, UIWidget.create()", true}}) {
        SCOPED_TRACE(script);
        ASSERT_TRUE(run(std::string("Maker = { create = function() ") + script + " end }")) << lastError;
        EXPECT_EQ(g_luaInterface.callGlobalField<UIWidgetPtr>("Maker", "create") != nullptr, widget);
        EXPECT_EQ(g_luaInterface.stackSize(), 0);
    }
    ASSERT_TRUE(run("Maker = { create = function() return UIWidget.create(), 42 end }"));
    try {
        g_luaInterface.callGlobalField<UIWidgetPtr>("Maker", "create");
        ADD_FAILURE() << "a number is no widget";
    } catch (const LuaBadValueCastException& e) {
        EXPECT_NE(std::string(e.what()).find("number"), std::string::npos) << e.what();
    }
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(ScriptEvents, APricePastTwoToTheFiftyThirdArrivesRounded)
{
    use(profile(1332, {}));
    ASSERT_TRUE(run("g_game.onMarketReadOffer = function(action, amount, counter, id, text, price)\n"
                    "  record('price', string.format('%.0f', price))\n"
                    "end"));
    EXPECT_EQ(parse(protocol, out().opcode(0xF9).u8(3).u16(FakeGameTypes::Plain).u32(1).u32(1).u16(2).u16(3)
                                  .u64((1ull << 53) + 1).string("x").u32(0).take()),
              0);
    EXPECT_EQ(events(), std::vector<std::string>{"price:9007199254740992"});
}

TEST_F(ScriptEvents, AnEventRaisedOffTheLuaThreadWarnsAndCallsNothing)
{
    use(profile(1098, {}));
    recordEvents({"onSpellCooldown", "onMarketBrowse", "onMarketReadOffer"});
    int16_t other = -1;
    std::thread([&other] { other = stdext::thread_index(); }).join();
    LogCapture log;
    g_luaThreadIndex = other;
    const int unread = parse(protocol, out().opcode(0xA4).u8(3).u32(1000).opcode(0xF9).u16(5).u32(1).u32(1).u16(2)
                                           .u16(3).u32(4).string("x").u32(0).take());
    g_luaThreadIndex = -1;
    EXPECT_EQ(unread, 0);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(log.contains("callGlobalField(g_game, onSpellCooldown) is being called outside the context of the lua call"));
    EXPECT_TRUE(log.contains("callGlobalField(g_game, onMarketReadOffer) is being called outside the context of the lua call"));
}
