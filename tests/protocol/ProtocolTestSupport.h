#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/AssetTestSupport.h"
#include "assets/ThingType.h"
#include "assets/schemas/appearances.pb.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "game/Game.h"
#include "map/Map.h"
#include "net/Connection.h"
#include "protocol/ProtocolGame.h"
#include "support/FakeGameServer.h"
#include "support/GameGenerations.h"
#include "support/GameMessageBuilder.h"
#include "support/GameProfileSetup.h"
#include "support/ItemClassification.h"
#include "support/NetFixtures.h"
#include "support/ScriptEventLog.h"
#include "support/TempDir.h"

namespace protocoltest {

using testsupport::FakeGameServer;
using testsupport::FakeGameTypes;
using testsupport::GameMessageBuilder;
using testsupport::GameWireProfile;

// The fake item types most cases use, by their short names.
constexpr uint16_t Plain = FakeGameTypes::Plain;
constexpr uint16_t Stackable = FakeGameTypes::Stackable;
constexpr uint16_t Classified = FakeGameTypes::Classified;

inline GameWireProfile profile(uint16_t version, std::initializer_list<int> features, uint16_t protocolVersion = 0)
{
    return testsupport::gameProfile(version, features, protocolVersion);
}

// g_game set as the profile says: versions, then the features. A session a
// message started (the first opcode above 50 starts it) ends first.
inline void useProfile(const GameWireProfile& profile)
{
    g_game.processDisconnect();
    testsupport::useGameProfile(profile);
}

// A Lua state with the fake server's thing types loaded and a g_game table
// whose handlers record the events they get, in order, as "name" or
// "name:arg,arg" (see recordEvents).
class ProtocolTest : public assettest::ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        // What the program's start-up hands the game layer.
        g_game.setSessionMaker(&ProtocolGame::makeSession);
        ASSERT_TRUE(load(FakeGameTypes::dat()));
        // The default floors and aware range, no tile.
        g_map.init();
        g_map.clean();
        ASSERT_TRUE(run(testsupport::eventRecorderLua() + "g_game = {}\n")) << lastError;
    }
    void TearDown() override
    {
        g_game.processDisconnect();
        sessionServer.reset();
        for (int i = 0; i < 20; ++i)
            testsupport::pollNetworkOnce();
        g_game.processDisconnect();
        g_game.setProtocolVersion(0);
        g_map.clean();
        g_map.setCentralPosition(Position());
        ThingsTest::TearDown();
    }

    // Gives the item type an upgrade classification, as the appearance
    // catalog would (the legacy file has none).
    static void classifyItem(uint16_t id, uint32_t classification = 1)
    {
        testsupport::classifyItemType(id, classification);
    }

    // Each named field of g_game records its calls.
    void recordEvents(std::initializer_list<const char*> names)
    {
        ASSERT_TRUE(run(testsupport::eventHandlersLua("g_game", names))) << lastError;
    }
    std::vector<std::string> events() { return testsupport::recordedEvents(L); }
    void clearEvents() { testsupport::clearRecordedEvents(L); }

    // Makes a native object a global of the scripts.
    static void setGlobalObject(const LuaObjectPtr& object, const char* name = "protocol")
    {
        g_luaInterface.pushLuaObject(object);
        g_luaInterface.setGlobal(name);
    }

    // A message body as the transport hands it over, parsed by the protocol.
    static InputMessagePtr message(const std::string& body)
    {
        auto msg = std::make_shared<InputMessage>();
        msg->setBuffer(body);
        return msg;
    }

    // Parses the body; the unread count afterwards.
    static int parse(const ProtocolGamePtr& protocol, const std::string& body)
    {
        const InputMessagePtr msg = message(body);
        protocol->parseMessage(msg);
        return msg->getUnreadSize();
    }

    GameMessageBuilder builder(const GameWireProfile& profile) const
    {
        return GameMessageBuilder(profile, FakeGameTypes::wireTypes());
    }

    // A session of g_game for the profile, with its local player ("Player"):
    // the login goes to a fake server that never answers, and the test
    // parses its messages through the session's protocol directly.
    ProtocolGamePtr startSession(const GameWireProfile& profile)
    {
        useProfile(profile);
        sessionServer = testsupport::startFakeGameServer(profile, nullptr, [](FakeGameServer&, const testsupport::FakeLogin&) {});
        g_game.loginWorld("1", "secret", "World", "127.0.0.1", static_cast<uint16_t>(sessionServer->port()), "Player",
                          "", "", "");
        return ProtocolGame::ofSession();
    }

    std::unique_ptr<FakeGameServer> sessionServer;
};

// Message tests: a protocol of the test's own for the generation it chooses,
// the builder of that generation, and a trailing message whose event proves
// that the one before it ended exactly.
class WireTest : public ProtocolTest
{
protected:
    void TearDown() override
    {
        protocol.reset();
        ProtocolTest::TearDown();
    }
    void use(const GameWireProfile& p)
    {
        wire = p;
        useProfile(p);
        protocol = std::make_shared<ProtocolGame>();
    }
    GameMessageBuilder out() const { return builder(wire); }
    static std::string sentinel() { return testsupport::bytes({0x14, 3, 0, 'e', 'n', 'd'}); }

    GameWireProfile wire;
    ProtocolGamePtr protocol;
};

// Runs the test body in a fresh current directory (for "packet.log").
class InTempCwd
{
public:
    InTempCwd() : m_previous(std::filesystem::current_path()) { std::filesystem::current_path(m_dir.path()); }
    ~InTempCwd() { std::filesystem::current_path(m_previous); }
    std::filesystem::path file(const char* name) const { return m_dir.path() / name; }

private:
    testsupport::TempDir m_dir;
    std::filesystem::path m_previous;
};

} // namespace protocoltest
