/*
 * Fills the g_proxy table with members of the global ProxyManager. They are bound directly, so
 * their C++ signatures decide what scripts pass and get back.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "net/ProxyManager.h"

void registerProxyBindings()
{
    auto bind = singletonBinder("g_proxy", &g_proxy);
    bind("addProxy", &ProxyManager::addProxy);
    bind("removeProxy", &ProxyManager::removeProxy);
    bind("clear", &ProxyManager::clear);
    bind("setMaxActiveProxies", &ProxyManager::setMaxActiveProxies);
    bind("getProxies", &ProxyManager::getProxies);
    bind("getProxiesDebugInfo", &ProxyManager::getProxiesDebugInfo);
    bind("getPing", &ProxyManager::getPing);
}
