/*
 * Drives asynchronous TCP connections from completions run by poll(). connect() leads through
 * onResolve() and onConnect() to the connect callback; read() is served by deliver() from an inbox
 * that fill() and onFill() top up; write() gathers bytes that a posted task passes to
 * internalWrite(), with onWrite() sending what collected meanwhile. Failures and time-outs meet in
 * handleError(), which reports before it closes. Completions may arrive after close(), so they
 * check the connected flag, an aborted error or a generation number before acting.
 */
#include "net/Connection.h"

#include <cstring>

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "core/Logger.h"
#include "core/StartupOrder.h"
#include "stdext/exception.h"

namespace {
asio::io_context g_gameIoContext ZANTOR_STARTUP(GameIoContext);
// onWrite() returns emptied buffers here and write() takes them out again, so their allocated
// capacity is reused across connections.
std::vector<Connection::OutputBufferPtr> g_outputBufferPool ZANTOR_STARTUP(OutputBufferPool);
std::chrono::milliseconds g_timeLimit = Connection::DefaultTimeLimit;
}

asio::io_context& Connection::ioContext() { return g_gameIoContext; }

std::vector<Connection::OutputBufferPtr>& Connection::outputBufferPool() { return g_outputBufferPool; }

// Read whenever a limit is armed, so a change does not move deadlines already set.
void Connection::setTimeLimit(std::chrono::milliseconds limit) { g_timeLimit = limit; }

std::chrono::milliseconds Connection::timeLimit() { return g_timeLimit; }

void Connection::poll()
{
    g_gameIoContext.restart();
    const auto deadline = std::chrono::steady_clock::now() + PollBudget;
    do {
        try {
            // Running one completion at a time lets the clock be checked between them. A
            // completion that has begun is not cut short, so a poll can exceed the budget by the
            // length of its last one.
            if (g_gameIoContext.poll_one() == 0)
                return;
        } catch (const std::exception& e) {
            // A completion that throws leaves the others ready; run them too.
            g_logger.error(std::string("Connection::poll: a network completion failed: ") + e.what());
        }
    } while (std::chrono::steady_clock::now() < deadline);
}

void Connection::terminate()
{
    g_gameIoContext.stop();
    g_outputBufferPool.clear();
}

Connection::Connection()
    : m_readTimer(g_gameIoContext), m_writeTimer(g_gameIoContext),
      m_resolver(g_gameIoContext), m_socket(g_gameIoContext)
{
}

Connection::~Connection()
{
    // No completion can be pending any more (each holds a reference), so
    // waiting output is handed to the socket here directly.
    if (m_connected && !m_error && m_outputBuffer && m_socket.is_open()) {
        std::error_code ignored;
        // In non-blocking mode the write stops once the socket takes no more, so destruction
        // cannot stall on a slow peer; bytes that do not fit are dropped.
        m_socket.non_blocking(true, ignored);
        asio::write(m_socket, asio::buffer(*m_outputBuffer), ignored);
    }
    // Both must be cleared before close(), which would otherwise start an asynchronous write; that
    // needs self(), and no shared reference can be made from inside the destructor.
    m_outputBuffer.reset();
    m_connected = false;
    close();
}

// Works only while a shared_ptr owns the connection, so nothing that calls it may run in the
// constructor or the destructor.
std::shared_ptr<Connection> Connection::self() { return std::static_pointer_cast<Connection>(shared_from_this()); }

void Connection::arm(Limit& limit)
{
    limit.deadline = std::chrono::steady_clock::now() + g_timeLimit;
    // A wait already running is left alone. With a 30-second limit armed at 0 s and again at 10 s,
    // the timer still fires at 30 s, sees the deadline at 40 s and waits the rest.
    if (!limit.waiting)
        waitFor(limit);
}

