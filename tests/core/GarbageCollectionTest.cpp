/*
 * Moves a manual clock across the sweep periods and checks that each sweep runs once its full
 * period has passed since its last run, counted from zero after a reset. Sweeps may use the thread
 * pool, so each poll is followed by a wait before results are read.
 */
#include "core/GarbageCollection.h"
#include "core/ThreadPool.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>

using testsupport::ManualClock;

TEST(GarbageCollection, SweepsRunWhenTheirPeriodHasPassedSinceClockZero)
{
    ManualClock clock;
    GarbageCollection::resetTimers();
    std::atomic<int> scans{0};
    GarbageCollection::setThingTypeScan([&] { ++scans; });

    clock.setMillis(1999);
    GarbageCollection::poll();
    g_threadPool.wait();
    EXPECT_EQ(scans.load(), 0);

    clock.setMillis(2000); // due at exactly its period, not one less
    GarbageCollection::poll();
    g_threadPool.wait();
    EXPECT_EQ(scans.load(), 1);
    EXPECT_EQ(GarbageCollection::lastRun(GarbageCollection::ThingTypes), 2000);

    // The last run was at 2000, so 1999 ms have passed and the next scan is due at 4000.
    clock.setMillis(3999);
    GarbageCollection::poll();
    g_threadPool.wait();
    EXPECT_EQ(scans.load(), 1);

    struct Case
    {
        int64_t at;
        int64_t lua, textures, pools;
    };
    const Case cases[] = {
        {899999, 0, 0, 0},
        {900000, 900000, 0, 0},
        {1799999, 900000, 0, 0},
        {1800000, 1800000, 1800000, 1800000},
        {2699999, 1800000, 1800000, 1800000},
        {2700000, 2700000, 1800000, 1800000},
    };
    for (const auto& c : cases) {
        clock.setMillis(c.at);
        GarbageCollection::poll();
        g_threadPool.wait();
        EXPECT_EQ(GarbageCollection::lastRun(GarbageCollection::Lua), c.lua) << c.at;
        EXPECT_EQ(GarbageCollection::lastRun(GarbageCollection::Textures), c.textures) << c.at;
        EXPECT_EQ(GarbageCollection::lastRun(GarbageCollection::DrawPools), c.pools) << c.at;
    }

    // The scan callback refers to the local counter and must not outlive it.
    GarbageCollection::setThingTypeScan(nullptr);
}
