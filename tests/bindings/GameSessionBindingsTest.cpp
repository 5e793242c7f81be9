// g_game's session functions as scripts call them, against the fake game
// server on 127.0.0.1: a login into the game and out, the refusals as Lua
// errors, the stored choices and their bounds, and what the server reported
// into the session as the tables scripts read.
#include "support/GameSessionTestSupport.h"

#include <fstream>

#include "game/Container.h"
#include "game/Creature.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "support/LuaTestSupport.h"
#include "map/Map.h"

using namespace gametest;

namespace {

// Adds to SessionTest a map, a record of player creation and helpers that make a login from Lua
// alone, so the bindings are exercised rather than the C++ calls behind them.
class GameSessionBindings : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // Floors for the targets the tests place.
        g_map.init();
        // Adds onCreate to the recorded events. The replay case relies on it too, by expecting the
        // event to be absent.
        ASSERT_TRUE(run("function LocalPlayer.onCreate(player) record('onCreate') end")) << lastError;
    }
    void TearDown() override
    {
        // The map is global, so the creature a case placed is dropped here before the base class
        // ends the session.
        g_map.clean();
        SessionTest::TearDown();
    }

    void expectRuns(std::string_view code) { EXPECT_TRUE(run(code)) << lastError; }
    // Each chunk raises a Lua error holding its text.
    void expectLuaErrors(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        // Both checks are needed: the chunk has to fail, and for the expected reason. The code is
        // part of each message, since all cases fail on the same lines.
        for (const auto& [code, error] : cases) {
            EXPECT_FALSE(run(code)) << code;
            EXPECT_TRUE(luatest::contains(lastError, error)) << code << ": " << lastError;
        }
    }

    // The versions and features of a profile, set by a script as a login
    // module sets them: the client version first, then the features.
    void useProfileFromScripts(const GameWireProfile& p)
    {
        // The features have to come last, because changing the client version clears them.
        std::string code = "g_game.setProtocolVersion(" + std::to_string(p.protocolVersion) + ")\n" +
                           "g_game.setClientVersion(" + std::to_string(p.clientVersion) + ")\n";
        // Feature numbers run from 0 to 125; 126 is already refused as an invalid position, so the
        // bound must not go past the set's size.
        for (int f = 0; f < 126; ++f)
            if (p.has(f))
                code += "g_game.enableFeature(" + std::to_string(f) + ")\n";
        expectRuns(code);
    }

    // loginWorld from a script, the server's port in it.
    void loginFromScripts(const std::string& record = "")
    {
        // Reads the port of the running server, so startServer has to come first. The record name
        // is pasted between single quotes and must hold no quote or backslash itself.
        expectRuns("g_game.loginWorld('account', 'secret', 'World', '127.0.0.1', " + std::to_string(server->port()) +
                   ", 'Player', 'token-123', 'session-key-456', '" + record + "')");
    }
};

} // namespace

// Follows one session through its three states: logging, online and logged out. Each state is
// checked from Lua.
TEST_F(GameSessionBindings, AScriptLogsIntoTheGameAndOut)
{
    const GameWireProfile p = profile({});
    startServer(p);
    useProfileFromScripts(p);
    // Nothing is polled between this call and the next chunk, so that chunk still sees the session
    // while it is logging in.
    loginFromScripts();
    // Before the connection is up.
    expectRuns(R"(
        assert(g_game.isLogging() and not g_game.isOnline() and g_game.isConnectionOk())
        assert(g_game.getLocalPlayer() ~= nil and g_game.getProtocolGame() ~= nil)
        assert(g_game.getCharacterName() == 'Player' and g_game.getWorldName() == 'World')
        assert(g_game.getPing() == -1 and g_game.getServerBeat() == 50 and not g_game.isDead())
    )");
    ASSERT_TRUE(g_game.getLocalPlayer());
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), "Player");
    ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
    // No script asked for this message: the client sends its modes by itself when it enters the
    // game.
    const auto modes = awaitOpcode(0xA0);
    ASSERT_TRUE(modes);
    EXPECT_EQ(*modes, bytes({0xA0, 0x02, 0x00, 0x01}));
    EXPECT_EQ(events(), (std::vector<std::string>{"onCreate", "onEnterGame", "onGameStart"}));

    // The arguments and versions are fine here, so the running session is the only cause for
    // refusal. The record need not exist, because the session is checked before the file.
    expectLuaErrors({
        {"g_game.loginWorld('a', 'p', 'W', '127.0.0.1', 7171, 'C', '', '', '')",
         "Unable to login into a world while already online or logging."},
        {"g_game.playRecord('some.rec')", "Unable to login into a world while already online or logging."},
        {"g_game.setClientVersion(1100)", "Unable to change client version while online"},
    });
    // forceLogout takes effect at once, which is why the same chunk can check the result. It
    // clears the player, the protocol and the names, but keeps the versions and features for the
    // next login.
    expectRuns(R"(
        assert(g_game.isOnline() and not g_game.isLogging() and g_game.getLocalPlayer() ~= nil)
        g_game.forceLogout()
        assert(not g_game.isOnline() and not g_game.isLogging())
        assert(g_game.getLocalPlayer() == nil and g_game.getProtocolGame() == nil)
        assert(g_game.getCharacterName() == '' and g_game.getWorldName() == '')
        assert(g_game.getPing() == -1 and not g_game.isConnectionOk())
        assert(g_game.getProtocolVersion() == 1098 and g_game.getClientVersion() == 1098)
        assert(g_game.getFeature(2))
    )");
    EXPECT_EQ(events(), (std::vector<std::string>{"onCreate", "onEnterGame", "onGameStart", "onGameEnd"}));
    // The client has dropped its protocol by now, yet the logout message still reaches the server.
    ASSERT_TRUE(awaitOpcode(0x14));
}

