// The light map: what a source lights around it, merged and refused
// sources, and cells shaded by the floors above.
#include <gtest/gtest.h>

#include "graphics/DrawPoolManager.h"
#include "map/LightView.h"
#include "runtime/EventDispatcher.h"

namespace {

constexpr int TileSize = 32;

// A dark 7 x 7 light map with a black ambient light.
std::unique_ptr<LightView> darkView()
{
    auto view = std::make_unique<LightView>(Size(-1, -1));
    g_mainDispatcher.poll(); // the texture is made where GL lives
    view->resize(Size(7, 7), TileSize);
    view->setGlobalLight(true, Color::black);
    return view;
}

Point cellCentre(int x, int y) { return Point(x * TileSize + TileSize / 2, y * TileSize + TileSize / 2); }

uint8_t red(const LightView& view, int x, int y) { return view.getPixels()[size_t(y * view.getMapSize().width() + x) * 4]; }

} // namespace

TEST(LightView, ASourceLightsTheCellsWithinItsIntensity)
{
    const struct
    {
        const char* what;
        Light light;
        Point cell;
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
        const auto view = darkView();
        view->addLightSource(cellCentre(3, 3), c.light);
        view->updatePixels();
        EXPECT_EQ(red(*view, c.cell.x, c.cell.y), c.expected);
    }
}

TEST(LightView, EqualSourcesInARowMergeAndABrightWorldAddsNone)
{
    const auto view = darkView();
    view->addLightSource(cellCentre(1, 1), Light{ 2, 215 });
    view->addLightSource(cellCentre(1, 1), Light{ 4, 215 });
    ASSERT_EQ(view->getSources().size(), 1u);
    EXPECT_EQ(view->getSources()[0].intensity, 4) << "the larger intensity stays";
    view->addLightSource(cellCentre(1, 1), Light{ 4, 100 });
    EXPECT_EQ(view->getSources().size(), 2u) << "another colour is another source";

    view->setGlobalLight(false, Color::white);
    view->addLightSource(cellCentre(5, 5), Light{ 4, 215 });
    EXPECT_EQ(view->getSources().size(), 2u);
}

TEST(LightView, ACellShadedAfterFourSourcesTakesOnlyTheLaterOnes)
{
    const auto view = darkView();
    for (int i = 0; i < 4; ++i)
        view->addLightSource(cellCentre(i, 3), Light{ 5, 215 });
    view->setShade(size_t(3 * 7 + 2));
    view->addLightSource(cellCentre(6, 3), Light{ 3, 5 }); // pure blue, 4 tiles from the cell
    view->addLightSource(cellCentre(2, 5), Light{ 3, 5 }); // 2 tiles away
    view->updatePixels();
    EXPECT_EQ(red(*view, 2, 3), 0) << "the four earlier sources do not reach it";
    const uint8_t blue = view->getPixels()[size_t(3 * 7 + 2) * 4 + 2];
    EXPECT_EQ(blue, uint8_t(0.2f * 255.0f)) << "the later source two tiles away does";
    EXPECT_GT(red(*view, 2, 2), 0) << "an unshaded neighbour keeps them";
}

TEST(LightView, EachViewKeepsItsOwnPendingUpload)
{
    g_drawPool.init(32);
    const auto first = darkView(), second = darkView();
    first->addLightSource(cellCentre(3, 3), Light{ 5, 215 });
    g_drawPool.preDraw(DrawPoolType::LIGHT, [&] { first->draw(Rect(0, 0, 224, 224), Rect(0, 0, 224, 224)); }, nullptr, Rect(), Rect(),
                       Color::alpha, true);
    EXPECT_TRUE(first->hasPendingUpload());
    EXPECT_FALSE(second->hasPendingUpload()) << "the other view's pixels did not change";
    g_drawPool.takeRecording(DrawPoolType::LIGHT);
    g_drawPool.terminate();
}
