#pragma once

#include <atomic>
#include <cstdint>

// Paces one loop to its frame limit and measures its frame rate about once a
// second. The main loop's counter is updated on the main thread while the
// scripts (on the draw thread) set its limits; the draw loop's target is
// written by the main thread. Each field is therefore an atomic of its own.
class FrameCounter
{
public:
    FrameCounter();

    // Sleeps until the frame's period (minus 1 ms of headroom, at most 100 ms
    // per call) has passed, counts the frame, and returns true when a new
    // frame rate has just been measured.
    bool update();

    uint16_t getFps() const { return m_fps.load(); }
    uint16_t getMaxFps() const { return m_maxFps.load(); }
    uint16_t getTargetFps() const { return m_targetFps.load(); }
    void setMaxFps(uint16_t fps) { m_maxFps.store(fps); }
    void setTargetFps(uint16_t fps)
    {
        if (m_targetFps.load() != fps)
            m_targetFps.store(fps);
    }
    void resetTargetFps() { m_targetFps.store(0); }

    // The effective limit: the target when set, else the maximum; 0 = none.
    uint16_t limit() const;

    void resetLastFrame();

    // How long update() would sleep now, in microseconds (never negative).
    int32_t pendingWait() const;

private:
    std::atomic<uint16_t> m_maxFps{0};
    std::atomic<uint16_t> m_targetFps{60};
    std::atomic<uint16_t> m_fps{0};
    uint16_t m_frames = 0;
    uint32_t m_lastMeasurement = 0;
    int64_t m_lastFrame = 0;
};
