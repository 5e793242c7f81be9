/*
 * Keeps the due time and cycle count of a delayed callback: execute() runs and counts one cycle,
 * then nextCycle() reschedules the event or releases the callback.
 */
#include "runtime/ScheduledEvent.h"

#include "core/Clock.h"

ScheduledEvent::ScheduledEvent(EventCallback&& callback, int32_t delay, int32_t maxCycles)
    : Event(std::move(callback)), m_ticks(g_clock.millis() + delay), m_delay(delay), m_maxCycles(maxCycles)
{
}

bool ScheduledEvent::hasCyclesLeft() const
{
    return m_callback && !m_canceled && (m_maxCycles == 0 || m_cyclesExecuted < m_maxCycles);
}

void ScheduledEvent::execute()
{
    if (hasCyclesLeft()) {
        // Held outside the event while it runs, so that a callable canceling
        // its own event does not destroy itself mid-call.
        EventCallback callback = std::move(m_callback);
        m_callback = nullptr;
        callback();
        if (!m_canceled)
            m_callback = std::move(callback);
        m_executed = true;
    } else {
        m_callback = nullptr;
    }
    ++m_cyclesExecuted;
}

bool ScheduledEvent::nextCycle()
{
    if (hasCyclesLeft()) {
        // Counts from the old due time, not from now: due at 1000 with delay 500, a run at 1040
        // still gives 1500.
        m_ticks += m_delay;
        return true;
    }
    m_callback = nullptr;
    return false;
}

int32_t ScheduledEvent::remainingTicks() const
{
    // Unsigned subtraction keeps the difference right across a 32-bit wrap.
    return static_cast<int32_t>(static_cast<uint32_t>(ticks()) - static_cast<uint32_t>(g_clock.millis()));
}
