/*
 * Sleeps out what is left of a frame's period, then counts the frame towards a rate published
 * about once a second.
 */
#include "app/FrameCounter.h"

#include "core/Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

FrameCounter::FrameCounter()
    : m_lastMeasurement(static_cast<uint32_t>(g_clock.realMillis()))
    , m_lastFrame(g_clock.realMicros())
{}

uint16_t FrameCounter::limit() const
{
    uint16_t target = m_targetFps.load();
    return target != 0 ? target : m_maxFps.load();
}

void FrameCounter::resetLastFrame() { m_lastFrame = g_clock.realMicros(); }

int32_t FrameCounter::pendingWait() const
{
    uint16_t fps = limit();
    if (fps == 0)
        return 0;
    // 32-bit arithmetic on the microsecond values keeps the difference exact
    // across wrap-around.
    auto now = static_cast<uint32_t>(g_clock.realMicros());
    auto last = static_cast<uint32_t>(m_lastFrame);
    // At 60 fps the period is 16666 us, so 5000 us after the last frame the wait is 16666 - 5000 -
    // 1000 = 10666 us; a late frame gives a negative value, raised to 0 below.
    int32_t wait = static_cast<int32_t>(last + 1000000u / fps - now - 1000u);
    return std::max(wait, 0);
}

bool FrameCounter::update()
{
    if (int32_t wait = pendingWait(); wait > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(std::min(wait, 100000)));
    m_lastFrame = g_clock.realMicros();

    ++m_frames;
    if (m_frames == m_fps.load())
        return false;

    auto now = static_cast<uint32_t>(g_clock.realMillis());
    // The count is published as it stands, not scaled to the time that really passed.
    if (now - m_lastMeasurement > 1000) {
        m_fps.store(m_frames);
        m_frames = 0;
        m_lastMeasurement = now;
        return true;
    }
    return false;
}
