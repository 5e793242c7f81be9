#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ManualClock.h"
#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ThreadPool.h"
#include "stdext/thread.h"
#include "support/Eventually.h"

using namespace std::chrono_literals;
using testsupport::ManualClock;

namespace {

// Polls until the condition holds, for at most the timeout.
template<typename Condition>
bool pollUntil(EventDispatcher& dispatcher, Condition condition, std::chrono::steady_clock::duration timeout = 10s)
{
    return condition() || testsupport::eventually(condition, timeout, [&] { dispatcher.poll(); }, 0s);
}

// Yields until the condition holds, for at most the timeout.
template<typename Condition>
bool yieldUntil(Condition condition, std::chrono::steady_clock::duration timeout)
{
    return condition() || testsupport::eventually(condition, timeout, {}, 0s);
}

// Records the order in which events ran.
struct Trace
{
    std::vector<std::string> entries;
    std::function<void()> add(std::string entry)
    {
        return [this, entry = std::move(entry)] { entries.push_back(entry); };
    }
};

using Entries = std::vector<std::string>;

} // namespace

TEST(Dispatcher, ConcurrentPostersEachEventRunsOnceInPostingOrderPerThread)
{
    EventDispatcher dispatcher;
    constexpr int posters = 4;
    constexpr int perPoster = 20000;

    // Written only by the polling thread.
    std::vector<std::vector<int>> seen(posters);
    std::atomic<int> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < posters; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perPoster; ++i) {
                dispatcher.addEvent([&, t, i] {
                    seen[t].push_back(i);
                    ++total;
                });
                if (i % 1000 == 0)
                    std::this_thread::yield();
            }
        });
    }
    const bool done = pollUntil(dispatcher, [&] { return total.load() == posters * perPoster; });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(done) << total.load() << " events ran";
    dispatcher.poll();

    for (int t = 0; t < posters; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(perPoster)) << "poster " << t;
        for (int i = 0; i < perPoster; ++i)
            ASSERT_EQ(seen[t][i], i) << "poster " << t;
    }
}

TEST(Dispatcher, WithinAPassLowerThreadIndicesRunFirstThenPostingOrder)
{
    EventDispatcher dispatcher;
    Trace trace;
    // A helper thread gets a higher index than the main thread (0).
    std::thread([&] {
        stdext::thread_index();
        dispatcher.addEvent(trace.add("other 1"));
        dispatcher.addEvent(trace.add("other 2"));
    }).join();
    dispatcher.addEvent(trace.add("main 1"));
    dispatcher.addEvent(trace.add("main 2"));
    dispatcher.poll();
    EXPECT_EQ(trace.entries, (Entries{"main 1", "main 2", "other 1", "other 2"}));
}

TEST(Dispatcher, PassRunsPlainThenScheduledThenDeferredEvents)
{
    ManualClock clock;
    EventDispatcher dispatcher;
    Trace trace;

    dispatcher.deferEvent(trace.add("deferred"));
    dispatcher.scheduleEvent(trace.add("scheduled 0"), 0);
    dispatcher.addEvent([&] {
        trace.entries.push_back("plain");
        dispatcher.addEvent(trace.add("posted by plain"));
        dispatcher.deferEvent([&] {
            trace.entries.push_back("deferred by plain");
            dispatcher.deferEvent(trace.add("deferred by deferred"));
        });
    });

    dispatcher.poll();
    EXPECT_EQ(trace.entries,
              (Entries{"plain", "scheduled 0", "deferred", "deferred by plain", "deferred by deferred"}));

    trace.entries.clear();
    dispatcher.poll();
    EXPECT_EQ(trace.entries, (Entries{"posted by plain"}));
}

