/*
 * Checks how one protocol session is carried over several relay connections at once. Relay packets
 * and the inbox are tested alone first; then protocols send numbered texts through fake relays on
 * the local machine, and the tests compare the echoes by count and order. The proxy manager is a
 * global object that outlives each test, so the fixture has to leave it without proxies and with a
 * limit of two.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "net/ProxyManager.h"
#include "net/RelayInbox.h"
#include "net/RelayPacket.h"
#include "support/FakeRelay.h"
#include "support/NetFixtures.h"

using namespace testsupport;

namespace {

// The proxy worker runs for the whole test program; each test ends every
// session and proxy it made.
class ProxyManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { g_proxy.init(); }
    void TearDown() override
    {
        // The proxies go while the relays in backend still exist, since members are destroyed
        // after TearDown. The 20 ms of polling let work already queued run while received is still
        // there to write to.
        g_proxy.clear();
        g_proxy.setMaxActiveProxies(2);
        testsupport::stepFor(std::chrono::milliseconds(20), pollNetworkOnce);
    }

    // A relayed protocol that echoes come back to, with checksums on.
    std::shared_ptr<CallbackProtocol> relayedProtocol(uint16_t gamePort)
    {
        auto protocol = std::make_shared<CallbackProtocol>();
        protocol->enableChecksum();
        protocol->received = [this](InputMessage& message) { received.push_back(message.getString()); };
        protocol->connect("proxy", gamePort);
        return protocol;
    }

    void sendTexts(Protocol& protocol, int from, int count)
    {
        // Each text carries its number and a tail of i % 50 dots, so a swapped, lost or cut frame
        // shows: number 52 gives "frame 52" and two dots.
        for (int i = from; i < from + count; ++i) {
            auto message = std::make_shared<OutputMessage>();
            message->addString("frame " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), '.'));
            protocol.send(message);
        }
    }

    bool receivedInOrder(int count)
    {
        // The exact count matters: a frame delivered twice fails here even when the order looks
        // right.
        if (received.size() != static_cast<size_t>(count))
            return false;
        for (int i = 0; i < count; ++i)
            if (received[i] != "frame " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), '.'))
                return false;
        return true;
    }

    RelayBackend backend;
    std::vector<std::string> received;
};

} // namespace

TEST(RelayPacket, ClassifiesAndBoundsReceivedPackets)
{
    // parse takes a packet without its 2-byte length. Twelve zero bytes make a pong; eleven are
    // too few and give nothing.
    const std::vector<uint8_t> zeros(12, 0);
    auto pong = relay::parse(zeros.data(), zeros.size());
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->kind, relay::Kind::Pong);
    EXPECT_FALSE(relay::parse(zeros.data(), 11));

    const std::string frame(65521, 'f');
    const auto data = relay::buildData(7, 3, 2, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    // The little-endian length counts the 12-byte header and the frame: 12 + 65521 = 65533, close
    // to the 65535 that 16 bits can hold.
    EXPECT_EQ((*data)[0] | (*data)[1] << 8, 65533);

    // A close, and data whose frame length runs past the packet.
    const auto close = relay::buildSessionClose(9);
    EXPECT_EQ(relay::parse(close->data() + 2, close->size() - 2)->kind, relay::Kind::SessionClose);
    // The inner length promises 4 bytes but 2 follow, so the packet still parses as data while its
    // frame size is reported as 0.
    const std::vector<uint8_t> inner = {4, 0, 'a', 'b'};
    const auto shortData = relay::buildData(9, 1, 0, inner.data(), inner.size());
    const auto parsed = relay::parse(shortData->data() + 2, shortData->size() - 2);
    EXPECT_EQ(parsed->kind, relay::Kind::Data);
    EXPECT_EQ(parsed->frameSize, 0u);
}

TEST(RelayInbox, FramesReachTheTransportOnceAndInOrder)
{
    RelayInbox inbox;
    std::vector<char> delivered;
    const auto deliver = [&](const RelayInbox::Frame& frame) { delivered.push_back(static_cast<char>(frame->at(0))); };
    const uint8_t one = '1', two = '2', three = '3';
    // Frames 2 and 3 wait for 1, and its arrival releases them in order. A copy of a waiting frame
    // still returns true, whereas one already delivered, or too far ahead, returns false.
    EXPECT_TRUE(inbox.receive(2, 0, &two, 1, deliver));
    EXPECT_TRUE(inbox.receive(3, 0, &three, 1, deliver));
    EXPECT_TRUE(inbox.receive(2, 0, &two, 1, deliver));
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(inbox.receive(1, 0, &one, 1, deliver));
    EXPECT_EQ(delivered, (std::vector<char>{'1', '2', '3'}));
    EXPECT_FALSE(inbox.receive(2, 0, &two, 1, deliver)); // an old copy
    EXPECT_EQ(inbox.acknowledgement(), 3u);
    EXPECT_FALSE(inbox.receive(3 + RelayInbox::ReorderWindow + 1, 0, &one, 1, deliver));

    // Outgoing ids start at 1, so these are 1 and 2. Frame 4 brings an acknowledgement of 1, which
    // drops the first and leaves the second.
    inbox.keepUnacknowledged(inbox.takeOutgoingId(), relay::buildSessionClose(1));
    inbox.keepUnacknowledged(inbox.takeOutgoingId(), relay::buildSessionClose(1));
    EXPECT_TRUE(inbox.receive(4, 1, &one, 1, deliver));
    ASSERT_EQ(inbox.unacknowledged().size(), 1u);
    EXPECT_EQ(inbox.unacknowledged().begin()->first, 2u);
}

TEST_F(ProxyManagerTest, ListsKeepOneProxyPerHostAndPortAndTheMaximumIsAtLeastOne)
{
    EXPECT_EQ(g_proxy.getPing(), 0);
    g_proxy.addProxy("127.0.0.1", 1, 10);
    g_proxy.addProxy("127.0.0.1", 1, 99);
    g_proxy.addProxy("127.0.0.1", 2, 0);
    EXPECT_TRUE(g_proxy.hasProxies());
    const auto proxies = g_proxy.getProxies();
    EXPECT_EQ(proxies.size(), 2u);
    EXPECT_TRUE(proxies.count("127.0.0.1:1"));
    g_proxy.removeProxy("127.0.0.1", 1);
    EXPECT_EQ(g_proxy.getProxies().size(), 1u);

    g_proxy.setMaxActiveProxies(0);
    EXPECT_EQ(g_proxy.getMaxActiveProxies(), 1);
    g_proxy.setMaxActiveProxies(-5);
    EXPECT_EQ(g_proxy.getMaxActiveProxies(), 1);
    g_proxy.clear();
    EXPECT_FALSE(g_proxy.hasProxies());
}

TEST_F(ProxyManagerTest, TwoRelaysCarryASessionOnceAndInOrderAndOneStoppingLeavesItOnTheOther)
{
    backend.setReorder(true);
    const int first = backend.addRelay(), second = backend.addRelay();
    g_proxy.addProxy("127.0.0.1", backend.port(first), 0);
    g_proxy.addProxy("localhost", backend.port(second), 0);
    EXPECT_TRUE(g_proxy.hasProxies());

    // Frames sent before any proxy is ready go out once one is assigned.
    auto protocol = relayedProtocol(7171);
    EXPECT_TRUE(protocol->isConnected());
    sendTexts(*protocol, 0, 100);
    // The wait accepts more than 100 so that a duplicate reaches the exact check below and does
    // not just time out.
    ASSERT_TRUE(pollNetworkUntil([&] { return received.size() >= 100; }));
    EXPECT_TRUE(receivedInOrder(100));
    const uint32_t id = protocol->sessionId();
    EXPECT_EQ(backend.gamePort(id), 7171);

    // Both relays must carry the session before one is stopped, or the last hundred texts would
    // not show that the other takes over.
    ASSERT_TRUE(pollNetworkUntil([&] { return backend.carriers(id) == 2; }));
    sendTexts(*protocol, 100, 100);
    ASSERT_TRUE(pollNetworkUntil([&] { return received.size() >= 200; }));
    EXPECT_TRUE(receivedInOrder(200));

    backend.stopRelay(first);
    sendTexts(*protocol, 200, 100);
    ASSERT_TRUE(pollNetworkUntil([&] { return received.size() >= 300; }));
    for (int i = 0; i < 50; ++i)
        pollNetworkOnce();
    EXPECT_TRUE(receivedInOrder(300));
    EXPECT_TRUE(protocol->errors.empty());
    EXPECT_TRUE(protocol->isConnected());

    protocol->disconnect();
    EXPECT_TRUE(pollNetworkUntil([&] { return backend.carriers(id) == 0; }));
}

TEST_F(ProxyManagerTest, ADroppedRelayReconnectsReportsTheLostLatencyAndGetsTheUnacknowledgedFrames)
{
    const int relay = backend.addRelay();
    g_proxy.addProxy("127.0.0.1", backend.port(relay), 0);
    auto protocol = relayedProtocol(7173);
    sendTexts(*protocol, 0, 5);
    ASSERT_TRUE(pollNetworkUntil([&] { return received.size() == 5; }));

    backend.dropConnections(relay);
    // Sent while the relay is away: kept, and sent again once it is back.
    sendTexts(*protocol, 5, 5);
    ASSERT_TRUE(pollNetworkUntil([&] { return received.size() == 10; }, std::chrono::milliseconds(15000)));
    EXPECT_TRUE(receivedInOrder(10));
    const auto pings = backend.pingLatencies();
    // After the drop the proxy reports 5000 as its latency in a ping, in place of a measured time.
    EXPECT_NE(std::find(pings.begin(), pings.end(), 5000u), pings.end());
    EXPECT_TRUE(protocol->errors.empty());
}

TEST_F(ProxyManagerTest, OnlyProxiesOfTheSessionMayFeedOrCloseIt)
{
    // With one active proxy the session stays on one relay, so the other is connected but foreign
    // to it.
    g_proxy.setMaxActiveProxies(1);
    const int first = backend.addRelay(), second = backend.addRelay();
    g_proxy.addProxy("127.0.0.1", backend.port(first), 0);
    g_proxy.addProxy("127.0.0.1", backend.port(second), 0);
    auto protocol = relayedProtocol(7172);
    sendTexts(*protocol, 0, 1);
    ASSERT_TRUE(pollNetworkUntil([&] { return received.size() == 1; }));
    const uint32_t id = protocol->sessionId();
    ASSERT_TRUE(pollNetworkUntil([&] { return backend.pingLatencies().size() >= 2; }));

    backend.sendForeignPackets(id);
    sendTexts(*protocol, 1, 1);
    ASSERT_TRUE(pollNetworkUntil([&] { return received.size() == 2; }));
    for (int i = 0; i < 50; ++i)
        pollNetworkOnce();
    EXPECT_TRUE(receivedInOrder(2));
    EXPECT_TRUE(protocol->errors.empty());

    // The proxy that carries it may close it.
    backend.closeSession(id);
    ASSERT_TRUE(pollNetworkUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors.front().message(), "End of file");
    EXPECT_FALSE(protocol->isConnected());
}

TEST_F(ProxyManagerTest, LatencyIsMeasuredFromPingToPongAndShownInTheDebugText)
{
    const int relay = backend.addRelay(std::chrono::milliseconds(40));
    const uint16_t port = backend.port(relay);
    g_proxy.addProxy("127.0.0.1", port, 10);
    const std::string key = "127.0.0.1:" + std::to_string(port);
    // An absent entry reads as 0 through the map's operator[], so the condition stays false until
    // a pong has been timed.
    ASSERT_TRUE(pollNetworkUntil([&] { return g_proxy.getProxies()[key] >= 40; }));
    EXPECT_GE(g_proxy.getPing(), 40);
    // The first ping goes out before a pong was timed, so it reports 0.
    EXPECT_EQ(backend.pingLatencies().front(), 0u);

    const std::string text = g_proxy.getProxiesDebugInfo()[key];
    std::smatch match;
    // The text is read after one pong: 14 bytes in are the 12-byte packet and its 2-byte length,
    // and the ping takes 4 more. P is RP plus the 10 given to addProxy, so an RP of 41 goes with a
    // P of 51.
    ASSERT_TRUE(std::regex_match(text, match,
                                 std::regex(R"(P: (\d+) RP: (\d+) In: 1 \(14\)  Out: 1 \(18\) Conns: 1 Sess: 0 R: 127\.0\.0\.1)")))
        << text;
    EXPECT_EQ(std::stoul(match[1]), std::stoul(match[2]) + 10);
}
