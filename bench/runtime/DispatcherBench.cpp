// Post + poll of plain events from 1, 2 and 4 posting threads into one
// polling thread, beside the baseline every post is measured against: one
// uncontended mutex lock/unlock plus one std::function allocation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/EventAllocator.h"
#include "runtime/EventDispatcher.h"
#include "core/SingleProducerQueue.h"

namespace {

void BM_BaselineMutexAndFunctionAllocation(benchmark::State& state)
{
    std::mutex mutex;
    int a = 0, b = 0, c = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            benchmark::ClobberMemory();
        }
        // Three captured pointers do not fit the small-object buffer.
        std::function<void()> callback = [pa = &a, pb = &b, pc = &c] { ++*pa, ++*pb, ++*pc; };
        benchmark::DoNotOptimize(callback);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineMutexAndFunctionAllocation);

// Poster threads that live across iterations: each round, every poster posts
// its share of events while the benchmark thread polls until all have run.
void reportPerEvent(benchmark::State& state, int eventsPerIteration)
{
    const double events = double(state.iterations()) * eventsPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(events));
    state.counters["ns_per_event"] =
        benchmark::Counter(events / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

class Posters
{
public:
    Posters(EventDispatcher& dispatcher, int count, int perRound, int& executed)
    {
        for (int t = 0; t < count; ++t) {
            m_threads.emplace_back([this, &dispatcher, perRound, &executed] {
                uint64_t seen = 0;
                while (true) {
                    {
                        std::unique_lock lock(m_mutex);
                        m_wake.wait(lock, [&] { return m_round != seen || m_stop; });
                        if (m_stop)
                            return;
                        seen = m_round;
                    }
                    const auto postStart = std::chrono::steady_clock::now();
                    for (int i = 0; i < perRound; ++i)
                        dispatcher.addEvent([&executed] { ++executed; });
                    const auto postNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - postStart);
                    m_postNanos.fetch_add(postNanos.count(), std::memory_order_relaxed);
                    m_posted.fetch_add(1, std::memory_order_release);
                }
            });
        }
    }
    ~Posters()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }
    // Rounds whose posts are all in, summed over the posters.
    int postedRounds() const { return m_posted.load(std::memory_order_acquire); }
    // Time the posters spent posting, summed over them (not waiting to be woken).
    double postSeconds() const { return m_postNanos.load(std::memory_order_relaxed) / 1e9; }

    void startRound()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_round;
        }
        m_wake.notify_all();
    }

private:
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    uint64_t m_round = 0;
    bool m_stop = false;
    std::atomic<int> m_posted{0};
    std::atomic<int64_t> m_postNanos{0};
};

// For reference, without another thread: the polling thread posts a batch
// itself and runs it, so nothing crosses between cores.
void BM_PostThenPollOnOneThread(benchmark::State& state)
{
    constexpr int perRound = 1000;
    EventDispatcher dispatcher;
    int executed = 0;
    for (auto _ : state) {
        for (int i = 0; i < perRound; ++i)
            dispatcher.addEvent([&executed] { ++executed; });
        dispatcher.poll();
    }
    benchmark::DoNotOptimize(executed);
    reportPerEvent(state, perRound);
}
BENCHMARK(BM_PostThenPollOnOneThread)->Unit(benchmark::kMicrosecond);

// Deferred events as widgets post them while a layout is built: on the
// polling thread, each holding a share of an object and a small value.
void BM_DeferThenPollSharedCapturesOnOneThread(benchmark::State& state)
{
    constexpr int perRound = 1000;
    EventDispatcher dispatcher;
    auto target = std::make_shared<int64_t>(0);
    for (auto _ : state) {
        for (int i = 0; i < perRound; ++i)
            dispatcher.deferEvent([target, i, j = int64_t(i)] { *target += i + j; });
        dispatcher.poll();
    }
    benchmark::DoNotOptimize(*target);
    reportPerEvent(state, perRound);
}
BENCHMARK(BM_DeferThenPollSharedCapturesOnOneThread)->Unit(benchmark::kMicrosecond);