TEST(Dispatcher, ScheduledEventsRunWhenDue)
{
    ManualClock clock;
    EventDispatcher dispatcher;
    Trace trace;
    auto event = dispatcher.scheduleEvent(trace.add("after 100"), 100);
    dispatcher.scheduleEvent(trace.add("after 50"), 50);
    EXPECT_EQ(event->ticks(), 100);
    EXPECT_EQ(event->delay(), 100);
    EXPECT_EQ(event->maxCycles(), 1);

    clock.setMillis(49);
    dispatcher.poll();
    EXPECT_TRUE(trace.entries.empty());
    EXPECT_EQ(event->remainingTicks(), 51);

    clock.setMillis(50);
    dispatcher.poll();
    EXPECT_EQ(trace.entries, (Entries{"after 50"}));

    clock.setMillis(99);
    dispatcher.poll();
    EXPECT_FALSE(event->isExecuted());

    clock.setMillis(100);
    dispatcher.poll();
    EXPECT_EQ(trace.entries, (Entries{"after 50", "after 100"}));
    EXPECT_TRUE(event->isExecuted());
    EXPECT_EQ(event->cyclesExecuted(), 1);

    clock.setMillis(1000);
    dispatcher.poll();
    EXPECT_EQ(trace.entries.size(), 2u);
}

TEST(Dispatcher, ScheduledEventsWithEqualDueTimeRunInPostingOrder)
{
    ManualClock clock;
    EventDispatcher dispatcher;
    Trace trace;
    // Merged in two passes, and the later one posted with a shorter delay:
    // every event below is due at 30.
    dispatcher.scheduleEvent(trace.add("a"), 30);
    dispatcher.scheduleEvent(trace.add("b"), 30);
    dispatcher.poll();
    clock.setMillis(10);
    dispatcher.scheduleEvent(trace.add("c"), 20);
    dispatcher.scheduleEvent(trace.add("d"), 20);
    dispatcher.scheduleEvent(trace.add("early"), 5);
    dispatcher.poll();

    clock.setMillis(30);
    dispatcher.poll();
    EXPECT_EQ(trace.entries, (Entries{"early", "a", "b", "c", "d"}));
}

TEST(Dispatcher, CycleEventCatchesUpOnePassAtATime)
{
    ManualClock clock;
    EventDispatcher dispatcher;
    int runs = 0;
    auto event = dispatcher.cycleEvent([&] { ++runs; }, 100);
    EXPECT_EQ(event->maxCycles(), 0);

    // Passes only every 250 ms: one run per pass until the due time, which
    // advances from the previous due time, has caught up.
    clock.setMillis(250);
    const int expectedRuns[] = {1, 2, 2};
    for (int expected : expectedRuns) {
        dispatcher.poll();
        EXPECT_EQ(runs, expected);
    }
    EXPECT_EQ(event->ticks(), 300);

    clock.setMillis(500);
    const int expectedLater[] = {3, 4, 5, 5};
    for (int expected : expectedLater) {
        dispatcher.poll();
        EXPECT_EQ(runs, expected);
    }
    EXPECT_EQ(event->cyclesExecuted(), 5);

    event->cancel();
    clock.setMillis(10000);
    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(runs, 5);
}

TEST(Dispatcher, ScheduledEventsAreOrderedByTheFullDueTimeAcrossTwoToThe31Milliseconds)
{
    ManualClock clock;
    EventDispatcher dispatcher;
    Trace trace;
    constexpr int64_t wrap = int64_t(1) << 31;
    clock.setMillis(wrap - 10);
    // Due at 2^31 + 1, whose low 32 bits are negative, and at 2^31 - 1.
    auto late = dispatcher.scheduleEvent(trace.add("late"), 11);
    dispatcher.scheduleEvent(trace.add("early"), 9);
    EXPECT_LT(late->ticks(), 0);
    EXPECT_EQ(late->remainingTicks(), 11);

    clock.setMillis(wrap);
    dispatcher.poll();
    EXPECT_EQ(trace.entries, (Entries{"early"}));

    clock.setMillis(wrap + 1);
    dispatcher.poll();
    EXPECT_EQ(trace.entries, (Entries{"early", "late"}));
}

TEST(Dispatcher, CanceledScheduledEventNeverRunsAndIsDroppedAtItsDueTime)
{
    ManualClock clock;
    EventDispatcher dispatcher;
    bool ran = false;
    auto event = dispatcher.scheduleEvent([&] { ran = true; }, 100);
    dispatcher.poll();
    event->cancel();
    EXPECT_TRUE(event->isCanceled());

    clock.setMillis(50);
    dispatcher.poll();
    EXPECT_EQ(event->cyclesExecuted(), 0);

    clock.setMillis(100);
    dispatcher.poll();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(event->isExecuted());
    EXPECT_EQ(event.use_count(), 1) << "the dispatcher still holds the event";
}

