// The Lua shapes of the game events that carry lists, tuples and records:
// each event raised natively with built lists reaches a recording handler,
// which describes every argument (arrays with their holes, keyed tables by
// sorted key); and an event without a handler converts nothing.
#include "game/GameStateTest.h"

#include <functional>

#include "game/Game.h"
#include "game/BestiaryRecords.h"
#include "game/BosstiaryRecords.h"
#include "game/CyclopediaRecords.h"
#include "game/GameEventRecords.h"
#include "game/Item.h"
#include "game/Outfit.h"
#include "lua/luavaluecasts.h"

using namespace gameevents;

namespace {

// Raises game events from C++ with built arguments and compares, as text, what a Lua handler
// received. SetUp loads a Lua describer and handle, which puts a recorder into g_game under an
// event's name; raised installs it, runs the raise and reads the text back through the globals
// seen and result. Two tests send tables of cases along this path, and one lets the game build the
// event itself. The last measures the Lua heap before any handler is installed, so its order of
// steps matters: raised leaves its handler in g_game.
class GameEventForms : public gametest::GameStateTest
{
protected:
    void SetUp() override
    {
        GameStateTest::SetUp();
        testsupport::DatWriter dat;
        dat.addItem();
        loadThings(dat);
        // The describer makes losses visible: %q shows an empty string as "", %.17g prints whole
        // numbers without rounding, and table.maxn looks past holes, so {nil, 5} gives [nil,5]
        // where the length operator might stop early. A table with any key that is not a number is
        // shown by those keys alone. The recorder counts with select('#'), which includes trailing
        // nils, and the extra parentheses around select keep one value of the rest.
        ASSERT_TRUE(run(R"(
            local function describe(v)
              local t = type(v)
              if t == 'string' then return string.format('%q', v) end
              if t == 'number' then return string.format('%.17g', v) end
              if t == 'userdata' then return 'object' end
              if t ~= 'table' then return tostring(v) end
              if next(v) == nil then return '{}' end
              local n, keyed = table.maxn(v), {}
              for k in pairs(v) do
                if type(k) ~= 'number' then keyed[#keyed + 1] = k end
              end
              if #keyed == 0 then
                local parts = {}
                for i = 1, n do parts[i] = describe(v[i]) end
                return '[' .. table.concat(parts, ',') .. ']'
              end
              table.sort(keyed)
              local parts = {}
              for i, k in ipairs(keyed) do parts[i] = k .. '=' .. describe(v[k]) end
              return '{' .. table.concat(parts, ',') .. '}'
            end
            g_game = {}
            seen = nil
            function handle(name)
              g_game[name] = function(...)
                local parts = {}
                for i = 1, select('#', ...) do parts[i] = describe((select(i, ...))) end
                seen = select('#', ...) .. ': ' .. table.concat(parts, ' ')
              end
            end
        )")) << lastError;
    }
    void TearDown() override
    {
        // Features belong to the global game object and outlive a test; the outfit test switches
        // one, so they are reset here for the next test.
        g_game.resetFeatures();
        GameStateTest::TearDown();
    }

public:
    // What the handler of the event saw: "<count>: <arguments>".
    std::string raised(const std::string& event, const std::function<void()>& raise)
    {
        // Clearing seen first keeps the text of an earlier case from passing for this one. The
        // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(run("seen = nil handle('" + event + "')")) << lastError;
        raise();
        // An event that never reached its handler gives 'not raised', so the comparison fails with
        // a readable text instead of a nil.
        EXPECT_TRUE(run("result = seen or 'not raised'")) << lastError;
        g_luaInterface.getGlobal("result");
        // The characters belong to Lua, so they are copied before the pop lets the value go.
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }
    // The C++ type of each argument selects its conversion, which is why the cases spell out
    // uint8_t, uint16_t or std::string instead of passing bare literals.
    template<typename... Args>
    std::string raisedWith(const std::string& event, const Args&... args)
    {
        // Capturing by reference is enough, as raised runs the function before it returns.
        return raised(event, [&] { g_luaInterface.callGlobalField("g_game", event, args...); });
    }

protected:
    // The bytes the Lua state holds now, the collector stopped by the caller.
    int64_t luaBytes() const { return int64_t(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0); }
};

} // namespace

// Each expected text is the argument count, then the arguments: a list of tuples shows as brackets
// within brackets, its members in the order of the C++ record.
TEST_F(GameEventForms, ListsArriveAsArraysOfTuplesWithEveryMemberInItsPlace)
{
    const ItemPtr item = Item::create(100);
    struct Case
    {
        std::string event;
        // The fixture comes in as its base type. A test body belongs to a derived class and could
        // not reach a protected member through such a reference, so raisedWith has to be public.
        std::function<std::string(GameEventForms&)> raise;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // An empty list is an empty table, never nil.
        {"onChannelList", [](auto& t) { return t.raisedWith("onChannelList", std::vector<ChannelEntry>{}); }, "1: {}"},
        // A tuple keeps an empty string at its index.
        {"onChannelList",
         [](auto& t) { return t.raisedWith("onChannelList", std::vector<ChannelEntry>{{1, ""}, {65535, "Trade"}}); },
         R"(1: [[1,""],[65535,"Trade"]])"},
        {"onVipGroupChange",
         [](auto& t) {
             // The lone byte after the list has to arrive as the number 5, not as a character.
             return t.raisedWith("onVipGroupChange", std::vector<VipGroupEntry>{{3, "Friends", true}}, uint8_t(5));
         },
         R"(2: [[3,"Friends",true]] 5)"},
        {"onQuestLine",
         [](auto& t) {
             return t.raisedWith("onQuestLine", uint16_t(7), std::vector<QuestMissionEntry>{{"", "Find it", 9}});
         },
         R"(2: 7 [["","Find it",9]])"},
        // An empty item leaves index 1 of its tuple nil; money past 32 bits
        // arrives whole.
        {"onPlayerGoods",
         [&item](auto& t) {
             // The cast comes before the shift because a plain int has no bit 40. The result,
             // 1099511627776, is far below 2^53, up to which a Lua double holds every whole
             // number.
             return t.raisedWith("onPlayerGoods", uint64_t(1) << 40, std::vector<GoodsEntry>{{nullptr, 5}, {item, 7}});
         },
         "2: 1099511627776 [[nil,5],[object,7]]"},
        {"onOpenNpcTrade",
         [&item](auto& t) {
             // The missing item must not shift the other members: "gone" stays at index 2.
             // 0xFFFFFFFF has to come out as 4294967295; a signed 32-bit conversion would show -1.
             return t.raisedWith("onOpenNpcTrade", std::vector<NpcTradeEntry>{{nullptr, "gone", 1, 2, 0xFFFFFFFF},
                                                                               {item, "torch", 500, 2, 0}});
         },
         R"(1: [[nil,"gone",1,2,4294967295],[object,"torch",500,2,0]])"},
        {"onOwnTrade", [&item](auto& t) { return t.raisedWith("onOwnTrade", std::string("Ann"), ItemVector{item}); },
         R"(2: "Ann" [object])"},
        {"onModalDialog",
         [](auto& t) {
             // The id 4000000000 is above the signed 32-bit maximum of 2147483647. One choice list
             // is filled and the other empty, so a swap of the two would show.
             return t.raisedWith("onModalDialog", uint32_t(4000000000u), std::string("Title"), std::string(""),
                                 std::vector<DialogChoice>{{1, "Ok"}}, uint8_t(1), uint8_t(2),
                                 std::vector<DialogChoice>{}, false);
         },
         R"(8: 4000000000 "Title" "" [[1,"Ok"]] 1 2 {} false)"},
        // Ten arguments, the last a number even at zero; 64-bit points whole.
        {"onProcessHighscores",
         [](auto& t) {
             // The points, 1 shifted by 33, are 8589934592; cut to 32 bits they would read 0.
             return t.raisedWith("onProcessHighscores", std::string("World"), std::string(""), uint8_t(1), uint8_t(2),
                                 std::vector<HighscoreCategory>{{0, "All"}}, std::vector<HighscoreVocation>{},
                                 uint16_t(1), uint16_t(3),
                                 std::vector<HighscoreEntry>{{1, "Ann", "", 4, "World", 300, 1, uint64_t(1) << 33}},
                                 uint32_t(0));
         },
         R"(10: "World" "" 1 2 [[0,"All"]] {} 1 3 [[1,"Ann","",4,"World",300,1,8589934592]] 0)"},
        {"onParseCyclopediaCharacterBadges",
         [](auto& t) {
             return t.raisedWith("onParseCyclopediaCharacterBadges", uint8_t(1), uint8_t(0), uint8_t(1),
                                 std::string("Ann"), std::vector<BadgeEntry>{{4000000000u, ""}});
         },
         R"(5: 1 0 1 "Ann" [[4000000000,""]])"},
    };
    for (const Case& c : cases) {
        // Names the event in a failure, and EXPECT lets the remaining cases run after it.
        SCOPED_TRACE(c.event);
        EXPECT_EQ(c.raise(*this), c.expected);
    }
}

// Records arrive keyed by name, and pairs has no fixed order, so the describer sorts the keys:
// expected texts list them alphabetically, not in the order of the C++ members.
TEST_F(GameEventForms, InlineRecordsArriveAsTablesOfTheirKeysWithIntegerFlags)
{
    struct Case
    {
        std::string event;
        std::function<std::string(GameEventForms&)> raise;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"onCyclopediaCharacterRecentDeaths",
         [](auto& t) {
             // A negative timestamp keeps its sign, and the empty cause stays as a key.
             return t.raisedWith("onCyclopediaCharacterRecentDeaths", std::vector<RecentDeathEntry>{{-5, ""}});
         },
         R"(1: [{cause="",timestamp=-5}])"},
        {"onCyclopediaCharacterRecentKills",
         [](auto& t) {
             return t.raisedWith("onCyclopediaCharacterRecentKills",
                                 std::vector<RecentKillEntry>{{1700000000, "Killed a rat", 2}});
         },
         R"(1: [{description="Killed a rat",status=2,timestamp=1700000000}])"},
        {"onParseBestiaryRaces",
         [](auto& t) {
             // The second race is nearly all zeros and blanks: such values must stay in the table
             // as keys, not be left out.
             return t.raisedWith("onParseBestiaryRaces", std::vector<BestiaryRaceEntry>{{0, "Amphibic", 12, 3}, {1, "", 0, 0}});
         },
         R"(1: [{bestClass="Amphibic",count=12,race=0,unlockedCount=3},{bestClass="",count=0,race=1,unlockedCount=0}])"},
        {"onParseBestiaryOverview",
         [](auto& t) {
             return t.raisedWith("onParseBestiaryOverview", std::string("Amphibic"),
                                 std::vector<BestiaryOverviewEntry>{{266, 2, 4, 150}}, uint16_t(0));
         },
         R"(3: "Amphibic" [{creatureAnimusMasteryBonus=150,currentLevel=2,id=266,occurrence=4}] 0)"},
        // The tracker flag is the integer 1, not true; the kills keep 32 bits.
        {"onParseSendBosstiary",
         [](auto& t) {
             // The first kills value is the largest signed 32-bit number; the -1 in the second
             // entry shows that the sign survives too.
             return t.raisedWith("onParseSendBosstiary",
                                 std::vector<BosstiaryEntry>{{1234, 2, 2147483647, 1}, {7, 0, -1, 0}});
         },
         "1: [{category=2,isTrackerActived=1,kills=2147483647,raceId=1234},"
         "{category=0,isTrackerActived=0,kills=-1,raceId=7}]"},
        {"onParseSendBosstiary",
         [](auto& t) { return t.raisedWith("onParseSendBosstiary", std::vector<BosstiaryEntry>{}); }, "1: {}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(c.raise(*this), c.expected);
    }
}

// The outfit window's nine arguments: without mounts the third is nil and the
// fourth still a table; with them a second creature wears the mount.
TEST_F(GameEventForms, TheOutfitWindowPassesNineArgumentsWithTheMountCreatureOnlyWithMounts)
{
    Outfit outfit;
    outfit.setCategory(ThingCategoryCreature);
    outfit.setId(128);
    // The mount is set for both halves of the test, so the nil in the first does not come from an
    // outfit without one.
    outfit.setMount(368);
    // The game gets eight arguments and the handler nine: the outfit arrives as a creature object,
    // and the mount's creature, or nil, is put in as the third.
    const auto open = [&](std::vector<Game::MountEntry> mounts) {
        return raised("onOpenOutfitWindow", [&] {
            g_game.processOpenOutfitWindow(outfit, {{128, "Citizen", 3, 0}}, mounts, {}, {}, {}, {}, {{1, ""}});
        });
    };
    g_game.disableFeature(Zan::GamePlayerMounts);
    EXPECT_EQ(open({}), R"(9: object [[128,"Citizen",3,0]] nil {} {} {} {} {} [[1,""]])");
    g_game.enableFeature(Zan::GamePlayerMounts);
    EXPECT_EQ(open({{368, "Horse", 0}}), R"(9: object [[128,"Citizen",3,0]] object [[368,"Horse",0]] {} {} {} {} [[1,""]])");
}

// No handler, no conversion: raising large lists to a g_game without the
// fields leaves the Lua heap as it was.
TEST_F(GameEventForms, AnEventWithoutAHandlerBuildsNoTable)
{
    // With 2000 entries in each list, even one conversion would show clearly in the byte count.
    std::vector<BosstiaryEntry> bosses(2000, BosstiaryEntry{1, 2, 3, 1});
    std::vector<HighscoreEntry> ranks(2000, HighscoreEntry{1, "Ann", "Lord", 4, "World", 300, 1, 5});
    const auto raiseAll = [&] {
        g_luaInterface.callGlobalField("g_game", "onParseSendBosstiary", bosses);
        g_luaInterface.callGlobalField("g_game", "onProcessHighscores", std::string("World"), std::string(""),
                                       uint8_t(1), uint8_t(2), std::vector<HighscoreCategory>{},
                                       std::vector<HighscoreVocation>{}, uint16_t(1), uint16_t(3), ranks, uint32_t(0));
    };
    raiseAll(); // the names asked for are interned once
    // The collector stops before the first reading: a collection between the readings could free
    // new tables and hide the growth, or free older ones and change the count.
    lua_gc(L, LUA_GCSTOP, 0);
    const int64_t before = luaBytes();
    // Ten rounds would convert 40000 records if the lists were built before the handler is looked
    // up.
    for (int i = 0; i < 10; ++i)
        raiseAll();
    const int64_t after = luaBytes();
    lua_gc(L, LUA_GCRESTART, 0);
    // The count must match to the byte, so even a small allocation per call fails the test.
    EXPECT_EQ(after, before);

    // With a handler the same call does build them.
    EXPECT_EQ(raisedWith("onParseSendBosstiary", std::vector<BosstiaryEntry>(1, BosstiaryEntry{1, 2, 3, 1})),
              "1: [{category=2,isTrackerActived=1,kills=3,raceId=1}]");
}