void Connection::waitFor(Limit& limit)
{
    limit.waiting = true;
    limit.timer.expires_at(limit.deadline);
    limit.timer.async_wait([self = self(), &limit, generation = ++limit.generation](const std::error_code& error) {
        // close() raises the generation, so the handler of a cancelled wait leaves here without
        // clearing the waiting flag of a newer one.
        if (generation != limit.generation)
            return;
        limit.waiting = false;
        // A deadline of max means the limit was disarmed meanwhile. The wait simply ends, and the
        // next arm() starts a new one.
        if (error == asio::error::operation_aborted || limit.deadline == std::chrono::steady_clock::time_point::max())
            return;
        if (std::chrono::steady_clock::now() < limit.deadline) {
            self->waitFor(limit);
            return;
        }
        self->disarm(limit);
        self->onTimeout(error);
    });
}

void Connection::connect(std::string_view host, uint16_t port, ConnectCallback connectCallback)
{
    m_connecting = true;
    m_connected = false;
    m_error.clear();
    m_connectCallback = std::move(connectCallback);

    m_resolver.async_resolve(std::string(host), std::to_string(port), asio::ip::resolver_base::address_configured,
                             [self = self()](const std::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
                                 self->disarm(self->m_readTimer);
                                 if (error == asio::error::operation_aborted)
                                     return;
                                 if (error) {
                                     self->handleError(error);
                                     return;
                                 }
                                 self->onResolve(results);
                             });
    // Resolving, connecting and reading follow one another, so they share this limit. onResolve()
    // arms it afresh, which gives the connect its own full limit rather than what resolving left
    // over.
    arm(m_readTimer);
}

void Connection::onResolve(const asio::ip::tcp::resolver::results_type& results)
{
    if (results.empty()) {
        handleError(asio::error::host_not_found);
        return;
    }
    // Only the first resolved address is tried; if it fails, the connect fails.
    const asio::ip::tcp::endpoint endpoint = results.begin()->endpoint();
    std::error_code error;
    if (!m_socket.is_open())
        m_socket.open(endpoint.protocol(), error);
    if (error) {
        handleError(error);
        return;
    }
    m_socket.async_connect(endpoint, [self = self()](const std::error_code& connectError) { self->onConnect(connectError); });
    arm(m_readTimer);
}

void Connection::onConnect(const std::error_code& error)
{
    disarm(m_readTimer);
    if (error == asio::error::operation_aborted)
        return;
    // The callbacks below may drop the owner's last reference; this one keeps the members valid
    // until the function ends.
    const std::shared_ptr<Connection> keep = self();
    if (error) {
        m_error = error;
        // Reported before close(), which clears the callback. The callback may itself have closed
        // the connection, hence the test after it.
        if (m_errorCallback)
            m_errorCallback(error);
        if (m_connected || m_connecting)
            close();
    } else {
        // Set before the callback runs, since read() and write() do nothing on a connection that
        // is not connected.
        m_connected = true;
        m_activityTimer.restart();
        // Turns off Nagle's algorithm, so a small frame is not held back until earlier data is
        // acknowledged.
        m_socket.set_option(asio::ip::tcp::no_delay(true));
        if (m_connectCallback)
            m_connectCallback();
    }
    m_connecting = false;
}

// Copies the bytes, so the caller's memory is free on return. Output written while not connected
// is dropped without an error.
void Connection::write(const uint8_t* bytes, size_t count)
{
    if (!m_connected)
        return;
    if (!m_outputBuffer) {
        if (!g_outputBufferPool.empty()) {
            m_outputBuffer = std::move(g_outputBufferPool.front());
            g_outputBufferPool.erase(g_outputBufferPool.begin());
        } else {
            m_outputBuffer = std::make_shared<OutputBuffer>();
        }
        // The flag can still be set although the buffer is gone: onWrite() may have sent it before
        // the posted task ran. That task will then serve the new buffer, so no second one is
        // posted.
        if (!m_writeScheduled) {
            m_writeScheduled = true;
            asio::post(g_gameIoContext, [self = self()] {
                self->m_writeScheduled = false;
                if (self->m_connected)
                    self->internalWrite();
            });
        }
    }
    // Writes of 10 and 20 bytes made before the posted task runs leave as one write of 30.
    m_outputBuffer->insert(m_outputBuffer->end(), bytes, bytes + count);
}