TEST(Dispatcher, ExecutingAScheduledEventByHandUsesUpItsOnlyCycle)
{
    ManualClock clock;
    EventDispatcher dispatcher;
    int onceRuns = 0;
    int cycleRuns = 0;
    auto once = dispatcher.scheduleEvent([&] { ++onceRuns; }, 10);
    auto cycle = dispatcher.cycleEvent([&] { ++cycleRuns; }, 10);
    once->execute();
    cycle->execute();
    EXPECT_EQ(onceRuns, 1);
    EXPECT_EQ(cycleRuns, 1);

    clock.setMillis(10);
    dispatcher.poll();
    EXPECT_EQ(onceRuns, 1);
    EXPECT_EQ(cycleRuns, 2);
}

TEST(Dispatcher, CycleEventMayCancelItselfWhileRunning)
{
    ManualClock clock;
    EventDispatcher dispatcher;
    int runs = 0;
    ScheduledEventPtr event;
    // The lambda's captures live in the callable that cancel() releases.
    auto counter = std::make_shared<int>(0);
    event = dispatcher.cycleEvent(
        [&, counter] {
            ++runs;
            ++*counter;
            if (*counter == 2)
                event->cancel();
        },
        10);
    for (int t = 10; t <= 50; t += 10) {
        clock.setMillis(t);
        dispatcher.poll();
    }
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(event->isCanceled());
    EXPECT_EQ(counter.use_count(), 1);
}

TEST(Dispatcher, AnExceptionLeavesThePassAndTheRemainingEventsRunOnceLater)
{
    EventDispatcher dispatcher;
    Trace trace;
    dispatcher.addEvent(trace.add("first"));
    auto failing = dispatcher.addEvent([] { throw std::runtime_error("event failed"); });
    dispatcher.addEvent(trace.add("third"));

    EXPECT_THROW(dispatcher.poll(), std::runtime_error);
    EXPECT_EQ(trace.entries, (Entries{"first"}));
    EXPECT_FALSE(failing->isExecuted());

    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(trace.entries, (Entries{"first", "third"}));
}

TEST(Dispatcher, AsyncEventsRunTheFirstBlockOnThePollingThreadAndTheRestOnThePool)
{
    EventDispatcher dispatcher;
    const unsigned poolThreads = g_threadPool.getThreadCount();
    const size_t count = 2 * poolThreads + 1;
    const size_t firstBlock = static_cast<size_t>(std::ceil(float(count) / float(poolThreads)));

    std::vector<std::atomic<int>> runs(count);
    std::vector<std::atomic<ThreadPool*>> pools(count);
    const std::thread::id poller = std::this_thread::get_id();
    std::vector<std::atomic<bool>> onPoller(count);
    for (size_t i = 0; i < count; ++i) {
        dispatcher.asyncEvent([&, i] {
            ++runs[i];
            pools[i] = ThreadPool::currentPool();
            onPoller[i] = std::this_thread::get_id() == poller;
        });
    }
    dispatcher.poll();

    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << i;
        if (i < firstBlock) {
            EXPECT_TRUE(onPoller[i].load()) << i;
        } else {
            EXPECT_FALSE(onPoller[i].load()) << i;
            EXPECT_EQ(pools[i].load(), &g_threadPool) << i;
        }
    }

    // Finished and gone after the pass.
    dispatcher.poll();
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(runs[i].load(), 1) << i;
}

TEST(Dispatcher, AsyncEventExceptionIsThrownAfterEveryAsyncEventHasFinished)
{
    EventDispatcher dispatcher;
    const size_t count = 4 * g_threadPool.getThreadCount();
    std::atomic<int> finished{0};
    for (size_t i = 0; i < count; ++i) {
        dispatcher.asyncEvent([&, i] {
            if (i == count - 1)
                throw std::runtime_error("async failed");
            std::this_thread::sleep_for(2ms);
            ++finished;
        });
    }
    EXPECT_THROW(dispatcher.poll(), std::runtime_error);
    EXPECT_EQ(finished.load(), int(count) - 1);
}

