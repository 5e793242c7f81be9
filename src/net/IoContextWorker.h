#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <chrono>

#include <atomic>
#include <thread>

// An I/O context run by a worker thread of its own. A work guard keeps the
// run from returning while nothing is pending; stop() releases the guard,
// stops the context and joins the thread. start() and stop() belong to the
// main thread; the context's handlers run on the worker.
class IoContextWorker
{
public:
    IoContextWorker() : m_guard(asio::make_work_guard(m_ioContext)) {}
    ~IoContextWorker() { stop(); }
    IoContextWorker(const IoContextWorker&) = delete;
    IoContextWorker& operator=(const IoContextWorker&) = delete;

    // Starts the worker; false when it already runs.
    bool start()
    {
        if (m_working.exchange(true))
            return false;
        m_thread = std::thread([this] { m_ioContext.run(); });
        return true;
    }

    // Lets pending work finish for `grace` before the context stops; false
    // when the worker was not running.
    template<typename Duration = std::chrono::milliseconds>
    bool stop(Duration grace = Duration::zero())
    {
        if (!m_working.exchange(false))
            return false;
        m_guard.reset();
        if (grace > Duration::zero())
            std::this_thread::sleep_for(grace);
        m_ioContext.stop();
        if (m_thread.joinable())
            m_thread.join();
        return true;
    }

    bool isWorking() const { return m_working.load(); }
    asio::io_context& ioContext() { return m_ioContext; }

private:
    asio::io_context m_ioContext;
    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
    std::atomic<bool> m_working{false};
    std::thread m_thread;
};
