// The game session against the fake game server on 127.0.0.1: login and game
// start, the refusals, the ends of a session and what they leave, and the
// replay of a recording.
#include "support/GameSessionTestSupport.h"

#include <fstream>

#include "app/GraphicalApplication.h"
#include "support/ExceptionMessage.h"

using namespace gametest;
using testsupport::messageOf;

namespace {

class GameSession : public SessionTest
{
};

} // namespace

TEST_F(GameSession, LoginReachesTheGameOnceAndSendsTheFightModes)
{
    struct Case
    {
        const char* name;
        std::initializer_list<int> features;
        std::string fightModes;
    };
    const Case cases[] = {
        {"without PvP modes", {}, bytes({0xA0, 0x02, 0x00, 0x01})},
        {"with PvP modes", {50}, bytes({0xA0, 0x02, 0x00, 0x01, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearEvents();
        // A second enter-game message does not start the game again.
        startServer(profile(c.features), [](FakeGameServer& s, const FakeLogin&) {
            s.send(s.builder().enterGame().take());
            s.send(s.builder().enterGame().take());
        });
        login();
        // Before the connection is up.
        EXPECT_TRUE(g_game.isLogging());
        EXPECT_FALSE(g_game.isOnline());
        EXPECT_TRUE(g_game.isConnectionOk());
        EXPECT_EQ(g_game.getCharacterName(), "Player");
        EXPECT_EQ(g_game.getWorldName(), "World");

        const auto modes = awaitOpcode(0xA0);
        ASSERT_TRUE(modes);
        EXPECT_EQ(*modes, c.fightModes);
        ASSERT_TRUE(pollUntil([&] { return events().size() >= 3; }));
        pollRounds();
        EXPECT_EQ(events(), (std::vector<std::string>{"onEnterGame", "onGameStart", "onEnterGame"}));
        EXPECT_TRUE(g_game.isOnline());
        EXPECT_FALSE(g_game.isLogging());
        EXPECT_EQ(countReceived(0xA0), 1u);

        g_game.forceLogout();
        server.reset();
    }
}

TEST_F(GameSession, ARefusedLoginOrReplayChangesNothing)
{
    const std::string busy = "Unable to login into a world while already online or logging.";
    const std::string noVersion = "Must set a valid game protocol version before logging.";
    auto loginWith = [](const std::string& record) {
        return messageOf([&] { g_game.loginWorld("a", "p", "W", "127.0.0.1", 7171, "C", "", "", record); });
    };
    auto replay = [](const std::string& record) { return messageOf([&] { g_game.playRecord(record); }); };

    g_game.setProtocolVersion(0);
    EXPECT_EQ(loginWith(""), noVersion);
    EXPECT_EQ(replay("some.rec"), noVersion);
    EXPECT_FALSE(ProtocolGame::ofSession());

    startServer(profile({}));
    for (const char* name : {"../outside.rec", "/tmp/absolute.rec", "sub/dir.rec", "back\\slash.rec", ".."}) {
        EXPECT_NE(loginWith(name).find("must name a file inside the records folder"), std::string::npos) << name;
        EXPECT_NE(replay(name).find("must name a file inside the records folder"), std::string::npos) << name;
    }
    EXPECT_FALSE(ProtocolGame::ofSession());
    EXPECT_FALSE(std::filesystem::exists(cwd.path().parent_path() / "outside.rec"));

    login();
    const ProtocolGamePtr attempt = ProtocolGame::ofSession();
    ASSERT_TRUE(attempt);
    EXPECT_EQ(loginWith(""), busy);
    EXPECT_EQ(replay("some.rec"), busy);
    EXPECT_EQ(ProtocolGame::ofSession(), attempt) << "the attempt under way is left alone";
    EXPECT_EQ(g_game.getWorldName(), "World");
    ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
    EXPECT_EQ(loginWith(""), busy);
    EXPECT_EQ(replay("some.rec"), busy);
}

TEST_F(GameSession, LogoutsAndCancellingEndTheSessionAsEachPromises)
{
    // A server that reads the login and does not answer: the session stays
    // logging.
    startServer(profile({}), [](FakeGameServer&, const FakeLogin&) {});

    // While logging, the logouts send nothing; cancelling drops the attempt.
    login();
    ASSERT_TRUE(pollUntil([&] { return server->waitForLogin(std::chrono::milliseconds(0)).has_value(); }));
    g_game.safeLogout();
    g_game.forceLogout();
    EXPECT_TRUE(g_game.isLogging());
    g_game.cancelLogin();
    EXPECT_FALSE(g_game.isLogging());
    EXPECT_FALSE(ProtocolGame::ofSession());
    // Offline it only disconnects, which does nothing.
    g_game.cancelLogin();
    ASSERT_TRUE(server->waitForDisconnect());
    EXPECT_EQ(countReceived(0x14), 1u) << "cancelling asks to log out";

    // A safe logout asks and waits for the server to end the session.
    startServer(profile({}));
    clearEvents();
    ASSERT_TRUE(loginUntilOnline());
    const size_t before = receivedCount();
    g_game.safeLogout();
    ASSERT_TRUE(awaitOpcode(0x14, before));
    pollRounds();
    EXPECT_TRUE(g_game.isOnline());
    server->closeConnection();
    ASSERT_TRUE(pollUntil([] { return !g_game.isOnline(); }));
    EXPECT_EQ(events(), (std::vector<std::string>{"onEnterGame", "onGameStart", "onGameEnd"}))
        << "the end of the stream is no connection error";
    EXPECT_FALSE(ProtocolGame::ofSession());

    // A forced logout asks and ends at once.
    clearEvents();
    ASSERT_TRUE(loginUntilOnline());
    const size_t start = receivedCount();
    g_game.forceLogout();
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(ProtocolGame::ofSession());
    EXPECT_EQ(events(), (std::vector<std::string>{"onEnterGame", "onGameStart", "onGameEnd"}));
    ASSERT_TRUE(awaitOpcode(0x14, start));
}

TEST_F(GameSession, AConnectionErrorEndsTheSessionInOrderAndKeepsTheChoicesOfTheScripts)
{
    // A server that goes silent once the game has started: the time limit of
    // the read that waits for its next message is the connection error.
    Connection::setTimeLimit(std::chrono::milliseconds(2000));
    startServer(profile({}));
    ASSERT_TRUE(loginUntilOnline());
    g_game.setPingDelay(1234);
    g_game.setCustomOs(static_cast<Zan::OperatingSystem_t>(20));
    g_game.setWalkMaxSteps(3);
    g_game.enableTileThingLuaCallback(true);
    g_game.setDead(true);
    g_game.setServerBeat(100);
    g_app.setTargetFps(30);
    clearEvents();

    ASSERT_TRUE(pollUntil([] { return !g_game.isOnline(); }));
    const std::vector<std::string> seen = events();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rfind("onConnectionError:", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1], "onGameEnd");

    EXPECT_EQ(g_app.getTargetFps(), 60);
    EXPECT_EQ(g_game.getCharacterName(), "");
    EXPECT_EQ(g_game.getWorldName(), "");
    EXPECT_FALSE(g_game.isDead());
    EXPECT_EQ(g_game.getPing(), -1);
    EXPECT_EQ(g_game.getServerBeat(), 50);
    EXPECT_FALSE(g_game.getLocalPlayer());
    EXPECT_FALSE(ProtocolGame::ofSession());
    EXPECT_EQ(g_game.getProtocolVersion(), 1098);
    EXPECT_EQ(g_game.getClientVersion(), 1098);
    EXPECT_EQ(g_game.getPingDelay(), 1234);
    EXPECT_EQ(g_game.getOs(), 20);
    EXPECT_EQ(g_game.getWalkMaxSteps(), 3);
    EXPECT_TRUE(g_game.isTileThingLuaCallbackEnabled());
}

TEST_F(GameSession, AServerThatClosesBeforeTheGameStartsOrInAMessageEndsTheAttemptCleanly)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeGameServer&, const FakeLogin&)> answer;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"after a login error",
         [](FakeGameServer& s, const FakeLogin&) {
             s.send(s.builder().opcode(0x14).string("no such character").take());
             s.closeConnection();
         },
         {"onLoginError:no such character"}},
        // A frame of 10 bytes of which 3 arrive.
        {"in the middle of a message",
         [](FakeGameServer& s, const FakeLogin&) {
             s.sendRaw(bytes({0x0A, 0x00, 0x0F, 0x0F, 0x0F}));
             s.closeConnection();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearEvents();
        startServer(profile({}), c.answer);
        login();
        ASSERT_TRUE(pollUntil([] { return !ProtocolGame::ofSession(); }));
        EXPECT_FALSE(g_game.isOnline());
        EXPECT_FALSE(g_game.isLogging());
        // No game ended, and the end of the stream is no error.
        EXPECT_EQ(events(), c.events);
        // A new attempt is possible at once.
        startServer(profile({}));
        EXPECT_TRUE(loginUntilOnline());
        g_game.forceLogout();
    }
}

