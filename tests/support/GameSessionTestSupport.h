#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/AssetTestSupport.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "core/Crypt.h"
#include "game/Game.h"
#include "net/Connection.h"
#include "protocol/ProtocolGame.h"
#include "support/FakeGameServer.h"
#include "support/GameMessageBuilder.h"
#include "support/GameProfileSetup.h"
#include "support/NetFixtures.h"
#include "support/RsaTestKey.h"
#include "support/ScriptEventLog.h"
#include "support/TempDir.h"

namespace gametest {

using testsupport::FakeGameServer;
using testsupport::FakeGameTypes;
using testsupport::FakeLogin;
using testsupport::GameWireProfile;

// A generation with account names as text (feature 2) and the features.
inline GameWireProfile profile(std::initializer_list<int> features, uint16_t version = 1098)
{
    GameWireProfile p;
    p.clientVersion = version;
    p.protocolVersion = version;
    p.with({2});
    p.with(features);
    return p;
}

// Bytes given by their values.
inline std::string bytes(std::initializer_list<int> values) { return testsupport::bytes(values); }

// The game session over the real Lua registration, the fake server's thing
// types and a fake game server on 127.0.0.1; g_game's handlers record the
// events they get, in order, as "name" or "name:arg,arg". The records folder
// of playRecord and of recorded logins is below a fresh current directory.
class SessionTest : public assettest::ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        previousCwd = std::filesystem::current_path();
        std::filesystem::current_path(cwd.path());
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        // What the program's start-up hands the game layer.
        g_game.setSessionMaker(&ProtocolGame::makeSession);
        ASSERT_TRUE(load(FakeGameTypes::dat()));
        g_crypt.rsaSetPublicKey(testKey().n, testKey().e);
        ASSERT_TRUE(run(testsupport::eventRecorderLua())) << lastError;
        recordEvents({"onGameStart", "onGameEnd", "onEnterGame", "onConnectionFailing", "onPingBack",
                      "onConnectionError", "onAddVip", "onVipStateChange", "onLoginError"});
    }
    void TearDown() override
    {
        g_game.processDisconnect();
        g_game.resetGameStates();
        server.reset();
        for (int i = 0; i < 5; ++i)
            testsupport::pollNetworkOnce();
        Connection::setTimeLimit(Connection::DefaultTimeLimit);
        g_game.setProtocolVersion(0);
        g_game.setPingDelay(1000);
        g_game.setCustomOs(Zan::OsNone);
        g_game.setWalkMaxSteps(1);
        g_game.enableTileThingLuaCallback(false);
        std::filesystem::current_path(previousCwd);
        ThingsTest::TearDown();
    }

    static const testsupport::RsaTestKey& testKey() { return testsupport::RsaTestKey::shared(); }

    // g_game set as the profile says: versions, then the features.
    static void useProfile(const GameWireProfile& p) { testsupport::useGameProfile(p); }

    // A server for the profile; without an answer of the test's, it answers
    // the login with the enter-game message.
    FakeGameServer& startServer(const GameWireProfile& p,
                                std::function<void(FakeGameServer&, const FakeLogin&)> onLogin = {})
    {
        useProfile(p);
        server = testsupport::startFakeGameServer(p, testKey().key.get(),
                                                  onLogin ? std::move(onLogin) : [](FakeGameServer& s, const FakeLogin&) {
                                                      s.send(s.builder().enterGame().take());
                                                  });
        return *server;
    }

    void login(const std::string& record = "")
    {
        g_game.loginWorld("account", "secret", "World", "127.0.0.1", static_cast<uint16_t>(server->port()), "Player",
                          "token-123", "session-key-456", record);
    }

    // Logs in and polls until the game has started.
    bool loginUntilOnline()
    {
        login();
        return pollUntil([] { return g_game.isOnline(); });
    }

    static bool pollUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        return testsupport::pollNetworkUntil(done, timeout);
    }
    // A few rounds of the draw thread's poll.
    static void pollRounds(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i)
            testsupport::pollNetworkOnce();
    }

    // The first body the server received from index `from` on that starts
    // with the opcode, once it has arrived (the client polled meanwhile).
    std::optional<std::string> awaitOpcode(uint8_t opcode, size_t from = 0)
    {
        std::optional<std::string> body;
        pollUntil([&] { return (body = server->waitForOpcode(opcode, from, std::chrono::milliseconds(0))).has_value(); });
        return body;
    }
    size_t receivedCount() const { return server->received().size(); }
    size_t countReceived(uint8_t opcode) const
    {
        size_t n = 0;
        for (const std::string& body : server->received())
            n += !body.empty() && static_cast<uint8_t>(body[0]) == opcode;
        return n;
    }

    void recordEvents(std::initializer_list<const char*> names)
    {
        ASSERT_TRUE(run(testsupport::eventHandlersLua("g_game", names))) << lastError;
    }
    std::vector<std::string> events() { return testsupport::recordedEvents(L); }
    void clearEvents() { testsupport::clearRecordedEvents(L); }
    bool pollUntilEvent(const std::string& event)
    {
        return pollUntil([&] {
            for (const std::string& e : events())
                if (e == event)
                    return true;
            return false;
        });
    }

    std::unique_ptr<FakeGameServer> server;
    testsupport::TempDir cwd;
    std::filesystem::path previousCwd;
};

} // namespace gametest