// The polling thread runs passes back to back while the posters post: the
// worst case, where nearly every post meets a pass merging its list.
void BM_PostAndPollPlainEventsConcurrently(benchmark::State& state)
{
    const int posterCount = static_cast<int>(state.range(0));
    constexpr int perRound = 5000;
    EventDispatcher dispatcher;
    int executed = 0; // touched only by the events, on this thread
    Posters posters(dispatcher, posterCount, perRound, executed);

    for (auto _ : state) {
        executed = 0;
        posters.startRound();
        const int target = posterCount * perRound;
        while (executed < target)
            dispatcher.poll();
    }
    reportPerEvent(state, posterCount * perRound);
}
BENCHMARK(BM_PostAndPollPlainEventsConcurrently)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// As the loops use a dispatcher: the posters post their events concurrently,
// then one pass runs them all.
void BM_PostThenPollPlainEvents(benchmark::State& state)
{
    const int posterCount = static_cast<int>(state.range(0));
    constexpr int perRound = 5000;
    EventDispatcher dispatcher;
    int executed = 0;
    Posters posters(dispatcher, posterCount, perRound, executed);

    int rounds = 0;
    double pollSeconds = 0;
    for (auto _ : state) {
        executed = 0;
        posters.startRound();
        rounds += posterCount;
        while (posters.postedRounds() < rounds)
            std::this_thread::yield();
        const auto pollStart = std::chrono::steady_clock::now();
        dispatcher.poll();
        pollSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - pollStart).count();
        if (executed != posterCount * perRound)
            state.SkipWithError("a pass missed events");
    }
    reportPerEvent(state, posterCount * perRound);
    // The pass alone, per event: what the polling thread's frame pays; and
    // one post, as its poster pays it. Their sum is the cost of an event
    // without the time the posters take to wake up for a round.
    const double events = double(state.iterations()) * posterCount * perRound;
    state.counters["poll_ns_per_event"] = pollSeconds * 1e9 / events;
    state.counters["post_ns_per_event"] = posters.postSeconds() * 1e9 / events;
}
BENCHMARK(BM_PostThenPollPlainEvents)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor a dispatcher cannot go below on this machine: the transfer
// between cores alone. A block of an event's size (two cache lines) is taken
// from the same allocator, filled on the posting thread, handed over through
// the same queue, read and written by the polling thread and freed there;
// nothing else happens, no count, no callable, no pass.
void BM_HandOverEventSizedBlocksBetweenThreads(benchmark::State& state)
{
    constexpr int perRound = 5000;
    struct Block
    {
        uint64_t words[13]; // 104 bytes, the size of a shared plain event
    };
    SingleProducerQueue<Block*> queue;
    std::atomic<uint64_t> round{0};
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        uint64_t seen = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            const uint64_t now = round.load(std::memory_order_acquire);
            if (now == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = now;
            for (int i = 0; i < perRound; ++i) {
                auto* block = static_cast<Block*>(eventalloc::allocateBlock());
                for (uint64_t& word : block->words)
                    word = static_cast<uint64_t>(i);
                queue.push(std::move(block));
            }
        }
    });

    std::vector<Block*> received;
    received.reserve(perRound);
    uint64_t sum = 0;
    for (auto _ : state) {
        round.fetch_add(1, std::memory_order_release);
        int done = 0;
        while (done < perRound) {
            received.clear();
            queue.drainInto(received);
            for (Block* block : received) {
                sum += block->words[0] + block->words[12];
                block->words[5] = 0;
                eventalloc::freeBlock(block);
            }
            done += static_cast<int>(received.size());
        }
    }
    stop = true;
    poster.join();
    benchmark::DoNotOptimize(sum);
    reportPerEvent(state, perRound);
}
BENCHMARK(BM_HandOverEventSizedBlocksBetweenThreads)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
