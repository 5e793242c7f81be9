#include "net/ProxyManager.h"

#include <chrono>
#include "core/StartupOrder.h"

ProxyManager g_proxy ZANTOR_STARTUP(Proxy);

ProxyManager::~ProxyManager() { terminate(); }

void ProxyManager::init() { m_worker.start(); }

void ProxyManager::clear() {}

void ProxyManager::terminate()
{
    if (!m_worker.isWorking())
        return;
    clear();
    // Give the relays a moment to send their goodbyes before the context stops.
    m_worker.stop(std::chrono::milliseconds(100));
}
