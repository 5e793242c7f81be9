/*
 * Measures monotonic time from program start and turns it into the snapshot that update() stores
 * in micros, millis and seconds.
 */
#include "core/Clock.h"

#include <chrono>

namespace {

int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Program start: taken early in static start-up, before anything reads the
// clock.
struct ProgramStart
{
    const int64_t nanos = steadyNanos();
};
__attribute__((init_priority(102))) const ProgramStart s_programStart;

} // namespace

constinit Clock g_clock;

int64_t Clock::nanos() const
{
    if (Source source = m_source.load(std::memory_order_acquire)) [[unlikely]]
        return source();
    return steadyNanos() - s_programStart.nanos;
}

void Clock::update()
{
    m_micros.exchange(nanos() / 1000);
    // Millis and seconds derive from the stored micros, not from a new reading: 2500000 micros
    // gives 2500 millis and 2.5 seconds.
    m_millis.exchange(m_micros.load() / 1000);
    m_seconds.exchange(static_cast<float>(m_micros.load()) * 1e-6f);
}
