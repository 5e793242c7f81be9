// A map view's geometry, the tile it highlights and the widgets the map
// places over tiles and things through it.
#include <gtest/gtest.h>

#include "support/LuaTestSupport.h"
#include "map/MapTestSupport.h"
#include "map/MapView.h"
#include "ui/UIWidget.h"

using maptest::MapWorldTest;
namespace world = testsupport::mapworld;

// Checks a map view's numbers against hand-worked values, then the state that the global g_map and
// a view leave on widgets and tiles. In the widget test the camera position and the target
// rectangle come first, because updateAttachedWidgets places widgets on screen from that view's
// camera and rectangle. The highlight test follows one tile from selection to clearing through the
// view. Refused settings are seen through captured log lines and through getters that still give
// the former values.
TEST_F(MapWorldTest, AViewShowsFifteenByElevenTilesOfAnEighteenByFourteenFrame)
{
    const auto view = std::make_shared<MapView>();
    EXPECT_EQ(view->getVisibleDimension(), Size(15, 11));
    EXPECT_EQ(view->getDrawDimension(), Size(18, 14));
    EXPECT_EQ(view->getTileSize(), 32);
    EXPECT_EQ(view->getVirtualCenterOffset(), Point(8, 6));
    EXPECT_EQ(view->getDrawInfo().awareRange, (AwareRange{ 8, 6, 9, 7 }));
    EXPECT_EQ(view->getViewport(), (AwareRange{ 8, 6, 8, 6 }));

    luatest::LogCapture log;
    view->setVisibleDimension(Size(14, 11));
    view->setVisibleDimension(Size(1, 11));
    view->setVisibleDimension(Size(19, 11)) /* beyond twice the aware range */;
    EXPECT_EQ(log.matching("visible dimension must be odd").size(), 1u);
    EXPECT_EQ(log.matching("reach max zoom in").size(), 1u);
    EXPECT_EQ(view->getVisibleDimension(), Size(15, 11)) << "each refusal changed nothing";

    // The limit has to be off first: with it on, a width of 101 would be turned down without a log
    // line, as 19 was above.
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(101, 11));
    EXPECT_EQ(view->getTileSize(), 16) << "past 100 tiles the scale halves";
}

TEST_F(MapWorldTest, TheMapPlacesAttachedWidgetsOverTheirTilesAndThings)
{
    const auto view = std::make_shared<MapView>();
    view->setCameraPosition(Position(100, 100, 7));
    // The target as large as the shown tiles: the frame's source starts one
    // tile in, and nothing stretches.
    view->updateRect(Rect(40, 20, 480, 352));
    ASSERT_EQ(view->getDrawInfo().srcRect, Rect(32, 32, 480, 352));
    ASSERT_EQ(view->getDrawInfo().drawOffset, Point(32, 32));

    const auto widget = [](int width, int height) {
        auto made = std::make_shared<UIWidget>();
        // Every widget starts at the origin, so a rectangle still at (0, 0) after the update shows
        // that the widget was not moved.
        made->setRect(Rect(0, 0, width, height));
        return made;
    };
    const TilePtr tile = g_map.createTile(Position(100, 100, 7));
    const ItemPtr common = item(world::Common);
    g_map.addThing(common, Position(103, 101, 7), -1);
    const ItemPtr nowhere = item(world::Common);
    const TilePtr above = g_map.createTile(Position(101, 101, 6));

    const auto onTile = widget(20, 10), onItem = widget(8, 8), onNothing = widget(5, 5), hidden = widget(5, 5), onAbove = widget(4, 4);
    onItem->setMarginLeft(3);
    onItem->setMarginRight(1);
    hidden->hide();
    g_map.addAttachedWidget(onTile, tile);
    g_map.addAttachedWidget(onItem, common);
    g_map.addAttachedWidget(onNothing, nowhere);
    g_map.addAttachedWidget(hidden, tile);
    g_map.addAttachedWidget(onAbove, above);
    EXPECT_TRUE(g_map.isWidgetAttached(onTile));

    g_map.updateAttachedWidgets(view);
    // (8 + 100 - 100) * 32 - 32 + 40 = 264; (6 + 100 - 100) * 32 - 32 + 20 = 180.
    EXPECT_EQ(onTile->getRect(), Rect(264, 180, 20, 10));
    // The item lies three columns right of and one row below the camera's tile: 264 + 96 = 360,
    // less the right margin 1, plus the left margin 3, gives x 362; 180 + 32 gives y 212.
    EXPECT_EQ(onItem->getRect(), Rect(264 + 3 * 32 - 1 + 3, 180 + 32, 8, 8));
    // A floor above is drawn one tile up and left per floor.
    EXPECT_EQ(onAbove->getRect(), Rect(264 + 32 - 32, 180 + 32 - 32, 4, 4));
    EXPECT_EQ(onNothing->getRect(), Rect(0, 0, 5, 5)) << "an owner off the map is not followed";
    EXPECT_EQ(hidden->getRect(), Rect(0, 0, 5, 5)) << "a hidden widget is not moved";

    // Removing destroys the widget once; a destroyed one is only forgotten.
    EXPECT_TRUE(g_map.removeAttachedWidget(onTile));
    EXPECT_TRUE(onTile->isDestroyed());
    EXPECT_FALSE(g_map.removeAttachedWidget(onTile));
    onItem->destroy();
    // The capture starts after the explicit destroy, so it hears only the removal, which must not
    // destroy the widget a second time.
    luatest::LogCapture log;
    EXPECT_TRUE(g_map.removeAttachedWidget(onItem));
    EXPECT_TRUE(log.matching("two times").empty());
    // Three widgets are still attached here: onNothing, hidden and onAbove. The clean-up has to
    // drop them all, including the one whose owner never was on the map.
    g_map.cleanDynamicThings();
    EXPECT_TRUE(g_map.getAttachedWidgets().empty());
    EXPECT_TRUE(hidden->isDestroyed());
}

TEST_F(MapWorldTest, TheHighlightedTileIsSelectedWhileTheHighlightIsDrawn)
{
    const auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    const Position pos(100, 100, 7);
    g_map.addThing(item(world::Ground), pos, -1);
    g_map.addThing(item(world::Common), pos, -1);
    const TilePtr tile = g_map.getTile(pos);

    view->updateHighlightTile(pos);
    EXPECT_FALSE(view->getLastHighlightTile()) << "nothing while the highlight is off";
    view->setDrawHighlightTarget(true);
    view->updateHighlightTile(pos);
    EXPECT_EQ(view->getLastHighlightTile(), tile);
    EXPECT_TRUE(tile->isSelected());
    // Index 1 is the common item, added after the ground at index 0; the highlight marks it as
    // well as selecting the tile.
    EXPECT_TRUE(tile->getThing(1)->isMarked());
    view->clearHighlightTile();
    EXPECT_FALSE(tile->isSelected());
    EXPECT_FALSE(tile->getThing(1)->isMarked());
    // g_map is global and outlives this test, so the view added at the start is taken out again.
    g_map.removeMapView(view);
}
