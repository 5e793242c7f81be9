/*
 * Steps an animation through its phases in two ways. getPhase() advances a running state shared by
 * its callers: it takes the time since the last call off what is left of the phase, moves on when
 * that runs out and tells the draw pool when to expect the next change. getPhaseAt() derives the
 * phase from the caller's timer instead. setup() takes no lock, so it must finish before other
 * threads ask for phases.
 */
#include "assets/Animator.h"

#include "core/Clock.h"
#include "core/Timer.h"
#include "graphics/DrawPoolManager.h"
#include "stdext/random.h"

#include <algorithm>

void Animator::setup(bool synchronized, int32_t loopCount, int32_t startPhase,
                     const std::vector<std::pair<uint32_t, uint32_t>>& durations)
{
    m_animationPhases = static_cast<uint16_t>(durations.size());
    m_async = !synchronized;
    m_loopCount = static_cast<int8_t>(loopCount);
    m_startPhase = static_cast<int8_t>(startPhase);
    m_phaseDurations.clear();
    m_phaseDurations.reserve(durations.size());
    for (const auto& [minimum, maximum] : durations)
        m_phaseDurations.emplace_back(static_cast<uint16_t>(minimum), static_cast<uint16_t>(maximum));
    setStartPhase();
}

void Animator::setStartPhase()
{
    if (m_startPhase >= 0)
        m_phase = static_cast<uint8_t>(m_startPhase);
    else if (m_animationPhases > 0)
        m_phase = static_cast<uint8_t>(stdext::random_range(0, m_animationPhases - 1));
    else
        m_phase = 0;
}

int Animator::phaseDuration(int phase) const
{
    if (phase < 0 || phase >= static_cast<int>(m_phaseDurations.size()))
        return 0;
    const auto [minimum, maximum] = m_phaseDurations[phase];
    if (minimum == maximum)
        return minimum;
    return stdext::random_range(minimum, maximum);
}

uint8_t Animator::getPhase()
{
    std::lock_guard lock(m_mutex);
    const int64_t now = g_clock.millis();
    if (m_isComplete)
        return m_phase;
    // Further calls within the same millisecond must not advance the phase again, even with 0
    // left.
    if (now == m_lastPhaseTicks) {
        g_drawPool.noteChangeAt(now + m_currentDuration);
        return m_phase;
    }

    const auto elapsed = static_cast<int32_t>(now - m_lastPhaseTicks);
    if (elapsed < m_currentDuration) {
        // m_currentDuration is the time left, not the whole duration: 500 with 16 elapsed becomes
        // 484.
        m_currentDuration = static_cast<uint16_t>(m_currentDuration - elapsed);
    } else {
        int next = m_phase;
        if (m_loopCount < 0) {
            int step = m_isBackward ? -1 : 1;
            // Turns at either end: three phases run 0, 1, 2, 1, 0, 1.
            if (m_phase + step < 0 || m_phase + step >= m_animationPhases) {
                m_isBackward = !m_isBackward;
                step = -step;
            }
            next = m_phase + step;
            // A single phase has nowhere to turn to.
            if (next < 0 || next >= m_animationPhases)
                next = m_phase;
        } else {
            next = m_phase + 1;
            if (next >= m_animationPhases) {
                // A count of 0 loops forever. With 2, the first end raises m_currentLoop to 1 and
                // starts over, the second keeps the last phase.
                if (m_loopCount == 0) {
                    next = 0;
                } else if (m_currentLoop < m_loopCount - 1) {
                    ++m_currentLoop;
                    next = 0;
                } else {
                    next = m_phase;
                }
            }
        }

        if (next == m_phase) {
            m_isComplete = true;
        } else {
            // An overrun carries into the next phase; a synchronised animation
            // that fell behind by more than a phase rejoins the timeline.
            const int64_t rest = static_cast<int64_t>(m_currentDuration) - elapsed + phaseDuration(next);
            // With 100 left, 130 elapsed and a next phase of 200, rest is 170. With 400 elapsed it
            // is -100: a synchronised animation is placed anew, an asynchronous one enters the
            // next phase with 0 left.
            if (rest < 0 && !m_async) {
                resetLocked();
            } else {
                m_phase = static_cast<uint8_t>(next);
                m_currentDuration = static_cast<uint16_t>(std::max<int64_t>(rest, 0));
            }
        }
    }
    m_lastPhaseTicks = now;
    if (!m_isComplete)
        g_drawPool.noteChangeAt(now + m_currentDuration);
    return m_phase;
}

int Animator::getPhaseAt(Timer& timer, float speed) const
{
    // A speed that is not positive would stretch every phase to forever.
    const float scale = speed > 0.0f ? 1.0f / speed : 1.0f;
    const int64_t elapsed = timer.elapsedMillis();
    int total = 0;
    // total is where each phase ends, counted in maximum durations: at speed 2, phases of 100 and
    // 200 end at 50 and 150, so 120 ms gives phase 1.
    for (size_t i = 0; i < m_phaseDurations.size(); ++i) {
        total = static_cast<int>(static_cast<float>(m_phaseDurations[i].second) * scale + static_cast<float>(total));
        if (elapsed < total)
            return static_cast<int>(i);
    }
    timer.restart();
    // The cycle ends on the last phase; without phases the minimum is -1, raised to 0.
    return std::max(0, std::min(static_cast<int>(m_phaseDurations.size()), m_animationPhases - 1));
}

void Animator::resetAnimation()
{
    std::lock_guard lock(m_mutex);
    resetLocked();
}

// The caller holds m_mutex, which is not recursive: getPhase() must call this and not
// resetAnimation().
void Animator::resetLocked()
{
    const int64_t now = g_clock.millis();
    int64_t total = 0;
    for (int i = 0; i < static_cast<int>(m_phaseDurations.size()); ++i)
        total += phaseDuration(i);
    m_lastPhaseTicks = now;
    // Phases that last nothing cannot be placed on a timeline: the animation
    // stays where it is.
    if (total <= 0)
        return;

    // With phases of 100, 200 and 100 and a clock of 1350, t is 150: phase 1 began at 100 and has
    // 150 left.
    const int64_t t = now % total;
    int64_t start = 0;
    for (int i = 0; i < static_cast<int>(m_phaseDurations.size()); ++i) {
        const int duration = phaseDuration(i);
        if (start <= t && t < start + duration) {
            m_phase = static_cast<uint8_t>(i);
            m_currentDuration = static_cast<uint16_t>(duration - (t - start));
            return;
        }
        start += duration;
    }
}

bool Animator::isComplete() const
{
    std::lock_guard lock(m_mutex);
    return m_isComplete;
}

int Animator::getCurrentDuration() const
{
    std::lock_guard lock(m_mutex);
    return m_currentDuration;
}
