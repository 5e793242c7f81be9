// Every script event native code raises, one row each: the global table, the
// field, and the Lua types of the arguments in order. Each row is raised
// with sample data through its server message, else through its native
// raiser (a loader) or, for raisers that answer a remote service (the login
// and HTTP tasks), a probe making the same call with the same native types.
// One recording handler per row checks the count and the types, and
// returns extra results that must not stay on the stack. Then the rows'
// edges: a table of handlers, the widget result, the invalid previous
// position, a price past 2^53 and an event raised off the Lua thread.
#include "ProtocolTestSupport.h"

#include <functional>
#include <thread>

#include "assets/GameConfig.h"
#include "assets/GameGeneration.h"
#include "assets/SpriteManager.h"
#include "lua/LuaException.h"
#include "support/GraphicsFixtures.h"
#include "support/SpriteFileWriter.h"
#include "ui/UIWidget.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// The helpers split into two steps: handle installs a recording handler at once, while message
// only builds a closure that sends its message when called. A test can therefore list many raisers
// up front and run each one after its handler is in place.
class ScriptEvents : public WireTest
{
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        // Writes one entry per call, such as "onSpellCooldown:number,number". The count comes from
        // select('#', ...), so nil arguments are counted too, even at the end, and the extra
        // parentheses cut select's results to the single i-th argument. Types are taken at the top
        // level only: a table is recorded as "table" whatever it holds.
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
        // The sprite rows load into the global g_sprites, which outlives the fixture, so what they
        // loaded is dropped here before the base teardown.
        g_sprites.unload();
        WireTest::TearDown();
    }

    // Installs the recorder as global.field. An existing global table is kept with its other
    // fields and a missing one is created. The ASSERT inside returns from this helper only, so
    // after a failure the calling test still goes on.
    void handle(const std::string& global, const std::string& field)
    {
        ASSERT_TRUE(run(global + " = " + global + " or {}\n" + global + "." + field +
                        " = function(...) return recordTypes('" + field + "', ...) end"))
            << lastError;
    }

    // Parses the message the build writes at the generation.
    std::function<void()> message(GameWireProfile p, std::function<void(GameMessageBuilder&)> build)
    {
        // The profile and the build function are copied into the closure, because it runs long
        // after message has returned. The profile is applied at the moment of the call, so rows of
        // different versions can stand side by side in one table, and a result other than 0 from
        // the parse fails the row.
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
    // The arguments are captured by copy, so the probe may run after the caller's temporaries are
    // gone. Their types are deduced from the call, which is why the rows spell out int32_t and
    // std::string: a bare literal such as "a" would be passed on as const char* instead.
    return [=] { g_luaInterface.callGlobalField(global, field, args...); };
}

// A store page's head at 1332: name, redirect, a filter, a disable reason
// and the offer count.
void storePage(GameMessageBuilder& b, const char* name, uint16_t offers)
{
    // Writes the head only. The caller must append exactly as many offers as it announces in the
    // last argument, followed by whatever closes that kind of page, or the parse no longer lines
    // up with the bytes.
    b.opcode(0xFC).string(name).u32(0).u8(0).u8(1).string("filter").string("").u16(1).string("reason").u16(offers);
}

