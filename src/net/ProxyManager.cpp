/*
 * Owns the list of configured proxies and the list of relayed sessions, and starts and stops the
 * worker whose context both run on. Each list holds weak pointers: addProxy and addSession create
 * the object, start it and drop their own reference, so lookups lock each entry and pass over the
 * ones that have expired. Callers refer to a session by the id addSession returns. The shutdown
 * path is the destructor, then terminate, then clear, then stopping the worker.
 */
#include "net/ProxyManager.h"

#include <asio/error.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "core/StartupOrder.h"
#include "net/Proxy.h"
#include "net/Session.h"

namespace {
// Read through isAlive() even after g_proxy is gone, so the flag lives outside the object it
// describes.
std::atomic<bool> g_alive{false};
const uint32_t g_instanceStamp = static_cast<uint32_t>(
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

ProxyManager g_proxy ZANTOR_STARTUP(Proxy);

uint32_t ProxyManager::instanceStamp() { return g_instanceStamp; }

bool ProxyManager::isAlive() { return g_alive.load(); }

ProxyManager::ProxyManager() { g_alive = true; }

ProxyManager::~ProxyManager()
{
    // The flag drops only after terminate(), so code that asks isAlive() while the sessions are
    // ending still gets true.
    terminate();
    g_alive = false;
}

void ProxyManager::init() { m_worker.start(); }

void ProxyManager::terminate()
{
    if (!m_worker.isWorking())
        return;
    // Session::terminate only posts its work to the context, so the lists are cleared while the
    // worker still runs; after the stop those posted ends would not be carried out.
    clear();
    // Give the relays a moment to send their goodbyes before the context stops.
    m_worker.stop(std::chrono::milliseconds(100));
}

void ProxyManager::addProxy(const std::string& host, uint16_t port, int priority)
{
    // Host and port identify a proxy. Adding the same pair again changes nothing, not even the
    // priority. An expired entry does not match, so a proxy that has gone can be added anew.
    for (const auto& weak : m_proxies) {
        const auto proxy = weak.lock();
        if (proxy && proxy->getHost() == host && proxy->getPort() == port)
            return;
    }
    auto proxy = std::make_shared<Proxy>(ioContext(), m_registry, host, port, priority);
    proxy->start();
    m_proxies.push_back(proxy);
}

void ProxyManager::removeProxy(const std::string& host, uint16_t port)
{
    // The same pass drops expired entries whatever their host, which keeps the list from
    // collecting dead pointers.
    std::erase_if(m_proxies, [&](const std::weak_ptr<Proxy>& weak) {
        const auto proxy = weak.lock();
        if (!proxy)
            return true;
        if (proxy->getHost() != host || proxy->getPort() != port)
            return false;
        proxy->terminate();
        return true;
    });
}

void ProxyManager::clear()
{
    // Sessions are asked to end before the proxies, because Session::end still calls removeSession
    // on the proxies that serve it. The eof code marks an ordinary end for the disconnect
    // callback.
    for (const auto& weak : m_sessions)
        if (const auto session = weak.lock())
            session->terminate(asio::error::make_error_code(asio::error::eof));
    m_sessions.clear();
    for (const auto& weak : m_proxies)
        if (const auto proxy = weak.lock())
            proxy->terminate();
    m_proxies.clear();
}

std::map<std::string, uint32_t> ProxyManager::getProxies()
{
    std::map<std::string, uint32_t> result;
    for (const auto& weak : m_proxies)
        if (const auto proxy = weak.lock())
            result[proxy->getHost() + ":" + std::to_string(proxy->getPort())] = proxy->getLatency();
    return result;
}

std::map<std::string, std::string> ProxyManager::getProxiesDebugInfo()
{
    std::map<std::string, std::string> result;
    for (const auto& weak : m_proxies)
        if (const auto proxy = weak.lock())
            result[proxy->getHost() + ":" + std::to_string(proxy->getPort())] = proxy->getDebugInfo();
    return result;
}

int ProxyManager::getPing()
{
    // Zero stands for no measurement, both in the inputs and in the result. Latencies 0, 80 and 45
    // give 45; with no proxy, or with only zeros, the result stays 0.
    uint32_t ping = 0;
    for (const auto& weak : m_proxies) {
        const auto proxy = weak.lock();
        if (!proxy)
            continue;
        const uint32_t latency = proxy->getLatency();
        if (latency != 0 && (ping == 0 || latency < ping))
            ping = latency;
    }
    return static_cast<int>(ping);
}

uint32_t ProxyManager::addSession(uint16_t port, PacketCallback onPacket, DisconnectCallback onDisconnect)
{
    auto session = std::make_shared<Session>(ioContext(), m_registry, port, std::move(onPacket), std::move(onDisconnect));
    // The session copies the maximum here, so a later setMaxActiveProxies affects only sessions
    // added afterwards. The id is fixed in the constructor, so it can be returned although the
    // start is merely posted.
    session->start(m_maxActiveProxies);
    m_sessions.push_back(session);
    return session->getId();
}

void ProxyManager::removeSession(uint32_t id)
{
    std::erase_if(m_sessions, [id](const std::weak_ptr<Session>& weak) {
        const auto session = weak.lock();
        if (!session)
            return true;
        if (session->getId() != id)
            return false;
        // The entry leaves the list at once while the session ends later on the worker, so frames
        // sent to this id from now on find no session and are dropped.
        session->terminate(asio::error::make_error_code(asio::error::eof));
        return true;
    });
}

void ProxyManager::send(uint32_t id, const Frame& frame)
{
    for (const auto& weak : m_sessions) {
        const auto session = weak.lock();
        if (session && session->getId() == id) {
            session->send(frame);
            return;
        }
    }
}
