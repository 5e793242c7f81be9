#include "runtime/EventDispatcher.h"

#include <absl/container/btree_set.h>
#include <cmath>
#include <exception>
#include <future>
#include <thread>

#include "core/AsymmetricBarrier.h"
#include "core/Clock.h"
#include "core/EventAllocator.h"
#include "core/Logger.h"
#include "stdext/format.h"
#include "core/Prefetch.h"
#include "core/ThreadPool.h"
#include "core/ThreadPosts.h"
#include "stdext/thread.h"
#include "core/StartupOrder.h"

namespace {

struct DueTimeOrder
{
    bool operator()(const ScheduledEventPtr& a, const ScheduledEventPtr& b) const { return a->dueTime() < b->dueTime(); }
};

constexpr size_t ReservedEvents = 2000;

constinit std::atomic<uint64_t> s_dispatcherIds{0};

// Each thread remembers the list it last used per dispatcher (direct-mapped
// by dispatcher id), so a post finds its list without the shared lock. Lists
// live as long as their dispatcher and ids are never reused, so an entry of
// a destroyed dispatcher is simply never matched again.
struct CachedList
{
    uint64_t dispatcherId = 0;
    EventDispatcher::ThreadEventList* list = nullptr;
};
constexpr size_t CachedLists = 8;
constinit thread_local CachedList t_cachedLists[CachedLists];

// Ids of posting threads, never reused, so that a list's queue keeps one
// producer even if thread indices were ever to repeat.
constinit std::atomic<uint64_t> s_producerIds{0};
constinit thread_local uint64_t t_producerId = 0;

uint64_t producerId()
{
    if (!t_producerId) [[unlikely]]
        t_producerId = ++s_producerIds;
    return t_producerId;
}

template<typename T>
void appendAll(std::vector<T>& to, std::vector<T>& from)
{
    if (to.empty())
        to.swap(from);
    else
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
}

// Events a dispatcher hands out are made without their weak self-reference:
// the object sits inside a plain holder and the shared pointer aliases it.
// Native code always holds them through the returned pointer and Lua through
// its userdata, so nothing asks an event for itself, and the reference would
// cost three of the atomic operations of every post. One allocation still
// holds the count and the event.
template<typename T>
struct EventHolder
{
    template<typename... Args>
    explicit EventHolder(Args&&... args) : event(std::forward<Args>(args)...)
    {
    }
    T event;
};

// The shared count in front of the holder takes a vtable pointer and two
// counters: with it, either kind of event fits one allocator block.
static_assert(sizeof(EventHolder<ScheduledEvent>) + sizeof(void*) + 2 * sizeof(int) <= eventalloc::BlockSize);

template<typename T, typename... Args>
std::shared_ptr<T> makeEvent(Args&&... args)
{
    auto holder =
        std::allocate_shared<EventHolder<T>>(eventalloc::Allocator<EventHolder<T>>(), std::forward<Args>(args)...);
    T* event = &holder->event;
    return std::shared_ptr<T>(std::move(holder), event);
}

} // namespace

// Ordered by the full 64-bit due time; a multiset inserts after every element
// with the same key, so equal due times keep their merge order.
struct EventDispatcher::ScheduledSet
{
    absl::btree_multiset<ScheduledEventPtr, DueTimeOrder> events;
};

EventDispatcher g_dispatcher ZANTOR_STARTUP(Dispatcher);
EventDispatcher g_textDispatcher ZANTOR_STARTUP(TextDispatcher);
EventDispatcher g_mainDispatcher ZANTOR_STARTUP(MainDispatcher);

namespace {

// The logger and the platform layer sit below the dispatchers and reach them
// through these posts, given to them once the three and those two exist.
struct LowerLayerPosts
{
    LowerLayerPosts()
    {
        ThreadPosts::install({
            .toMainThread = [](EventCallback&& callback) { g_mainDispatcher.addEvent(std::move(callback)); },
            .toLogicThread = [](EventCallback&& callback) { g_dispatcher.addEvent(std::move(callback)); },
            .toLogicThreadLater =
                [](EventCallback&& callback, int32_t delay) { g_dispatcher.scheduleEvent(std::move(callback), delay); },
        });
    }
} s_lowerLayerPosts ZANTOR_STARTUP(DispatcherPosts);

} // namespace

