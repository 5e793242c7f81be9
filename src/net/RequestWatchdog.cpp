/*
 * Ends blocking requests by shutting down duplicates of their sockets. A request goes through
 * start, then watchSocket for each socket, then finish; in between, run() or cancelAll() may mark
 * it ended. One mutex guards the request list, the socket lists and the stop flag, while the two
 * end flags are atomic so the request's own thread can read them without it.
 */
#include "net/RequestWatchdog.h"

#include "core/StartupOrder.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {
// Built before the thread pool and gone after it, so a pool task never
// outlives the watchdog it is registered with.
RequestWatchdog g_requestWatchdog ZANTOR_STARTUP(RequestWatchdog);
}

RequestWatchdog& RequestWatchdog::instance() { return g_requestWatchdog; }

RequestWatchdog::~RequestWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const RequestPtr& request : m_requests) {
            for (const int socket : request->m_sockets)
                ::close(socket);
            request->m_sockets.clear();
        }
    }
    m_wake.notify_all();
    // Joined outside the lock, because run() must take the mutex again to wake and see m_stopping.
    if (m_thread.joinable())
        m_thread.join();
}

RequestWatchdog::RequestPtr RequestWatchdog::start(std::chrono::milliseconds limit)
{
    auto request = std::make_shared<Request>();
    request->m_deadline = std::chrono::steady_clock::now() + limit;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        // The thread starts with the first request; testing under the lock keeps two simultaneous
        // callers from creating two.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    // The new deadline may be earlier than the one run() sleeps towards, so it has to work out its
    // wait again.
    m_wake.notify_all();
    return request;
}

void RequestWatchdog::watchSocket(const RequestPtr& request, int socket)
{
    const int duplicate = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return;
    std::lock_guard lock(m_mutex);
    // Checked under the same mutex that end() runs under: a request ended earlier is caught here,
    // and one ended later finds the duplicate in its list.
    if (request->ended())
        ::shutdown(duplicate, SHUT_RDWR);
    request->m_sockets.push_back(duplicate);
}

void RequestWatchdog::finish(const RequestPtr& request)
{
    std::lock_guard lock(m_mutex);
    for (const int socket : request->m_sockets)
        ::close(socket);
    request->m_sockets.clear();
    m_requests.erase(std::remove(m_requests.begin(), m_requests.end(), request), m_requests.end());
}

void RequestWatchdog::cancelAll()
{
    std::lock_guard lock(m_mutex);
    for (const RequestPtr& request : m_requests) {
        // Set before the shutdown, so a thread woken by it already sees why its call failed.
        request->m_cancelled = true;
        end(*request);
    }
}

size_t RequestWatchdog::pendingCount()
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void RequestWatchdog::end(Request& request)
{
    for (const int socket : request.m_sockets)
        ::shutdown(socket, SHUT_RDWR);
}

void RequestWatchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        auto next = std::chrono::steady_clock::time_point::max();
        const auto now = std::chrono::steady_clock::now();
        for (const RequestPtr& request : m_requests) {
            // An ended request stays listed until finish(). Without this skip its past deadline
            // would be handled again on each pass.
            if (request->ended())
                continue;
            if (request->m_deadline <= now) {
                request->m_timedOut = true;
                end(*request);
            } else {
                next = std::min(next, request->m_deadline);
            }
        }
        // No open deadline remains, so sleep until start() or the destructor notifies.
        if (next == std::chrono::steady_clock::time_point::max())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, next);
    }
}
