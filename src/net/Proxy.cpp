/*
 * Keeps a TCP link to one relay server alive and carries the packets of many sessions over it. A
 * repeating timer tick drives the state: idle starts a connect, and a connect or ping that takes
 * too long drops the link to idle, so that a later tick tries again. Once connected, a read loop
 * through readHeader, readBody and onPacket runs beside a write queue, and the first pong makes
 * the proxy ready. Socket and resolver handlers compare the generation they were started with and
 * do nothing when it is outdated. Handlers own the proxy through shared_from_this, so a shared
 * pointer must hold it before start is called.
 */
#include "net/Proxy.h"

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <vector>

#include "net/ProxyManager.h"
#include "net/ProxyRegistry.h"
#include "net/Session.h"

Proxy::Proxy(asio::io_context& context, ProxyRegistry& registry, std::string host, uint16_t port, int priority)
    : m_context(context), m_registry(registry), m_timer(context), m_socket(std::make_unique<asio::ip::tcp::socket>(context)),
      m_host(std::move(host)), m_port(port), m_priority(priority)
{
}

void Proxy::start()
{
    // Posted so that the registry is touched on the worker thread only, whichever thread calls
    // start.
    asio::post(m_context, [self = shared_from_this()] {
        self->m_registry.running.insert(self);
        self->tick();
    });
}

void Proxy::terminate()
{
    // The exchange lets only the first call post the shutdown.
    if (m_terminated.exchange(true))
        return;
    asio::post(m_context, [self = shared_from_this()] {
        self->m_registry.running.erase(self);
        self->drop();
        // Ends the tick loop: a cancelled wait reports an error and is not renewed. A tick already
        // on its way stops at its check of m_terminated.
        self->m_timer.cancel();
    });
}

// Counts from the start of the socket connect or from the last ping, not from the last byte
// received. That is why onPacket can use it as the round-trip time of a pong.
int64_t Proxy::elapsedMillis() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_lastActivity).count();
}

void Proxy::tick()
{
    if (m_terminated)
        return;
    const int64_t elapsed = elapsedMillis();
    switch (m_state.load()) {
        case Idle:
            connect();
            break;
        case Connecting:
            // The 50 ms of slack let a tick that falls just short of the limit count as reaching
            // it: 12470 + 50 exceeds 12500, which saves waiting another 2500 ms.
            if (elapsed + 50 > ConnectingLimit)
                drop();
            break;
        case Connected:
        case Ready:
            // A ready proxy has 7500 ms to answer, about three ticks; the first ping on a new link
            // has 12500. With no ping pending, a ready proxy sends one on each tick.
            if (m_pingOutstanding && elapsed + 50 > (m_state == Ready ? ReadyPingLimit : ConnectingLimit))
                drop();
            else if (m_state == Ready && !m_pingOutstanding)
                ping();
            break;
    }
    m_timer.expires_after(TickInterval);
    m_timer.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (!error)
            self->tick();
    });
}

void Proxy::connect()
{
    // Packets left from the previous link are meaningless on a new one, which starts with no open
    // sessions; the session count is cleared for the same reason.
    m_writeQueue.clear();
    m_pingOutstanding = false;
    m_state = Connecting;
    ++m_connections;
    m_sessions = 0;
    const uint64_t generation = ++m_generation;

    m_resolver = std::make_unique<asio::ip::tcp::resolver>(m_context);
    // The service name only satisfies the resolver; the port it yields is replaced by m_port
    // below. Only the first result is tried.
    m_resolver->async_resolve(m_host, "http", [self = shared_from_this(), generation](
                                                  const std::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
        if (generation != self->m_generation || self->m_terminated)
            return;
        if (!error && !results.empty()) {
            asio::ip::tcp::endpoint endpoint = results.begin()->endpoint();
            endpoint.port(self->m_port);
            self->onEndpoint(endpoint, generation);
            return;
        }
        std::error_code parseError;
        // If the lookup fails, the host may still be a literal IPv4 address. If it is not, the
        // state returns to idle and the next tick tries again.
        const asio::ip::address_v4 address = asio::ip::make_address_v4(self->m_host, parseError);
        if (parseError) {
            self->m_state = Idle;
            return;
        }
        self->onEndpoint(asio::ip::tcp::endpoint(address, self->m_port), generation);
    });
}

