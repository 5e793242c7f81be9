#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Deadlines and cancellation for requests that block a pool thread (the
// login over HTTP): each request registers itself with its time limit and
// then the sockets it opens; one watchdog thread shuts down the sockets of a
// request whose time is up, and cancelAll (the program's end) shuts down
// those of every request at once. A shut-down socket makes every blocked
// connect, handshake, read or write on it return at once, so no request
// outlives its limit or the program.
//
// The watchdog keeps duplicates of the sockets: shutting a duplicate down
// reaches the connection, and no socket number the request has closed (and
// the system may have reused) is ever touched. Any thread.
class RequestWatchdog
{
public:
    class Request
    {
    public:
        bool timedOut() const { return m_timedOut; }
        bool cancelled() const { return m_cancelled; }
        // Whether the request is to stop: its time is up or it was cancelled.
        bool ended() const { return m_timedOut || m_cancelled; }

    private:
        friend class RequestWatchdog;
        std::chrono::steady_clock::time_point m_deadline;
        std::atomic<bool> m_timedOut{false};
        std::atomic<bool> m_cancelled{false};
        std::vector<int> m_sockets; // duplicates; under the watchdog's mutex
    };
    using RequestPtr = std::shared_ptr<Request>;

    RequestWatchdog() = default;
    ~RequestWatchdog();
    RequestWatchdog(const RequestWatchdog&) = delete;
    RequestWatchdog& operator=(const RequestWatchdog&) = delete;

    static RequestWatchdog& instance();

    // Registers a request whose time starts now.
    RequestPtr start(std::chrono::milliseconds limit);
    // Watches one more socket of the request; a request that has already
    // ended gets the socket shut down at once.
    void watchSocket(const RequestPtr& request, int socket);
    // Forgets the request and releases its duplicates.
    void finish(const RequestPtr& request);
    // Ends every registered request now.
    void cancelAll();

    size_t pendingCount();

private:
    void run();
    void end(Request& request);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<RequestPtr> m_requests;
    std::thread m_thread;
    bool m_stopping = false;
};
