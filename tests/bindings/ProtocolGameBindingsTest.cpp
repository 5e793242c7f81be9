// The ProtocolGame class from scripts: its factory and the extended-opcode
// writer, against the fake game server.
#include "support/ClientLuaTest.h"

#include "game/Game.h"
#include "protocol/ProtocolGame.h"
#include "support/FakeGameServer.h"
#include "support/GameProfileSetup.h"
#include "support/NetFixtures.h"

using bindingstest::ClientLuaTest;
using namespace testsupport;

namespace {

// Fixture for tests that keep their protocols in the Lua globals protocol, first and second. A
// test that stores one under another name must add that name to the line TearDown runs, or Lua
// still holds the object while the network is polled.
class ProtocolGameBindings : public ClientLuaTest
{
protected:
    void TearDown() override
    {
        // Lua's references are dropped and collected before the network passes below, so that what
        // the released protocols leave behind can run while the Lua state still exists.
        run("protocol = nil first = nil second = nil collectgarbage()");
        for (int i = 0; i < 10; ++i)
            pollNetworkOnce();
        // g_game is shared by the whole test program, so the version silentServer() set must not
        // reach the next test.
        g_game.setProtocolVersion(0);
        ClientLuaTest::TearDown();
    }

    // A 1098 server that reads the login and answers nothing, and g_game set
    // for it.
    static std::unique_ptr<FakeGameServer> silentServer()
    {
        g_game.setProtocolVersion(1098);
        g_game.setClientVersion(1098);
        g_game.enableFeature(Zan::GameAccountNames);
        GameWireProfile profile;
        profile.with({2});
        // The login callback is empty, so the client hears only what a test passes to
        // server.send().
        return startFakeGameServer(profile, nullptr, [](FakeGameServer&, const FakeLogin&) {});
    }
};

} // namespace

TEST_F(ProtocolGameBindings, CreateMakesADistinctUnconnectedProtocolEachTime)
{
    expectRuns("first = ProtocolGame.create()\n"
               "second = ProtocolGame.create()\n"
               "distinct = first ~= second\n"
               "connected = first:isConnected()\n"
               "className = first:getClassName()");
    EXPECT_EQ(global("distinct"), "true");
    EXPECT_EQ(global("connected"), "false");
    EXPECT_EQ(global("className"), "ProtocolGame");
}

TEST_F(ProtocolGameBindings, ExtendedOpcodesGoOutOnlyOnceTheServerEnabledThemWithTheOpcodesLowEightBits)
{
    const std::unique_ptr<FakeGameServer> running = silentServer();
    FakeGameServer& server = *running;

    auto protocol = std::make_shared<ProtocolGame>();
    // The script gets the very object the test drives from C++, so a login made here counts for
    // calls made there.
    setGlobalObject("protocol", protocol);
    protocol->login("account", "secret", "127.0.0.1", static_cast<uint16_t>(server.port()), "Player", "", "");
    // The zero wait makes waitForLogin() a mere look; a longer one would block the thread that has
    // to poll the client's side of the connection.
    ASSERT_TRUE(pollNetworkUntil([&] { return server.waitForLogin(std::chrono::milliseconds(0)).has_value(); }));

    LogCapture log;
    // Only the low eight bits of the opcode are kept, 300 - 256 = 44, and the refusal already
    // names the shortened value.
    expectRuns("protocol:sendExtendedOpcode(300, '')");
    EXPECT_TRUE(log.contains("Unable to send extended opcode 44, extended opcodes are not enabled"));

    // The server's extended opcode 0 enables them; the next one reaches it.
    ASSERT_TRUE(server.send(server.builder().opcode(0x32).u8(0).string("").take()));
    // Sending before the client has handled this message would be refused like the first attempt.
    ASSERT_TRUE(pollNetworkUntil([&] { return protocol->isExtendedOpcodesEnabled(); }));
    expectRuns("protocol:sendExtendedOpcode(300, 'hi')");
    ASSERT_TRUE(pollNetworkUntil([&] { return server.waitForReceived(1, std::chrono::milliseconds(0)); }));
    // The bytes are the opcode 0x32, the extended opcode 44, the length 2 as a 16-bit number with
    // its low byte first, and the text. A single entry also shows that the refused call sent
    // nothing.
    EXPECT_EQ(server.received(), std::vector<std::string>{bytes({0x32, 44, 2, 0, 'h', 'i'})});

    expectLuaErrors({{"ProtocolGame.sendExtendedOpcode(nil, 1, 'x')", "passed object is nil"}});
    protocol->disconnect();
}

TEST_F(ProtocolGameBindings, AScriptsExtendedOpcodeHandlerHearsTheServerAndAnswersIt)
{
    const std::unique_ptr<FakeGameServer> running = silentServer();
    FakeGameServer& server = *running;

    auto protocol = std::make_shared<ProtocolGame>();
    setGlobalObject("protocol", protocol);
    // The handler is a field set on this one object, and it receives the protocol as its first
    // argument, which it uses to answer.
    expectRuns("heard = {}\n"
               "function protocol.onExtendedOpcode(p, opcode, buffer)\n"
               "  heard[#heard + 1] = opcode .. ':' .. buffer\n"
               "  if opcode == 7 then p:sendExtendedOpcode(5, 'hi') end\n"
               "end");
    protocol->login("account", "secret", "127.0.0.1", static_cast<uint16_t>(server.port()), "Player", "", "");
    ASSERT_TRUE(pollNetworkUntil([&] { return server.waitForLogin(std::chrono::milliseconds(0)).has_value(); }));

    // Opcode 0 only enables them; 7 reaches the script, whose answer reaches
    // the server.
    ASSERT_TRUE(server.send(server.builder().opcode(0x32).u8(0).string("").opcode(0x32).u8(7).string("ping").take()));
    // Both opcodes travel in one message and are handled in order, so sending is already enabled
    // when the handler for 7 answers. The answer's arrival also proves that the handler ran, so
    // heard can be read below without another wait.
    ASSERT_TRUE(pollNetworkUntil([&] { return server.waitForReceived(1, std::chrono::milliseconds(0)); }));
    EXPECT_EQ(server.received(), std::vector<std::string>{bytes({0x32, 5, 2, 0, 'h', 'i'})});
    expectRuns("heardText = table.concat(heard, ',')");
    EXPECT_EQ(global("heardText"), "7:ping");
    protocol->disconnect();
}
