/*
 * Tests the text record of a network session from both ends: a recorder attached to a live
 * loopback link writes it, and a player feeds one back into a protocol that has no link. A record
 * line is a direction sign, a time in milliseconds and a hex body. Time comes from the fixture's
 * manual clock, so a replay advances when a test moves the clock and then polls the network.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "support/LuaTestSupport.h"
#include "net/PacketPlayer.h"
#include "net/PacketRecorder.h"
#include "support/ManualClock.h"
#include "support/NetFixtures.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace {

// Records live in "records" below the current directory: a fresh one per
// test, on a clock the test moves.
class PacketRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The current directory belongs to the whole process, so the old one is saved before the
        // switch; without the way back, later tests would run in this test's directory.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    std::vector<std::string> lines(const std::string& name)
    {
        std::ifstream in(dir / "records" / name);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    OutputMessagePtr message(std::initializer_list<int> body)
    {
        auto out = std::make_shared<OutputMessage>();
        for (int b : body)
            out->addU8(static_cast<uint8_t>(b));
        return out;
    }

    TempDir dir;
    std::filesystem::path previous;
    ManualClock clock;
};

} // namespace

TEST_F(PacketRecordingTest, RecordHoldsPlainBodiesButNotTheFirstSentMessage)
{
    // The record counts time from its start: opened at 1000, it shows the send at 1200 as 200 and
    // the receipt at 2500 as 1500.
    clock.setMillis(1000);
    LoopbackPair pair;
    ASSERT_TRUE(pair.open(std::make_shared<PacketRecorder>("session.rec")));
    for (auto* p : {pair.client.get(), pair.serverSide.get()}) {
        p->enableChecksum();
        p->enableXteaEncryption();
    }
    int delivered = 0;
    pair.client->received = [&](InputMessage&) { ++delivered; };
    pair.client->recv();

    pair.client->send(message({0x0A, 'p', 'w'})); // the login, with its secret
    clock.setMillis(1200);
    pair.client->send(message({0x1E}));
    clock.setMillis(2500);
    pair.serverSide->send(message({0x0A, 0xFF}));
    ASSERT_TRUE(pollNetworkUntil([&] { return delivered == 1; }));
    pair.close();

    EXPECT_EQ(lines("session.rec"), (std::vector<std::string>{"> 200 1e", "< 1500 0aff"}));
}

TEST_F(PacketRecordingTest, UnsafeNamesAreRefused)
{
    for (const char* name : {"../escape", "/tmp/abs", "sub/dir", ""}) {
        PacketRecorder recorder(name);
        EXPECT_FALSE(recorder.isOpen()) << name;
        PacketPlayer player(name);
        EXPECT_EQ(player.pendingPackets(), 0u) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape"));
}

TEST_F(PacketRecordingTest, PlayerRedeliversReceivedBodiesAtTheirTimesThenEndsWithEndOfFile)
{
    // Four lines count as pending: two at 0 and two at 400, the last with an empty body. The >
    // line is a sent message and is not replayed, and the time x ends the reading before the line
    // at 500.
    dir.write("records/play.rec", "< 0 0a\n< 0 0b0c\n> 10 ff\n< 400 abc\n< 400\n< x 01\n< 500 02\n");
    auto player = std::make_shared<PacketPlayer>("play.rec");
    EXPECT_EQ(player->pendingPackets(), 4u);

    auto protocol = std::make_shared<CallbackProtocol>();
    bool connected = false;
    std::vector<std::string> bodies;
    protocol->connected = [&] { connected = true; };
    protocol->received = [&](InputMessage& message) { bodies.push_back(message.getBuffer()); };
    protocol->playRecord(player);
    EXPECT_TRUE(connected);
    EXPECT_FALSE(protocol->isConnected());

    pollNetworkOnce();
    // Nothing arrives in the first 50 ms, even with a recorded time of 0. Later times still count
    // from the start of the replay: 400 means 400, not 450.
    clock.setMillis(49);
    pollNetworkOnce();
    EXPECT_TRUE(bodies.empty());
    clock.setMillis(50);
    pollNetworkOnce();
    EXPECT_EQ(bodies, (std::vector<std::string>{"\x0a", "\x0b\x0c"}));
    clock.setMillis(399);
    pollNetworkOnce();
    EXPECT_EQ(bodies.size(), 2u);
    clock.setMillis(400);
    pollNetworkOnce();
    ASSERT_EQ(bodies.size(), 4u);
    // With an odd number of digits the last one makes a byte alone: abc becomes ab 0c.
    EXPECT_EQ(bodies[2], "\xab\x0c");
    EXPECT_EQ(bodies[3], "");
    EXPECT_TRUE(pollNetworkUntil([&] { return !protocol->errors.empty(); }));
    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors.front().value(), 2);
    EXPECT_EQ(protocol->errors.front().message(), "End of file");

    // The ended replay holds neither the protocol nor itself.
    const std::weak_ptr<CallbackProtocol> weakProtocol = protocol;
    const std::weak_ptr<PacketPlayer> weakPlayer = player;
    // The locals are the test's last owners, so a weak pointer that survives the resets and one
    // more poll would reveal a cycle or a handler left waiting.
    protocol.reset();
    player.reset();
    pollNetworkOnce();
    EXPECT_TRUE(weakProtocol.expired());
    EXPECT_TRUE(weakPlayer.expired());
}

TEST_F(PacketRecordingTest, AMalformedLineStopsTheReadingWithALogLineAndKeepsWhatCameBefore)
{
    struct Case
    {
        const char* text;
        size_t kept;
        const char* stopLine;
    };
    const Case cases[] = {
        {"< 0 01\n< x 02\n< 5 03\n", 1, "line 2"},
        {"< 0 01\n<\n< 5 03\n", 1, "line 2"},
        {"\n< 0 01\n> 2 ff\n< 99999999999999999999 04\n", 1, "line 4"},
        {"< 0 01\n\n< 7\n< 9 zz\n", 3, nullptr},
    };
    for (const Case& c : cases) {
        luatest::LogCapture log;
        std::istringstream in(c.text);
        PacketPlayer player("");
        player.load(in);
        EXPECT_EQ(player.pendingPackets(), c.kept) << c.text;
        const auto stops = log.matching("PacketPlayer: the record stops at ");
        if (c.stopLine) {
            ASSERT_EQ(stops.size(), 1u) << c.text;
            EXPECT_NE(stops.front().find(c.stopLine), std::string::npos) << stops.front();
        } else {
            EXPECT_TRUE(stops.empty()) << c.text;
        }
    }
}

TEST_F(PacketRecordingTest, RecordedTimesAtTheEndsOfTheRangeNeitherOverflowNorStall)
{
    clock.setMillis(1000);
    // These are the least and greatest signed 64-bit values, and adding the start time of 1000 to
    // the greatest would overflow. The least counts as long due; the greatest stays pending.
    dir.write("records/far.rec", "< -9223372036854775808 01\n< 9223372036854775807 02\n");
    auto player = std::make_shared<PacketPlayer>("far.rec");
    auto protocol = std::make_shared<CallbackProtocol>();
    std::vector<std::string> bodies;
    protocol->received = [&](InputMessage& message) { bodies.push_back(message.getBuffer()); };
    protocol->playRecord(player);
    clock.setMillis(1050);
    pollNetworkOnce();
    EXPECT_EQ(bodies, (std::vector<std::string>{"\x01"}));
    EXPECT_EQ(player->pendingPackets(), 1u);
    EXPECT_TRUE(protocol->errors.empty());
}

TEST_F(PacketRecordingTest, LogoutDuringAReplaySendsNothingAndEndsIt)
{
    dir.write("records/long.rec", "< 0 01\n< 100000 02\n");
    auto player = std::make_shared<PacketPlayer>("long.rec");
    auto protocol = std::make_shared<CallbackProtocol>();
    protocol->playRecord(player);
    auto logout = message({0x14});
    protocol->send(logout);
    // The message is still its one body byte, so it was not framed. The error is there without a
    // poll: send itself ends the replay.
    EXPECT_EQ(logout->getMessageSize(), 1u);
    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors.front().message(), "End of file");
    // The clock passes the packet at 100000, so a replay still running would now end and report a
    // second error.
    clock.setMillis(200000);
    for (int i = 0; i < 3; ++i)
        pollNetworkOnce();
    EXPECT_EQ(protocol->errors.size(), 1u);
}
