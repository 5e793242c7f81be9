#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "runtime/Event.h"
#include "runtime/ScheduledEvent.h"
#include "core/SingleProducerQueue.h"

// Collects events from any thread and runs them, in passes, on the thread
// that polls it. Each posting thread has its own list, so posters never wait
// for each other; a plain event never waits at all, the other kinds at most
// for a pass merging the poster's list at that moment.
// Passes of one dispatcher must not overlap; poll and shutdown belong to the
// polling thread, every other call may come from any thread. Once one thread
// has run PassesBeforeBinding passes in a row, its own posts skip its list's
// mutex: no other thread touches that list until a pass on another thread
// takes the passes over, which first waits for such a post to end.
class EventDispatcher
{
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Runs in the next pass. On g_mainDispatcher called from the main thread
    // the callable runs at once, before this returns.
    EventPtr addEvent(EventCallback callback);
    // Runs once, delay ms from now.
    ScheduledEventPtr scheduleEvent(EventCallback callback, int32_t delay);
    // Runs every delay ms until canceled.
    ScheduledEventPtr cycleEvent(EventCallback callback, int32_t delay);
    // Runs at the end of the current (or next) pass; deferred events posted by
    // deferred events still run in the same pass.
    void deferEvent(EventCallback callback);
    // Runs in the next pass, spread over the calling thread and the thread
    // pool; must not touch Lua, widgets or other single-threaded state.
    void asyncEvent(EventCallback callback);

    // One pass: plain events in posting order per thread (threads in index
    // order), due scheduled events, deferred events until none is left, then
    // asynchronous events. A callback's exception propagates out of it.
    void poll();

    // Runs the pending plain events (also those they post, and those other
    // threads post while it runs), drops everything else and refuses every
    // later post: posts return inert events.
    void shutdown();

    bool isStopped() const { return m_stopped.load(); }
    // From the start of shutdown on: an event that posts its own successor
    // on every pass stops doing so, or the drain would never end.
    bool isShuttingDown() const { return m_shuttingDown.load(std::memory_order_relaxed); }

    // Taking the passes over from a bound thread costs a process-wide
    // barrier, so passes that wander between pool threads must not bind on
    // every chance run of two.
    static constexpr int PassesBeforeBinding = 8;
    // The shutdown runs what pending events post, round after round, at
    // most this many rounds.
    static constexpr size_t ShutdownRounds = 1000;

    // A list's mutex is held only for a few pointer moves, so a thread that
    // finds it taken retries briefly before it sleeps: a poster colliding
    // with a pass then costs no sleep and wake-up. Four bytes, so that the
    // lock and the vectors a post touches share one cache line.
    // States: 0 free, 1 locked, 2 locked with sleepers.
    class ListMutex
    {
    public:
        void lock()
        {
            for (int i = 0; i < 64; ++i) {
                if (try_lock())
                    return;
                spinPause();
            }
            uint32_t state = m_state.exchange(2, std::memory_order_acquire);
            while (state != 0) {
                m_state.wait(2, std::memory_order_relaxed);
                state = m_state.exchange(2, std::memory_order_acquire);
            }
        }
        bool try_lock()
        {
            uint32_t expected = 0;
            return m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
        }
        void unlock()
        {
            if (m_state.exchange(0, std::memory_order_release) == 2)
                m_state.notify_one();
        }

    private:
        static void spinPause()
        {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        std::atomic<uint32_t> m_state{0};
    };

    // The calling thread's own event list.
    struct alignas(64) ThreadEventList
    {
        ThreadEventList();

        // Plain events, the ones posted by far the most often, go through a
        // queue with this thread as its only producer: a post takes no lock.
        SingleProducerQueue<EventPtr> events;
        // The thread that owns the list, by the id getThreadEventList hands
        // out (0: none yet); a second thread never pushes to its queue.
        std::atomic<uint64_t> producer{0};

        ListMutex mutex; // guards the three vectors, unless the list is bound
        // Set by the owner around a post that skips the mutex, so that a pass
        // taking the binding away can wait for the post to end.
        std::atomic<bool> unlockedPost{false};
        std::vector<ScheduledEventPtr> scheduledEvents;
        std::vector<Event> deferEvents;
        std::vector<Event> asyncEvents;
        // Which vectors may hold events (PendingEvents, PendingDeferred): set
        // under the mutex by posters, read first by passes so they skip idle
        // lists without touching their mutex. On a line of its own, and only
        // written when it changes: a pass reading it then does not take the
        // poster's line away on every post.
        alignas(64) std::atomic<uint8_t> pending{0};

        void markPending(uint8_t flag)
        {
            const uint8_t now = pending.load(std::memory_order_relaxed);
            if ((now & flag) != flag)
                pending.store(now | flag, std::memory_order_release);
        }
    };

private:
    struct ScheduledSet;
    class ListPost;

    // The calling thread's list, made on its first post. Inline in the
    // dispatcher's own file, where every post uses it.
    inline ThreadEventList& getThreadEventList();

    // At the start of a pass: takes the binding from another thread's list,
    // and binds the calling thread's list when it ran the previous passes too.
    void bindPasses();

    // getThreadEventList past the calling thread's cache: finds or makes the
    // thread's list and caches it. Kept apart, so that the cached answer
    // stays small enough to be inlined into every post.
    [[gnu::noinline]] ThreadEventList& findThreadEventList();
    ScheduledEventPtr postScheduled(EventCallback&& callback, int32_t delay, int32_t maxCycles);
    void postByValue(std::vector<Event> ThreadEventList::*target, EventCallback&& callback);
    // The lists as the polling thread last saw them.
    const std::vector<ThreadEventList*>& passLists();
    void mergeList(ThreadEventList& list, bool waitForList);
    void merge(bool waitForLists);
    // From every list, or from the one given.
    void collectDeferred(ThreadEventList* only);
    void runAsyncEvents();

    static constexpr uint8_t PendingEvents = 1; // scheduled or asynchronous
    static constexpr uint8_t PendingDeferred = 2;

    const uint64_t m_id; // never reused: keys the posters' cache of their list
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_shuttingDown{false};
    // Set when shutdown's last drain of the plain queues has ended.
    std::atomic<bool> m_shutdownDrained{false};
    // The list whose owner runs the passes and posts to it without its
    // mutex; null while the passes have not settled on one thread.
    std::atomic<ThreadEventList*> m_boundList{nullptr};
    ThreadEventList* m_lastPassList = nullptr; // the previous pass's own list
    int m_passesInARow = 0;                    // on m_lastPassList's thread
    // Lists are made on demand and live as long as the dispatcher, so a
    // poster never touches a freed list, even while shutdown runs.
    std::vector<std::unique_ptr<ThreadEventList>> m_threads;
    std::shared_mutex m_threadsLock;
    std::atomic<size_t> m_listCount{1};
    std::vector<ThreadEventList*> m_passLists; // polling thread only
    std::vector<EventPtr> m_eventList;
    std::vector<Event> m_deferEventList;
    std::vector<Event> m_asyncEventList;
    std::unique_ptr<ScheduledSet> m_scheduledEventList;
    // Swapped with a list's vectors under its mutex, so a pass holds a
    // poster's mutex only for a few pointer moves.
    std::vector<Event> m_spareDeferEvents;
    std::vector<Event> m_spareAsyncEvents;
    std::vector<ScheduledEventPtr> m_spareScheduledEvents;
};

extern EventDispatcher g_dispatcher;
extern EventDispatcher g_textDispatcher;
extern EventDispatcher g_mainDispatcher;
