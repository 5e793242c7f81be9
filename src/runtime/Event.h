#pragma once

#include <memory>

#include "core/EventCallback.h"
#include "lua/LuaObject.h"

// One callable posted to an event dispatcher, with canceled and executed
// flags. A shared event belongs to the thread that polls its dispatcher; the
// poster may keep it to cancel it from that same thread (for g_dispatcher,
// the Lua thread) or to read its flags. The events a dispatcher hands out
// carry no weak self-reference (asLuaObject throws for them): they are only
// ever reached through the shared pointer it returned.
class Event : public LuaObject
{
public:
    Event() = default;
    explicit Event(EventCallback&& callback) : m_callback(std::move(callback)) {}
    // Moved only while a dispatcher keeps events by value; like any copy of
    // a script object, the moved one is a new one with no field table.
    Event(Event&&) noexcept = default;
    Event& operator=(Event&&) noexcept = default;
    virtual ~Event() = default;

    // Runs the callable at most once, unless canceled; the callable is
    // released afterwards in every case, also when it throws.
    virtual void execute();
    void cancel();

    bool isCanceled() const { return m_canceled; }
    bool isExecuted() const { return m_executed; }

protected:
    // The flags first: they fill the base's tail, so that a shared plain or
    // scheduled event with its count still fits two cache lines.
    bool m_canceled = false;
    bool m_executed = false;
    EventCallback m_callback;
};

using EventPtr = std::shared_ptr<Event>;