TEST_F(GameSession, ARecordedLoginHoldsNoCredentials)
{
    startServer(profile({}));
    login("login.rec");
    ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
    g_game.forceLogout();
    const std::string record = testsupport::readFile(cwd.path() / "records" / "login.rec");
    // The fight modes and the logout are there; nothing of the login packet.
    EXPECT_NE(record.find("> "), std::string::npos) << record;
    EXPECT_NE(record.find(" a0020001\n"), std::string::npos) << record;
    EXPECT_NE(record.find(" 14\n"), std::string::npos) << record;
    auto hex = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            static const char digits[] = "0123456789abcdef";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    for (const char* secret : {"account", "secret", "token-123", "session-key-456"}) {
        EXPECT_EQ(record.find(hex(secret)), std::string::npos) << secret;
        EXPECT_EQ(record.find(secret), std::string::npos) << secret;
    }
}

TEST_F(GameSession, AReplayPlaysTheRecordAsASessionAndItsEndEndsIt)
{
    useProfile(profile({}));
    // A login advice, enter game, and an answer to no ping; the line the
    // client sent is not replayed.
    const std::string lines = "< 0 15" "0500" "68656c6c6f\n"
                              "> 10 a0020001\n"
                              "< 20 0f\n"
                              "< 400 1d\n";
    std::filesystem::create_directory(cwd.path() / "records");
    std::ofstream(cwd.path() / "records" / "session.rec") << lines;

    g_game.playRecord("session.rec");
    const std::weak_ptr<ProtocolGame> replaying = ProtocolGame::ofSession();
    EXPECT_TRUE(g_game.isLogging());
    EXPECT_EQ(g_game.getCharacterName(), "Player");
    EXPECT_EQ(g_game.getWorldName(), "Record");
    ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
    ASSERT_TRUE(pollUntil([] { return !ProtocolGame::ofSession(); }));
    EXPECT_EQ(events(), (std::vector<std::string>{"onEnterGame", "onGameStart", "onGameEnd"}));
    pollRounds();
    EXPECT_TRUE(replaying.expired()) << "the ended replay lets its protocol go";

    // A record that cannot be read ends at its first step, without an error.
    clearEvents();
    g_game.playRecord("missing.rec");
    EXPECT_TRUE(g_game.isLogging());
    ASSERT_TRUE(pollUntil([] { return !ProtocolGame::ofSession(); }));
    EXPECT_TRUE(events().empty());
}
