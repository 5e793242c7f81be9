// The light map: what a source lights around it, merged and refused
// sources, and cells shaded by the floors above.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include "core/ResourceManager.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FrameBuffer.h"
#include "graphics/Graphics.h"
#include "graphics/Painter.h"
#include "graphics/TextureManager.h"
#include "map/LightView.h"
#include "runtime/EventDispatcher.h"
#include "support/GLContext.h"
#include "support/TempDir.h"

namespace {

constexpr int TileSize = 32;

// A dark 7 x 7 light map with a black ambient light.
std::unique_ptr<LightView> darkView()
{
    // The view starts without a usable size; polling the main dispatcher runs the work its
    // constructor posted, and only then does resize give it 7 x 7 cells of 32 pixels.
    auto view = std::make_unique<LightView>(Size(-1, -1));
    g_mainDispatcher.poll(); // the texture is made where GL lives
    view->resize(Size(7, 7), TileSize);
    view->setGlobalLight(true, Color::black);
    return view;
}

// Light positions are in pixels, cells in tiles: cell (3, 3) gives the point (112, 112).
Point cellCentre(int x, int y) { return Point(x * TileSize + TileSize / 2, y * TileSize + TileSize / 2); }

// Pixels lie row by row, four bytes each with red first: cell (2, 3) of a map 7 wide starts at
// byte (3 x 7 + 2) x 4 = 92. The coordinates must lie inside the map.
uint8_t red(const LightView& view, int x, int y) { return view.getPixels()[size_t(y * view.getMapSize().width() + x) * 4]; }

} // namespace

