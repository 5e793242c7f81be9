#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "net/RelayPacket.h"

struct ProxyRegistry;

// One relay server: its TCP connection (connect, ping, read, write queue),
// reconnected whenever it drops, over which any number of relayed sessions
// are multiplexed. Everything but start, terminate and the readers of its
// numbers runs on the proxy worker thread; the numbers are atomic and the
// resolved address is read under a lock.
class Proxy : public std::enable_shared_from_this<Proxy>
{
public:
    enum State : int
    {
        Idle = 0,
        Connecting = 1,
        Connected = 2,
        Ready = 3,
    };

    static constexpr std::chrono::milliseconds TickInterval{2500};
    static constexpr int64_t ConnectingLimit = 12500;
    static constexpr int64_t ReadyPingLimit = 7500;
    static constexpr uint32_t LostLatency = 5000;

    Proxy(asio::io_context& context, ProxyRegistry& registry, std::string host, uint16_t port, int priority);

    void start();
    void terminate();

    // Worker thread.
    void send(const relay::BytesPtr& packet);
    void addSession(uint32_t sessionId, uint16_t gamePort);
    void removeSession(uint32_t sessionId);

    const std::string& getHost() const { return m_host; }
    uint16_t getPort() const { return m_port; }
    int getPriority() const { return m_priority; }
    uint32_t getLatency() const { return m_latency.load(); }
    // Priority plus latency, as a 32-bit unsigned sum.
    uint32_t getScore() const { return static_cast<uint32_t>(m_priority) + getLatency(); }
    int getState() const { return m_state.load(); }
    bool isReady() const { return getState() == Ready; }
    bool isTerminated() const { return m_terminated.load(); }
    std::string getDebugInfo() const;

private:
    void tick();
    void connect();
    void onEndpoint(const asio::ip::tcp::endpoint& endpoint, uint64_t generation);
    void readHeader();
    void readBody(uint16_t size);
    void onPacket(size_t size);
    void drop();
    void ping();
    void writeFront();
    int64_t elapsedMillis() const;

    asio::io_context& m_context;
    ProxyRegistry& m_registry;
    asio::steady_timer m_timer;
    std::unique_ptr<asio::ip::tcp::socket> m_socket;
    std::unique_ptr<asio::ip::tcp::resolver> m_resolver;

    std::atomic<int> m_state{Idle};
    const std::string m_host;
    const uint16_t m_port;
    const int m_priority;
    std::atomic<bool> m_terminated{false};

    std::array<uint8_t, 65536> m_buffer{};
    std::deque<relay::BytesPtr> m_writeQueue;
    bool m_pingOutstanding = false;
    std::atomic<uint32_t> m_latency{0};
    std::chrono::steady_clock::time_point m_lastActivity{};

    std::atomic<int> m_packetsReceived{0};
    std::atomic<int> m_packetsSent{0};
    std::atomic<int> m_bytesReceived{0};
    std::atomic<int> m_bytesSent{0};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_sessions{0};

    mutable std::mutex m_addressMutex;
    std::string m_resolvedAddress;

    // Bumped by each connect and each drop, so completions of an earlier
    // attempt or socket are recognised and ignored.
    uint64_t m_generation = 0;
};

using ProxyPtr = std::shared_ptr<Proxy>;
