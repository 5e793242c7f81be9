#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/Timer.h"
#include "lua/LuaObject.h"

// The game transport's TCP connection: an outgoing one it resolves and opens
// itself, or an incoming one a script server accepted. It hands its owner
// exactly as many bytes as it asks for, sends everything written in one poll
// round in one socket write, bounds resolving, connecting, each read and each
// write by a time limit, and reports every failure once through the error
// callback. One socket read takes whatever has arrived, up to InboxChunk
// bytes, and the reads after it are served from there: a stream of small
// frames costs a socket read per chunk, not two per frame.
//
// All connections share one process-wide I/O context that no thread of its
// own runs: the draw thread's poll runs it twice per round, so every
// completion, callback and time-out runs on that thread. Every pending
// operation holds a shared reference to its connection.
class Connection : public LuaObject
{
public:
    using ConnectCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const std::error_code&)>;
    using RecvCallback = std::function<void(const uint8_t*, uint16_t)>;

    using OutputBuffer = std::vector<uint8_t>;
    using OutputBufferPtr = std::shared_ptr<OutputBuffer>;

    static constexpr std::chrono::milliseconds DefaultTimeLimit{30000};
    // The most time one poll spends running completions. A peer that sends
    // tiny frames as fast as it can would otherwise keep a poll running
    // (each read completes at once and starts the next), freezing the draw
    // thread's round; what is left runs, in order, in the next poll.
    static constexpr std::chrono::microseconds PollBudget{4000};
    static constexpr size_t InboxChunk = 64 * 1024;
    // Reads served from the inbox in one completion of a poll.
    static constexpr int ReadsPerCompletion = 64;

    Connection();
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Restarts the game I/O context (it stops itself whenever it runs out of
    // work) and runs ready completions without waiting, until none is ready
    // or PollBudget has passed. An exception out of a completion is logged
    // and the remaining ready completions still run.
    static void poll();

    // Shutdown: stops the game I/O context and empties the shared pool of
    // spare output buffers.
    static void terminate();

    static asio::io_context& ioContext();
    static std::vector<OutputBufferPtr>& outputBufferPool();

    // The limit on resolving, on connecting, on each read and on each write
    // of connections; 30 seconds unless a test shortens it.
    static void setTimeLimit(std::chrono::milliseconds limit);
    static std::chrono::milliseconds timeLimit();

    void connect(std::string_view host, uint16_t port, ConnectCallback connectCallback);
    void close();
    void write(const uint8_t* bytes, size_t count);
    void read(uint16_t count, RecvCallback callback);

    void setErrorCallback(ErrorCallback callback) { m_errorCallback = std::move(callback); }

    // The peer's IPv4 address with its first octet in the lowest byte; 0 with
    // an error line when there is no peer.
    uint32_t getIp();

    bool isConnected() const { return m_connected; }
    bool isConnecting() const { return m_connecting; }
    // Restarted when the connection is established and whenever a read
    // completes: how long the peer has been silent.
    const Timer& getActivityTimer() const { return m_activityTimer; }
    const std::error_code& getError() const { return m_error; }

    // For a script server's accept: the socket it accepts into, and the
    // flag changes around the accept.
    asio::ip::tcp::socket& socket() { return m_socket; }
    void setAccepting() { m_connecting = true; m_connected = false; }
    void setAccepted()
    {
        m_connecting = false;
        m_connected = true;
        m_activityTimer.restart();
    }

private:
    std::shared_ptr<Connection> self();
    void onResolve(const asio::ip::tcp::resolver::results_type& results);
    void onConnect(const std::error_code& error);
    void internalWrite();
    void onWrite(const std::error_code& error, const OutputBufferPtr& buffer);
    // Reads from the socket into the inbox while a read waits for bytes.
    void fill();
    void onFill(const std::error_code& error, size_t count, uint32_t generation);
    // Hands the waiting read its bytes from the inbox.
    void deliver();
    void onTimeout(const std::error_code& error);
    void handleError(const std::error_code& error);

    // A time limit on one phase (resolve and connect, a read, a write).
    // Arming and disarming only move the deadline; the timer itself is set
    // once and, when it fires early, waits again for the deadline, so a
    // stream of reads costs no timer change per read.
    struct Limit
    {
        explicit Limit(asio::io_context& context) : timer(context) {}
        asio::steady_timer timer;
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
        bool waiting = false;
        // Tells a wait cancelled by close from the wait that replaced it.
        uint32_t generation = 0;
    };
    void arm(Limit& limit);
    void disarm(Limit& limit) { limit.deadline = std::chrono::steady_clock::time_point::max(); }
    void waitFor(Limit& limit);

    ConnectCallback m_connectCallback;
    ErrorCallback m_errorCallback;
    RecvCallback m_recvCallback;

    Limit m_readTimer;
    Limit m_writeTimer;
    // Set while the collected output waits for its write, posted to the
    // next run of the game I/O context.
    bool m_writeScheduled = false;
    asio::ip::tcp::resolver m_resolver;
    asio::ip::tcp::socket m_socket;

    OutputBufferPtr m_outputBuffer;
    // Bytes from the socket not yet handed over: [m_inboxStart, m_inboxEnd)
    // of a buffer of twice InboxChunk (what is left is less than one read of
    // at most 65535 bytes, so a chunk always fits after it). Made at the
    // first read.
    std::unique_ptr<uint8_t[]> m_inbox;
    size_t m_inboxStart = 0;
    size_t m_inboxEnd = 0;
    // What the waiting read asks for; the bytes it was handed last stay in
    // m_receivedBuffer until the next read is served.
    uint16_t m_wanted = 0;
    bool m_readWaiting = false;
    bool m_delivering = false;
    bool m_filling = false;
    uint32_t m_fillGeneration = 0;
    std::vector<uint8_t> m_receivedBuffer;
    bool m_connected = false;
    bool m_connecting = false;
    bool m_writeInProgress = false;
    std::error_code m_error;
    Timer m_activityTimer;
};

using ConnectionPtr = std::shared_ptr<Connection>;