// One imbuement with one source.
void imbuement(GameMessageBuilder& b)
{
    // Used in both lists of the imbuement window, so a change of this layout shifts them together.
    // The second line opens with the source count of 1; a further source needs that count raised
    // as well.
    b.u32(1).string("Strike").string("hits").string("Strike").u16(2).u32(3600).u8(0);
    b.u8(1).u16(FakeGameTypes::Stackable).string("dust").u16(5).u32(100).u8(90).u32(50);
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
    // Two profiles are needed because some events have a different wire form by version:
    // onMarketEnter and onParseStoreGetCoin each have one row at 1332 and one at 1100, with the
    // same expected types.
    const GameWireProfile newest = profile(1332, {42, 44, 73});
    const GameWireProfile older = profile(1100, {42, 44});
    // Wraps the fields of one prey state between the shared start (slot 1 and the state) and the
    // shared end (a 32-bit 60 and a byte 1). Those two closing values are the last two numbers of
    // each prey state event: the inactive state adds no fields and so arrives as slot, 60 and 1,
    // three numbers.
    const auto prey = [](uint8_t state, std::function<void(GameMessageBuilder&)> fields) {
        return [state, fields](GameMessageBuilder& b) {
            b.opcode(0xE8).u8(1).u8(state);
            fields(b);
            b.u32(60).u8(1);
        };
    };
    const auto none = [](GameMessageBuilder&) {};
    // A list of one creature. On the wire the name and the outfit lie together in one entry, while
    // the selection events hand them over as two separate tables.
    const auto creatures = [](GameMessageBuilder& b) { b.u8(1).string("wolf").outfit(sampleLook()); };
    const auto ids = [](GameMessageBuilder& b) { b.u16(1).u16(7); };

    // The types string must match what recordTypes joins: Lua type names separated by commas,
    // without spaces.
    struct Row
    {
        const char* global;
        const char* field;
        const char* types;
        std::function<void()> raise;
    };
    // Building the table sends nothing; each raise runs later in the loop. The lambdas that
    // capture by reference use creatures and ids, locals of this test, and stay valid because the
    // rows are raised before it ends.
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
             // These three values precede the creature list on the wire, but the event passes its
             // two tables right after the slot and the numbers behind them.
             b.u8(1).u16(2).u8(3);
             creatures(b);
         }))},
        {"g_game", "onPreyListSelection", "number,table,number,number", message(newest, prey(5, ids))},
        {"g_game", "onPreyWildcardSelection", "number,table,number,number", message(newest, prey(6, [&](GameMessageBuilder& b) {
             // These three values have to be on the wire for this state but do not reach the
             // handler: the event has just the slot, the id table and the two closing numbers.
             b.u8(0).u16(0).u8(0);
             ids(b);
         }))},
        {"g_game", "onMarketEnter", "table,number,number,number",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0xF6).u8(1).u16(1).u16(FakeGameTypes::Plain).u16(2); })},
        {"g_game", "onMarketEnter", "table,number,number,number",
         message(older, [](GameMessageBuilder& b) { b.opcode(0xF6).u64(5).u8(1).u16(0); })},
        {"g_game", "onMarketDetail", "number,table,table,table", message(newest, [](GameMessageBuilder& b) {
             // The 22 strings have no count in front of them, so their number must match what the
             // reader takes at this version. The two lists after them do carry counts, 1 and 0,
             // and the empty one still arrives as a table.
             b.opcode(0xF8).u16(FakeGameTypes::Plain);
             for (int i = 1; i <= 22; ++i)
                 b.string("d");
             b.u8(1).u32(1).u64(2).u64(3).u64(4).u8(0);
         })},
        {"g_game", "onMarketReadOffer", "number,number,number,number,string,number,number,number,number",
         message(newest, [](GameMessageBuilder& b) {
             // The first offer list has one entry and the second none, so the event is raised
             // once; a second offer would raise it again and break the expectation of a single
             // record. The next row sends the same bytes to check onMarketBrowse, which the same
             // message raises.
             b.opcode(0xF9).u8(3).u16(FakeGameTypes::Plain).u32(1).u32(1).u16(2).u16(3).u64(4).string("x").u32(0);
         })},
        {"g_game", "onMarketBrowse", "table,table", message(newest, [](GameMessageBuilder& b) {
             b.opcode(0xF9).u8(3).u16(FakeGameTypes::Plain).u32(1).u32(1).u16(2).u16(3).u64(4).string("x").u32(0);
         })},
        // The store.
        {"g_game", "onParseStoreGetCategories", "table", message(newest, [](GameMessageBuilder& b) {
             b.opcode(0xFB).u16(2).string("Top").u8(1).string("top.png").string("");
             b.string("Child").u8(0).string("Top").u8(0).u8(0);
         })},
        {"g_game", "onParseStoreGetCoin", "number,number", message(newest, [](GameMessageBuilder& b) {
             // The message holds three bytes and three 32-bit values, yet the event passes two
             // numbers. At the older profile the same event comes from the purchase message 0xFE,
             // which there ends with two 32-bit values that the newer form lacks.
             b.opcode(0xF2).u8(1).u8(0).u8(0).u32(10).u32(20).u32(30);
         })},
        {"g_game", "onParseStoreGetCoin", "number,number",
         message(older, [](GameMessageBuilder& b) { b.opcode(0xFE).u8(0).string("bought").u32(5).u32(6); })},
        {"g_game", "onParseStoreGetPurchaseStatus", "string",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0xFE).u8(0).string("bought"); })},
        {"g_game", "onParseStoreGetHistory", "number,number,table", message(newest, [](GameMessageBuilder& b) {
             b.opcode(0xFD).u32(0).u32(1).u8(1).u32(0).u32(1).u8(2).u32(0xFFFFFFFF).u8(1).string("entry").u8(0);
         })},
        {"g_game", "onParseStoreCreateHome", "table", message(newest, [](GameMessageBuilder& b) {
             // The 1 announces a single offer, written by the next two lines. The last line is the
             // banner part, which follows the offers on the home page; the search page of the next
             // row has one closing byte there instead.
             storePage(b, "Home", 1);
             b.string("home offer").u8(0).u32(1).u16(0).u32(250).u8(0).u8(1).u8(0).u16(0).u8(0).u8(2).u16(1);
             b.u8(1).u8(2).u8(3).u8(4).u8(0).u16(0).u16(0).u32(0).u8(0).u16(0);
             b.u8(1).string("banner.png").u8(0).u32(1).u8(0).u8(0).u8(5);
         })},
        {"g_game", "onParseStoreCreateProducts", "table", message(newest, [](GameMessageBuilder& b) {
             storePage(b, "Search", 1);
             b.string("offer").u8(1).u32(1).u16(1).u32(250).u8(0).u8(1).u8(2).u16(1).u16(2).u8(2).u32(3).u32(300);
             b.u8(3).u16(FakeGameTypes::Plain).u8(0).u16(1).u16(0).u32(0).u8(1).u16(1).string("product").u8(0).u16(0);
             b.u8(1);
         })},
        {"g_game", "onParseStoreError", "string,number",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0xE0).u8(1).string("error"); })},
        {"g_game", "onParseStoreOfferDescriptions", "number,string",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0xEA).u32(5).string("an offer"); })},
        // Windows, the cyclopedia, the tracker, the blessings, the stash,
        // quick loot and the imbuements.
        {"g_game", "onItemInfo", "table", message(newest, [](GameMessageBuilder& b) {
             b.opcode(0xF4).u8(1).u16(FakeGameTypes::Stackable).u8(3).string("info");
         })},
        {"g_game", "onParseCyclopediaTracker", "number,table", message(newest, [](GameMessageBuilder& b) {
             b.opcode(0xB9).u8(1).u8(1).u16(6).u32(10).u16(1).u16(2).u16(3).u8(0);
         })},
        {"g_game", "onQuickLootContainers", "boolean,table",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0xC0).u8(1).u8(1).u8(2).u16(3).u16(4); })},
        {"g_game", "onSupplyStashEnter", "table", message(newest, [](GameMessageBuilder& b) {
             // The closing 16-bit value must be present for the message to be read to its end, but
             // the handler gets no argument for it, only the one table.
             b.opcode(0x29).u16(1).u16(FakeGameTypes::Stackable).u32(50).u16(0);
         })},
        {"g_game", "onUpdateImbuementTracker", "table", message(newest, [](GameMessageBuilder& b) {
             b.opcode(0x5D).u8(1).u8(1).u16(FakeGameTypes::Plain).u8(1).u8(1).string("Strike").u16(5).u32(60).u8(1);
         })},
        {"g_game", "onUpdateBlessDialog", "table",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0x9B).u8(1).u16(1).u8(1).u8(0).zeros(9).u8(0); })},
        {"g_game", "onParseCyclopediaStoreSummary",
         "number,number,table,number,number,number,boolean,number,table,table",
         message(newest, [](GameMessageBuilder& b) {
             b.opcode(0xDA).u8(8).u8(0).u32(1).u32(2).u8(1).string("xp").u8(1).u8(0).u8(0).u8(0).u8(1).u8(0).u8(1);
             b.u8(5).u8(0).u16(1).u16(1).string("boost").u8(1);
         })},
        {"g_game", "onPreyFreeRerolls", "number,number",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0xE6).u8(1).u16(2); })},
        {"g_game", "onPreyTimeLeft", "number,number",
         message(newest, [](GameMessageBuilder& b) { b.opcode(0xE7).u8(1).u16(60); })},
        {"g_game", "onPreyRerollPrice", "number,number,number", message(newest, [](GameMessageBuilder& b) {
             // Seven values go over the wire and three reach the handler. The other four still
             // have to be read, since any bytes left over would make the parse return something
             // other than 0.
             b.opcode(0xE9).u32(1000).u8(1).u8(2).u32(3).u32(4).u8(5).u8(6);
         })},
        {"g_game", "onImbuementWindow", "number,number,table,table,table", message(newest, [](GameMessageBuilder& b) {
             // One slot, in use, holds the first imbuement and the two 32-bit values after it;
             // then come a list of one available imbuement and a list of one item. These give the
             // event's three tables, each with one entry.
             b.opcode(0xEB).u16(FakeGameTypes::Plain).u8(1).u8(1);
             imbuement(b);
             b.u32(1).u32(2).u16(1);
             imbuement(b);
             b.u32(1).u16(FakeGameTypes::Stackable).u16(3);
         })},
        // The loaders.
        {"g_things", "onLoadDat", "string", [this] { ASSERT_TRUE(load(FakeGameTypes::dat())); }},
        {"g_sprites", "onLoadSpr", "string", [this] {
             SprWriter spr;
             spr.empty();
             // The count as wide as the version reads it: the table must fit.
             write("things.spr", spr.bytes(0x5eed, g_gameGeneration.getFeature(Zan::GameSpritesU32), false));
             // The name is given without its extension, and the same call serves both formats:
             // with things.spr on disk it raises onLoadSpr, and in the next row, with sheet.xsp,
             // it raises onLoadXSPSpr.
             ASSERT_TRUE(g_sprites.loadSpr("/things"));
         }},
        {"g_sprites", "onLoadXSPSpr", "string", [this] {
             // Its images are of 64 pixels; the setup goes back to the default after.
             write("data/setup.zaml", "game\n  sprite-size: 64\n");
             g_gameConfig.init();
             write("sheet.xsp", xspFile({{"1.png", solidPng(64, 64, 0xff0000ff)}}, 1));
             // An EXPECT rather than an ASSERT, because an ASSERT would leave the lambda on
             // failure and skip the two lines that restore the setup, so the 64-pixel size would
             // carry over to whatever runs next.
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
    // The order within a row matters: install the handler, drop old records, raise, then read.
    // SCOPED_TRACE adds the event's name to each failure, as all rows share the same checks.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.global) + "." + row.field);
        handle(row.global, row.field);
        // Records of earlier rows would otherwise count here. onMarketEnter, for one, has two
        // rows, and the second would find two matching entries instead of one.
        clearEvents();
        row.raise();
        std::vector<std::string> got = events();
        // (A login also raises what it raises besides; the row's own event
        // is the one asked for.)
        std::erase_if(got, [&](const std::string& e) { return !e.starts_with(std::string(row.field) + ":"); });
        // Compares the whole list, so a missing event and one raised twice both fail, as does a
        // wrong type. For onPreyTimeLeft the list must be exactly "onPreyTimeLeft:number,number".
        EXPECT_EQ(got, std::vector<std::string>{std::string(row.field) + ":" + row.types});
        // The handler returned three values that the raiser did not ask for; a size of 0 shows
        // that the call removed them.
        EXPECT_EQ(g_luaInterface.stackSize(), 0);
        // Only the field is cleared, since tables such as g_game are shared with the other rows.
        // Without this, a later row whose message also raises this event would still call the old
        // handler.
        ASSERT_TRUE(run(std::string(row.global) + "." + row.field + " = nil"));
    }
}

