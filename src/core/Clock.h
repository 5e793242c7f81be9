#pragma once

#include <atomic>
#include <cstdint>

// The program's time base: time since program start on the monotonic clock,
// with a snapshot in three units refreshed once per poll. Any thread may read
// the snapshot and the fresh readings; the dispatcher thread and the main
// thread refresh it. Each value is atomic on its own: a reader may see micros
// of one update and millis of another.
class Clock
{
public:
    // Nanoseconds since program start. Replacing the monotonic source is the
    // seam through which tests drive time; nullptr restores the real clock.
    using Source = int64_t (*)();

    constexpr Clock() = default;

    void update();

    int64_t micros() const { return m_micros.load(); }
    int64_t millis() const { return m_millis.load(); }
    float seconds() const { return m_seconds.load(); }

    int64_t realMicros() const { return nanos() / 1000; }
    int64_t realMillis() const { return nanos() / 1000000; }

    void setSource(Source source) { m_source.store(source); }

    // Nanoseconds since program start, read now from the current source.
    int64_t nanos() const;

private:
    std::atomic<int64_t> m_micros{0};
    std::atomic<int64_t> m_millis{0};
    std::atomic<float> m_seconds{0.0f};
    std::atomic<Source> m_source{nullptr};
};

extern Clock g_clock;
