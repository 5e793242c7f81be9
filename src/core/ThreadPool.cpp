#include "core/ThreadPool.h"

#include <algorithm>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include "core/StartupOrder.h"

namespace {

constinit thread_local int t_workerIndex = -1;
constinit thread_local ThreadPool* t_workerPool = nullptr;

// Background workers take a CPU only when the frame's threads leave it
// free. Nice 10 weighs a tenth of a normal thread: a frame sharing a CPU
// with one keeps nine tenths of it, and the background work still moves on
// a machine busy with other programs.
constexpr int BackgroundNice = 10;

void lowerThisThreadsPriority()
{
    // A worker whose priority cannot be lowered still runs its tasks; only
    // the frame's share suffers.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), BackgroundNice);
}

} // namespace

ThreadPool g_threadPool ZANTOR_STARTUP(ThreadPool)(ThreadPool::defaultThreadCount(ThreadPool::usableCpuCount()), {},
                                                   ThreadPool::defaultBackgroundThreadCount(ThreadPool::usableCpuCount()));

unsigned ThreadPool::defaultThreadCount(unsigned cpus)
{
    // On the full value: an unknown count (0) must not wrap around.
    const int64_t wanted = static_cast<int64_t>(cpus) - 1;
    return static_cast<unsigned>(std::clamp<int64_t>(wanted, 2, 12));
}

unsigned ThreadPool::defaultBackgroundThreadCount(unsigned cpus)
{
    const int64_t wanted = static_cast<int64_t>(cpus) - 1;
    return static_cast<unsigned>(std::clamp<int64_t>(wanted, 1, 12));
}

unsigned ThreadPool::usableCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    // More CPUs than the mask's fixed size holds, or no mask at all.
    return std::thread::hardware_concurrency();
}

ThreadPool::ThreadPool(unsigned threadCount, Task initTask, unsigned backgroundThreadCount)
{
    if (threadCount == 0)
        threadCount = std::max(1u, std::thread::hardware_concurrency());
    m_threadCount = threadCount;
    m_backgroundThreadCount = backgroundThreadCount;
    const unsigned total = threadCount + backgroundThreadCount;
    m_threads = std::make_unique<std::thread[]>(total);
    {
        std::lock_guard lock(m_tasksMutex);
        m_tasksRunning = total;
        m_workersRunning = true;
    }
    // Each worker gets its own copy of the initialisation task.
    unsigned started = 0;
    try {
        for (; started < total; ++started) {
            const Lane lane = started < threadCount ? Lane::Frame : Lane::Background;
            m_threads[started] = std::thread([this, started, initTask, lane] { workerLoop(started, initTask, lane); });
        }
    } catch (...) {
        // The workers already running are stopped and joined before the
        // thread-creation error leaves the constructor.
        {
            std::lock_guard lock(m_tasksMutex);
            m_workersRunning = false;
        }
        m_taskAvailable.notify_all();
        m_backgroundTaskAvailable.notify_all();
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
    m_backgroundTaskAvailable.notify_all();
    for (unsigned i = 0; i < m_threadCount + m_backgroundThreadCount; ++i) {
        if (m_threads[i].joinable())
            m_threads[i].join();
    }
}

std::deque<ThreadPool::Task>& ThreadPool::tasksOf(Lane lane)
{
    return lane == Lane::Background && m_backgroundThreadCount > 0 ? m_backgroundTasks : m_tasks;
}

void ThreadPool::workerLoop(unsigned index, const Task& initTask, Lane lane)
{
    t_workerIndex = static_cast<int>(index);
    t_workerPool = this;
    if (lane == Lane::Background)
        lowerThisThreadsPriority();
    if (initTask)
        initTask();

    std::deque<Task>& tasks = tasksOf(lane);
    std::condition_variable& available = lane == Lane::Background ? m_backgroundTaskAvailable : m_taskAvailable;
    std::unique_lock lock(m_tasksMutex);
    --m_tasksRunning;
    while (true) {
        if (m_waiting > 0 && m_tasksRunning == 0 && m_tasks.empty() && m_backgroundTasks.empty())
            m_tasksDone.notify_all();
        available.wait(lock, [&] { return !tasks.empty() || !m_workersRunning; });
        if (!m_workersRunning)
            break;
        Task task = std::move(tasks.front());
        tasks.pop_front();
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

void ThreadPool::queue(Lane lane, Task task)
{
    std::deque<Task>& tasks = tasksOf(lane);
    {
        std::lock_guard lock(m_tasksMutex);
        tasks.push_back(std::move(task));
    }
    (&tasks == &m_backgroundTasks ? m_backgroundTaskAvailable : m_taskAvailable).notify_one();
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
    m_tasksDone.wait(lock, [this] { return m_tasksRunning == 0 && m_tasks.empty() && m_backgroundTasks.empty(); });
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
    return m_tasks.size() + m_backgroundTasks.size();
}
