#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <cstdint>
#include <thread>

// Relays the game connection through proxies. Its worker thread (started once
// per process by the application) runs the manager's own I/O context, kept
// alive by a work guard while idle.
class ProxyManager
{
public:
    ProxyManager();
    ~ProxyManager();
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    void init();
    void terminate();
    void clear();

    bool isActive() const { return m_working.load(); }
    void setMaxActiveProxies(int value) { m_maxActiveProxies = value < 1 ? 1 : value; }
    int getMaxActiveProxies() const { return m_maxActiveProxies; }

    asio::io_context& ioContext() { return m_ioContext; }

private:
    asio::io_context m_ioContext;
    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
    std::atomic<bool> m_working{false};
    std::thread m_thread;
    int m_maxActiveProxies = 2;
};

extern ProxyManager g_proxy;
