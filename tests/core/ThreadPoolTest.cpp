/*
 * Checks the thread pool's default sizes, its split into frame and background workers, its ways of
 * submitting work and its shutdown. Nearly every test builds a small pool of its own, so worker
 * indices and block counts are known in advance. Tasks report back through futures or atomic
 * counters, and a total is read only after wait() or the pool's destructor has returned. Several
 * future waits are limited to ten seconds, so a stuck pool fails a test there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/ThreadPool.h"

using namespace std::chrono_literals;

// Both counts are the CPU count less one, at most 12; frame workers stop at a floor of 2 and
// background workers at 1. So 2 CPUs give 2 and 1, and 13 give 12 and 12. The row for 0 CPUs
// guards against the unsigned subtraction wrapping round to a huge number.
TEST(ThreadPool, DefaultThreadCountsAreTheUsableCpusLessOne)
{
    // CPUs, frame workers, background workers.
    const std::tuple<unsigned, unsigned, unsigned> cases[] = {{0, 2, 1},   {1, 2, 1},    {2, 2, 1},   {3, 2, 2},
                                                              {4, 3, 3},   {8, 7, 7},    {13, 12, 12}, {16, 12, 12},
                                                              {64, 12, 12}, {200, 12, 12}};
    for (const auto& [cpus, frame, background] : cases) {
        EXPECT_EQ(ThreadPool::defaultThreadCount(cpus), frame) << cpus << " CPUs";
        EXPECT_EQ(ThreadPool::defaultBackgroundThreadCount(cpus), background) << cpus << " CPUs";
    }
    // Holds only while this thread's affinity mask matches the one the global pool was sized by,
    // so a test that narrows the mask has to restore it.
    EXPECT_EQ(g_threadPool.getThreadCount(), ThreadPool::defaultThreadCount(ThreadPool::usableCpuCount()));
    EXPECT_EQ(g_threadPool.getBackgroundThreadCount(),
              ThreadPool::defaultBackgroundThreadCount(ThreadPool::usableCpuCount()));
}

TEST(ThreadPool, UsableCpusAreThoseOfTheAffinityMaskNotEveryHardwareThread)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(ThreadPool::usableCpuCount(), unsigned(CPU_COUNT(&all)));

    // CPU 0 need not be in the mask, for example in a container, and pinning to a CPU outside it
    // fails. The search ends because a successful sched_getaffinity reports at least one CPU.
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const unsigned pinned = ThreadPool::usableCpuCount();
    // The mask is put back before the result is checked, because threads started later inherit it
    // from this one.
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(pinned, 1u);
}

TEST(ThreadPool, BackgroundTasksRunOnTheirOwnWorkersBelowTheOthersPriority)
{
    // Frame workers are numbered first, so they are 0 and 1 here and the single background worker
    // is 2.
    ThreadPool pool(2, {}, 1);
    // On Linux the nice value belongs to a thread, so asking with gettid() reads the worker that
    // runs the task. A higher nice value means a lower priority.
    const auto where = [] { return std::pair(ThreadPool::workerIndex(), getpriority(PRIO_PROCESS, id_t(gettid()))); };
    const auto [backgroundIndex, backgroundNice] = pool.submitBackgroundTask(where).get();
    const auto [frameIndex, frameNice] = pool.submitTask(where).get();
    EXPECT_EQ(backgroundIndex, 2);
    EXPECT_LT(frameIndex, 2);
    EXPECT_EQ(frameNice, getpriority(PRIO_PROCESS, id_t(gettid())));
    EXPECT_GT(backgroundNice, frameNice);
}

TEST(ThreadPool, ABurstOfBackgroundWorkLeavesTheOtherWorkersFree)
{
    ThreadPool pool(1, {}, 1);
    std::promise<void> release;
    // A shared future can be copied into every task, and all the copies become ready with one
    // set_value().
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> background{0};
    // Eight tasks for one background worker: the first blocks it and the rest stay queued. If they
    // could spill over to the frame worker, the task submitted below would never get its turn.
    for (int i = 0; i < 8; ++i) {
        pool.detachBackgroundTask([&background, released] {
            released.wait();
            ++background;
        });
    }
    auto frame = pool.submitTask([] { return ThreadPool::workerIndex(); });
    ASSERT_EQ(frame.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(frame.get(), 0);
    // Still zero, as each task counts only after the release; this shows that the frame task
    // really overtook them.
    EXPECT_EQ(background.load(), 0);
    release.set_value();
    pool.wait();
    EXPECT_EQ(background.load(), 8);
}

TEST(ThreadPool, WithoutBackgroundWorkersBackgroundTasksShareTheOneQueue)
{
    // Leaving out the third argument gives no background workers, so background tasks have to land
    // on frame worker 0 or 1.
    ThreadPool pool(2);
    EXPECT_EQ(pool.getBackgroundThreadCount(), 0u);
    const int index = pool.submitBackgroundTask([] { return ThreadPool::workerIndex(); }).get();
    EXPECT_GE(index, 0);
    EXPECT_LT(index, 2);
}

TEST(ThreadPool, WaitAndDestructionAwaitBackgroundTasksToo)
{
    // Declared outside the block so that it outlives the pool, whose destructor still runs tasks
    // that count here.
    std::atomic<int> done{0};
    {
        ThreadPool pool(1, {}, 2);
        for (int i = 0; i < 50; ++i) {
            pool.detachBackgroundTask([&] {
                std::this_thread::sleep_for(100us);
                ++done;
            });
        }
        pool.wait();
        EXPECT_EQ(done.load(), 50);
        // No wait() this time: the destructor alone has to see the second fifty through.
        for (int i = 0; i < 50; ++i)
            pool.detachBackgroundTask([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 100);
}

TEST(ThreadPool, SubmitLoopSplitsTheRangeIntoBlocksWithTheRemainderFirst)
{
    ThreadPool pool(4);
    using Blocks = std::vector<std::pair<uint64_t, uint64_t>>;
    // Ten indices over four workers are 2 each with 2 left over, so the first two blocks take 3.
    EXPECT_EQ(pool.splitBlocks(0, 10), (Blocks{{0, 3}, {3, 6}, {6, 8}, {8, 10}}));
    // With fewer indices than workers there is one block per index and no empty block.
    EXPECT_EQ(pool.splitBlocks(7, 9), (Blocks{{7, 8}, {8, 9}}));
    EXPECT_EQ(pool.splitBlocks(100, 108), (Blocks{{100, 102}, {102, 104}, {104, 106}, {106, 108}}));
    EXPECT_TRUE(pool.splitBlocks(5, 5).empty());
    // A reversed range counts as empty; 5 - 6 in unsigned arithmetic would otherwise be an
    // enormous length.
    EXPECT_TRUE(pool.splitBlocks(6, 5).empty());

    ThreadPool wide(12);
    EXPECT_EQ(wide.splitBlocks(0, 3), (Blocks{{0, 1}, {1, 2}, {2, 3}}));
}

TEST(ThreadPool, SubmitLoopVisitsEveryIndexOnceInOrderWithinEachBlock)
{
    ThreadPool pool(4);
    std::mutex mutex;
    // One list per worker, made up front so that each worker index is a valid subscript.
    std::vector<std::vector<uint64_t>> byThread(4);
    auto futures = pool.submitLoop(0, 1000, [&](uint64_t i) {
        std::lock_guard lock(mutex);
        byThread[ThreadPool::workerIndex()].push_back(i);
    });
    ASSERT_EQ(futures.size(), 4u);
    for (auto& future : futures)
        ASSERT_EQ(future.wait_for(10s), std::future_status::ready);

    std::set<uint64_t> seen;
    for (const auto& indices : byThread) {
        // One worker may run several blocks, so its list stays sorted only if it also takes the
        // blocks in ascending order.
        EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
        seen.insert(indices.begin(), indices.end());
    }
    // The set merges the lists; 1000 distinct values from 0 to 999 leave no index out.
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(*seen.begin(), 0u);
    EXPECT_EQ(*seen.rbegin(), 999u);

    std::atomic<int> calls{0};
    EXPECT_TRUE(pool.submitLoop(5, 5, [&](uint64_t) { ++calls; }).empty());
    pool.wait();
    EXPECT_EQ(calls.load(), 0);
}

TEST(ThreadPool, SubmitTaskDeliversTheResultOrRethrowsAndThePoolKeepsRunning)
{
    ThreadPool pool(2);
    auto value = pool.submitTask([] { return 42; });
    // The exception must travel in the future and come out of get(). If it escaped into the worker
    // thread instead, the process would terminate.
    auto failing = pool.submitTask([]() -> int { throw std::runtime_error("task failed"); });
    auto afterwards = pool.submitTask([] { return std::string("still running"); });

    ASSERT_EQ(value.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(value.get(), 42);
    ASSERT_EQ(failing.wait_for(10s), std::future_status::ready);
    try {
        failing.get();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task failed");
    }
    ASSERT_EQ(afterwards.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(afterwards.get(), "still running");
}

TEST(ThreadPool, WaitReturnsOnceEveryWorkerHasStartedAndEveryTaskHasRun)
{
    std::atomic<int> started{0};
    // The start hook runs once in each worker. Its sleep makes a wait() that ignored start-up
    // return with fewer than 3 counted.
    ThreadPool pool(3, [&] {
        std::this_thread::sleep_for(20ms);
        ++started;
    });
    pool.wait();
    EXPECT_EQ(started.load(), 3);

    // Idle: returns at once.
    pool.wait();

    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i) {
        pool.detachTask([&] {
            std::this_thread::sleep_for(1ms);
            ++done;
        });
    }
    pool.wait();
    EXPECT_EQ(done.load(), 50);
}

TEST(ThreadPool, WorkersMayQueueTasksThemselves)
{
    ThreadPool pool(2);
    std::atomic<int> done{0};
    // The ten tasks are queued before the outer one ends, so the pool is never idle in between and
    // wait() has to cover work added while it waits.
    pool.detachTask([&] {
        for (int i = 0; i < 10; ++i)
            pool.detachTask([&] { ++done; });
    });
    pool.wait();
    EXPECT_EQ(done.load(), 10);
}

TEST(ThreadPool, DestructionRunsEveryQueuedTaskFirst)
{
    std::atomic<int> done{0};
    {
        ThreadPool pool(2);
        // Two workers need at least 10 ms for these, so the block normally ends with tasks still
        // queued.
        for (int i = 0; i < 200; ++i) {
            pool.detachTask([&] {
                std::this_thread::sleep_for(100us);
                ++done;
            });
        }
    }
    EXPECT_EQ(done.load(), 200);
}

TEST(ThreadPool, WorkersKnowTheirIndexAndPoolOtherThreadsDoNot)
{
    EXPECT_EQ(ThreadPool::workerIndex(), -1);
    EXPECT_EQ(ThreadPool::currentPool(), nullptr);

    ThreadPool pool(3);
    // Three indices on three workers make three blocks, though one worker may run more than one of
    // them. Only the range of the index is checked, therefore, not which worker got which block.
    auto futures = pool.submitLoop(0, 3, [&](uint64_t) {
        EXPECT_EQ(ThreadPool::currentPool(), &pool);
        EXPECT_GE(ThreadPool::workerIndex(), 0);
        EXPECT_LT(ThreadPool::workerIndex(), 3);
    });
    for (auto& future : futures)
        future.get();
}
