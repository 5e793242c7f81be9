// The minimap drawn into the user-interface pool and replayed under a real GL
// context (Mesa, surfaceless EGL): blocks land where getTilePoint says, and
// the background shows wherever the minimap knows no colour.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include "core/ResourceManager.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FrameBuffer.h"
#include "graphics/Graphics.h"
#include "graphics/Painter.h"
#include "graphics/TextureManager.h"
#include "map/Minimap.h"
#include "support/GLContext.h"

using namespace testsupport;

namespace {

constexpr int kSize = 64;
// 0xRRGGBB: the composited frame keeps no meaningful alpha. What is drawn
// transparent shows the green background; outside the rectangle the frame
// stays cleared.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlack = 0x000000, kNothing = 0x000000;

class MinimapDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.isValid()) << context.error();
        g_graphics.init();
        g_resources.init(nullptr);
        g_graphics.setViewportSize(Size(kSize, kSize));
        g_drawPool.init(32);
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(kSize, kSize));
        target = std::make_shared<FrameBuffer>();
        target->resize(Size(kSize, kSize));
        minimap.init();
    }
    void TearDown() override
    {
        minimap.clean();
        target.reset();
        g_drawPool.terminate();
        g_textures.terminate();
        g_graphics.terminate();
        g_resources.terminate();
    }

    // The minimap recorded into the user-interface pool with a green
    // background, replayed and read back: 0xRRGGBB per pixel, rows from the top.
    std::vector<uint32_t> drawn(const Rect& rect, const Position& centre, float scale)
    {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { minimap.draw(rect, centre, scale, Color(0, 255, 0)); }, nullptr,
                           Rect(), Rect(), Color::alpha, true);
        target->bind();
        g_drawPool.drawPool(DrawPoolType::FOREGROUND);
        target->release();
        std::vector<uint8_t> bytes(size_t(kSize) * kSize * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, target->getId());
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glBindFramebuffer(GL_FRAMEBUFFER, Painter::getBoundFramebuffer());
        std::vector<uint32_t> pixels(size_t(kSize) * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint8_t* p = &bytes[(size_t(kSize - 1 - y) * kSize + x) * 4];
                pixels[size_t(y) * kSize + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        return pixels;
    }
    static uint32_t at(const std::vector<uint32_t>& pixels, const Point& p) { return pixels[size_t(p.y) * kSize + size_t(p.x)]; }

    GLContext context;
    FrameBufferPtr target;
    Minimap minimap;
};

} // namespace

TEST_F(MinimapDraw, BlocksLandWhereTheTilePointsSayAndUnknownAreasShowTheBackground)
{
    const Position centre(1000, 1000, 7);
    // Red from the west edge of the centre's block to the centre, so that a
    // drawing past the rectangle's left would show.
    for (int x = 960; x <= 1000; ++x)
        minimap.updateTile(Position(x, 1000, 7), MinimapTile{ MinimapTileSeen, 180, 10 });
    // Seen without a colour: the background shows through.
    minimap.updateTile(Position(1001, 1000, 7), MinimapTile{ MinimapTileSeen, 0, 10 });
    // The next block east only knows blocked positions: it has no picture.
    minimap.updateTile(Position(1024, 1000, 7), MinimapTile{ MinimapTileBlocksPath | MinimapTileBlocksWalk, 255, 10 });

    const Rect rect(8, 8, 48, 48);
    for (float scale : { 1.0f, 2.0f, 4.0f }) {
        SCOPED_TRACE(scale);
        const auto pixels = drawn(rect, centre, scale);
        const auto point = [&](int x, int y) { return minimap.getTilePoint(Position(x, y, 7), rect, centre, scale); };
        EXPECT_EQ(at(pixels, point(1000, 1000)), kRed);
        EXPECT_EQ(at(pixels, point(1001, 1000)), kGreen);
        EXPECT_EQ(at(pixels, point(996, 1000)), kRed);
        // Never seen, inside a block with colours: opaque black.
        EXPECT_EQ(at(pixels, point(1000, 999)), kBlack);
        EXPECT_EQ(at(pixels, point(1000, 1001)), kBlack);
        // Nothing is drawn outside the rectangle.
        EXPECT_EQ(at(pixels, Point(4, point(1000, 1000).y)), kNothing);
        EXPECT_EQ(at(pixels, Point(30, 60)), kNothing);
        EXPECT_EQ(at(pixels, Point(8, 8)), kBlack);
    }

    // At scale 1 the block east of x 1023 starts at the right edge, and shows the background.
    const auto pixels = drawn(rect, centre, 1.0f);
    EXPECT_EQ(at(pixels, Point(55, 30)), kGreen);
    EXPECT_EQ(at(pixels, Point(54, 30)), kBlack);

    // Blocks of a pixel or less are not drawn; nor is anything around an invalid centre.
    EXPECT_EQ(at(drawn(rect, centre, 1.0f / 64), Point(30, 30)), kGreen);
    EXPECT_EQ(at(drawn(rect, Position(), 1.0f), Point(30, 30)), kGreen);
    EXPECT_EQ(at(drawn(rect, Position(1000, 1000, 16), 1.0f), Point(30, 30)), kGreen);
    EXPECT_EQ(at(drawn(Rect(), centre, 1.0f), Point(30, 30)), kNothing);
}
