#include "core/EventDispatcher.h"

#include <absl/container/btree_set.h>
#include <cmath>
#include <exception>
#include <future>

#include "core/Clock.h"
#include "core/ThreadPool.h"
#include "stdext/thread.h"

namespace {

struct DueTimeOrder
{
    bool operator()(const ScheduledEventPtr& a, const ScheduledEventPtr& b) const { return a->dueTime() < b->dueTime(); }
};

constexpr size_t ReservedEvents = 2000;

} // namespace

// Ordered by the full 64-bit due time; a multiset inserts after every element
// with the same key, so equal due times keep their merge order.
struct EventDispatcher::ScheduledSet
{
    absl::btree_multiset<ScheduledEventPtr, DueTimeOrder> events;
};

EventDispatcher g_dispatcher;
EventDispatcher g_textDispatcher;
EventDispatcher g_mainDispatcher;

EventDispatcher::ThreadEventList::ThreadEventList()
{
    events.reserve(ReservedEvents);
    scheduledEvents.reserve(ReservedEvents);
}

EventDispatcher::EventDispatcher() : m_scheduledEventList(std::make_unique<ScheduledSet>())
{
    m_threads.push_back(std::make_unique<ThreadEventList>());
}

EventDispatcher::~EventDispatcher() = default;

EventDispatcher::ThreadEventList& EventDispatcher::getThreadEventList()
{
    const size_t index = static_cast<uint16_t>(stdext::thread_index());
    {
        std::shared_lock lock(m_threadsLock);
        if (index < m_threads.size())
            return *m_threads[index];
    }
    std::unique_lock lock(m_threadsLock);
    while (m_threads.size() <= index)
        m_threads.push_back(std::make_unique<ThreadEventList>());
    return *m_threads[index];
}

EventPtr EventDispatcher::addEvent(std::function<void()> callback)
{
    if (m_stopped.load(std::memory_order_acquire))
        return std::make_shared<Event>();

    if (this == &g_mainDispatcher && stdext::thread_index() == g_mainThreadIndex) {
        callback();
        return std::make_shared<Event>();
    }

    auto event = std::make_shared<Event>(std::move(callback));
    ThreadEventList& list = getThreadEventList();
    std::lock_guard lock(list.mutex);
    // Checked again under the list's mutex: shutdown empties every list under
    // it after setting the flag, so nothing posted here can linger.
    if (m_stopped.load(std::memory_order_relaxed))
        return std::make_shared<Event>();
    list.events.push_back(event);
    return event;
}

ScheduledEventPtr EventDispatcher::postScheduled(std::function<void()>&& callback, int32_t delay, int32_t maxCycles)
{
    if (m_stopped.load(std::memory_order_acquire))
        return std::make_shared<ScheduledEvent>(nullptr, delay, maxCycles);

    ThreadEventList& list = getThreadEventList();
    std::lock_guard lock(list.mutex);
    if (m_stopped.load(std::memory_order_relaxed))
        return std::make_shared<ScheduledEvent>(nullptr, delay, maxCycles);
    auto event = std::make_shared<ScheduledEvent>(std::move(callback), delay, maxCycles);
    list.scheduledEvents.push_back(event);
    return event;
}

ScheduledEventPtr EventDispatcher::scheduleEvent(std::function<void()> callback, int32_t delay)
{
    return postScheduled(std::move(callback), delay, 1);
}

ScheduledEventPtr EventDispatcher::cycleEvent(std::function<void()> callback, int32_t delay)
{
    return postScheduled(std::move(callback), delay, 0);
}

void EventDispatcher::postByValue(std::vector<Event> ThreadEventList::*target, std::function<void()>&& callback)
{
    if (m_stopped.load(std::memory_order_acquire))
        return;
    ThreadEventList& list = getThreadEventList();
    std::lock_guard lock(list.mutex);
    if (!m_stopped.load(std::memory_order_relaxed))
        (list.*target).emplace_back(std::move(callback));
}

void EventDispatcher::deferEvent(std::function<void()> callback)
{
    postByValue(&ThreadEventList::deferEvents, std::move(callback));
}

void EventDispatcher::asyncEvent(std::function<void()> callback)
{
    postByValue(&ThreadEventList::asyncEvents, std::move(callback));
}

void EventDispatcher::merge(bool waitForLists)
{
    std::shared_lock threadsLock(m_threadsLock);
    for (const auto& list : m_threads) {
        std::unique_lock lock(list->mutex, std::defer_lock);
        if (waitForLists)
            lock.lock();
        else if (!lock.try_lock())
            continue; // busy with a poster: merged at the next pass

        if (!list->events.empty()) {
            m_eventList.insert(m_eventList.end(), std::make_move_iterator(list->events.begin()),
                               std::make_move_iterator(list->events.end()));
            list->events.clear();
        }
        if (!list->asyncEvents.empty()) {
            m_asyncEventList.insert(m_asyncEventList.end(), std::make_move_iterator(list->asyncEvents.begin()),
                                    std::make_move_iterator(list->asyncEvents.end()));
            list->asyncEvents.clear();
        }
        if (!list->scheduledEvents.empty()) {
            for (auto& event : list->scheduledEvents)
                m_scheduledEventList->events.insert(std::move(event));
            list->scheduledEvents.clear();
        }
    }
}

void EventDispatcher::poll()
{
    merge(false);

    // Plain events. When one throws, the events up to it have had their turn
    // and the rest stay at the front for the next pass.
    size_t next = 0;
    try {
        for (; next < m_eventList.size(); ++next)
            m_eventList[next]->execute();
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
            }
        }
    }

    // Deferred events, until none is left.
    do {
        for (size_t i = 0; i < m_deferEventList.size(); ++i)
            m_deferEventList[i].execute();
        m_deferEventList.clear();

        std::shared_lock threadsLock(m_threadsLock);
        for (const auto& list : m_threads) {
            std::lock_guard lock(list->mutex);
            if (list->deferEvents.empty())
                continue;
            m_deferEventList.insert(m_deferEventList.end(), std::make_move_iterator(list->deferEvents.begin()),
                                    std::make_move_iterator(list->deferEvents.end()));
            list->deferEvents.clear();
        }
    } while (!m_deferEventList.empty());

    if (!m_asyncEventList.empty())
        runAsyncEvents();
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
    do {
        for (size_t i = 0; i < m_eventList.size(); ++i)
            m_eventList[i]->execute();
        m_eventList.clear();
        merge(true);
    } while (!m_eventList.empty());

    m_scheduledEventList->events.clear();
    m_deferEventList.clear();

    // From here on posts are refused; whatever got into a list before the
    // flag was seen is dropped. The lists themselves stay alive.
    m_stopped.store(true, std::memory_order_release);
    std::shared_lock threadsLock(m_threadsLock);
    for (const auto& list : m_threads) {
        std::lock_guard lock(list->mutex);
        list->events.clear();
        list->deferEvents.clear();
        list->asyncEvents.clear();
        list->scheduledEvents.clear();
    }
    m_asyncEventList.clear();
}