// Two threads post and take turns at running passes. A thread that runs
// enough passes in a row posts without its list's lock, so each turn takes
// the passes over while the previous thread may be in the middle of a post:
// nothing is lost, run twice or reordered. Each thread posts a burst per
// turn, so that the passes keep up.
TEST(Dispatcher, PassesMovingBetweenThreadsLoseNoEventOfTheirPosters)
{
    EventDispatcher dispatcher;
    constexpr int posters = 2;
    constexpr int perPoster = 20000;
    constexpr int burst = 64;
    std::atomic<int> turn{0}; // turn % posters runs passes; also orders the records
    std::atomic<int> satisfied{0};
    std::vector<std::vector<int>> deferred(posters), scheduled(posters);
    std::atomic<int> asyncRuns{0};
    std::vector<int> turns(posters, 0), posted(posters, 0);
    const testsupport::Deadline deadline(10s);
    std::vector<std::thread> threads;
    for (int t = 0; t < posters; ++t) {
        threads.emplace_back([&, t] {
            int i = 0;
            int postedThisTurn = 0;
            int seenTurn = -1;
            while (satisfied.load() < posters && !deadline.passed()) {
                const int now = turn.load(std::memory_order_acquire);
                if (now != seenTurn) {
                    seenTurn = now;
                    postedThisTurn = 0;
                }
                if (postedThisTurn < burst) {
                    dispatcher.deferEvent([&, t, i] { deferred[t].push_back(i); });
                    dispatcher.scheduleEvent([&, t, i] { scheduled[t].push_back(i); }, 0);
                    dispatcher.asyncEvent([&] { ++asyncRuns; });
                    ++i;
                    ++postedThisTurn;
                } else if (now % posters != t) {
                    std::this_thread::yield();
                }
                if (now % posters == t && postedThisTurn >= burst / 2) {
                    for (int pass = 0; pass < EventDispatcher::PassesBeforeBinding; ++pass)
                        dispatcher.poll();
                    if (++turns[t] == perPoster / burst)
                        ++satisfied;
                    turn.store(now + 1, std::memory_order_release);
                }
            }
            posted[t] = i;
        });
    }
    for (auto& thread : threads)
        thread.join();
    int total = 0;
    for (const int count : posted)
        total += count;
    const auto complete = [&] {
        for (int t = 0; t < posters; ++t)
            if (deferred[t].size() < size_t(posted[t]) || scheduled[t].size() < size_t(posted[t]))
                return false;
        return asyncRuns.load() >= total;
    };
    EXPECT_TRUE(pollUntil(dispatcher, complete));
    dispatcher.poll();

    for (int t = 0; t < posters; ++t) {
        EXPECT_GE(turns[t], perPoster / burst) << t;
        std::vector<int> expected(posted[t]);
        for (int i = 0; i < posted[t]; ++i)
            expected[i] = i;
        EXPECT_EQ(deferred[t], expected) << t;
        std::sort(scheduled[t].begin(), scheduled[t].end());
        EXPECT_EQ(scheduled[t], expected) << t;
    }
    EXPECT_EQ(asyncRuns.load(), total);
}

TEST(Dispatcher, ShutdownRunsPendingPlainEventsAndDropsTheRest)
{
    ManualClock clock;
    EventDispatcher dispatcher;
    Trace trace;
    auto scheduled = dispatcher.scheduleEvent(trace.add("scheduled"), 0);
    dispatcher.poll(); // merged, and run: schedule another that is merged but not due
    dispatcher.scheduleEvent(trace.add("scheduled later"), 10);
    dispatcher.poll();
    trace.entries.clear();

    dispatcher.deferEvent(trace.add("deferred"));
    dispatcher.asyncEvent(trace.add("async"));
    dispatcher.addEvent([&] {
        trace.entries.push_back("plain");
        dispatcher.addEvent(trace.add("posted by plain"));
    });
    dispatcher.shutdown();
    EXPECT_TRUE(dispatcher.isStopped());
    EXPECT_EQ(trace.entries, (Entries{"plain", "posted by plain"}));

    clock.setMillis(100);
    dispatcher.poll();
    EXPECT_EQ(trace.entries, (Entries{"plain", "posted by plain"}));
}