// Keeps a list for one post to its vectors: by its mutex, or, when the list
// is bound, by its unlockedPost mark. The mark is stored, then the binding
// read again past a light barrier; bindPasses clears the binding, passes the
// heavy one, then reads the mark: either the post sees the binding gone and
// takes the mutex, or the pass sees the mark and waits for its release.
class EventDispatcher::ListPost
{
public:
    ListPost(const EventDispatcher& dispatcher, ThreadEventList& list) : m_list(list)
    {
        if (dispatcher.m_boundList.load(std::memory_order_relaxed) == &list) {
            list.unlockedPost.store(true, std::memory_order_relaxed);
            asymmetric_barrier::light();
            if (dispatcher.m_boundList.load(std::memory_order_relaxed) == &list) {
                m_unlocked = true;
                return;
            }
            list.unlockedPost.store(false, std::memory_order_relaxed);
        }
        list.mutex.lock();
    }
    ~ListPost()
    {
        if (m_unlocked)
            m_list.unlockedPost.store(false, std::memory_order_release);
        else
            m_list.mutex.unlock();
    }
    ListPost(const ListPost&) = delete;
    ListPost& operator=(const ListPost&) = delete;

private:
    ThreadEventList& m_list;
    bool m_unlocked = false;
};

EventDispatcher::ThreadEventList::ThreadEventList()
{
    scheduledEvents.reserve(ReservedEvents);
}

EventDispatcher::EventDispatcher() : m_id(++s_dispatcherIds), m_scheduledEventList(std::make_unique<ScheduledSet>())
{
    asymmetric_barrier::prepare();
    m_threads.push_back(std::make_unique<ThreadEventList>());
    m_eventList.reserve(ReservedEvents);
    m_spareScheduledEvents.reserve(ReservedEvents);
}

EventDispatcher::~EventDispatcher() = default;

// In line in every post: the cached answer is a load and a compare.
[[gnu::always_inline]] inline EventDispatcher::ThreadEventList& EventDispatcher::getThreadEventList()
{
    const CachedList& cached = t_cachedLists[m_id % CachedLists];
    if (cached.dispatcherId == m_id) [[likely]]
        return *cached.list;
    return findThreadEventList();
}

EventDispatcher::ThreadEventList& EventDispatcher::findThreadEventList()
{
    CachedList& cached = t_cachedLists[m_id % CachedLists];
    const size_t index = static_cast<uint16_t>(stdext::thread_index());
    const uint64_t producer = producerId();
    ThreadEventList* list = nullptr;
    {
        std::shared_lock lock(m_threadsLock);
        if (index < m_threads.size())
            list = m_threads[index].get();
    }
    auto addLists = [this](size_t until) {
        while (m_threads.size() < until)
            m_threads.push_back(std::make_unique<ThreadEventList>());
        m_listCount.store(m_threads.size(), std::memory_order_release);
    };
    if (!list) {
        std::unique_lock lock(m_threadsLock);
        addLists(index + 1);
        list = m_threads[index].get();
    }
    uint64_t owner = 0;
    if (!list->producer.compare_exchange_strong(owner, producer) && owner != producer) {
        // The index's list belongs to another thread (indices have wrapped
        // around): this thread gets one of its own, after all the others.
        std::unique_lock lock(m_threadsLock);
        addLists(m_threads.size() + 1);
        list = m_threads.back().get();
        list->producer.store(producer);
    }
    cached = {m_id, list};
    return *list;
}

