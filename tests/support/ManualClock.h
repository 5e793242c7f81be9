#pragma once

#include <atomic>
#include <cstdint>

#include "core/Clock.h"

namespace testsupport {

// Drives g_clock by hand for as long as it exists: time starts at 0 ms and
// moves only when set, and every move refreshes the clock's snapshot as a
// poll would. Link zantor_core to use it.
class ManualClock
{
public:
    ManualClock()
    {
        s_nanos.store(0);
        g_clock.setSource(&now);
        g_clock.update();
    }
    ~ManualClock()
    {
        g_clock.setSource(nullptr);
        g_clock.update();
    }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void setMicros(int64_t micros)
    {
        s_nanos.store(micros * 1000);
        g_clock.update();
    }
    void setMillis(int64_t millis) { setMicros(millis * 1000); }
    void advanceMillis(int64_t millis) { setMicros(s_nanos.load() / 1000 + millis * 1000); }

private:
    static int64_t now() { return s_nanos.load(); }
    static inline std::atomic<int64_t> s_nanos{0};
};

} // namespace testsupport