// Events that post their successors still run at shutdown, a chain of them
// to its end; a chain that never ends (an event posting itself each time it
// runs) no longer keeps the shutdown, and the program, from ending.
TEST(Dispatcher, ShutdownRunsAChainOfPostedEventsButEndsOneThatNeverEnds)
{
    std::vector<std::string> warnings;
    g_logger.setOnLog([&warnings](Fw::LogLevel level, std::string_view message, int64_t) {
        if (level == Fw::LogWarning)
            warnings.emplace_back(message);
    });
    // A chain ends after `length` events; the long one stands for a chain
    // that never does (bounded, so that the test ends without the mend).
    for (const size_t length : {size_t(50), size_t(100000)}) {
        warnings.clear();
        EventDispatcher dispatcher;
        size_t runs = 0;
        std::function<void()> next = [&] {
            if (++runs < length)
                dispatcher.addEvent([&] { next(); });
        };
        dispatcher.addEvent([&] { next(); });
        dispatcher.shutdown();
        EXPECT_TRUE(dispatcher.isStopped());
        g_dispatcher.poll(); // the log's callback runs as an event of the global dispatcher
        if (length == 50) {
            EXPECT_EQ(runs, length) << "every event of a chain that ends";
            EXPECT_TRUE(warnings.empty());
        } else {
            EXPECT_LE(runs, EventDispatcher::ShutdownRounds + 1) << "the shutdown ended the chain";
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("events still posting events"), std::string::npos) << warnings[0];
        }
    }
    g_logger.setOnLog(nullptr);
}

// Results that other threads (HTTP, network) post while the dispatcher shuts
// down still run, once each; what they post after it has stopped is refused.
TEST(Dispatcher, PlainEventsOtherThreadsPostDuringShutdownRunOnceAndLaterPostsAreRefused)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        EventDispatcher dispatcher;
        constexpr int Posters = 2;
        constexpr int DuringShutdown = 50;
        struct Posted
        {
            EventPtr event;
            std::atomic<int> runs{0};
        };
        // Deques: what was posted stays where it is while more is added.
        std::vector<std::deque<Posted>> posted(Posters);
        std::atomic<bool> shutdownRunning{false};
        std::atomic<int> postedDuringShutdown{0};
        std::atomic<bool> shutdownReturned{false};
        std::vector<int> count(Posters, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < Posters; ++t) {
            threads.emplace_back([&, t] {
                const testsupport::Deadline deadline(10s);
                yieldUntil([&] { return shutdownRunning.load(); }, deadline.left());
                // Posting on until a post made after the shutdown returned.
                for (int i = 0; !deadline.passed(); ++i) {
                    Posted& p = posted[t].emplace_back();
                    const bool after = shutdownReturned.load();
                    p.event = dispatcher.addEvent([&p] { ++p.runs; });
                    count[t] = i + 1;
                    if (i < DuringShutdown)
                        ++postedDuringShutdown;
                    if (after && i >= DuringShutdown)
                        break;
                }
            });
        }
        // The shutdown's first event waits until the other threads have
        // posted while it runs.
        dispatcher.addEvent([&] {
            shutdownRunning = true;
            yieldUntil([&] { return postedDuringShutdown.load() >= Posters * DuringShutdown; }, 10s);
        });
        dispatcher.shutdown();
        shutdownReturned = true;
        for (auto& thread : threads)
            thread.join();

        for (int t = 0; t < Posters; ++t) {
            ASSERT_GT(count[t], DuringShutdown);
            bool refusedOne = false;
            for (int i = 0; i < count[t]; ++i) {
                const Posted& p = posted[t][i];
                EXPECT_LE(p.runs.load(), 1) << t << " " << i;
                EXPECT_EQ(p.runs.load() == 1, p.event->isExecuted()) << t << " " << i;
                if (i < DuringShutdown) {
                    EXPECT_EQ(p.runs.load(), 1) << "posted while the shutdown ran: " << t << " " << i;
                }
                // Once one post is refused, all later ones are.
                if (refusedOne) {
                    EXPECT_EQ(p.runs.load(), 0) << t << " " << i;
                }
                refusedOne = refusedOne || p.runs.load() == 0;
            }
            // The last post came after the shutdown had returned.
            EXPECT_TRUE(refusedOne) << t;
        }
        dispatcher.poll();
        for (int t = 0; t < Posters; ++t)
            for (int i = 0; i < count[t]; ++i)
                EXPECT_LE(posted[t][i].runs.load(), 1);
    }
}

