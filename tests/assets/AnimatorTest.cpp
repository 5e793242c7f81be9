// Animation phases under a hand-driven clock and a seeded random range.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "assets/Animator.h"
#include "core/Timer.h"
#include "stdext/random.h"
#include "support/ManualClock.h"

namespace {

using Durations = std::vector<std::pair<uint32_t, uint32_t>>;

Durations fixed(std::initializer_list<uint32_t> millis)
{
    Durations durations;
    for (uint32_t ms : millis)
        durations.emplace_back(ms, ms);
    return durations;
}

// The phases getPhase gives at each multiple of the step.
std::vector<int> run(Animator& animator, testsupport::ManualClock& clock, int steps, int stepMillis)
{
    std::vector<int> phases;
    for (int i = 0; i < steps; ++i) {
        clock.advanceMillis(stepMillis);
        phases.push_back(animator.getPhase());
    }
    return phases;
}

} // namespace

TEST(Animator, OverrunCarriesIntoTheNextPhase)
{
    testsupport::ManualClock clock;
    clock.setMillis(1000);
    Animator animator;
    animator.setup(false, 0, 0, fixed({ 100, 100 }));
    animator.resetAnimation(); // 1000 mod 200 = 0: phase 0 with 100 ms left
    EXPECT_EQ(animator.getPhase(), 0);
    EXPECT_EQ(animator.getCurrentDuration(), 100);

    clock.setMillis(1150);
    EXPECT_EQ(animator.getPhase(), 1);
    EXPECT_EQ(animator.getCurrentDuration(), 50);
    clock.setMillis(1260);
    EXPECT_EQ(animator.getPhase(), 0);
    EXPECT_EQ(animator.getCurrentDuration(), 40);
    // Within the phase only the time left shrinks.
    clock.setMillis(1270);
    EXPECT_EQ(animator.getPhase(), 0);
    EXPECT_EQ(animator.getCurrentDuration(), 30);
}

TEST(Animator, LoopsPingPongAndCountedLoops)
{
    testsupport::ManualClock clock;
    clock.setMillis(3000); // a multiple of every cycle below

    Animator forever;
    forever.setup(false, 0, 0, fixed({ 100, 100, 100 }));
    forever.resetAnimation();
    EXPECT_EQ(run(forever, clock, 7, 100), (std::vector<int>{ 1, 2, 0, 1, 2, 0, 1 }));

    clock.setMillis(6000);
    Animator pingPong;
    pingPong.setup(false, -1, 0, fixed({ 100, 100, 100 }));
    pingPong.resetAnimation();
    EXPECT_EQ(pingPong.getPhase(), 0);
    EXPECT_EQ(run(pingPong, clock, 7, 100), (std::vector<int>{ 1, 2, 1, 0, 1, 2, 1 }));

    clock.setMillis(9000);
    Animator counted;
    counted.setup(true, 2, 0, fixed({ 100, 100, 100 }));
    counted.resetAnimation();
    EXPECT_EQ(counted.getPhase(), 0);
    EXPECT_EQ(run(counted, clock, 8, 100), (std::vector<int>{ 1, 2, 0, 1, 2, 2, 2, 2 }));
    EXPECT_TRUE(counted.isComplete());
}

TEST(Animator, ASynchronisedAnimationThatFellBehindRejoinsTheTimeline)
{
    testsupport::ManualClock clock;
    clock.setMillis(10000);
    Animator sync;
    sync.setup(true, 0, 0, fixed({ 100, 200, 300 }));
    sync.resetAnimation();
    Animator late;
    late.setup(true, 0, 0, fixed({ 100, 200, 300 }));
    late.resetAnimation();

    // One is asked every 10 ms, the other only after a long pause: both show
    // the phase of the common timeline (11150 mod 600 = 350: phase 2, 250 ms left).
    for (int t = 10; t <= 1150; t += 10) {
        clock.setMillis(10000 + t);
        sync.getPhase();
    }
    EXPECT_EQ(sync.getPhase(), 2);
    EXPECT_EQ(sync.getCurrentDuration(), 250);
    EXPECT_EQ(late.getPhase(), 2);
    EXPECT_EQ(late.getCurrentDuration(), 250);

    // An async animation steps on instead (20000 mod 600 = 200: phase 1).
    Animator async;
    clock.setMillis(20000);
    async.setup(false, 0, 0, fixed({ 100, 200, 300 }));
    async.resetAnimation();
    clock.setMillis(21150);
    EXPECT_EQ(async.getPhase(), 2);
    EXPECT_EQ(async.getCurrentDuration(), 0);
}

TEST(Animator, GetPhaseAtUsesTheMaximaScaledBySpeedAndRestartsTheTimer)
{
    testsupport::ManualClock clock;
    Animator animator;
    animator.setup(true, 0, 0, { { 10, 100 }, { 20, 200 }, { 30, 300 } });
    Timer timer;
    struct Step
    {
        int at;
        int phase;
    };
    for (const Step& step : { Step{ 40, 0 }, Step{ 120, 1 }, Step{ 299, 2 } }) {
        clock.setMillis(step.at);
        EXPECT_EQ(animator.getPhaseAt(timer, 2.0f), step.phase) << step.at;
    }
    clock.setMillis(300);
    EXPECT_EQ(animator.getPhaseAt(timer, 2.0f), 2);
    // The timer restarted at 300.
    clock.setMillis(340);
    EXPECT_EQ(animator.getPhaseAt(timer, 2.0f), 0);
    // Speed 1 and a speed that is not positive use the maxima as they are.
    clock.setMillis(340 + 150);
    EXPECT_EQ(animator.getPhaseAt(timer, 1.0f), 1);
    EXPECT_EQ(animator.getPhaseAt(timer, 0.0f), 1);
}

TEST(Animator, RandomStartPhasesAndDurationsComeFromTheSeededRange)
{
    testsupport::ManualClock clock;
    std::vector<int> first, second;
    for (auto* phases : { &first, &second }) {
        stdext::random_generator().seed(1234);
        for (int i = 0; i < 20; ++i) {
            Animator animator;
            animator.setup(true, 0, -1, { { 50, 150 }, { 100, 100 }, { 10, 20 }, { 5, 5 } });
            phases->push_back(animator.getPhase());
            EXPECT_LT(phases->back(), 4);
        }
    }
    EXPECT_EQ(first, second);
    EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 1u);

    // A phase with a range lasts a drawn time within it (the 10 ms overrun
    // of the first phase carried in).
    clock.setMillis(0);
    Animator ranged;
    ranged.setup(false, 0, 0, { { 0, 0 }, { 50, 150 } });
    clock.setMillis(10);
    EXPECT_EQ(ranged.getPhase(), 1);
    EXPECT_GE(ranged.getCurrentDuration(), 40);
    EXPECT_LE(ranged.getCurrentDuration(), 140);

    // Durations that sum to nothing leave a synchronised animation in place.
    Animator zero;
    zero.setup(true, 0, 1, fixed({ 0, 0 }));
    zero.resetAnimation();
    EXPECT_EQ(zero.getPhase(), 1);
}