EventPtr EventDispatcher::addEvent(EventCallback callback)
{
    if (m_stopped.load(std::memory_order_acquire))
        return std::make_shared<Event>();

    if (this == &g_mainDispatcher && stdext::thread_index() == g_mainThreadIndex) {
        callback();
        return std::make_shared<Event>();
    }

    auto event = makeEvent<Event>(std::move(callback));
    getThreadEventList().events.push(EventPtr(event));
    // Shutdown sets the flag, passes the heavy side of the barrier, then
    // drains every queue and runs what it finds: either it finds this event,
    // or this check sees the flag (or both). Seeing the flag, the poster
    // waits for that drain to end: an event it did not run stays in the
    // queue, never to run, so its callable is released here and now.
    asymmetric_barrier::light();
    if (m_stopped.load(std::memory_order_acquire)) [[unlikely]] {
        m_shutdownDrained.wait(false, std::memory_order_acquire);
        if (!event->isExecuted())
            event->cancel();
    }
    return event;
}

ScheduledEventPtr EventDispatcher::postScheduled(EventCallback&& callback, int32_t delay, int32_t maxCycles)
{
    if (m_stopped.load(std::memory_order_acquire))
        return std::make_shared<ScheduledEvent>(nullptr, delay, maxCycles);

    ThreadEventList& list = getThreadEventList();
    const ListPost post(*this, list);
    if (m_stopped.load(std::memory_order_relaxed))
        return std::make_shared<ScheduledEvent>(nullptr, delay, maxCycles);
    auto event = makeEvent<ScheduledEvent>(std::move(callback), delay, maxCycles);
    list.scheduledEvents.push_back(event);
    list.markPending(PendingEvents);
    return event;
}

ScheduledEventPtr EventDispatcher::scheduleEvent(EventCallback callback, int32_t delay)
{
    return postScheduled(std::move(callback), delay, 1);
}

ScheduledEventPtr EventDispatcher::cycleEvent(EventCallback callback, int32_t delay)
{
    return postScheduled(std::move(callback), delay, 0);
}

void EventDispatcher::postByValue(std::vector<Event> ThreadEventList::*target, EventCallback&& callback)
{
    if (m_stopped.load(std::memory_order_acquire))
        return;
    ThreadEventList& list = getThreadEventList();
    const ListPost post(*this, list);
    if (m_stopped.load(std::memory_order_relaxed))
        return;
    (list.*target).emplace_back(std::move(callback));
    const uint8_t flag = target == &ThreadEventList::deferEvents ? PendingDeferred : PendingEvents;
    list.markPending(flag);
}

void EventDispatcher::deferEvent(EventCallback callback)
{
    postByValue(&ThreadEventList::deferEvents, std::move(callback));
}

void EventDispatcher::asyncEvent(EventCallback callback)
{
    postByValue(&ThreadEventList::asyncEvents, std::move(callback));
}