TEST(Dispatcher, PostsAfterShutdownAreRefusedAndReturnInertEvents)
{
    EventDispatcher dispatcher;
    dispatcher.shutdown();
    bool ran = false;
    auto plain = dispatcher.addEvent([&] { ran = true; });
    auto scheduled = dispatcher.scheduleEvent([&] { ran = true; }, 25);
    auto cycle = dispatcher.cycleEvent([&] { ran = true; }, 30);
    dispatcher.deferEvent([&] { ran = true; });
    dispatcher.asyncEvent([&] { ran = true; });
    ASSERT_TRUE(plain && scheduled && cycle);
    EXPECT_EQ(scheduled->delay(), 25);
    EXPECT_EQ(scheduled->maxCycles(), 1);
    EXPECT_EQ(cycle->maxCycles(), 0);

    dispatcher.poll();
    plain->execute();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(plain->isExecuted());
}

TEST(Dispatcher, ShutdownWhileOtherThreadsKeepPostingIsSafe)
{
    auto dispatcher = std::make_unique<EventDispatcher>();
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::atomic<int> posted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                ++posted;
                dispatcher->addEvent([] {});
                dispatcher->scheduleEvent([] {}, 5);
                dispatcher->deferEvent([] {});
                dispatcher->asyncEvent([] {});
                if (dispatcher->isStopped())
                    ++refused;
            }
        });
    }
    // Passes end although deferred events keep arriving from other threads.
    pollUntil(*dispatcher, [&] { return posted.load() >= 20000; }, 5s);
    EXPECT_GE(posted.load(), 20000);
    dispatcher->shutdown();
    yieldUntil([&] { return refused.load() >= 100; }, 5s);
    EXPECT_GE(refused.load(), 100) << "posters kept running after the shutdown";
    stop = true;
    for (auto& thread : threads)
        thread.join();

    bool ran = false;
    dispatcher->addEvent([&] { ran = true; });
    dispatcher->poll();
    EXPECT_FALSE(ran);
}

// A post that races with shutdown must not leave a live callable behind in
// the dispatcher: whatever it captured is released by the time the posters
// are done, although the dispatcher itself lives on.
TEST(Dispatcher, NoCallablePostedAroundShutdownOutlivesThePosters)
{
    for (int round = 0; round < 20; ++round) {
        EventDispatcher dispatcher;
        auto token = std::make_shared<int>(0);
        std::atomic<bool> stop{false};
        std::atomic<int> posted{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, token] {
                while (!stop.load()) {
                    dispatcher.addEvent([token] {});
                    dispatcher.scheduleEvent([token] {}, 0);
                    ++posted;
                }
            });
        }
        const testsupport::Deadline deadline(5s);
        pollUntil(dispatcher, [&] { return posted.load() >= 200 * (round + 1); }, deadline.left());
        dispatcher.shutdown();
        // Posts go on for a while after the flag.
        const int postedAtShutdown = posted.load();
        yieldUntil([&] { return posted.load() >= postedAtShutdown + 300; }, deadline.left());
        stop = true;
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(token.use_count(), 1) << "round " << round;
    }
}

// The thread that ran the passes, and so posts to its own list without the
// list's lock, goes on posting while another thread shuts the dispatcher
// down: the shutdown takes that list over before it empties it, so nothing
// posted survives it and nothing is corrupted (the sanitizer builds see a
// race here otherwise).
TEST(Dispatcher, ShutdownOnAnotherThreadWhileThePassesThreadKeepsPostingIsSafe)
{
    for (int round = 0; round < 20; ++round) {
        EventDispatcher dispatcher;
        auto token = std::make_shared<int>(0);
        std::atomic<bool> bound{false};
        std::atomic<bool> stop{false};
        std::atomic<int> posted{0};
        const testsupport::Deadline deadline(5s);
        std::thread owner([&, token] {
            for (int pass = 0; pass < EventDispatcher::PassesBeforeBinding + 1; ++pass) {
                dispatcher.deferEvent([token] {});
                dispatcher.scheduleEvent([token] {}, 0);
                dispatcher.poll();
            }
            bound = true;
            while (!stop.load() && !deadline.passed()) {
                dispatcher.deferEvent([token] {});
                dispatcher.scheduleEvent([token] {}, 0);
                dispatcher.cycleEvent([token] {}, 1);
                dispatcher.asyncEvent([token] {});
                ++posted;
            }
        });
        yieldUntil([&] { return posted.load() >= 50; }, deadline.left());
        EXPECT_TRUE(bound.load()) << "round " << round;
        dispatcher.shutdown();
        const int postedAtShutdown = posted.load();
        yieldUntil([&] { return posted.load() >= postedAtShutdown + 200; }, deadline.left());
        stop = true;
        owner.join();
        EXPECT_EQ(token.use_count(), 1) << "round " << round;
    }
}

