#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace testsupport {

// The far side of relaying, for tests and benchmarks: relay servers on
// loopback that speak the relay packets (answer pings, take sessions open
// and closed, carry data), and behind them one backend per session that puts
// the client's frames back in order, once each, and echoes every frame back
// through every relay that carries the session. With `reorder` set, each
// pair of echoes leaves in swapped order. Runs on a thread of its own; the
// public calls may come from any thread.
class RelayBackend
{
public:
    RelayBackend();
    ~RelayBackend();
    RelayBackend(const RelayBackend&) = delete;
    RelayBackend& operator=(const RelayBackend&) = delete;

    // Starts a relay listening on a free loopback port; its index.
    int addRelay(std::chrono::milliseconds pongDelay = std::chrono::milliseconds(0));
    uint16_t port(int relay) const;
    // Closes the relay's listener and every connection it has.
    void stopRelay(int relay);

    // Closes every connection the relay has; it keeps listening.
    void dropConnections(int relay);

    void setReorder(bool reorder) { m_reorder = reorder; }

    // A session close and a data packet for the session sent by every relay
    // connection that does not carry it (as a relay that was never asked to).
    void sendForeignPackets(uint32_t sessionId);

    // A session close for the session from the first relay connection that
    // carries it.
    void closeSession(uint32_t sessionId);

    // Observations, under the lock.
    std::vector<uint32_t> sessionIds();
    // The game port of the session's open packet.
    uint16_t gamePort(uint32_t sessionId);
    // Frames of the session delivered in order (duplicates dropped).
    size_t deliveredFrames(uint32_t sessionId);
    // Relay connections that currently carry the session.
    size_t carriers(uint32_t sessionId);
    // Pings seen, with the latency each one reported.
    std::vector<uint32_t> pingLatencies();

private:
    struct Link;
    struct Relay;
    struct SessionState;

    void closeRelay(int relay, bool listener);
    void accept(const std::shared_ptr<Relay>& relay);
    void readHeader(const std::shared_ptr<Link>& link);
    void onPacket(const std::shared_ptr<Link>& link, std::vector<uint8_t> body);
    void write(const std::shared_ptr<Link>& link, std::shared_ptr<std::vector<uint8_t>> packet);
    void echo(uint32_t sessionId, SessionState& session, const std::vector<uint8_t>& frame);
    void broadcast(uint32_t sessionId, const std::shared_ptr<std::vector<uint8_t>>& packet);

    asio::io_context m_context;
    std::vector<std::shared_ptr<Relay>> m_relays;
    std::map<uint32_t, SessionState> m_sessions;
    std::vector<uint32_t> m_pings;
    std::atomic<bool> m_reorder{false};
    mutable std::mutex m_mutex;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> m_guard;
    std::thread m_thread;
};

} // namespace testsupport
