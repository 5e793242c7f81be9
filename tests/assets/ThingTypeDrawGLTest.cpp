// A thing type drawn through the draw pools into a real window's GL context
// (on an Xvfb display of its own), checked at sampled pixels.
#include "support/AssetTestSupport.h"
#include "assets/SpriteManager.h"
#include "runtime/EventDispatcher.h"
#include "assets/GameConfig.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/PainterShaderProgram.h"
#include "support/ManualClock.h"
#include "support/PoolCanvas.h"
#include "support/SpriteFileWriter.h"

#include <optional>

using testsupport::DatWriter;
using testsupport::SprWriter;

namespace {

constexpr int Width = 256;
constexpr int Height = 128;

std::vector<SprWriter::Run> solid(uint32_t rgba) { return { SprWriter::Run{ 0, std::vector<uint32_t>(32 * 32, rgba) } }; }

class ThingDrawGL : public assettest::ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        write("data/setup.zaml", "game\n  sprite-size: 32\n");
        g_gameConfig.init();
        clock.setMillis(1000);
        canvas.emplace(Width, Height);

        // A 2 x 2 creature: a blue top-left cell and a grey bottom-right one
        // (cell 0), and a mask layer whose red covers cell 0.
        DatWriter dat;
        auto& outfit = dat.addCreature().group();
        outfit.width = outfit.height = 2;
        outfit.layers = 2;
        outfit.sprites = { 1, 0, 0, 2, 3, 0, 0, 0 };
        SprWriter spr;
        spr.sprite(solid(0x808080ff)).sprite(solid(0x2040c0ff)).sprite(solid(0xff0000ff));
        write("things.spr", spr.bytes(1, true));
        ASSERT_TRUE(load(dat));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
    }
    void TearDown() override
    {
        g_sprites.unload();
        canvas.reset();
        ThingsTest::TearDown();
    }

    static const ThingTypePtr& outfit() { return g_things.getThingType(1, ThingCategoryCreature); }

    testsupport::ManualClock clock;
    std::optional<testsupport::PoolCanvas> canvas;
};

} // namespace

TEST_F(ThingDrawGL, FramesAndColourMasksReachTheScreen)
{
    // The destination is the bottom-right cell: the frame covers (32, 32) to
    // (95, 95). Only cell 0 of the mask is opaque: its frame at (192, 64)
    // shows white from (192, 64) to (223, 95).
    g_drawPool.preDraw(DrawPoolType::MAP, [] {
        outfit()->draw(Point(64, 64), 0, 0, 0, 0, 0, Color::white);
        outfit()->draw(Point(192, 64), 1, 0, 0, 0, 0, Color::white);
    });
    const std::vector<uint8_t> pixels = canvas->compose();
    EXPECT_EQ(canvas->rgb(pixels, 40, 40), 0x2040c0u) << "top-left cell";
    EXPECT_EQ(canvas->rgb(pixels, 90, 90), 0x808080u) << "cell 0 at the bottom right";
    EXPECT_EQ(canvas->rgb(pixels, 80, 40), 0u) << "the empty top-right cell";
    EXPECT_EQ(canvas->rgb(pixels, 20, 20), 0u) << "outside the frame";
    EXPECT_EQ(canvas->rgb(pixels, 200, 70), 0xffffffu) << "the mask";
    EXPECT_EQ(canvas->rgb(pixels, 220, 94), 0xffffffu) << "the mask's far corner";
    EXPECT_EQ(canvas->rgb(pixels, 185, 70), 0u) << "left of the mask's opaque part";
    EXPECT_EQ(canvas->rgb(pixels, 230, 70), 0u) << "right of the frame";
}

TEST_F(ThingDrawGL, AProgramDrawingThroughAFrameBufferGetsASquareAroundTheFrame)
{
    const auto program = std::make_shared<PainterShaderProgram>();
    program->setUseFramebuffer(true);
    PainterShaderProgramPtr after = program;
    g_drawPool.preDraw(DrawPoolType::MAP, [&] {
        g_drawPool.setShaderProgram(program);
        outfit()->draw(Point(64, 64), 0, 0, 0, 0, 0, Color::white);
        after = g_drawPool.getShaderProgram();
    });
    EXPECT_EQ(after, nullptr) << "the shader is reset after the draw";
    // The capture's steps are actions around one textured rectangle: the
    // frame of 64 x 64 centred in a square of max(2 x 2, 2) x 32 = 128.
    const auto& list = g_drawPool.get(DrawPoolType::MAP)->getRenderList();
    int actions = 0;
    std::vector<Rect> rects;
    for (const DrawPool::QueuedDraw& draw : list) {
        if (draw.action && !draw.coords)
            ++actions;
        if (draw.coords) {
            const float* v = draw.coords->getVertexArray().vertices();
            rects.emplace_back(Point(int(v[0]), int(v[1])), Point(int(v[10]) - 1, int(v[11]) - 1));
            EXPECT_EQ(draw.state.shaderProgram, nullptr) << "drawn plainly into the capture";
        }
    }
    EXPECT_EQ(actions, 2);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], Rect(32, 32, 64, 64));
}