TEST(Dispatcher, MainDispatcherRunsAddEventAtOnceOnTheMainThreadOnly)
{
    ASSERT_EQ(stdext::thread_index(), g_mainThreadIndex);
    EXPECT_EQ(g_mainThreadIndex, 0);

    bool ranAtOnce = false;
    auto event = g_mainDispatcher.addEvent([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);
    EXPECT_FALSE(event->isExecuted());

    std::atomic<bool> ranLater{false};
    std::thread([&] { g_mainDispatcher.addEvent([&] { ranLater = true; }); }).join();
    EXPECT_FALSE(ranLater.load());
    g_mainDispatcher.poll();
    EXPECT_TRUE(ranLater.load());

    // Other dispatchers queue even on the main thread.
    bool queued = false;
    g_dispatcher.addEvent([&] { queued = true; });
    EXPECT_FALSE(queued);
    g_dispatcher.poll();
    EXPECT_TRUE(queued);
}

TEST(Dispatcher, ThreadIndicesAreDistinctAndHandedOutOnFirstUse)
{
    EXPECT_EQ(stdext::thread_index(), 0);
    std::vector<int16_t> indices(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            indices[t] = stdext::thread_index();
            EXPECT_EQ(stdext::thread_index(), indices[t]);
        });
    for (auto& thread : threads)
        thread.join();
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(std::adjacent_find(indices.begin(), indices.end()), indices.end());
    EXPECT_GT(indices.front(), 0);
    EXPECT_EQ(g_dispatcherThreadIndex.load(), -1);
    EXPECT_EQ(g_luaThreadIndex.load(), -1);
}

// Past 32767 threads the index stays fixed at the last value instead of
// running into negative numbers, and threads sharing that index still each
// post through a list of their own. Run in a fresh process, since it uses up
// the indices.
TEST(Dispatcher, ThreadsBeyondTheLastIndexShareItAndStillPostSafely)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Use up every index with short-lived threads. Four starters share
            // the work: starting a thread is slow on a loaded virtual machine,
            // and each starter keeps one stack that the next thread reuses.
            std::atomic<bool> ok = stdext::thread_index() == 0;
            std::vector<std::thread> starters;
            for (int s = 0; s < 4; ++s)
                starters.emplace_back([&ok] {
                    for (int t = 0; t < 32800 / 4 && ok; ++t) {
                        std::thread thread([&ok] {
                            const int16_t index = stdext::thread_index();
                            if (index <= 0 || index != stdext::thread_index())
                                ok = false;
                        });
                        thread.join();
                    }
                });
            for (auto& starter : starters)
                starter.join();
            EventDispatcher dispatcher;
            constexpr int perThread = 20000;
            std::vector<std::vector<int>> seen(2);
            std::vector<std::thread> posters;
            std::atomic<int> lastIndex{0};
            for (int p = 0; p < 2; ++p)
                posters.emplace_back([&, p] {
                    lastIndex += stdext::thread_index() == INT16_MAX;
                    for (int i = 0; i < perThread; ++i)
                        dispatcher.addEvent([&seen, p, i] { seen[p].push_back(i); });
                });
            pollUntil(dispatcher, [&] { return seen[0].size() >= perThread && seen[1].size() >= perThread; });
            for (auto& poster : posters)
                poster.join();
            dispatcher.poll();
            ok = ok && lastIndex == 2;
            for (const auto& list : seen) {
                ok = ok && list.size() == perThread;
                for (int i = 0; ok && i < perThread; ++i)
                    ok = list[i] == i;
            }
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
