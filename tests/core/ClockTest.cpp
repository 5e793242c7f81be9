/*
 * Checks that a clock serves a stored reading that stays put until it is updated, while its real
 * readings ask the time source on each call. The timer tests build on that split: a Timer must
 * advance even when no update comes between. ManualClock sets the global clock to chosen times;
 * the tests that sleep use real time and so check only lower bounds on the time passed.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/ManualClock.h"
#include "core/Clock.h"
#include "core/Timer.h"

using testsupport::ManualClock;

TEST(Clock, SnapshotReadsZeroUntilTheFirstUpdate)
{
    // A local object, because the shared g_clock may already have been updated by another test in
    // the same process.
    Clock clock;
    EXPECT_EQ(clock.micros(), 0);
    EXPECT_EQ(clock.millis(), 0);
    EXPECT_EQ(clock.seconds(), 0.0f);
    clock.update();
    EXPECT_GE(clock.micros(), 0);
}

TEST(Clock, UpdateTruncatesMicrosToMillisAndKeepsSingleSecondPrecision)
{
    ManualClock manual;
    struct Case
    {
        int64_t micros;
        int64_t millis;
        float seconds;
    };
    const Case cases[] = {
        {0, 0, 0.0f},
        {999, 0, 999e-6f},
        {1999, 1, 1999e-6f},
        {2'500'000, 2500, 2.5f},
        // Past 2^24 microseconds the float no longer resolves single ones;
        // the integer values stay exact.
        {16'777'217, 16777, static_cast<float>(16'777'217) * 1e-6f},
        {20'000'000'123, 20'000'000, static_cast<float>(20'000'000'123) * 1e-6f},
    };
    for (const Case& c : cases) {
        manual.setMicros(c.micros);
        EXPECT_EQ(g_clock.micros(), c.micros);
        EXPECT_EQ(g_clock.millis(), c.millis) << c.micros;
        EXPECT_EQ(g_clock.seconds(), c.seconds) << c.micros;
    }
}

TEST(Clock, RealReadingsBypassTheSnapshot)
{
    ManualClock manual;
    manual.setMicros(5'000);
    // Moved without an update: the snapshot stays, the real readings follow.
    g_clock.setSource([] { return int64_t(7'654'321'000); });
    EXPECT_EQ(g_clock.micros(), 5'000);
    // The source counts nanoseconds: 7'654'321'000 gives 7'654'321 whole microseconds and,
    // truncated, 7'654 milliseconds.
    EXPECT_EQ(g_clock.realMicros(), 7'654'321);
    EXPECT_EQ(g_clock.realMillis(), 7'654);
}

TEST(Clock, RealClockIsMonotonicAndCountsFromProgramStart)
{
    const int64_t first = g_clock.realMicros();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, int64_t(600) * 1'000'000) << "program start lies in this run";
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const int64_t second = g_clock.realMicros();
    EXPECT_GE(second - first, 3000);
    EXPECT_GE(g_clock.realMillis(), second / 1000);
}

// Stopwatches measure work inside one pass too (a load, a time-out wait),
// so they read the clock, not the per-poll snapshot.
TEST(Timer, CountsTimeBetweenPollsFromAFreshReading)
{
    g_clock.update();
    Timer timer;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_GE(timer.elapsedMillis(), 3) << "no poll ran, yet time went by";
}

TEST(Timer, ElapsedMillisCountsFromTheLastRestart)
{
    ManualClock manual;
    manual.setMillis(1000);
    Timer timer;
    EXPECT_EQ(timer.elapsedMillis(), 0);
    manual.setMicros(1'005'999);
    EXPECT_EQ(timer.elapsedMillis(), 5);
    timer.restart();
    EXPECT_EQ(timer.elapsedMillis(), 0);
    manual.setMillis(1100);
    // The restart kept its microseconds: 1'100'000 - 1'005'999 = 94'001, which truncates to 94.
    // Subtracting whole milliseconds, 1100 - 1005, would give 95.
    EXPECT_EQ(timer.elapsedMillis(), 94);
}
