#include "core/Clock.h"
#include "app/GarbageCollection.h"
#include "graphics/DrawPoolManager.h"
#include "net/ProxyManager.h"
#include "stdext/ReverbPresets.h"
#include "stdext/thread.h"

#include <gtest/gtest.h>

// Each case runs in a process of its own, so what it sees is the state that
// static start-up left for main.
TEST(StaticStartup, TheClockReadsZeroUntilItsFirstUpdate)
{
    EXPECT_EQ(g_clock.micros(), 0);
    EXPECT_EQ(g_clock.millis(), 0);
    EXPECT_EQ(g_clock.seconds(), 0.0f);
    // The cache sweeps count from clock time 0.
    EXPECT_EQ(GarbageCollection::lastRun(GarbageCollection::Lua), 0);
}

TEST(StaticStartup, TheMainThreadHasIndexZero)
{
    EXPECT_EQ(g_mainThreadIndex, 0);
    EXPECT_EQ(stdext::thread_index(), 0);
    EXPECT_EQ(g_dispatcherThreadIndex.load(), -1);
    EXPECT_EQ(g_luaThreadIndex.load(), -1);
}

TEST(StaticStartup, GlobalsHoldTheirDefaults)
{
    EXPECT_EQ(g_drawPool.getSpriteSize(), 32);
    EXPECT_EQ(g_proxy.getMaxActiveProxies(), 2);
    EXPECT_NE(stdext::findReverbPreset("generic"), nullptr);
}