void EventDispatcher::bindPasses()
{
    ThreadEventList& own = getThreadEventList();
    ThreadEventList* bound = m_boundList.load(std::memory_order_relaxed);
    if (bound == &own) [[likely]]
        return;
    if (bound) {
        m_boundList.store(nullptr, std::memory_order_relaxed);
        asymmetric_barrier::heavy();
        while (bound->unlockedPost.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    if (m_lastPassList != &own) {
        m_lastPassList = &own;
        m_passesInARow = 0;
    }
    if (++m_passesInARow >= PassesBeforeBinding) {
        // Orders this thread's unlocked posts after what the passes of other
        // threads did to its list under the mutex.
        { std::lock_guard lock(own.mutex); }
        m_boundList.store(&own, std::memory_order_relaxed);
    }
}

const std::vector<EventDispatcher::ThreadEventList*>& EventDispatcher::passLists()
{
    // Lists are only ever added: the copy is refreshed when their number
    // has changed, so a pass takes the shared lock only then.
    if (m_listCount.load(std::memory_order_acquire) != m_passLists.size()) {
        std::shared_lock threadsLock(m_threadsLock);
        m_passLists.clear();
        for (const auto& list : m_threads)
            m_passLists.push_back(list.get());
    }
    return m_passLists;
}

void EventDispatcher::mergeList(ThreadEventList& list, bool waitForList)
{
    list.events.drainInto(m_eventList);
    if (!(list.pending.load(std::memory_order_acquire) & PendingEvents))
        return;
    {
        std::unique_lock lock(list.mutex, std::defer_lock);
        if (waitForList)
            lock.lock();
        else if (!lock.try_lock())
            return; // busy with a poster: merged at the next pass
        list.asyncEvents.swap(m_spareAsyncEvents);
        list.scheduledEvents.swap(m_spareScheduledEvents);
        list.pending.store(list.pending.load(std::memory_order_relaxed) & ~PendingEvents, std::memory_order_relaxed);
    }
    appendAll(m_asyncEventList, m_spareAsyncEvents);
    for (auto& event : m_spareScheduledEvents)
        m_scheduledEventList->events.insert(std::move(event));
    m_spareScheduledEvents.clear();
}

void EventDispatcher::merge(bool waitForLists)
{
    for (ThreadEventList* list : passLists())
        mergeList(*list, waitForLists);
}

void EventDispatcher::poll()
{
    // After shutdown a queue can only hold events whose posters saw the flag
    // and are releasing them: nothing may run them.
    if (m_stopped.load(std::memory_order_acquire))
        return;
    bindPasses();
    merge(false);

    // Plain events. When one throws, the events up to it have had their turn
    // and the rest stay at the front for the next pass. Events were mostly
    // written on other cores: the ones a few places ahead are fetched while
    // this one runs, and each is released as soon as it has run, while its
    // lines are still at hand.
    constexpr size_t PrefetchAhead = 12;
    size_t next = 0;
    try {
        const size_t count = m_eventList.size();
        for (; next < count; ++next) {
            if (next + PrefetchAhead < count) {
                // The object and its callable span two lines.
                const char* ahead = reinterpret_cast<const char*>(m_eventList[next + PrefetchAhead].get());
                prefetchForWrite(ahead);
                prefetchForWrite(ahead + 64);
            }
            m_eventList[next]->execute();
            m_eventList[next].reset();
        }
    } catch (...) {
        m_eventList.erase(m_eventList.begin(), m_eventList.begin() + next + 1);
        throw;
    }
    m_eventList.clear();

    // Scheduled events: a walked event leaves the set before it runs, so an
    // event that throws is dropped, not run again; an event with cycles left
    // goes back through this thread's list and is merged at the next pass, so
    // it runs at most once per pass and catches up on consecutive passes.
    auto& scheduled = m_scheduledEventList->events;
    if (!scheduled.empty()) {
        const int64_t now = g_clock.millis();
        ThreadEventList* own = nullptr;
        while (!scheduled.empty() && (*scheduled.begin())->dueTime() <= now) {
            ScheduledEventPtr event = *scheduled.begin();
            scheduled.erase(scheduled.begin());
            event->execute();
            if (event->nextCycle()) {
                if (!own)
                    own = &getThreadEventList();
                std::lock_guard lock(own->mutex);
                own->scheduledEvents.push_back(std::move(event));
                own->markPending(PendingEvents);
            }
        }
    }

    // Deferred events, until none is left. Every list is collected once;
    // after that only this thread's own list, where deferred events posted by
    // deferred events land. Other threads' later ones wait for the next pass,
    // so threads that keep posting cannot hold the pass in this loop forever.
    collectDeferred(nullptr);
    ThreadEventList* own = nullptr;
    while (!m_deferEventList.empty()) {
        for (size_t i = 0; i < m_deferEventList.size(); ++i)
            m_deferEventList[i].execute();
        m_deferEventList.clear();
        if (!own)
            own = &getThreadEventList();
        collectDeferred(own);
    }

    if (!m_asyncEventList.empty())
        runAsyncEvents();
}

void EventDispatcher::collectDeferred(ThreadEventList* only)
{
    auto collect = [this](ThreadEventList& list) {
        if (!(list.pending.load(std::memory_order_acquire) & PendingDeferred))
            return;
        {
            std::lock_guard lock(list.mutex);
            list.deferEvents.swap(m_spareDeferEvents);
            list.pending.store(list.pending.load(std::memory_order_relaxed) & ~PendingDeferred, std::memory_order_relaxed);
        }
        appendAll(m_deferEventList, m_spareDeferEvents);
    };
    if (only) {
        collect(*only);
        return;
    }
    for (ThreadEventList* list : passLists())
        collect(*list);
}

void EventDispatcher::runAsyncEvents()
{
    static const unsigned poolThreads = g_threadPool.getThreadCount();

    const size_t count = m_asyncEventList.size();
    const size_t blockSize = static_cast<size_t>(std::ceil(static_cast<float>(count) / static_cast<float>(poolThreads)));

    std::vector<std::future<void>> futures;
    if (blockSize < count)
        futures = g_threadPool.submitLoop(blockSize, count, [this](uint64_t i) { m_asyncEventList[i].execute(); });

    // Every pool task must have finished before the list goes away, also when
    // an event throws; the first exception is thrown again afterwards.
    std::exception_ptr failure;
    for (size_t i = 0; i < blockSize && i < count; ++i) {
        try {
            m_asyncEventList[i].execute();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    for (auto& future : futures) {
        try {
            future.get();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    m_asyncEventList.clear();
    if (failure)
        std::rethrow_exception(failure);
}

void EventDispatcher::shutdown()
{
    // Pending plain events still run, and so do those they post. The lists
    // are waited for here, so no plain event is left behind in a busy list.
    // After the first round only this thread's list is merged again: threads
    // that keep posting must not keep the shutdown from ending. What other
    // threads post meanwhile stays in their queues, and runs below.
    m_shuttingDown.store(true, std::memory_order_relaxed);
    bindPasses();
    merge(true);
    ThreadEventList* own = nullptr;
    size_t rounds = 0;
    while (!m_eventList.empty()) {
        // An event that posts its successor every time it runs (a script's
        // loop of events) would keep the program from ever ending: what is
        // pending after the last round runs once more in the final drain
        // below, where the posts it makes are refused.
        if (++rounds > ShutdownRounds) {
            g_logger.warning(stdext::format_string(
                "EventDispatcher::shutdown: events still posting events after %d rounds; the last ones run once more",
                int(ShutdownRounds)));
            break;
        }
        for (size_t i = 0; i < m_eventList.size(); ++i)
            m_eventList[i]->execute();
        m_eventList.clear();
        if (!own)
            own = &getThreadEventList();
        mergeList(*own, true);
    }

    m_scheduledEventList->events.clear();
    m_deferEventList.clear();

    // From here on posts are refused. A plain event that got into a queue
    // before its poster saw the flag is found by this last drain and runs
    // (its own posts are refused); a poster that saw the flag waits for the
    // drain to end and then releases its event, unless the drain ran it.
    m_stopped.store(true, std::memory_order_seq_cst);
    asymmetric_barrier::heavy();
    // Posters waiting for the drain are let go also when an event throws.
    struct DrainEnd
    {
        std::atomic<bool>& drained;
        ~DrainEnd()
        {
            drained.store(true, std::memory_order_release);
            drained.notify_all();
        }
    } drainEnd{m_shutdownDrained};
    for (ThreadEventList* list : passLists())
        list->events.drainInto(m_eventList);
    for (const EventPtr& event : m_eventList)
        event->execute();
    m_eventList.clear();
    for (ThreadEventList* list : passLists()) {
        std::lock_guard lock(list->mutex);
        list->deferEvents.clear();
        list->asyncEvents.clear();
        list->scheduledEvents.clear();
        list->pending.store(0, std::memory_order_relaxed);
    }
    m_asyncEventList.clear();
}
