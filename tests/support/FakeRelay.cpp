/*
 * Accepts relay connections, reorders the data packets of each session and echoes them, all on one
 * asio thread. A packet travels from accept through readHeader to onPacket, and a data packet goes
 * on through echo and broadcast to write. Session state belongs to the backend and not to a
 * connection, so several relays can carry one session; m_mutex guards it against the observing
 * calls. Calls that add or close relays or send packets post their work to the asio thread and
 * wait for it, so calling them from that thread would block forever.
 */
#include "support/FakeRelay.h"

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <future>

namespace testsupport {

namespace {

// Little-endian whatever the host: bytes 1, 2, 0, 0 give 513. The caller makes sure four bytes are
// there.
uint32_t loadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The leading u16 counts what follows it, not itself: a 4-byte payload gives size 16 and 18 bytes
// in all. A payload may have at most 65523 bytes, or the size no longer fits. The buffer is shared
// so that several links can queue the same packet.
std::shared_ptr<std::vector<uint8_t>> packet(uint32_t sessionId, uint32_t packetId, uint32_t third,
                                             const std::vector<uint8_t>& payload)
{
    auto out = std::make_shared<std::vector<uint8_t>>();
    const size_t size = 12 + payload.size();
    out->push_back(uint8_t(size));
    out->push_back(uint8_t(size >> 8));
    putU32(*out, sessionId);
    putU32(*out, packetId);
    putU32(*out, third);
    out->insert(out->end(), payload.begin(), payload.end());
    return out;
}

} // namespace

struct RelayBackend::Link
{
    explicit Link(asio::io_context& context) : socket(context) {}
    asio::ip::tcp::socket socket;
    // Weak, because the relay owns its links and a strong pointer back would keep both alive.
    std::weak_ptr<Relay> relay;
    std::array<uint8_t, 2> header{};
    // The front is the packet being written and must stay until that write completes.
    std::vector<std::shared_ptr<std::vector<uint8_t>>> queue;
    std::set<uint32_t> sessions;
    bool open = true;
};

struct RelayBackend::Relay
{
    explicit Relay(asio::io_context& context) : acceptor(context) {}
    asio::ip::tcp::acceptor acceptor;
    std::chrono::milliseconds pongDelay{0};
    std::vector<std::shared_ptr<Link>> links;
};

struct RelayBackend::SessionState
{
    uint16_t gamePort = 0;
    // Both counters start at 1 because packet id 0 opens a session.
    uint32_t nextExpected = 1;
    uint32_t nextOutgoing = 1;
    // Frames that came early, by packet id, waiting for the gap before them to fill.
    std::map<uint32_t, std::vector<uint8_t>> reorder;
    size_t delivered = 0;
    std::shared_ptr<std::vector<uint8_t>> heldBack;
};

// The guard keeps run() from returning while there is no work yet. The thread is the last member
// declared, so it starts after everything it uses exists.
RelayBackend::RelayBackend()
    : m_guard(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(m_context.get_executor())),
      m_thread([this] { m_context.run(); })
{
}

RelayBackend::~RelayBackend()
{
    // Comes first because stopRelay waits for a handler, which needs the context still running.
    for (size_t i = 0; i < m_relays.size(); ++i)
        stopRelay(static_cast<int>(i));
    m_guard.reset();
    m_context.stop();
    m_thread.join();
}

int RelayBackend::addRelay(std::chrono::milliseconds pongDelay)
{
    std::promise<int> index;
    asio::post(m_context, [&] {
        auto relay = std::make_shared<Relay>(m_context);
        relay->pongDelay = pongDelay;
        // Port 0 lets the system pick a free port, which port() reads back.
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        relay->acceptor.open(endpoint.protocol());
        relay->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        relay->acceptor.bind(endpoint);
        relay->acceptor.listen();
        {
            std::lock_guard lock(m_mutex);
            m_relays.push_back(relay);
            // The index stays valid for the backend's lifetime, as stopped relays keep their place
            // in m_relays.
            index.set_value(static_cast<int>(m_relays.size() - 1));
        }
        accept(relay);
    });
    return index.get_future().get();
}

uint16_t RelayBackend::port(int relay) const
{
    std::lock_guard lock(m_mutex);
    std::error_code error;
    // Once the listener is closed, the endpoint query fails and the port comes back as 0.
    return m_relays.at(relay)->acceptor.local_endpoint(error).port();
}

void RelayBackend::stopRelay(int index) { closeRelay(index, true); }

void RelayBackend::dropConnections(int index) { closeRelay(index, false); }

void RelayBackend::closeRelay(int index, bool listener)
{
    std::promise<void> done;
    asio::post(m_context, [&] {
        std::shared_ptr<Relay> relay;
        {
            std::lock_guard lock(m_mutex);
            relay = m_relays.at(index);
        }
        std::error_code ignored;
        if (listener)
            relay->acceptor.close(ignored);
        for (auto& link : relay->links) {
            // Handlers already due to run check this flag and stop. The session's own state
            // survives, so a client can carry on through another relay with its packet numbers
            // intact.
            link->open = false;
            link->socket.close(ignored);
            std::lock_guard lock(m_mutex);
            link->sessions.clear();
        }
        relay->links.clear();
        done.set_value();
    });
    done.get_future().get();
}

void RelayBackend::accept(const std::shared_ptr<Relay>& relay)
{
    auto link = std::make_shared<Link>(m_context);
    // Each accept starts the next one; closing the acceptor completes the pending one with an
    // error, which ends the chain.
    relay->acceptor.async_accept(link->socket, [this, relay, link](const std::error_code& error) {
        if (error)
            return;
        link->relay = relay;
        std::error_code ignored;
        link->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        relay->links.push_back(link);
        readHeader(link);
        accept(relay);
    });
}

void RelayBackend::readHeader(const std::shared_ptr<Link>& link)
{
    // One read is outstanding per link: the next header is read after the body has been handled,
    // so the header buffer is not overwritten early.
    asio::async_read(link->socket, asio::buffer(link->header), [this, link](const std::error_code& error, size_t) {
        if (error || !link->open)
            return;
        const size_t size = link->header[0] | link->header[1] << 8;
        auto body = std::make_shared<std::vector<uint8_t>>(size);
        asio::async_read(link->socket, asio::buffer(*body), [this, link, body](const std::error_code& readError, size_t) {
            if (readError || !link->open)
                return;
            onPacket(link, std::move(*body));
            readHeader(link);
        });
    });
}

void RelayBackend::onPacket(const std::shared_ptr<Link>& link, std::vector<uint8_t> body)
{
    // Three u32 fields must be present before they are read.
    if (body.size() < 12)
        return;
    const uint32_t sessionId = loadU32(body.data());
    const uint32_t packetId = loadU32(body.data() + 4);
    const uint32_t third = loadU32(body.data() + 8);
    // Session id 0 marks a ping; its latency, if sent, follows the 12-byte header, and 0 is
    // recorded otherwise.
    if (sessionId == 0) {
        {
            std::lock_guard lock(m_mutex);
            m_pings.push_back(body.size() >= 16 ? loadU32(body.data() + 12) : 0);
        }
        auto pong = packet(0, 0, 0, {});
        const auto relay = link->relay.lock();
        const auto delay = relay ? relay->pongDelay : std::chrono::milliseconds(0);
        if (delay.count() == 0) {
            write(link, pong);
            return;
        }
        auto timer = std::make_shared<asio::steady_timer>(m_context, delay);
        // The handler holds the timer itself, which would otherwise be destroyed and cancelled on
        // return. Reading goes on during the delay.
        timer->async_wait([this, link, pong, timer](const std::error_code&) { write(link, pong); });
        return;
    }
    std::lock_guard lock(m_mutex);
    // Opening a session again on another link adds a carrier and leaves its counters alone.
    if (packetId == 0) {
        link->sessions.insert(sessionId);
        m_sessions[sessionId].gamePort = static_cast<uint16_t>(third);
        return;
    }
    if (packetId == 0xFFFFFFFF) {
        link->sessions.erase(sessionId);
        return;
    }
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return;
    SessionState& session = it->second;
    // Already delivered, perhaps through another relay. A duplicate of a frame still waiting is
    // dropped by emplace, which keeps the first.
    if (packetId < session.nextExpected)
        return;
    session.reorder.emplace(packetId, std::vector<uint8_t>(body.begin() + 12, body.end()));
    // With 1 expected, packet 2 waits; when packet 1 arrives both are delivered and 3 is expected
    // next.
    while (!session.reorder.empty() && session.reorder.begin()->first == session.nextExpected) {
        // Advanced before the echo, so that echo's nextExpected - 1 names the frame just
        // delivered.
        ++session.nextExpected;
        ++session.delivered;
        echo(sessionId, session, session.reorder.begin()->second);
        session.reorder.erase(session.reorder.begin());
    }
}

// Called under the lock.
void RelayBackend::echo(uint32_t sessionId, SessionState& session, const std::vector<uint8_t>& frame)
{
    // Numbered before any swap, so with reordering echoes 1 to 4 leave as 2, 1, 4, 3 and the
    // receiver can restore the order.
    auto data = packet(sessionId, session.nextOutgoing++, session.nextExpected - 1, frame);
    if (!m_reorder) {
        broadcast(sessionId, data);
        return;
    }
    if (!session.heldBack) {
        session.heldBack = data;
        // A lone last echo does not wait for a partner for long.
        auto timer = std::make_shared<asio::steady_timer>(m_context, std::chrono::milliseconds(20));
        timer->async_wait([this, sessionId, data, timer](const std::error_code&) {
            std::lock_guard lock(m_mutex);
            auto& held = m_sessions[sessionId].heldBack;
            // If the partner came in time, heldBack is empty or holds a later echo, and this timer
            // does nothing.
            if (held == data) {
                broadcast(sessionId, data);
                held.reset();
            }
        });
        return;
    }
    broadcast(sessionId, data);
    broadcast(sessionId, session.heldBack);
    session.heldBack.reset();
}

// Called under the lock: every relay connection that carries the session.
void RelayBackend::broadcast(uint32_t sessionId, const std::shared_ptr<std::vector<uint8_t>>& data)
{
    for (const auto& relay : m_relays)
        for (const auto& link : relay->links)
            if (link->sessions.count(sessionId))
                write(link, data);
}

void RelayBackend::write(const std::shared_ptr<Link>& link, std::shared_ptr<std::vector<uint8_t>> data)
{
    // Only the backend's thread touches the queue.
    asio::post(m_context, [this, link, data] {
        if (!link->open)
            return;
        link->queue.push_back(data);
        // A write is already running and will take this packet in turn; overlapping writes could
        // mix the bytes of two packets.
        if (link->queue.size() > 1)
            return;
        // The function captures the pointer that holds it, so it is reset when the queue ends or
        // fails, to break that cycle.
        auto writeFront = std::make_shared<std::function<void()>>();
        *writeFront = [this, link, writeFront] {
            asio::async_write(link->socket, asio::buffer(*link->queue.front()),
                              [link, writeFront](const std::error_code& error, size_t) {
                                  if (error) {
                                      link->queue.clear();
                                      *writeFront = nullptr;
                                      return;
                                  }
                                  link->queue.erase(link->queue.begin());
                                  if (!link->queue.empty())
                                      (*writeFront)();
                                  else
                                      *writeFront = nullptr;
                              });
        };
        (*writeFront)();
    });
}

void RelayBackend::sendForeignPackets(uint32_t sessionId)
{
    std::promise<void> done;
    // Each link that does not carry the session gets the close first, then data packet 1. On
    // return the packets are handed to the asio thread, not necessarily sent.
    asio::post(m_context, [&] {
        std::lock_guard lock(m_mutex);
        for (const auto& relay : m_relays)
            for (const auto& link : relay->links)
                if (!link->sessions.count(sessionId)) {
                    write(link, packet(sessionId, 0xFFFFFFFF, 0, {}));
                    write(link, packet(sessionId, 1, 0, {2, 0, 'x', 'y'}));
                }
        done.set_value();
    });
    done.get_future().get();
}

void RelayBackend::closeSession(uint32_t sessionId)
{
    std::promise<void> done;
    asio::post(m_context, [&] {
        std::lock_guard lock(m_mutex);
        for (const auto& relay : m_relays)
            for (const auto& link : relay->links)
                if (link->sessions.count(sessionId)) {
                    write(link, packet(sessionId, 0xFFFFFFFF, 0, {}));
                    done.set_value();
                    // Leaves after the first carrier, since a promise can be set once. With no
                    // carrier nothing is sent, but the caller is still released below.
                    return;
                }
        done.set_value();
    });
    done.get_future().get();
}

std::vector<uint32_t> RelayBackend::sessionIds()
{
    std::lock_guard lock(m_mutex);
    std::vector<uint32_t> ids;
    // Ascending by id, and closed sessions are included because their state is kept.
    for (const auto& [id, session] : m_sessions)
        ids.push_back(id);
    return ids;
}

uint16_t RelayBackend::gamePort(uint32_t sessionId)
{
    std::lock_guard lock(m_mutex);
    return m_sessions[sessionId].gamePort;
}

size_t RelayBackend::deliveredFrames(uint32_t sessionId)
{
    std::lock_guard lock(m_mutex);
    return m_sessions[sessionId].delivered;
}

size_t RelayBackend::carriers(uint32_t sessionId)
{
    std::lock_guard lock(m_mutex);
    size_t count = 0;
    for (const auto& relay : m_relays)
        for (const auto& link : relay->links)
            count += link->sessions.count(sessionId);
    return count;
}

std::vector<uint32_t> RelayBackend::pingLatencies()
{
    std::lock_guard lock(m_mutex);
    return m_pings;
}

} // namespace testsupport
