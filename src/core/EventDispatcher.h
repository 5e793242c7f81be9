#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "core/Event.h"
#include "core/ScheduledEvent.h"

// Collects events from any thread and runs them, in passes, on the thread
// that polls it. Each posting thread has its own list, so posters never wait
// for each other, only for a pass merging their own list at that moment.
// Passes of one dispatcher must not overlap; poll and shutdown belong to the
// polling thread, every other call may come from any thread.
class EventDispatcher
{
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Runs in the next pass. On g_mainDispatcher called from the main thread
    // the callable runs at once, before this returns.
    EventPtr addEvent(std::function<void()> callback);
    // Runs once, delay ms from now.
    ScheduledEventPtr scheduleEvent(std::function<void()> callback, int32_t delay);
    // Runs every delay ms until canceled.
    ScheduledEventPtr cycleEvent(std::function<void()> callback, int32_t delay);
    // Runs at the end of the current (or next) pass; deferred events posted by
    // deferred events still run in the same pass.
    void deferEvent(std::function<void()> callback);
    // Runs in the next pass, spread over the calling thread and the thread
    // pool; must not touch Lua, widgets or other single-threaded state.
    void asyncEvent(std::function<void()> callback);

    // One pass: plain events in posting order per thread (threads in index
    // order), due scheduled events, deferred events until none is left, then
    // asynchronous events. A callback's exception propagates out of it.
    void poll();

    // Runs the pending plain events (also those they post), drops everything
    // else and refuses every later post: posts return inert events.
    void shutdown();

    bool isStopped() const { return m_stopped.load(); }

    // The calling thread's own event list.
    struct ThreadEventList
    {
        ThreadEventList();

        std::vector<EventPtr> events;
        std::vector<Event> deferEvents;
        std::vector<Event> asyncEvents;
        std::vector<ScheduledEventPtr> scheduledEvents;
        std::mutex mutex;
    };
    ThreadEventList& getThreadEventList();

private:
    struct ScheduledSet;

    ScheduledEventPtr postScheduled(std::function<void()>&& callback, int32_t delay, int32_t maxCycles);
    void postByValue(std::vector<Event> ThreadEventList::*target, std::function<void()>&& callback);
    void merge(bool waitForLists);
    void runAsyncEvents();

    std::atomic<bool> m_stopped{false};
    // Lists are made on demand and live as long as the dispatcher, so a
    // poster never touches a freed list, even while shutdown runs.
    std::vector<std::unique_ptr<ThreadEventList>> m_threads;
    std::shared_mutex m_threadsLock;
    std::vector<EventPtr> m_eventList;
    std::vector<Event> m_deferEventList;
    std::vector<Event> m_asyncEventList;
    std::unique_ptr<ScheduledSet> m_scheduledEventList;
};

extern EventDispatcher g_dispatcher;
extern EventDispatcher g_textDispatcher;
extern EventDispatcher g_mainDispatcher;
