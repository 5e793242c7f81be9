#pragma once

#include <cstdint>

#include "core/Clock.h"

// A stopwatch on the program clock's time base, with a stopped flag that
// restart clears. It reads the clock's snapshot, refreshed once per poll, as
// the animations and the double-click detection that use it count time: a
// timer costs no clock reading to start, which every widget does twice when
// it is made. Not synchronised: each timer belongs to one thread.
class Timer
{
public:
    Timer() { restart(); }

    void restart()
    {
        m_start = g_clock.micros();
        m_stopped = false;
    }
    void stop() { m_stopped = true; }
    bool isStopped() const { return m_stopped; }
    int64_t elapsedMillis() const { return (g_clock.micros() - m_start) / 1000; }

private:
    int64_t m_start = 0;
    bool m_stopped = false;
};
