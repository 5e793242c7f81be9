#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// A fixed set of worker threads taking tasks from one shared FIFO queue.
// Any thread, the workers included, may queue tasks; tasks run with the queue
// mutex released and finish in any order.
//
// Work that no frame waits for (path searches, sweeps, file loads, logins,
// screenshots) is queued as background work. A pool built with background
// workers runs it on those alone, at a lower scheduling priority than the
// process's other threads, and never on the frame's workers: a burst of it
// can take neither the workers a frame's recording waits for nor the CPUs the
// draw and main threads need. Without background workers it shares the one
// queue.
class ThreadPool
{
public:
    using Task = std::function<void()>;

    // A count of 0 means the number of hardware threads (1 when unknown).
    // Every worker, the background ones too, runs initTask once before it
    // takes tasks.
    explicit ThreadPool(unsigned threadCount = 0, Task initTask = {}, unsigned backgroundThreadCount = 0);
    // Waits until the pool is idle, then stops and joins the workers.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // clamp(cpus - 1, 2, 12); an unknown count (0) gives 2.
    static unsigned defaultThreadCount(unsigned cpus);
    // clamp(cpus - 1, 1, 12): background work always leaves a CPU to the
    // frame.
    static unsigned defaultBackgroundThreadCount(unsigned cpus);
    // The CPUs this process may run on (its affinity mask), or the hardware
    // threads when the mask cannot be read; 0 when neither is known.
    static unsigned usableCpuCount();

    // The task must not throw: its callers catch their own errors.
    void detachTask(Task task) { queue(Lane::Frame, std::move(task)); }
    // The same for work no frame waits for.
    void detachBackgroundTask(Task task) { queue(Lane::Background, std::move(task)); }

    // Runs the callable on a worker; its result or exception reaches the
    // returned future.
    template<typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
    std::future<R> submitTask(F&& callable)
    {
        return submitTo<R>(Lane::Frame, std::forward<F>(callable));
    }
    // The same for work no frame waits for.
    template<typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
    std::future<R> submitBackgroundTask(F&& callable)
    {
        return submitTo<R>(Lane::Background, std::forward<F>(callable));
    }

    // Splits [first, last) into min(count, threadCount) blocks, the first
    // (count mod blocks) of them one index longer, and queues one task per
    // block calling loop(i) for each of its indices in increasing order.
    // Returns the blocks' futures in block order (none for an empty range).
    template<typename F>
    std::vector<std::future<void>> submitLoop(uint64_t first, uint64_t last, F&& loop)
    {
        std::vector<std::future<void>> futures;
        const auto blocks = splitBlocks(first, last);
        futures.reserve(blocks.size());
        // Shared by the block tasks, so it lives as long as the last of them
        // even when the caller drops the futures.
        auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(loop));
        for (const auto& [start, end] : blocks) {
            futures.push_back(submitTask([start = start, end = end, shared] {
                for (uint64_t i = start; i < end; ++i)
                    (*shared)(i);
            }));
        }
        return futures;
    }

    // The block boundaries submitLoop uses, as [start, end) pairs.
    std::vector<std::pair<uint64_t, uint64_t>> splitBlocks(uint64_t first, uint64_t last) const;

    // Blocks until no task is queued and none is running, in either lane.
    void wait();

    unsigned getThreadCount() const { return m_threadCount; }
    unsigned getBackgroundThreadCount() const { return m_backgroundThreadCount; }
    // Tasks queued and not yet taken by a worker, in either lane.
    size_t getQueuedTaskCount();

    // The calling thread's index in its pool (-1 off the workers) and the pool
    // it belongs to (nullptr off the workers). Background workers follow the
    // others: threadCount, threadCount + 1, ...
    static int workerIndex();
    static ThreadPool* currentPool();

private:
    enum class Lane { Frame, Background };

    template<typename R, typename F>
    std::future<R> submitTo(Lane lane, F&& callable)
    {
        auto promise = std::make_shared<std::promise<R>>();
        std::future<R> future = promise->get_future();
        queue(lane, [promise, fn = std::forward<F>(callable)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    promise->set_value();
                } else {
                    promise->set_value(fn());
                }
            } catch (...) {
                try {
                    promise->set_exception(std::current_exception());
                } catch (...) {
                }
            }
        });
        return future;
    }

    void queue(Lane lane, Task task);
    void workerLoop(unsigned index, const Task& initTask, Lane lane);
    std::deque<Task>& tasksOf(Lane lane);

    std::condition_variable m_taskAvailable;
    std::condition_variable m_backgroundTaskAvailable;
    std::condition_variable m_tasksDone;
    std::deque<Task> m_tasks;
    std::deque<Task> m_backgroundTasks;
    uint64_t m_tasksRunning = 0;
    std::mutex m_tasksMutex;
    unsigned m_threadCount = 0;
    unsigned m_backgroundThreadCount = 0;
    std::unique_ptr<std::thread[]> m_threads; // the frame's workers, then the background ones
    unsigned m_waiting = 0; // threads blocked in wait()
    bool m_workersRunning = false;
};

extern ThreadPool g_threadPool;
