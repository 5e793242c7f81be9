#include "net/ProxyManager.h"

#include <chrono>
#include "core/StartupOrder.h"

ProxyManager g_proxy ZANTOR_STARTUP(Proxy);

ProxyManager::ProxyManager()
    : m_guard(asio::make_work_guard(m_ioContext))
{}

ProxyManager::~ProxyManager() { terminate(); }

void ProxyManager::init()
{
    if (m_working.exchange(true))
        return;
    m_thread = std::thread([this] { m_ioContext.run(); });
}

void ProxyManager::clear() {}

void ProxyManager::terminate()
{
    if (!m_working.exchange(false))
        return;
    clear();
    m_guard.reset();
    // Give the relays a moment to send their goodbyes before the context stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_ioContext.stop();
    if (m_thread.joinable())
        m_thread.join();
}