void Proxy::onEndpoint(const asio::ip::tcp::endpoint& endpoint, uint64_t generation)
{
    {
        // getDebugInfo may read the address from another thread.
        std::lock_guard lock(m_addressMutex);
        m_resolvedAddress = endpoint.address().to_string();
    }
    m_socket = std::make_unique<asio::ip::tcp::socket>(m_context);
    m_lastActivity = std::chrono::steady_clock::now();
    m_socket->async_connect(endpoint, [self = shared_from_this(), generation](const std::error_code& error) {
        if (generation != self->m_generation || self->m_terminated)
            return;
        if (error) {
            self->m_state = Idle;
            return;
        }
        std::error_code ignored;
        // Sends small packets without waiting to merge them. These options only tune the link, so
        // a failure to set one is ignored.
        self->m_socket->set_option(asio::ip::tcp::no_delay(true), ignored);
        self->m_socket->set_option(asio::socket_base::send_buffer_size(65536), ignored);
        self->m_socket->set_option(asio::socket_base::receive_buffer_size(65536), ignored);
        // Must precede the ping, because send discards packets below this state.
        self->m_state = Connected;
        self->readHeader();
        self->ping();
    });
}

void Proxy::readHeader()
{
    asio::async_read(*m_socket, asio::buffer(m_buffer.data(), 2),
                     [self = shared_from_this(), generation = m_generation](const std::error_code& error, size_t) {
                         // Checked before the error: a read aborted by closing an old socket must
                         // not drop the connection that replaced it.
                         if (generation != self->m_generation)
                             return;
                         if (error) {
                             self->drop();
                             return;
                         }
                         ++self->m_packetsReceived;
                         self->m_bytesReceived += 2;
                         // Low byte first: the bytes 0c 00 mean 12. The largest value, 65535,
                         // still fits m_buffer.
                         const uint16_t size = uint16_t(self->m_buffer[0] | self->m_buffer[1] << 8);
                         // Too short for the fixed words of a packet.
                         if (size < relay::WordsSize) {
                             self->drop();
                             return;
                         }
                         self->readBody(size);
                     });
}

void Proxy::readBody(uint16_t size)
{
    asio::async_read(*m_socket, asio::buffer(m_buffer.data(), size),
                     [self = shared_from_this(), generation = m_generation](const std::error_code& error, size_t received) {
                         if (generation != self->m_generation)
                             return;
                         if (error) {
                             self->drop();
                             return;
                         }
                         self->m_bytesReceived += static_cast<int>(received);
                         self->onPacket(received);
                     });
}

void Proxy::onPacket(size_t size)
{
    const auto packet = relay::parse(m_buffer.data(), size);
    if (!packet) {
        drop();
        return;
    }
    if (packet->kind == relay::Kind::Pong) {
        // Only the first pong after connecting changes the state; later ones just refresh the
        // latency.
        if (m_state == Connected)
            m_state = Ready;
        m_pingOutstanding = false;
        m_latency = static_cast<uint32_t>(elapsedMillis());
    } else {
        // Only a proxy that serves the session may close it or feed it.
        const auto it = m_registry.sessions.find(packet->sessionId);
        // An unknown or expired session gives null, and its packet is skipped without harming the
        // link.
        const SessionPtr session = it == m_registry.sessions.end() ? nullptr : it->second.lock();
        if (session && session->isServedBy(this)) {
            if (packet->kind == relay::Kind::SessionClose)
                session->terminate(asio::error::make_error_code(asio::error::eof));
            else if (packet->frameSize > 0)
                session->onProxyData(packet->packetId, packet->third, packet->frame, packet->frameSize);
        }
    }
    // Started only after the packet has been handled, since the next read overwrites m_buffer.
    readHeader();
}

