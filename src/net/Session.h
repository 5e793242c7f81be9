#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "net/Proxy.h"
#include "net/RelayInbox.h"

struct ProxyRegistry;

// One game connection relayed through proxies: each frame it sends goes to
// every proxy that serves it, numbered and kept until acknowledged; frames
// coming back through any of them reach the packet callback once each and in
// order. Twice a second it chooses anew which ready proxies carry it.
// start, terminate and send may be called from the scripts' thread and post
// their work; everything else runs on the proxy worker thread, where the
// callbacks are called too.
class Session : public std::enable_shared_from_this<Session>
{
public:
    using Frame = std::shared_ptr<std::vector<uint8_t>>;
    using PacketCallback = std::function<void(const Frame&)>;
    using DisconnectCallback = std::function<void(const std::error_code&)>;

    static constexpr std::chrono::milliseconds TickInterval{500};
    static constexpr int64_t InactivityLimit = 30000;
    // A candidate replaces the slowest proxy of a full session only when it
    // scores lower by more than this.
    static constexpr uint32_t SwapMargin = 20;

    Session(asio::io_context& context, ProxyRegistry& registry, uint16_t port, PacketCallback onPacket,
            DisconnectCallback onDisconnect);

    void start(int maxProxies);
    void terminate(std::error_code error);
    void send(const Frame& frame);

    uint32_t getId() const { return m_id; }

    // Worker thread.
    void onProxyData(uint32_t packetId, uint32_t ack, const uint8_t* frame, size_t frameSize);
    bool isServedBy(const Proxy* proxy) const;
    void selectProxies();

private:
    void tick();
    void end(const std::error_code& error);
    void assign(const ProxyPtr& proxy);

    asio::io_context& m_context;
    ProxyRegistry& m_registry;
    asio::steady_timer m_timer;
    const uint32_t m_id;
    const uint16_t m_port;
    std::atomic<bool> m_terminating{false};
    bool m_ended = false;
    PacketCallback m_onPacket;
    DisconnectCallback m_onDisconnect;
    std::set<ProxyPtr> m_proxies;
    int m_maxProxies = 1;
    RelayInbox m_inbox;
    std::chrono::steady_clock::time_point m_lastActivity{};
};

using SessionPtr = std::shared_ptr<Session>;
