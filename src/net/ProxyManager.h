#pragma once

#include "net/IoContextWorker.h"

#include <cstdint>

// Relays the game connection through proxies. Its worker thread (started once
// per process by the application) runs the manager's own I/O context, kept
// alive by a work guard while idle.
class ProxyManager
{
public:
    ProxyManager() = default;
    ~ProxyManager();
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    void init();
    void terminate();
    void clear();

    bool isActive() const { return m_worker.isWorking(); }
    void setMaxActiveProxies(int value) { m_maxActiveProxies = value < 1 ? 1 : value; }
    int getMaxActiveProxies() const { return m_maxActiveProxies; }

    asio::io_context& ioContext() { return m_worker.ioContext(); }

private:
    IoContextWorker m_worker;
    int m_maxActiveProxies = 2;
};

extern ProxyManager g_proxy;
