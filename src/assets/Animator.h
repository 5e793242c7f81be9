#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

class Timer;

// Which animation phase of a frame group is shown when each phase has its own
// duration. A thing type owns up to two (moving, idle); every thing of that
// type shares their running animation through getPhase(), while effects keep
// their own stopwatch and ask getPhaseAt(). Times are g_clock's cached
// milliseconds.
//
// Threads: built on the Lua thread by the loaders; getPhase() is called from
// the draw thread and from the pool tasks recording draw pools at once, so
// the running state is kept under a mutex.
class Animator
{
public:
    Animator() = default;
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    // From the animation block of a legacy thing-type file, read through a
    // copy of the input (a file cursor or a stream's reader), which it gives
    // back advanced; throws the input's error when it ends early.
    template<typename Input>
    Input unserialize(uint8_t phases, Input input);
    // The catalog's form of the same data: (minimum, maximum) per phase.
    void setup(bool synchronized, int32_t loopCount, int32_t startPhase,
               const std::vector<std::pair<uint32_t, uint32_t>>& durations);

    // The current phase, advanced by the time since the last call.
    uint8_t getPhase();
    // The phase for the time elapsed on the caller's stopwatch; restarts it
    // at the end of each cycle. A speed above 1 shortens every phase.
    int getPhaseAt(Timer& timer, float speed = 1.0f) const;
    // Places the animation on the common timeline of the clock.
    void resetAnimation();

    int getAnimationPhases() const { return m_animationPhases; }
    int getStartPhase() const { return m_startPhase; }
    int getLoopCount() const { return m_loopCount; }
    bool isAsync() const { return m_async; }
    bool isComplete() const;
    int getCurrentDuration() const;
    using PhaseDurations = absl::InlinedVector<std::pair<uint16_t, uint16_t>, 8>;
    const PhaseDurations& getPhaseDurations() const { return m_phaseDurations; }

private:
    void setStartPhase();
    int phaseDuration(int phase) const;
    void resetLocked();

    int8_t m_startPhase = 0;
    int8_t m_loopCount = 0;
    uint8_t m_currentLoop = 0;
    uint8_t m_phase = 0;
    uint16_t m_currentDuration = 0;
    uint16_t m_animationPhases = 0;
    bool m_isComplete = false;
    bool m_async = false;
    PhaseDurations m_phaseDurations;
    bool m_isBackward = false;
    int64_t m_lastPhaseTicks = 0;
    mutable std::mutex m_mutex;
};

template<typename Input>
Input Animator::unserialize(uint8_t phases, Input input)
{
    m_animationPhases = phases;
    m_async = input.getU8() == 0;
    m_loopCount = static_cast<int8_t>(input.getU32());
    m_startPhase = static_cast<int8_t>(input.getU8());
    m_phaseDurations.reserve(phases);
    for (int i = 0; i < phases; ++i) {
        const auto minimum = static_cast<uint16_t>(input.getU32());
        const auto maximum = static_cast<uint16_t>(input.getU32());
        m_phaseDurations.emplace_back(minimum, maximum);
    }
    setStartPhase();
    return input;
}
