/*
 * Drives the periodic sweeps with a manual clock and checks at which millisecond they run and what
 * they free. The tests follow one path: reset the timers, set the clock, poll, then look at what
 * was recorded or released. The timers, the texture manager, the draw pool and the thread pool are
 * global, so a test starts from fresh timers and takes down at its end what it set up.
 */
#include "app/GarbageCollection.h"
#include "core/ThreadPool.h"

#include "graphics/DrawPoolManager.h"
#include "graphics/TextureManager.h"
#include "support/ManualClock.h"
#include "support/PngBuilder.h"

#include <gtest/gtest.h>

#include <atomic>

using testsupport::ManualClock;

namespace {

// A 1x1 APNG of two frames: the texture manager keeps it in its animated list.
std::string twoFrameApng()
{
    using namespace testsupport;
    const std::string red = filterRows(rgbaRows({0xFF0000FFu}), 4, 4, 0);
    const std::string blue = filterRows(rgbaRows({0x0000FFFFu}), 4, 4, 0);
    return PngBuilder()
        .ihdr(1, 1, 8, 6)
        .actl(2, 0)
        .fctl(1, 1, 0, 0, 1, 10, 0, 0)
        .idat(red)
        .fctl(1, 1, 0, 0, 1, 10, 0, 0)
        .fdat(blue)
        .iend()
        .bytes();
}

} // namespace

TEST(GarbageCollection, SweepsRunWhenTheirPeriodHasPassedSinceClockZero)
{
    ManualClock clock;
    GarbageCollection::resetTimers();
    std::atomic<int> scans{0};
    GarbageCollection::setThingTypeScan([&] { ++scans; });

    clock.setMillis(1999);
    GarbageCollection::poll();
    // The scan may run on a pool thread, so the count is read only after the pool has finished.
    g_threadPool.wait();
    EXPECT_EQ(scans.load(), 0);

    clock.setMillis(2000); // due at exactly its period, not one less
    GarbageCollection::poll();
    g_threadPool.wait();
    EXPECT_EQ(scans.load(), 1);
    EXPECT_EQ(GarbageCollection::lastRun(GarbageCollection::ThingTypes), 2000);

    clock.setMillis(3999);
    GarbageCollection::poll();
    g_threadPool.wait();
    EXPECT_EQ(scans.load(), 1);

    struct Case
    {
        int64_t at;
        int64_t lua, textures, pools;
    };
    // The rows come in pairs: one millisecond before a period ends, then its end. At 1800000 Lua
    // is due again, 900000 after its last run, and the other two run for the first time. At
    // 2700000 only Lua moves, as the others are just halfway through their 1800000.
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

    // The scan captures the local counter by reference, so it must be dropped before the counter
    // goes out of scope.
    GarbageCollection::setThingTypeScan(nullptr);
}

TEST(GarbageCollection, AnimatedTexturesLeaveTheirListOnlyUnusedAndIdleForMoreThanTheLimit)
{
    ManualClock clock;
    GarbageCollection::resetTimers();
    const std::string apng = twoFrameApng();

    clock.setMillis(200000); // 1600000 ms before the sweep
    // A weak pointer leaves the manager as the only owner, so expiry shows that the sweep let go.
    std::weak_ptr<Texture> stale = g_textures.loadTexture(apng);
    clock.setMillis(400000); // 1400000 ms before it
    TexturePtr recent = g_textures.loadTexture(apng);
    std::weak_ptr<Texture> recentWeak = recent;
    // The clock steps back to make this the longest idle of the three, 1700000 ms at the sweep;
    // only the pointer held here keeps it listed.
    clock.setMillis(100000);
    TexturePtr held = g_textures.loadTexture(apng); // old but still used
    ASSERT_TRUE(held && recent && !stale.expired());
    ASSERT_EQ(g_textures.getAnimatedTextures().size(), 3u);
    // From here on only its shorter idle time keeps this texture in the list.
    recent.reset();

    clock.setMillis(1799999);
    GarbageCollection::poll();
    g_threadPool.wait();
    EXPECT_EQ(g_textures.getAnimatedTextures().size(), 3u) << "not due yet";

    clock.setMillis(1800000);
    GarbageCollection::poll();
    g_threadPool.wait();
    EXPECT_TRUE(stale.expired());
    EXPECT_FALSE(recentWeak.expired()) << "used 1400000 ms ago";
    const auto kept = g_textures.getAnimatedTextures();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], recentWeak.lock()) << "the order is kept";
    EXPECT_EQ(kept[1], held);
    g_textures.terminate();
}

TEST(GarbageCollection, DrawPoolSweepReleasesTheSpareCoordinateBuffersWhenDue)
{
    ManualClock clock;
    GarbageCollection::resetTimers();
    g_drawPool.init(32);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [] { g_drawPool.addFilledRect(Rect(0, 0, 8, 8)); });
    const auto& list = g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
    ASSERT_EQ(list.size(), 1u);
    // Held weakly, so that the test itself does not keep the buffer alive past the sweep.
    std::weak_ptr<CoordsBuffer> buffer = list.front().coords;
    g_drawPool.drawPool(DrawPoolType::FOREGROUND); // without graphics: taken and dropped

    clock.setMillis(1799999);
    GarbageCollection::poll();
    EXPECT_FALSE(buffer.expired()) << "kept for reuse until the sweep";
    clock.setMillis(1800000);
    GarbageCollection::poll();
    EXPECT_TRUE(buffer.expired());
    g_drawPool.terminate();
}