void Connection::internalWrite()
{
    // One write at a time: overlapping async_write operations on a socket could interleave their
    // bytes. Output held back here goes out from onWrite().
    if (!m_connected || !m_outputBuffer || m_writeInProgress)
        return;
    // Taking the buffer away makes later writes collect in another one, since this one must not
    // change while it is being sent. The handler's copy of the pointer keeps it alive until then.
    OutputBufferPtr buffer = std::move(m_outputBuffer);
    m_outputBuffer.reset();
    m_writeInProgress = true;
    asio::async_write(m_socket, asio::buffer(*buffer),
                      [self = self(), buffer](const std::error_code& error, size_t) { self->onWrite(error, buffer); });
    arm(m_writeTimer);
}

void Connection::onWrite(const std::error_code& error, const OutputBufferPtr& buffer)
{
    disarm(m_writeTimer);
    // An aborted write leaves the in-progress flag alone, because close() has already reset it.
    if (error == asio::error::operation_aborted)
        return;
    m_writeInProgress = false;
    buffer->clear();
    g_outputBufferPool.push_back(buffer);
    if (m_connected && error)
        handleError(error);
    else if (m_outputBuffer)
        internalWrite();
}

// Only one read waits at a time; a second call before delivery replaces both the count and the
// callback. Without a connection the call is ignored and the callback does not run.
void Connection::read(uint16_t count, RecvCallback callback)
{
    if (!m_connected)
        return;
    m_recvCallback = std::move(callback);
    m_wanted = count;
    m_readWaiting = true;
    // Asked from a callback that deliver() runs: its loop serves it.
    if (m_delivering)
        return;
    // Posted even when the bytes are already here, so the callback does not run inside read()
    // itself.
    if (m_inboxEnd - m_inboxStart >= count) {
        asio::post(g_gameIoContext, [self = self()] { self->deliver(); });
        return;
    }
    fill();
}

void Connection::fill()
{
    // With a socket read in flight, moving the inbox contents would shift the place it writes to,
    // so a second fill must not start.
    if (m_filling)
        return;
    if (!m_inbox)
        m_inbox = std::make_unique<uint8_t[]>(2 * InboxChunk);
    // What was handed over leaves the front; the rest moves there.
    if (m_inboxStart > 0) {
        std::memmove(m_inbox.get(), m_inbox.get() + m_inboxStart, m_inboxEnd - m_inboxStart);
        m_inboxEnd -= m_inboxStart;
        m_inboxStart = 0;
    }
    m_filling = true;
    m_socket.async_read_some(asio::buffer(m_inbox.get() + m_inboxEnd, 2 * InboxChunk - m_inboxEnd),
                             [self = self(), generation = m_fillGeneration](const std::error_code& error, size_t received) {
                                 self->onFill(error, received, generation);
                             });
    // Armed for each socket read, so the limit bounds the silence between arrivals: if 1000 bytes
    // are wanted and 400 come first, the other 600 get a full limit of their own.
    arm(m_readTimer);
}

void Connection::onFill(const std::error_code& error, size_t count, uint32_t generation)
{
    // Checked before any state is touched: after a close, m_filling may already belong to a newer
    // read.
    if (generation != m_fillGeneration)
        return;
    m_filling = false;
    disarm(m_readTimer);
    if (error == asio::error::operation_aborted || !m_connected)
        return;
    if (error) {
        handleError(error);
        return;
    }
    // The count may still be short of what is wanted; deliver() then calls fill() again.
    m_inboxEnd += count;
    if (m_readWaiting)
        deliver();
}

