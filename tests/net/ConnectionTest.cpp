/*
 * Runs connections, listening servers and a protocol against real sockets on the loopback address.
 * A client connects to a script server, whose accept callback hands the test the other end, so
 * that bytes written on one side can be read on the other. Progress comes from polling: a test
 * polls until a condition holds, or for a fixed number of rounds or a short time where it must
 * show that nothing more happens. Callbacks write into locals captured by reference, so the
 * polling has to happen while those locals are alive.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/Connection.h"
#include "net/Server.h"
#include "support/FloodServer.h"
#include "support/ManualClock.h"
#include "support/NetFixtures.h"

using namespace testsupport;

namespace {

// A listening script server on a free loopback port whose accepted
// connections are collected.
class ConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port; the tests ask for it with localPort().
        server = std::make_shared<CallbackServer>(0, "127.0.0.1");
        server->accepted = [this](const ConnectionPtr& connection, const std::error_code& error) {
            // Closing the server ends a waiting accept with an error, and the connection that
            // comes with it has no peer, so it is not collected.
            if (!error)
                peers.push_back(connection);
        };
        // One call accepts one connection. A test that needs a second peer has to call acceptNext
        // again.
        server->acceptNext();
    }
    void TearDown() override
    {
        // The limit is shared by all connections. It is restored here and not in the test that
        // shortens it, so that a failed assertion there cannot skip it.
        Connection::setTimeLimit(Connection::DefaultTimeLimit);
        for (auto& peer : peers)
            peer->close();
        // Closing a server that is already closed throws.
        if (server->isOpen())
            server->close();
        // Lets handlers ended by the closes run while the fixture they refer to still exists.
        pollNetworkOnce();
    }

    ConnectionPtr connectClient()
    {
        auto client = std::make_shared<Connection>();
        client->connect("127.0.0.1", server->localPort(), [] {});
        // Both sides are waited for, because the client can be connected before the server's
        // accept has been handled, and the tests use peers.back() right away.
        EXPECT_TRUE(pollNetworkUntil([&] { return client->isConnected() && !peers.empty(); }));
        return client;
    }

    // Reads exactly `count` bytes on the peer side.
    std::string readOnPeer(size_t count)
    {
        std::string received;
        bool done = false;
        // The callback comes once, when all the bytes are there. The count has to fit into 16
        // bits.
        peers.back()->read(static_cast<uint16_t>(count), [&](const uint8_t* bytes, uint16_t n) {
            received.assign(reinterpret_cast<const char*>(bytes), n);
            done = true;
        });
        EXPECT_TRUE(pollNetworkUntil([&] { return done; }));
        return received;
    }

    std::shared_ptr<CallbackServer> server;
    // Owns the accepted ends; the newest one is last.
    std::vector<ConnectionPtr> peers;
};

void write(Connection& connection, std::string_view text)
{
    // Sends the characters alone, without a terminating zero, so the lengths read on the peer
    // equal the text's.
    connection.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

} // namespace

TEST_F(ConnectionTest, ConnectCallbackSeesConnectedAndConnectingBothTrue)
{
    auto client = std::make_shared<Connection>();
    bool connected = false, connecting = false, called = false;
    client->connect("127.0.0.1", server->localPort(), [&] {
        called = true;
        connected = client->isConnected();
        connecting = client->isConnecting();
    });
    // connect() only starts the attempt and returns; its outcome arrives while polling.
    EXPECT_TRUE(client->isConnecting());
    ASSERT_TRUE(pollNetworkUntil([&] { return called; }));
    EXPECT_TRUE(connected);
    EXPECT_TRUE(connecting);
    // The connecting state ends only after the callback has returned, which is why the callback
    // still saw it as true.
    EXPECT_FALSE(client->isConnecting());
    client->close();
}

TEST_F(ConnectionTest, WritesOfOnePollRoundLeaveTogetherInOrderAndEarlierWritesAreDropped)
{
    auto client = std::make_shared<Connection>();
    client->connect("127.0.0.1", server->localPort(), [] {});
    // Not connected yet, so this is dropped rather than queued. Had it been kept, the peer's first
    // four bytes below would be "lost".
    write(*client, "lost");
    ASSERT_TRUE(pollNetworkUntil([&] { return client->isConnected() && !peers.empty(); }));

    // Emptied so that the size checked below counts only the buffer of this test's writes.
    Connection::outputBufferPool().clear();
    write(*client, "ab");
    write(*client, "cd");
    EXPECT_EQ(readOnPeer(4), "abcd");
    // One socket write: one buffer came back to the pool, and it is reused.
    EXPECT_EQ(Connection::outputBufferPool().size(), 1u);
    write(*client, "ef");
    // The write took the pooled buffer at once, before any polling.
    EXPECT_TRUE(Connection::outputBufferPool().empty());
    EXPECT_EQ(readOnPeer(2), "ef");
    client->close();
}

TEST_F(ConnectionTest, CloseHandsWaitingOutputToTheSocketFirst)
{
    auto client = connectClient();
    write(*client, "bye");
    // No poll lies between the write and the close, so the bytes are still waiting in the
    // connection when it closes.
    client->close();
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(readOnPeer(3), "bye");
}

TEST_F(ConnectionTest, ActivityStopwatchRestartsAtConnectAndAtEachCompletedRead)
{
    ManualClock clock;
    // The manual clock moves only when told to, so the elapsed times can be compared exactly. The
    // read of two bytes gets its first at 14000, which leaves 4000 on the stopwatch, and its
    // second at 15500, which restarts it.
    clock.setMillis(10000);
    auto client = connectClient();
    EXPECT_EQ(client->getActivityTimer().elapsedMillis(), 0);

    // A write is no sign of life from the peer; a read still pending is none
    // either.
    clock.advanceMillis(4000);
    write(*client, "x");
    EXPECT_EQ(readOnPeer(1), "x");
    bool received = false;
    client->read(2, [&](const uint8_t*, uint16_t) { received = true; });
    write(*peers.back(), "a");
    // There is no condition to wait for, as the single byte must change nothing visible; the
    // rounds give it time to arrive.
    for (int i = 0; i < 5; ++i)
        pollNetworkOnce();
    EXPECT_EQ(client->getActivityTimer().elapsedMillis(), 4000);

    clock.advanceMillis(1500);
    write(*peers.back(), "b");
    ASSERT_TRUE(pollNetworkUntil([&] { return received; }));
    EXPECT_EQ(client->getActivityTimer().elapsedMillis(), 0);
    clock.advanceMillis(250);
    EXPECT_EQ(client->getActivityTimer().elapsedMillis(), 250);
    client->close();
}

TEST_F(ConnectionTest, ReadWithoutDataTimesOutAndCloses)
{
    // Set before the read starts, to keep the wait short. The 5000 ms below only bound the
    // polling.
    Connection::setTimeLimit(std::chrono::milliseconds(150));
    auto client = connectClient();
    std::vector<std::error_code> errors;
    client->setErrorCallback([&](const std::error_code& error) { errors.push_back(error); });
    bool received = false;
    client->read(1, [&](const uint8_t*, uint16_t) { received = true; });
    ASSERT_TRUE(pollNetworkUntil([&] { return !errors.empty(); }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(errors.front(), std::error_code(asio::error::timed_out));
    EXPECT_FALSE(received);
    EXPECT_FALSE(client->isConnected());
    EXPECT_FALSE(client->isConnecting());
}

TEST_F(ConnectionTest, PeerClosingIsReportedOnceAsEndOfFile)
{
    auto client = connectClient();
    std::vector<std::error_code> errors;
    client->setErrorCallback([&](const std::error_code& error) { errors.push_back(error); });
    // The waiting read is what meets the end of the stream.
    client->read(4, [](const uint8_t*, uint16_t) {});
    peers.back()->close();
    ASSERT_TRUE(pollNetworkUntil([&] { return !errors.empty(); }));
    // Further rounds, in which a second report would show up.
    for (int i = 0; i < 5; ++i)
        pollNetworkOnce();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front(), std::error_code(asio::error::eof));
    EXPECT_FALSE(client->isConnected());
}

TEST_F(ConnectionTest, UnresolvableHostReportsTheResolverErrorAndReturnsToIdle)
{
    auto client = std::make_shared<Connection>();
    std::vector<std::error_code> errors;
    client->setErrorCallback([&](const std::error_code& error) { errors.push_back(error); });
    bool connected = false;
    // The top-level domain "invalid" is reserved and never resolves. The wait is long because a
    // resolver may take its time to give up.
    client->connect("no-such-host.invalid", 7171, [&] { connected = true; });
    ASSERT_TRUE(pollNetworkUntil([&] { return !errors.empty(); }, std::chrono::milliseconds(20000)));
    // Only the presence of an error is checked, not which one.
    EXPECT_TRUE(errors.front());
    EXPECT_FALSE(connected);
    EXPECT_FALSE(client->isConnecting());
    EXPECT_FALSE(client->isConnected());
}

TEST_F(ConnectionTest, CloseWhileConnectingSilencesEveryCallback)
{
    auto client = std::make_shared<Connection>();
    bool anything = false;
    client->setErrorCallback([&](const std::error_code&) { anything = true; });
    client->connect("127.0.0.1", server->localPort(), [&] { anything = true; });
    client->close();
    // Silence cannot be waited for, so the network is polled for a fixed time instead.
    testsupport::stepFor(std::chrono::milliseconds(50), pollNetworkOnce);
    EXPECT_FALSE(anything);
    EXPECT_FALSE(client->isConnecting());
}

TEST_F(ConnectionTest, GetIpGivesTheFirstOctetInTheLowestByteAndZeroWithoutPeer)
{
    auto client = connectClient();
    EXPECT_EQ(peers.back()->getIp(), 0x0100007Fu);
    EXPECT_EQ(client->getIp(), 0x0100007Fu);
    client->close();
    LogCapture log;
    EXPECT_EQ(client->getIp(), 0u);
    EXPECT_TRUE(log.contains("Getting remote ip"));
}

TEST(ConnectionFlood, TinyFramesAsFastAsTheServerCanLeaveTheDispatcherOnTimeAndAllArriveInOrder)
{
    FloodServer flood;
    auto client = std::make_shared<CallbackProtocol>();
    uint32_t received = 0;
    uint32_t outOfOrder = 0;
    client->received = [&](InputMessage& message) {
        // Each frame carries its own number counted from 0, so it has to equal the count of frames
        // received before it.
        if (message.getU32() != received)
            ++outOfOrder;
        ++received;
        // One recv() delivers one message, so each message has to ask for the next or the flow
        // stops.
        client->recv();
    };
    client->connected = [&] { client->recv(); };

    // Due while the flood runs: the rounds around it must keep coming.
    constexpr int Delay = 1500;
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(Delay);
    std::chrono::steady_clock::time_point ranAt{};
    // Brings the clock up to date before scheduling, so that the delay starts from about the same
    // moment as the due time above.
    g_clock.update();
    g_dispatcher.scheduleEvent([&] { ranAt = std::chrono::steady_clock::now(); }, Delay);
    client->connect("127.0.0.1", static_cast<uint16_t>(flood.port()));
    // A default time point means the event has not run yet.
    ASSERT_TRUE(pollNetworkUntil([&] { return ranAt != std::chrono::steady_clock::time_point{}; },
                                 std::chrono::seconds(30)));
    // Taken before the flood is stopped, so it counts only frames handled while the event was
    // waiting.
    const uint32_t duringFlood = received;
    flood.stop();
    EXPECT_LT(ranAt - due, std::chrono::milliseconds(100));
    EXPECT_GT(duringFlood, 10000u); // it was a flood, and frames kept being read

    // The number of frames sent is final only once the flood has finished, so both conditions are
    // needed.
    ASSERT_TRUE(pollNetworkUntil([&] { return flood.finished() && received == flood.framesSent(); },
                                 std::chrono::seconds(30)))
        << received << " of " << flood.framesSent();
    EXPECT_EQ(outOfOrder, 0u);
    client->disconnect();
    pollNetworkOnce();
}

TEST(Server, PortInUseIsLoggedAndGivesNoServer)
{
    auto first = Server::create(0);
    ASSERT_TRUE(first);
    LogCapture log;
    // The first server still holds the port, so the bind fails; the caller gets a null pointer and
    // a log entry instead of an exception.
    EXPECT_FALSE(Server::create(first->localPort()));
    EXPECT_TRUE(log.contains("Failed to initialize server: bind"));
    first->close();
}

TEST(Server, CloseAbortsThePendingAcceptAndASecondCloseFails)
{
    auto server = std::make_shared<CallbackServer>(0, "127.0.0.1");
    std::error_code result;
    ConnectionPtr given;
    server->accepted = [&](const ConnectionPtr& connection, const std::error_code& error) {
        given = connection;
        result = error;
    };
    server->acceptNext();
    server->close();
    EXPECT_FALSE(server->isOpen());
    // The accept callback still runs for an aborted accept, with the error and a connection that
    // has no peer.
    ASSERT_TRUE(pollNetworkUntil([&] { return given != nullptr; }));
    EXPECT_EQ(result, std::error_code(asio::error::operation_aborted));
    EXPECT_FALSE(given->isConnected());
    try {
        server->close();
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        // rfind with position 0 tests whether the text starts with "cancel".
        EXPECT_EQ(std::string(e.what()).rfind("cancel", 0), 0u) << e.what();
    }
}

TEST(Server, OneAcceptPerAcceptNext)
{
    auto server = std::make_shared<CallbackServer>(0, "127.0.0.1");
    int accepted = 0;
    server->accepted = [&](const ConnectionPtr& connection, const std::error_code& error) {
        EXPECT_FALSE(error);
        EXPECT_TRUE(connection->isConnected());
        ++accepted;
    };
    server->acceptNext();
    auto a = std::make_shared<Connection>();
    auto b = std::make_shared<Connection>();
    a->connect("127.0.0.1", server->localPort(), [] {});
    b->connect("127.0.0.1", server->localPort(), [] {});
    // The system completes the second client's connection while it waits in the listen queue, so
    // both clients count as connected after a single accept.
    ASSERT_TRUE(pollNetworkUntil([&] { return a->isConnected() && b->isConnected() && accepted == 1; }));
    // Gives an unwanted second accept the chance to show.
    for (int i = 0; i < 20; ++i)
        pollNetworkOnce();
    EXPECT_EQ(accepted, 1);
    // Picks up the client that has been waiting in the queue.
    server->acceptNext();
    EXPECT_TRUE(pollNetworkUntil([&] { return accepted == 2; }));
    server->close();
    pollNetworkOnce();
}
