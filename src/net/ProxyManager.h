#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "net/IoContextWorker.h"
#include "net/ProxyRegistry.h"

class Proxy;
class Session;

// Relays the game connection through proxies: keeps the relay servers the
// scripts configure and the sessions the game transport opens over them.
// Its worker thread (started once per process by the application) runs the
// manager's own I/O context, on which every proxy connection, session tick
// and the callbacks to the transport run. The lists and the maximum belong to
// the thread that runs the scripts and the game transport; no lock is taken.
class ProxyManager
{
public:
    using Frame = std::shared_ptr<std::vector<uint8_t>>;
    using PacketCallback = std::function<void(const Frame&)>;
    using DisconnectCallback = std::function<void(const std::error_code&)>;

    ProxyManager();
    ~ProxyManager();
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    void init();
    void terminate();
    bool isActive() const { return m_worker.isWorking(); }

    void addProxy(const std::string& host, uint16_t port, int priority);
    void removeProxy(const std::string& host, uint16_t port);
    void clear();
    void setMaxActiveProxies(int value) { m_maxActiveProxies = value < 1 ? 1 : value; }
    int getMaxActiveProxies() const { return m_maxActiveProxies; }
    std::map<std::string, uint32_t> getProxies();
    std::map<std::string, std::string> getProxiesDebugInfo();
    int getPing();

    // For the game transport.
    uint32_t addSession(uint16_t port, PacketCallback onPacket, DisconnectCallback onDisconnect);
    void removeSession(uint32_t id);
    void send(uint32_t id, const Frame& frame);
    bool hasProxies() const { return !m_proxies.empty(); }

    asio::io_context& ioContext() { return m_worker.ioContext(); }

    // The stamp every ping of this process carries.
    static uint32_t instanceStamp();

    // False once g_proxy has been destroyed at the end of the process: a
    // protocol released later (from a handler the stopped game I/O context
    // still held) must not reach it.
    static bool isAlive();

private:
    // Declared before the worker: pending handlers destroyed with the
    // context may still reach it.
    ProxyRegistry m_registry;
    IoContextWorker m_worker;
    int m_maxActiveProxies = 2;
    std::vector<std::weak_ptr<Proxy>> m_proxies;
    std::vector<std::weak_ptr<Session>> m_sessions;
};

extern ProxyManager g_proxy;