void Connection::deliver()
{
    if (!m_connected)
        return;
    const std::shared_ptr<Connection> keep = self();
    m_delivering = true;
    try {
        // A few reads a completion: each callback asks for the next read from
        // inside itself, which this loop then serves; the rest goes on in a
        // later completion, so one poll still ends on time.
        for (int served = 0; m_readWaiting && m_connected; ++served) {
            if (m_inboxEnd - m_inboxStart < m_wanted) {
                // Cleared on each way out of the loop. Left set, it would make a later read()
                // return in the belief that this loop still serves it.
                m_delivering = false;
                fill();
                return;
            }
            if (served == ReadsPerCompletion) {
                m_delivering = false;
                asio::post(g_gameIoContext, [keep] { keep->deliver(); });
                return;
            }
            // Cleared before the callback, so that afterwards it is set only if the callback asked
            // for another read.
            m_readWaiting = false;
            m_activityTimer.restart();
            // The inbox does not exist yet when a read of zero bytes comes first; the null range
            // then gives an empty buffer.
            const uint8_t* first = m_inbox ? m_inbox.get() + m_inboxStart : nullptr;
            // The copy keeps the callback's bytes apart from the inbox, whose contents fill()
            // moves.
            m_receivedBuffer.assign(first, first + m_wanted);
            m_inboxStart += m_wanted;
            if (m_recvCallback) {
                // Moved out: the callback may ask for the next read, which sets
                // another, and this one lives until it returns.
                RecvCallback callback = std::move(m_recvCallback);
                callback(m_receivedBuffer.data(), static_cast<uint16_t>(m_receivedBuffer.size()));
            }
        }
    } catch (...) {
        // The read the callback asked for before it failed still comes.
        m_delivering = false;
        if (m_readWaiting && m_connected)
            asio::post(g_gameIoContext, [keep] { keep->deliver(); });
        throw;
    }
    m_delivering = false;
}

void Connection::onTimeout(const std::error_code& error)
{
    if (error == asio::error::operation_aborted)
        return;
    handleError(asio::error::timed_out);
}

void Connection::handleError(const std::error_code& error)
{
    if (error == asio::error::operation_aborted)
        return;
    const std::shared_ptr<Connection> keep = self();
    // Recorded before closing, because close() attempts to send waiting output only when no error
    // is set.
    m_error = error;
    if (m_errorCallback)
        m_errorCallback(error);
    if (m_connected || m_connecting)
        close();
}

void Connection::close()
{
    if (m_connected) {
        if (!m_error && m_outputBuffer)
            internalWrite();
    } else if (!m_connecting && !m_socket.is_open()) {
        return;
    }
    m_connected = false;
    m_connecting = false;
    m_writeInProgress = false;
    m_readWaiting = false;
    m_filling = false;
    // Makes the completion of a socket read begun before the close count as outdated in onFill().
    ++m_fillGeneration;
    // Dropping the callbacks releases whatever they hold, including any reference back to the
    // owner, and ensures that late completions report nothing.
    m_connectCallback = nullptr;
    m_errorCallback = nullptr;
    m_recvCallback = nullptr;

    m_resolver.cancel();
    for (Limit* limit : {&m_readTimer, &m_writeTimer}) {
        disarm(*limit);
        // A waiting timer holds a reference to the connection, so it is cancelled rather than left
        // to run out. Clearing the flag lets a later arm() start a new wait.
        if (limit->waiting) {
            limit->timer.cancel();
            limit->waiting = false;
            ++limit->generation;
        }
    }

    if (m_socket.is_open()) {
        std::error_code ignored;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        // Operations still pending on the socket end with operation_aborted, which their handlers
        // take as a quiet end.
        m_socket.close(ignored);
    }
}

uint32_t Connection::getIp()
{
    std::error_code error;
    const asio::ip::tcp::endpoint endpoint = m_socket.remote_endpoint(error);
    if (error) {
        g_logger.error("Getting remote ip");
        return 0;
    }
    const asio::ip::address address = endpoint.address();
    // A peer connected over IPv6 makes this throw rather than return 0.
    if (!address.is_v4())
        throw stdext::exception("bad address cast");
    const auto bytes = address.to_v4().to_bytes();
    // The shifts fix the order whatever the machine's byte order: octets 1, 2, 3, 4 give
    // 0x04030201.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