TEST_F(ScriptEvents, TheTeleportOfASessionsFirstMapHasNoPreviousPosition)
{
    const ProtocolGamePtr session = startSession(profile(1098, {}));
    ASSERT_TRUE(session && g_game.getLocalPlayer());
    // Installed only once the session has started, so that nothing raised during the start is
    // recorded and the list holds just the two maps below.
    handle("g_game", "onTeleport");
    const GameWireProfile p = profile(1098, {});
    GameMessageBuilder b = builder(p);
    // Both maps travel in one message and are handled in order. The first has no position before
    // it and passes nil as the third argument; the second lies one tile further along x and passes
    // the first map's position as a table.
    b.mapDescription({100, 100, 7}, nullptr).mapDescription({101, 100, 7}, nullptr);
    EXPECT_EQ(parse(session, b.take()), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"onTeleport:userdata,table,nil", "onTeleport:userdata,table,table"}));
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(ScriptEvents, ATableOfHandlersRunsUntilOneReturnsTrue)
{
    use(profile(1098, {}));
    // The first handler returns nothing, so the call moves on to the second, whose true ends the
    // run before the third. All of them get the same arguments, 3 and 1000.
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
    // The last result is the one that is cast: a handler returning 1 and then a widget yields the
    // widget. A nil result and no result at all both give an empty pointer instead of an
    // exception.
    for (const auto& [script, widget] : std::vector<std::pair<const char*, bool>>{
             {"return nil", false}, {"", false}, {"return 1, UIWidget.create()", true}}) {
        SCOPED_TRACE(script);
        ASSERT_TRUE(run(std::string("Maker = { create = function() ") + script + " end }")) << lastError;
        EXPECT_EQ(g_luaInterface.callGlobalField<UIWidgetPtr>("Maker", "create") != nullptr, widget);
        EXPECT_EQ(g_luaInterface.stackSize(), 0);
    }
    // The reverse order of the last case above: the widget comes first and 42 last, so the cast
    // meets a number and throws, although a widget is among the results.
    ASSERT_TRUE(run("Maker = { create = function() return UIWidget.create(), 42 end }"));
    try {
        g_luaInterface.callGlobalField<UIWidgetPtr>("Maker", "create");
        ADD_FAILURE() << "a number is no widget";
    } catch (const LuaBadValueCastException& e) {
        EXPECT_NE(std::string(e.what()).find("number"), std::string::npos) << e.what();
    }
    // The stack must be empty after the exception as well, with both results gone, or each failed
    // cast would leave values behind for the next call.
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(ScriptEvents, APricePastTwoToTheFiftyThirdArrivesRounded)
{
    use(profile(1332, {}));
    // Only the first six arguments are named; Lua drops the rest. The price is formatted with
    // '%.0f' so that the record shows every digit of the number that arrived.
    ASSERT_TRUE(run("g_game.onMarketReadOffer = function(action, amount, counter, id, text, price)\n"
                    "  record('price', string.format('%.0f', price))\n"
                    "end"));
    EXPECT_EQ(parse(protocol, out().opcode(0xF9).u8(3).u16(FakeGameTypes::Plain).u32(1).u32(1).u16(2).u16(3)
                                  .u64((1ull << 53) + 1).string("x").u32(0).take()),
              0);
    // 2^53 + 1 is 9007199254740993, which a double cannot hold. It lies halfway between ...992 and
    // ...994, and rounding to even picks ...992.
    EXPECT_EQ(events(), std::vector<std::string>{"price:9007199254740992"});
}

TEST_F(ScriptEvents, AnEventRaisedOffTheLuaThreadWarnsAndCallsNothing)
{
    use(profile(1098, {}));
    recordEvents({"onSpellCooldown", "onMarketBrowse", "onMarketReadOffer"});
    int16_t other = -1;
    // The thread exists only to supply an index different from this thread's. join makes sure that
    // other is written before it is read below.
    std::thread([&other] { other = stdext::thread_index(); }).join();
    LogCapture log;
    // Instead of parsing on a second thread, the test declares Lua to belong to the other index,
    // so the calls made here count as coming from outside and nothing runs concurrently.
    g_luaThreadIndex = other;
    // Two messages in one buffer, to show that the second is still handled after the first one's
    // warning. At 1098 the market message starts directly with the 16-bit id and has a 32-bit
    // price, where the 1332 form above has a leading byte and a 64-bit price.
    const int unread = parse(protocol, out().opcode(0xA4).u8(3).u32(1000).opcode(0xF9).u16(5).u32(1).u32(1).u16(2)
                                           .u16(3).u32(4).string("x").u32(0).take());
    // Put back right after the parse, so that the foreign index covers nothing but the parse and
    // the checks below run with the usual value.
    g_luaThreadIndex = -1;
    // The warning replaces only the call into Lua; the messages themselves are still read to the
    // last byte.
    EXPECT_EQ(unread, 0);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(log.contains("callGlobalField(g_game, onSpellCooldown) is being called outside the context of the lua call"));
    EXPECT_TRUE(log.contains("callGlobalField(g_game, onMarketReadOffer) is being called outside the context of the lua call"));
}
