#pragma once

#include <cstdint>

#include "core/Clock.h"

// A stopwatch on the clock's time base, with a stopped flag that restart
// clears. Not synchronised: each timer belongs to one thread.
class Timer
{
public:
    Timer() { restart(); }

    void restart()
    {
        m_start = g_clock.realMicros();
        m_stopped = false;
    }
    void stop() { m_stopped = true; }
    bool isStopped() const { return m_stopped; }
    int64_t elapsedMillis() const { return (g_clock.realMicros() - m_start) / 1000; }

private:
    int64_t m_start = 0;
    bool m_stopped = false;
};
