#include "core/ThreadPool.h"

#include <algorithm>
#include "core/StartupOrder.h"

namespace {

constinit thread_local int t_workerIndex = -1;
constinit thread_local ThreadPool* t_workerPool = nullptr;

} // namespace

ThreadPool g_threadPool ZANTOR_STARTUP(ThreadPool)(ThreadPool::defaultThreadCount(std::thread::hardware_concurrency()));

unsigned ThreadPool::defaultThreadCount(unsigned hardwareThreads)
{
    // On the full value: an unknown count (0) must not wrap around.
    const int64_t wanted = static_cast<int64_t>(hardwareThreads) - 1;
    return static_cast<unsigned>(std::clamp<int64_t>(wanted, 2, 12));
}

ThreadPool::ThreadPool(unsigned threadCount, Task initTask)
{
    if (threadCount == 0)
        threadCount = std::max(1u, std::thread::hardware_concurrency());
    m_threadCount = threadCount;
    m_threads = std::make_unique<std::thread[]>(threadCount);
    {
        std::lock_guard lock(m_tasksMutex);
        m_tasksRunning = threadCount;
        m_workersRunning = true;
    }
    // Each worker gets its own copy of the initialisation task.
    unsigned started = 0;
    try {
        for (; started < threadCount; ++started)
            m_threads[started] = std::thread([this, started, initTask] { workerLoop(started, initTask); });
    } catch (...) {
        // The workers already running are stopped and joined before the
        // thread-creation error leaves the constructor.
        {
            std::lock_guard lock(m_tasksMutex);
            m_workersRunning = false;
        }
        m_taskAvailable.notify_all();
        for (unsigned i = 0; i < started; ++i)
            m_threads[i].join();
        throw;
    }
}

ThreadPool::~ThreadPool()
{
    wait();
    {
        std::lock_guard lock(m_tasksMutex);
        m_workersRunning = false;
    }
    m_taskAvailable.notify_all();
    for (unsigned i = 0; i < m_threadCount; ++i) {
        if (m_threads[i].joinable())
            m_threads[i].join();
    }
}

void ThreadPool::workerLoop(unsigned index, const Task& initTask)
{
    t_workerIndex = static_cast<int>(index);
    t_workerPool = this;
    if (initTask)
        initTask();

    std::unique_lock lock(m_tasksMutex);
    --m_tasksRunning;
    while (true) {
        if (m_waiting > 0 && m_tasksRunning == 0 && m_tasks.empty())
            m_tasksDone.notify_all();
        m_taskAvailable.wait(lock, [this] { return !m_tasks.empty() || !m_workersRunning; });
        if (!m_workersRunning)
            break;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_tasksRunning;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        --m_tasksRunning;
    }
    lock.unlock();
    t_workerIndex = -1;
    t_workerPool = nullptr;
}

void ThreadPool::detachTask(Task task)
{
    {
        std::lock_guard lock(m_tasksMutex);
        m_tasks.push_back(std::move(task));
    }
    m_taskAvailable.notify_one();
}

std::vector<std::pair<uint64_t, uint64_t>> ThreadPool::splitBlocks(uint64_t first, uint64_t last) const
{
    std::vector<std::pair<uint64_t, uint64_t>> blocks;
    if (first >= last)
        return blocks;
    const uint64_t total = last - first;
    const uint64_t count = std::min<uint64_t>(total, m_threadCount);
    const uint64_t size = total / count;
    const uint64_t rem = total % count;
    blocks.reserve(count);
    for (uint64_t b = 0; b < count; ++b) {
        const uint64_t start = first + b * size + std::min(b, rem);
        const uint64_t end = b + 1 == count ? last : first + (b + 1) * size + std::min(b + 1, rem);
        blocks.emplace_back(start, end);
    }
    return blocks;
}

void ThreadPool::wait()
{
    std::unique_lock lock(m_tasksMutex);
    ++m_waiting;
    m_tasksDone.wait(lock, [this] { return m_tasksRunning == 0 && m_tasks.empty(); });
    --m_waiting;
}

int ThreadPool::workerIndex()
{
    return t_workerIndex;
}

ThreadPool* ThreadPool::currentPool()
{
    return t_workerPool;
}

size_t ThreadPool::getQueuedTaskCount()
{
    std::lock_guard lock(m_tasksMutex);
    return m_tasks.size();
}
