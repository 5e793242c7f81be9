// A marked item drawn through the map pool into a real window's GL context
// (on an Xvfb display of its own), checked at sampled pixels.
#include "support/AssetTestSupport.h"
#include "assets/GameConfig.h"
#include "assets/SpriteManager.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "game/Item.h"
#include "graphics/DrawPoolManager.h"
#include "runtime/EventDispatcher.h"
#include "support/ManualClock.h"
#include "support/PoolCanvas.h"
#include "support/SpriteFileWriter.h"

#include <optional>

using testsupport::DatWriter;
using testsupport::SprWriter;

namespace {

class ItemDrawGL : public assettest::ThingsTest
{
protected:
    static constexpr int Width = 128;
    static constexpr int Height = 64;

    void SetUp() override
    {
        ThingsTest::SetUp();
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        write("data/setup.zaml", "game\n  sprite-size: 32\n");
        g_gameConfig.init();
        clock.setMillis(5000);
        canvas.emplace(Width, Height);

        // A sprite whose left half is opaque red and whose right half is
        // transparent.
        std::vector<SprWriter::Run> runs;
        for (int y = 0; y < 32; ++y)
            runs.push_back(SprWriter::Run{ static_cast<uint16_t>(y == 0 ? 0 : 16), std::vector<uint32_t>(16, 0xff0000ffu) });
        SprWriter spr;
        spr.sprite(runs);
        write("things.spr", spr.bytes(1, true));
        DatWriter dat;
        dat.addItem().group().sprites = { 1 };
        ASSERT_TRUE(load(dat));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
    }
    void TearDown() override
    {
        g_dispatcher.poll();
        g_sprites.unload();
        canvas.reset();
        ThingsTest::TearDown();
    }

    testsupport::ManualClock clock;
    std::optional<testsupport::PoolCanvas> canvas;
};

} // namespace

TEST_F(ItemDrawGL, AMarkedItemsSecondPassPaintsItsOpaqueTexelsInTheMarkColour)
{
    const ItemPtr plain = Item::create(100);
    const ItemPtr marked = Item::create(100);
    marked->setMarked("blue");
    // At a clock value ending in 000 the mark's alpha is 0.6: blue over red.
    g_drawPool.preDraw(DrawPoolType::MAP, [&] {
        plain->draw(Point(0, 0));
        marked->draw(Point(64, 0));
    });
    const std::vector<uint8_t> pixels = canvas->compose();
    EXPECT_EQ(canvas->rgb(pixels, 8, 16), 0xff0000u) << "the plain item's opaque half";
    EXPECT_EQ(canvas->rgb(pixels, 24, 16), 0u) << "the plain item's transparent half";
    const uint32_t mixed = canvas->rgb(pixels, 72, 16);
    EXPECT_NEAR(int(mixed >> 16), 102, 3) << std::hex << mixed;
    EXPECT_EQ(int(mixed >> 8 & 0xff), 0) << std::hex << mixed;
    EXPECT_NEAR(int(mixed & 0xff), 153, 3) << std::hex << mixed;
    EXPECT_EQ(canvas->rgb(pixels, 88, 16), 0u) << "the mark leaves the transparent texels";
    EXPECT_EQ(canvas->rgb(pixels, 72, 48), 0u) << "below the item";
}
