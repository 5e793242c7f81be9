/*
 * Sleeps against a steady clock, so changes to the system time do not matter.
 */
#include "stdext/time.h"

#include <chrono>
#include <thread>

namespace stdext {

void millisleep(int64_t ms)
{
    if (ms <= 0)
        return;
    using clock = std::chrono::steady_clock;
    const auto now = clock::now();
    const auto maxWait = std::chrono::duration_cast<std::chrono::milliseconds>(clock::time_point::max() - now).count();
    // Adding a very large ms would overflow the time point.
    const auto deadline = ms >= maxWait ? clock::time_point::max() : now + std::chrono::milliseconds(ms);
    std::this_thread::sleep_until(deadline);
}

} // namespace stdext
