#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

class Proxy;
class Session;

// What the proxy worker thread keeps for the proxy manager: the running
// proxies (which keeps them alive; its order is the order in which a session
// visits them) and the live sessions by id. Worker thread only.
struct ProxyRegistry
{
    std::set<std::shared_ptr<Proxy>> running;
    std::map<uint32_t, std::weak_ptr<Session>> sessions;
};
