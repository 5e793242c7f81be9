/*
 * Carries one game connection over several proxies at once. Public calls post to the worker
 * context, so the inbox, the proxy set and the registry are touched there without a lock. tick()
 * rearms its own timer, checks for inactivity and lets selectProxies() adjust the set. Outgoing
 * frames are numbered, kept and sent to each serving proxy; incoming ones pass through the inbox
 * to the packet callback. Both ways of ending lead to end(), which does its work once.
 */
#include "net/Session.h"

#include <asio/error.hpp>
#include <asio/post.hpp>

#include "net/ProxyRegistry.h"

namespace {

// The low 32 bits of the monotonic clock's nanoseconds, 0 being reserved for
// control packets.
uint32_t newSessionId()
{
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    const auto id = static_cast<uint32_t>(nanos.count());
    return id == 0 ? 1 : id;
}

} // namespace

Session::Session(asio::io_context& context, ProxyRegistry& registry, uint16_t port, PacketCallback onPacket,
                 DisconnectCallback onDisconnect)
    : m_context(context), m_registry(registry), m_timer(context), m_id(newSessionId()), m_port(port),
      m_onPacket(std::move(onPacket)), m_onDisconnect(std::move(onDisconnect))
{
}

void Session::start(int maxProxies)
{
    m_maxProxies = maxProxies;
    asio::post(m_context, [self = shared_from_this()] {
        if (self->m_ended)
            return;
        // The registry holds a weak pointer; the reference captured by each pending timer wait is
        // what carries the session from tick to tick.
        self->m_registry.sessions[self->m_id] = self;
        self->m_lastActivity = std::chrono::steady_clock::now();
        self->tick();
    });
}

void Session::terminate(std::error_code error)
{
    // The first caller wins and its error is the one reported; later calls do nothing.
    if (m_terminating.exchange(true))
        return;
    asio::post(m_context, [self = shared_from_this(), error] { self->end(error); });
}

void Session::send(const Frame& frame)
{
    if (!frame || frame->empty() || frame->size() > relay::MaxFrameSize) {
        terminate(asio::error::make_error_code(asio::error::eof));
        return;
    }
    asio::post(m_context, [self = shared_from_this(), frame] {
        if (self->m_ended)
            return;
        // Ids are taken on the worker, so they follow the order in which the sends were posted.
        const uint32_t packetId = self->m_inbox.takeOutgoingId();
        const relay::BytesPtr packet =
            relay::buildData(self->m_id, packetId, self->m_inbox.acknowledgement(), frame->data(), frame->size());
        // Kept even when no proxy serves yet: assign() sends the backlog to the next proxy that
        // joins, so early frames are not lost.
        self->m_inbox.keepUnacknowledged(packetId, packet);
        for (const ProxyPtr& proxy : self->m_proxies)
            proxy->send(packet);
    });
}

void Session::tick()
{
    if (m_ended)
        return;
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_lastActivity);
    if (idle.count() > InactivityLimit) {
        // Through terminate, so that a later request to end it is ignored.
        if (!m_terminating.exchange(true))
            end(asio::error::make_error_code(asio::error::timed_out));
        return;
    }
    selectProxies();
    m_timer.expires_after(TickInterval);
    m_timer.async_wait([self = shared_from_this()](const std::error_code& error) {
        // A cancelled wait arrives with an error and is not rearmed, which ends the chain and
        // releases its reference.
        if (!error)
            self->tick();
    });
}

void Session::end(const std::error_code& error)
{
    if (m_ended)
        return;
    // Set before the callback runs, so work already queued for this session finds it ended and
    // returns.
    m_ended = true;
    m_timer.cancel();
    const auto it = m_registry.sessions.find(m_id);
    // Ids come from a clock, so another session could have taken the same one; only this session's
    // own entry is erased.
    if (it != m_registry.sessions.end() && it->second.lock().get() == this)
        m_registry.sessions.erase(it);
    if (m_onDisconnect)
        m_onDisconnect(error);
    for (const ProxyPtr& proxy : m_proxies)
        proxy->removeSession(m_id);
    m_proxies.clear();
    // The callbacks may hold the transport's objects: let them go now.
    m_onPacket = nullptr;
    m_onDisconnect = nullptr;
}

bool Session::isServedBy(const Proxy* proxy) const
{
    for (const ProxyPtr& serving : m_proxies)
        if (serving.get() == proxy)
            return true;
    return false;
}

void Session::onProxyData(uint32_t packetId, uint32_t ack, const uint8_t* frame, size_t frameSize)
{
    if (m_ended)
        return;
    const bool accepted = m_inbox.receive(packetId, ack, frame, frameSize, [this](const RelayInbox::Frame& due) {
        if (m_onPacket)
            m_onPacket(due);
    });
    // Old copies and frames too far ahead do not count as activity, so a session that receives
    // nothing else still times out after 30000 ms.
    if (accepted)
        m_lastActivity = std::chrono::steady_clock::now();
}

void Session::assign(const ProxyPtr& proxy)
{
    // The proxy learns the session and port before its data. The unacknowledged packets follow in
    // id order, and the inbox at the far side of a proxy switch therefore misses none of them.
    proxy->addSession(m_id, m_port);
    for (const auto& [id, packet] : m_inbox.unacknowledged())
        proxy->send(packet);
    m_proxies.insert(proxy);
}

void Session::selectProxies()
{
    // A proxy that stopped being ready, or was removed and so left the
    // running set, stops serving at once, without any packet.
    std::erase_if(m_proxies, [](const ProxyPtr& proxy) { return !proxy->isReady() || proxy->isTerminated(); });

    ProxyPtr best, worst, candidate;
    for (const ProxyPtr& proxy : m_registry.running) {
        if (!proxy->isReady())
            continue;
        const bool serving = m_proxies.count(proxy) > 0;
        const uint32_t score = proxy->getScore();
        // Lower scores are better. The comparisons are strict, so with one serving proxy, or with
        // equal scores, best and worst are the same proxy.
        if (serving) {
            if (!best || score < best->getScore())
                best = proxy;
            if (!worst || score > worst->getScore())
                worst = proxy;
        } else if (!candidate || score < candidate->getScore()) {
            candidate = proxy;
        }
    }
    if (!candidate)
        return;
    // A swap needs two serving proxies with different scores. If they score 40 and 100, a
    // candidate at 70 qualifies (100 > 90), but one at 80 does not (100 > 100 fails).
    const bool better = worst && worst != best && worst->getScore() > candidate->getScore() + SwapMargin;
    // Each call adds at most one proxy, so a session with a maximum of 2 gets its second on a
    // later tick.
    if (static_cast<int>(m_proxies.size()) != m_maxProxies || better)
        assign(candidate);
    // The newcomer joins before the slowest leaves, going from 2 to 3 and back to 2, so the
    // session is not short of a proxy meanwhile. worst was picked before the join and cannot be
    // the newcomer.
    if (static_cast<int>(m_proxies.size()) > m_maxProxies && worst) {
        worst->removeSession(m_id);
        m_proxies.erase(worst);
    }
}
