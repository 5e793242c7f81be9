// The texture sweep over g_things, and loaders that replace the lists while
// sweeps run on other threads.
#include "support/AssetTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/EventDispatcher.h"
#include "graphics/Texture.h"
#include "support/ManualClock.h"
#include "support/Eventually.h"

using testsupport::DatWriter;

namespace {

class TextureSweep : public assettest::ThingsTest
{
protected:
    // Gives every item an atlas in its first phase slot, used now.
    static void giveTextures()
    {
        for (const ThingTypePtr& type : g_things.getThingTypes(ThingCategoryItem)) {
            if (type->isNull())
                continue;
            type->setPhaseTexture(0, std::make_shared<Texture>());
            type->restartLastTimeUsage();
        }
    }
};

} // namespace

TEST_F(TextureSweep, ScansTakeFiveHundredTypesAtATimeAndFinishACategoryBeforeTheNext)
{
    testsupport::ManualClock clock;
    DatWriter dat;
    for (int i = 0; i < 1100; ++i)
        dat.addItem();
    ASSERT_TRUE(load(dat));
    ASSERT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 1200u);
    clock.setMillis(10000);
    giveTextures();

    const ThingTypePtr& fresh = item(150);
    clock.setMillis(60000);
    fresh->restartLastTimeUsage();
    clock.setMillis(70001);
    const auto scan = [] {
        g_things.sweepTextures();
        g_dispatcher.poll();
    };
    scan(); // items 0 to 499
    EXPECT_FALSE(item(100)->hasTexture());
    EXPECT_FALSE(item(499)->hasTexture());
    EXPECT_TRUE(fresh->hasTexture()); // used 10 s ago
    EXPECT_TRUE(item(500)->hasTexture());
    EXPECT_EQ(item(100)->getPhaseTextureCount(), 1u);
    scan(); // 500 to 999
    EXPECT_FALSE(item(999)->hasTexture());
    EXPECT_TRUE(item(1000)->hasTexture());
    scan(); // 1000 to 1199, the end of the items
    EXPECT_FALSE(item(1199)->hasTexture());

    // The next three scans are the other categories' (empty here); the one
    // after them starts on the items again.
    giveTextures();
    clock.setMillis(140001);
    for (int category = 1; category < ThingLastCategory; ++category) {
        scan();
        EXPECT_TRUE(item(100)->hasTexture()) << category;
    }
    scan();
    EXPECT_FALSE(item(100)->hasTexture());
    EXPECT_TRUE(item(500)->hasTexture());
}

TEST_F(TextureSweep, ReloadingWhileSweepsRunIsSafe)
{
    DatWriter small;
    for (int i = 0; i < 300; ++i)
        small.addItem().group().phases = 2;
    DatWriter large;
    for (int i = 0; i < 3000; ++i)
        large.addItem();
    write("small.dat", small.bytes());
    write("large.dat", large.bytes());
    useLayout(small.layout());
    ASSERT_TRUE(g_things.loadDat("/small"));

    std::atomic<bool> stop{ false };
    std::atomic<int> sweeps{ 0 };
    std::vector<std::thread> sweepers;
    for (int i = 0; i < 2; ++i)
        sweepers.emplace_back([&] {
            while (!stop.load()) {
                g_things.sweepTextures();
                sweeps.fetch_add(1);
            }
        });

    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(g_things.loadDat(i % 2 ? "/small" : "/large"));
        giveTextures();
    }
    // Every reload above overlapped sweeps; let a few more run on the last lists.
    const int seen = sweeps.load();
    testsupport::eventually([&] { return sweeps.load() >= seen + 100; }, std::chrono::seconds(5), {}, {});
    stop.store(true);
    for (std::thread& t : sweepers)
        t.join();
    g_dispatcher.poll();
    EXPECT_GT(sweeps.load(), 40);
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 400u);
    EXPECT_EQ(item(399)->getAnimationPhases(), 2);
}
