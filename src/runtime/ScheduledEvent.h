#pragma once

#include <cstdint>

#include "runtime/Event.h"

// An event due at a time in milliseconds since program start, repeated up to
// maxCycles times (0: without limit) every delay milliseconds.
class ScheduledEvent : public Event
{
public:
    ScheduledEvent(EventCallback&& callback, int32_t delay, int32_t maxCycles);

    void execute() override;
    // Moves the due time on by one delay when another cycle may run;
    // otherwise releases the callable and returns false.
    bool nextCycle();

    // The due time as the scripts see it: its low 32 bits.
    int32_t ticks() const { return static_cast<int32_t>(m_ticks); }
    // The full due time; dispatchers order and test due events by it.
    int64_t dueTime() const { return m_ticks; }
    // ticks() minus the clock's millisecond snapshot; 0 or less means due.
    int32_t remainingTicks() const;
    int32_t delay() const { return m_delay; }
    int32_t cyclesExecuted() const { return m_cyclesExecuted; }
    int32_t maxCycles() const { return m_maxCycles; }

    // Whether another cycle may run: callable set, not canceled, cycles left.
    bool hasCyclesLeft() const;

private:
    int64_t m_ticks;
    int32_t m_delay;
    int32_t m_maxCycles;
    int32_t m_cyclesExecuted = 0;
};

using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;