// Makes the call once while logging and once online, for a session without the feature and for one
// with it. Just one of these four calls may send anything.
TEST_F(GameSessionBindings, TheMapAwareRangeIsAskedOnlyOnlineAndWithItsFeature)
{
    struct Case
    {
        const char* name;
        // Switched on in addition to what the profile holds already.
        std::initializer_list<int> features;
        // Whether the call made online reaches the server as 0x33.
        bool sent;
    };
    const Case cases[] = {{"without the feature", {}, false}, {"with the feature", {30}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty handler keeps the server from letting the player in by itself, so the session
        // stays in the logging state until enterGame is sent below.
        startServer(profile(c.features), [](FakeGameServer&, const FakeLogin&) {});
        login();
        // The zero timeout makes each look return at once, so polling goes on between the looks
        // and the login can get out.
        ASSERT_TRUE(pollUntil([&] { return server->waitForLogin(std::chrono::milliseconds(0)).has_value(); }));
        // Logging is not online: the guard refuses.
        expectRuns("g_game.changeMapAwareRange(9, 7)");
        server->send(server->builder().enterGame().take());
        ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
        // The second value does not fit a byte: 300 - 256 = 44 is what the server has to receive.
        expectRuns("g_game.changeMapAwareRange(11, 300)");
        // The logout follows whatever was sent before it.
        const size_t before = receivedCount();
        // The logout works as a fence. Messages arrive in order, so once 0x14 is there, a 0x33
        // sent earlier would have been counted too, and a count of 0 is conclusive.
        expectRuns("g_game.safeLogout()");
        ASSERT_TRUE(awaitOpcode(0x14, before));
        // A count of 1 also shows that the call made while logging sent nothing.
        EXPECT_EQ(countReceived(0x33), c.sent ? 1u : 0u);
        if (c.sent) {
            const auto range = server->waitForOpcode(0x33, 0, std::chrono::milliseconds(0));
            ASSERT_TRUE(range);
            EXPECT_EQ(*range, bytes({0x33, 11, 44}));
        }
        // The session has to end before the next pass logs in again, and it ends while its server
        // still exists.
        g_game.forceLogout();
        server.reset();
    }
}

TEST_F(GameSessionBindings, RefusalsAreLuaErrorsWithTheirTextsAndChangeNothing)
{
    // 0 is accepted and stands for no version set, while 739 and 5000 are refused by the setters
    // themselves.
    expectRuns("g_game.setProtocolVersion(0)");
    expectLuaErrors({
        {"g_game.loginWorld('a', 'p', 'W', '127.0.0.1', 7171, 'C', '', '', '')",
         "Must set a valid game protocol version before logging."},
        {"g_game.playRecord('some.rec')", "Must set a valid game protocol version before logging."},
        {"g_game.setProtocolVersion(739)", "Protocol version 739 not supported"},
        {"g_game.setClientVersion(5000)", "Client version 5000 not supported"},
    });
    // With a valid version the calls get past the version check, so the record's path is what they
    // are refused for.
    expectRuns("g_game.setProtocolVersion(1098)");
    expectLuaErrors({
        {"g_game.loginWorld('a', 'p', 'W', '127.0.0.1', 7171, 'C', '', '', '../escape.rec')",
         "must name a file inside the records folder"},
        {"g_game.playRecord('/tmp/absolute.rec')", "must name a file inside the records folder"},
    });
    // A caught refusal leaves the session as it was.
    expectRuns(R"(
        local ok, err = pcall(g_game.playRecord, 'a/b.rec')
        assert(not ok and err:find('records folder', 1, true))
        assert(not g_game.isLogging() and g_game.getProtocolGame() == nil and g_game.getLocalPlayer() == nil)
        assert(g_game.getWorldName() == '')
    )");
    // A refusal comes before any callback, so not even onGameEnd may have been recorded.
    EXPECT_TRUE(events().empty());
}

// Scripts pass plain numbers, while the session stores many of them in one or two bytes. Values
// that are too large wrap round silently, except where a bound is checked.
TEST_F(GameSessionBindings, VersionsFeaturesAndTheStoredChoicesKeepTheirWidths)
{
    // getFeature(300) reads feature 44, since 300 - 256 = 44, and 45 stays off to show it is no
    // chance hit. setWalkMaxSteps(300) is stored as 44 in the same way. Feature 100 turns protobuf
    // off although the version is still 1281. A custom OS of 0 brings back the default 10.
    expectRuns(R"(
        g_game.setProtocolVersion(1281)
        g_game.setClientVersion(1281)
        g_game.enableFeature(44)
        g_game.setFeature(125, true)
        assert(g_game.getFeature(300) and g_game.getFeature(125) and not g_game.getFeature(45))
        -- The current version keeps the features; a new one clears them.
        g_game.setClientVersion(1281)
        assert(g_game.getFeature(44))
        assert(g_game.isUsingProtobuf())
        g_game.enableFeature(100)
        assert(not g_game.isUsingProtobuf())
        g_game.setClientVersion(1098)
        for f = 0, 125 do assert(not g_game.getFeature(f), f) end
        g_game.enableFeature(7)
        g_game.disableFeature(7)
        assert(not g_game.getFeature(7))

        assert(g_game.getOs() == 10)
        g_game.setCustomOs(11)
        assert(g_game.getOs() == 11)
        g_game.setCustomOs(0)
        assert(g_game.getOs() == 10)

        g_game.setPingDelay(70000)
        g_game.setWalkMaxSteps(300)
        assert(g_game.getWalkMaxSteps() == 44)
        assert(not g_game.isTileThingLuaCallbackEnabled())
        g_game.enableTileThingLuaCallback(true)
        assert(g_game.isTileThingLuaCallbackEnabled())

        assert(not g_game.isGM() and #g_game.getGMActions() == 0 and not g_game.canReportBugs())
        assert(g_game.getLocalPlayer() == nil and g_game.getAttackingCreature() == nil)
        assert(not g_game.isAttacking() and not g_game.isFollowing())
        -- Offline and without a protocol a script's ping sends nothing.
        g_game.ping()
        assert(g_game.getPing() == -1)
    )");
    // The delay is kept in two bytes: 70000 - 65536 = 4464.
    EXPECT_EQ(g_game.getPingDelay(), 4464);
    // 126 and 127 fit a byte and do not wrap, so they reach the set's own bound and raise an
    // error.
    expectLuaErrors({
        {"g_game.getFeature(126)", "invalid bitset position"},
        {"g_game.setFeature(127, true)", "invalid bitset position"},
        {"g_game.enableFeature(126)", "invalid bitset position"},
        {"g_game.disableFeature(126)", "invalid bitset position"},
    });

    // Set from C++ in the server's place. The actions keep their order, and Lua counts from 1, so
    // actions[3] is the 9.
    g_game.setGMActions({3, 0, 9});
    g_game.setCanReportBugs(true);
    expectRuns(R"(
        local actions = g_game.getGMActions()
        assert(g_game.isGM() and #actions == 3 and actions[1] == 3 and actions[3] == 9)
        assert(g_game.canReportBugs())
    )");
}

// Calls the session's process functions directly, as the protocol would, so neither a server nor a
// login is needed.
TEST_F(GameSessionBindings, WhatTheServerReportedReadsAsTables)
{
    // The VIP's id becomes the key and the other values the fields 1 to 6 in this order, with the
    // groups as a table of their own. That table is there even when it is empty, as Ann's shows.
    g_game.processVipAdd(30, "Zed", 1, "note", 7, true, {2, 5});
    g_game.processVipAdd(4, "Ann", 0, "", 0, false, {});
    // Opened out of order and with gaps, so a list numbered from 1 would not pass for a table
    // keyed by id.
    for (uint8_t id : {7, 2, 5})
        g_game.processOpenContainer(id, nullptr, "bag " + std::to_string(id), 20, false, {}, true, false, 0, 0);

    // The ids are sorted because pairs promises no order. The long loop also covers ids past a
    // byte: 258 would become 2 if it were cut to eight bits, and it has to find nothing.
    expectRuns(R"(
        local vips = g_game.getVips()
        local zed, ann = vips[30], vips[4]
        assert(zed[1] == 'Zed' and zed[2] == 1 and zed[3] == 'note' and zed[4] == 7 and zed[5] == true)
        assert(#zed[6] == 2 and zed[6][1] == 2 and zed[6][2] == 5)
        assert(ann[1] == 'Ann' and ann[5] == false and type(ann[6]) == 'table' and #ann[6] == 0)

        local containers = g_game.getContainers()
        local ids = {}
        for id, container in pairs(containers) do ids[#ids + 1] = id end
        table.sort(ids)
        assert(table.concat(ids, ',') == '2,5,7')
        assert(g_game.getContainer(5) == containers[5] and containers[5] ~= containers[7])
        -- Asking is no opening.
        for id = 1, 100000 do assert(id == 2 or id == 5 or id == 7 or g_game.getContainer(id) == nil) end
        assert(g_game.getContainer(9) == nil and g_game.getContainers()[9] == nil)
    )");
    // Still three after all those lookups: asking for an id that is not open must not add an
    // entry.
    EXPECT_EQ(g_game.getContainers().size(), 3u);

    // A target stays the target when the map removes it, but is no longer
    // attacked or followed.
    const auto target = std::make_shared<Creature>();
    const Position where(100, 100, 7);
    g_map.addThing(target, where);
    ASSERT_FALSE(target->isRemoved());
    g_game.setAttackingCreature(target);
    g_game.setFollowingCreature(target);
    // Gives the script this very object, so its comparisons test identity and not equal contents.
    g_luaInterface.pushLuaObject(target);
    g_luaInterface.setGlobal("target");
    expectRuns("assert(g_game.isAttacking() and g_game.isFollowing() and g_game.getAttackingCreature() == target)");
    ASSERT_TRUE(g_map.removeThing(target));
    // Removal is not marked at once: isRemoved turns true only while polling, so the checks below
    // have to wait for it.
    ASSERT_TRUE(pollUntil([&] { return target->isRemoved(); }));
    expectRuns(R"(
        assert(not g_game.isAttacking() and not g_game.isFollowing())
        assert(g_game.getAttackingCreature() == target and g_game.getFollowingCreature() == target)
    )");
}

TEST_F(GameSessionBindings, AScriptReplaysARecordAsASession)
{
    // playRecord refuses to start without a protocol version, so the profile comes first.
    useProfileFromScripts(profile({}));
    // Record names are taken relative to this folder, which is why the script passes the bare file
    // name.
    std::filesystem::create_directory(cwd.path() / "records");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is played. Its single line is enough to bring the session into the game.
    std::ofstream(cwd.path() / "records" / "session.rec") << "< 0 0f\n";
    expectRuns(R"(
        g_game.playRecord('session.rec')
        assert(g_game.isLogging() and not g_game.isOnline() and g_game.getLocalPlayer() ~= nil)
        assert(g_game.getCharacterName() == 'Player' and g_game.getWorldName() == 'Record')
    )");
    ASSERT_TRUE(g_game.getLocalPlayer());
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), "Player");
    // The session's protocol goes away when the record has run out, so by then the closing
    // onGameEnd has been recorded too.
    ASSERT_TRUE(pollUntil([] { return !ProtocolGame::ofSession(); }));
    // No creation for a replayed player, and the end of the record is no
    // connection error.
    EXPECT_EQ(events(), (std::vector<std::string>{"onEnterGame", "onGameStart", "onGameEnd"}));
}
