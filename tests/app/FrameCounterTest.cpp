#include "app/FrameCounter.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>

using testsupport::ManualClock;

TEST(FrameCounter, HoldsAFrameToItsPeriodLessOneMillisecondOfHeadroom)
{
    ManualClock clock;
    FrameCounter counter; // target 60 by default
    clock.setMicros(5000);
    // 1000000 / 60 = 16666 us per frame, 5000 already gone, 1000 kept back.
    EXPECT_EQ(counter.pendingWait(), 16666 - 5000 - 1000);
    clock.setMicros(20000);
    EXPECT_EQ(counter.pendingWait(), 0);

    counter.resetTargetFps();
    EXPECT_EQ(counter.limit(), 0);
    EXPECT_EQ(counter.pendingWait(), 0);
    counter.setMaxFps(300);
    EXPECT_EQ(counter.getMaxFps(), 300);
    EXPECT_EQ(counter.limit(), 300);
}

TEST(FrameCounter, OneCallNeverSleepsMoreThanAHundredMilliseconds)
{
    ManualClock clock;
    FrameCounter counter;
    counter.setTargetFps(1);
    auto start = std::chrono::steady_clock::now();
    counter.update();
    auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_GE(slept, std::chrono::milliseconds(95));
    EXPECT_LT(slept, std::chrono::milliseconds(400));
}

TEST(FrameCounter, MeasuresTheRateAfterMoreThanASecond)
{
    ManualClock clock;
    FrameCounter counter;
    counter.resetTargetFps();
    for (int i = 0; i < 9; ++i) {
        clock.advanceMillis(100);
        EXPECT_FALSE(counter.update());
    }
    clock.advanceMillis(100); // 1000 ms: not more than a second yet
    EXPECT_FALSE(counter.update());
    clock.advanceMillis(5);
    EXPECT_TRUE(counter.update());
    EXPECT_EQ(counter.getFps(), 11);
}

TEST(FrameCounter, AFrameCountEqualToThePreviousRateTakesNoMeasurement)
{
    ManualClock clock;
    FrameCounter counter;
    counter.resetTargetFps();
    clock.advanceMillis(600);
    counter.update();
    clock.advanceMillis(600);
    ASSERT_TRUE(counter.update());
    ASSERT_EQ(counter.getFps(), 2);

    clock.advanceMillis(600);
    EXPECT_FALSE(counter.update());
    // Second frame of the interval equals the previous rate: no measurement,
    // although more than a second has passed; the next call takes it.
    clock.advanceMillis(600);
    EXPECT_FALSE(counter.update());
    clock.advanceMillis(1);
    EXPECT_TRUE(counter.update());
    EXPECT_EQ(counter.getFps(), 3);
}