void Proxy::drop()
{
    // Raised first, so the handlers that the close and cancel below set off are recognised as
    // outdated. The write queue stays as it is until connect clears it.
    ++m_generation;
    std::error_code ignored;
    if (m_socket)
        m_socket->close(ignored);
    if (m_resolver)
        m_resolver->cancel();
    // Raises the score of a lost proxy: priority 10 then gives 5010.
    m_latency = LostLatency;
    m_state = Idle;
}

void Proxy::ping()
{
    // Starts the clock for both the time limit and the latency, which works because one ping is
    // pending at a time. The packet also tells the relay the last measured latency.
    m_lastActivity = std::chrono::steady_clock::now();
    m_pingOutstanding = true;
    send(relay::buildPing(ProxyManager::instanceStamp(), m_latency));
}

void Proxy::send(const relay::BytesPtr& packet)
{
    // Without a connection the packet could only fail on the socket (which
    // would end a connect under way); the next connect would discard it
    // anyway, and sessions resend what is unacknowledged to new proxies.
    if (m_state < Connected)
        return;
    // A queue that is not empty means a write is under way, and its handler will send what is
    // added here. A second write started now could mix its bytes with the first.
    const bool idle = m_writeQueue.empty();
    m_writeQueue.push_back(packet);
    if (idle)
        writeFront();
}

void Proxy::writeFront()
{
    // The packets waiting at the front leave together in one socket write,
    // whole and in queue order; they stay alive in the handler until the
    // write has completed.
    constexpr size_t MaxPacketsPerWrite = 64;
    auto packets = std::make_shared<std::vector<relay::BytesPtr>>();
    std::vector<asio::const_buffer> buffers;
    // Packets remain queued while they are being written, which is what keeps send from starting
    // another write. With 100 waiting, 64 go first and 36 in the next write.
    for (size_t i = 0; i < m_writeQueue.size() && i < MaxPacketsPerWrite; ++i) {
        packets->push_back(m_writeQueue[i]);
        buffers.emplace_back(asio::buffer(*m_writeQueue[i]));
    }
    asio::async_write(*m_socket, buffers,
                      [self = shared_from_this(), packets, generation = m_generation](const std::error_code& error, size_t written) {
                          if (generation != self->m_generation)
                              return;
                          if (error) {
                              self->drop();
                              return;
                          }
                          self->m_packetsSent += static_cast<int>(packets->size());
                          self->m_bytesSent += static_cast<int>(written);
                          const size_t done = std::min(packets->size(), self->m_writeQueue.size());
                          // New packets are only added at the back, so the first ones are those
                          // just written.
                          self->m_writeQueue.erase(self->m_writeQueue.begin(), self->m_writeQueue.begin() + static_cast<std::ptrdiff_t>(done));
                          if (!self->m_writeQueue.empty())
                              self->writeFront();
                      });
}

void Proxy::addSession(uint32_t sessionId, uint16_t gamePort)
{
    send(relay::buildSessionOpen(sessionId, gamePort));
    ++m_sessions;
}

void Proxy::removeSession(uint32_t sessionId)
{
    send(relay::buildSessionClose(sessionId));
    --m_sessions;
}

std::string Proxy::getDebugInfo() const
{
    std::string address;
    {
        // Held only for the copy. The counters are read one after another, so the line is not a
        // snapshot of a single moment.
        std::lock_guard lock(m_addressMutex);
        address = m_resolvedAddress;
    }
    return "P: " + std::to_string(getScore()) + " RP: " + std::to_string(getLatency()) +
           " In: " + std::to_string(m_packetsReceived.load()) + " (" + std::to_string(m_bytesReceived.load()) +
           ")  Out: " + std::to_string(m_packetsSent.load()) + " (" + std::to_string(m_bytesSent.load()) +
           ") Conns: " + std::to_string(m_connections.load()) + " Sess: " + std::to_string(m_sessions.load()) +
           " R: " + address;
}