TEST(LightView, ASourceLightsTheCellsWithinItsIntensity)
{
    const struct
    {
        const char* what;
        Light light;
        Point cell;
        // The expected values follow (intensity - distance in tiles) / 5, held between 0 and 1:
        // intensity 3 at one tile gives 2 / 5 of 255 = 102, and at three tiles nothing.
        uint8_t expected;
    } cases[] = {
        { "intensity 3, one tile away: 0.4 of its colour", Light{ 3, 215 }, Point(4, 3), uint8_t(0.4f * 255.0f) },
        { "intensity 5 at the cell's centre: all of it", Light{ 5, 215 }, Point(3, 3), 255 },
        { "stronger sources are capped", Light{ 9, 215 }, Point(3, 3), 255 },
        { "intensity 3, three tiles away: nothing", Light{ 3, 215 }, Point(3, 7 - 1), 0 },
        { "colour 0 is black", Light{ 5, 0 }, Point(3, 3), 0 },
        { "colour 216 is black", Light{ 5, 216 }, Point(3, 3), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh view for each case, since sources add up in a view.
        const auto view = darkView();
        view->addLightSource(cellCentre(3, 3), c.light);
        // Adding a source only stores it; the pixels read below are computed here.
        view->updatePixels();
        EXPECT_EQ(red(*view, c.cell.x, c.cell.y), c.expected);
    }
}

TEST(LightView, EqualSourcesInARowMergeAndABrightWorldAddsNone)
{
    const auto view = darkView();
    view->addLightSource(cellCentre(1, 1), Light{ 2, 215 });
    // Same place and colour as the source before it, so it raises that one's intensity from 2 to 4
    // instead of adding an entry.
    view->addLightSource(cellCentre(1, 1), Light{ 4, 215 });
    ASSERT_EQ(view->getSources().size(), 1u);
    EXPECT_EQ(view->getSources()[0].intensity, 4) << "the larger intensity stays";
    view->addLightSource(cellCentre(1, 1), Light{ 4, 100 });
    EXPECT_EQ(view->getSources().size(), 2u) << "another colour is another source";

    // With the light map switched off a new source is dropped, while the two already stored stay.
    view->setGlobalLight(false, Color::white);
    view->addLightSource(cellCentre(5, 5), Light{ 4, 215 });
    EXPECT_EQ(view->getSources().size(), 2u);
}

TEST(LightView, ACellShadedAfterFourSourcesTakesOnlyTheLaterOnes)
{
    const auto view = darkView();
    for (int i = 0; i < 4; ++i)
        view->addLightSource(cellCentre(i, 3), Light{ 5, 215 });
    // The shade covers the sources added before this call, so its place between the two groups
    // matters. The index counts cells row by row: 3 x 7 + 2 = 23 is cell (2, 3), where the third
    // source stands.
    view->setShade(size_t(3 * 7 + 2));
    // Blue light has no red in it, so the red channel shows the earlier sources alone and the blue
    // channel the later ones.
    view->addLightSource(cellCentre(6, 3), Light{ 3, 5 }); // pure blue, 4 tiles from the cell
    view->addLightSource(cellCentre(2, 5), Light{ 3, 5 }); // 2 tiles away
    view->updatePixels();
    EXPECT_EQ(red(*view, 2, 3), 0) << "the four earlier sources do not reach it";
    const uint8_t blue = view->getPixels()[size_t(3 * 7 + 2) * 4 + 2];
    // Intensity 3 at two tiles gives (3 - 2) / 5 of 255 = 51; the blue source four tiles away adds
    // nothing.
    EXPECT_EQ(blue, uint8_t(0.2f * 255.0f)) << "the later source two tiles away does";
    EXPECT_GT(red(*view, 2, 2), 0) << "an unshaded neighbour keeps them";
}

TEST(LightView, EachViewKeepsItsOwnPendingUpload)
{
    g_drawPool.init(32);
    const auto first = darkView(), second = darkView();
    first->addLightSource(cellCentre(3, 3), Light{ 5, 215 });
    // Drawing computes the first view's pixels and marks them for upload; nothing is composited
    // here, so the mark is still set when it is checked.
    g_drawPool.preDraw(DrawPoolType::LIGHT, [&] { first->draw(Rect(0, 0, 224, 224), Rect(0, 0, 224, 224)); }, nullptr, Rect(), Rect(),
                       Color::alpha, true);
    EXPECT_TRUE(first->hasPendingUpload());
    EXPECT_FALSE(second->hasPendingUpload()) << "the other view's pixels did not change";
    g_drawPool.takeRecording(DrawPoolType::LIGHT);
    g_drawPool.terminate();
}

namespace {

// The light pool composited over a white target under a real GL context.
class LightViewGL : public ::testing::Test
{
protected:
    static constexpr int Size64 = 64;

    void SetUp() override
    {
        ASSERT_TRUE(context.isValid()) << context.error();
        g_graphics.init();
        g_resources.init(program_invocation_name);
        ASSERT_TRUE(g_resources.addSearchPath(dir.path().string() + "/"));
        g_graphics.setViewportSize(Size(Size64, Size64));
        g_drawPool.init(32);
        target = std::make_shared<FrameBuffer>();
        target->resize(Size(Size64, Size64));
    }
    void TearDown() override
    {
        // The framebuffer holds GL objects, so it goes before the graphics are shut down.
        target.reset();
        g_drawPool.terminate();
        g_textures.terminate();
        g_graphics.terminate();
        g_resources.terminate();
    }

    // 0xRRGGBB that the light pool's composite leaves in the target's middle.
    uint32_t lightShown()
    {
        // Over white, the composite leaves the light's own colour: red light reads back as
        // 0xFF0000.
        target->bind();
        glClearColor(1.f, 1.f, 1.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The clear colour is global GL state; left white, it would carry over into later clears.
        glClearColor(0.f, 0.f, 0.f, 0.f);
        g_drawPool.composite(DrawPoolType::LIGHT);
        target->release();
        uint8_t p[4] = {};
        // Releasing the target unbound it, and glReadPixels reads from whichever framebuffer is
        // bound.
        glBindFramebuffer(GL_FRAMEBUFFER, target->getId());
        glReadPixels(Size64 / 2, Size64 / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        // The bind above went past the painter, so the framebuffer it has on record is bound again
        // to keep the two in step.
        glBindFramebuffer(GL_FRAMEBUFFER, Painter::getBoundFramebuffer());
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    // Declared first, so destroyed last, after the members that may need GL.
    testsupport::GLContext context;
    testsupport::TempDir dir;
    FrameBufferPtr target;
};

} // namespace

// The light pool's recording computes its light map before it publishes it;
// a frame composited meanwhile shows the light map of the recording it took,
// and the next frame the new one.
TEST_F(LightViewGL, AFrameShowsTheLightMapOfTheRecordingItTook)
{
    const auto view = std::make_unique<LightView>(Size(7, 7));
    g_mainDispatcher.poll();
    view->resize(Size(7, 7), TileSize);
    const auto drawLight = [&view] { view->draw(Rect(0, 0, Size64, Size64), Rect(0, 0, 7 * TileSize, 7 * TileSize)); };
    const auto recordLight = [&drawLight] {
        g_drawPool.preDraw(DrawPoolType::LIGHT, drawLight, nullptr, Rect(), Rect(), Color::alpha, true);
    };
    // Without sources the whole map has the ambient colour, so one pixel in the middle is enough
    // to tell which light map is shown.
    view->setGlobalLight(true, Color::red);
    recordLight();
    ASSERT_TRUE(g_drawPool.takeRecording(DrawPoolType::LIGHT));
    EXPECT_EQ(lightShown(), 0xFF0000u);

    view->setGlobalLight(true, Color::blue);
    // Called outside preDraw, this computes the blue pixels but publishes no recording, so the
    // composite below still works from the red one.
    drawLight(); // the next recording's light pass, not published yet
    EXPECT_TRUE(view->hasPendingUpload());
    EXPECT_EQ(lightShown(), 0xFF0000u) << "the light map of the recording taken";

    recordLight();
    ASSERT_TRUE(g_drawPool.takeRecording(DrawPoolType::LIGHT));
    EXPECT_EQ(lightShown(), 0x0000FFu);
    // Compositing the new recording uploaded its pixels, which clears the mark.
    EXPECT_FALSE(view->hasPendingUpload());
}
