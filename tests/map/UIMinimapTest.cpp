// The minimap widget: zoom and its limits, floors, the conversions between
// positions and screen points at every zoom the limits allow, its drawing,
// and the widgets pinned to positions through its map anchor layout.
#include "GameWidgetTestSupport.h"

#include <cmath>

#include "assets/GameConfig.h"
#include "map/MinimapGeometry.h"
#include "support/LuaTestSupport.h"
#include "map/UIPositionAnchor.h"

namespace {

class MinimapWidget : public widgettest::GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        ASSERT_TRUE(run("log = {}"));
    }

    // A 100 x 80 minimap at (10, 20), camera at (1000, 1000, 7), its events
    // logged as "zoom new old" and "camera x,y,z old-x,y,z".
    UIMinimapPtr minimap()
    {
        // The widget starts with the invalid position as its camera. A test that converts
        // positions or changes floors sets a camera itself.
        auto w = widget<UIMinimap>(Rect(10, 20, 100, 80));
        expose("m", w);
        // The helper turns a missing position into 'nil', because scripts receive nil for the
        // invalid position. The text "camera 1000,1000,7 nil" therefore marks the first camera
        // set.
        EXPECT_TRUE(run(R"(
            local function text(p) return p and (p.x .. ',' .. p.y .. ',' .. p.z) or 'nil' end
            m.onZoomChange = function(self, z, old) assert(self == m) table.insert(log, 'zoom ' .. z .. ' ' .. old) end
            m.onCameraPositionChange = function(self, p, old)
              assert(self == m) table.insert(log, 'camera ' .. text(p) .. ' ' .. text(old))
            end)")) << lastError;
        return w;
    }

    // The first draw, which makes the map anchor layout.
    static void drawOnce(const UIMinimapPtr& w) { (void)record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }); }
};

TEST_F(MinimapWidget, ZoomStepsWithinItsLimitsAndTheScaleIsTwoToTheZoom)
{
    const auto w = minimap();
    EXPECT_EQ(w->getZoom(), 0);
    EXPECT_EQ(w->getMinZoom(), -5);
    EXPECT_EQ(w->getMaxZoom(), 5);
    EXPECT_EQ(w->getScale(), 1.0f);
    EXPECT_FALSE(w->getCameraPosition().isValid());
    EXPECT_FALSE(w->isDraggable());

    // Five steps from 0 reach the upper limit, where the scale is 2^5 = 32. The sixth is refused
    // and, as the log shows, raises no event.
    for (int step = 1; step <= 5; ++step)
        EXPECT_TRUE(w->zoomIn());
    EXPECT_EQ(w->getZoom(), 5);
    EXPECT_EQ(w->getScale(), 32.0f);
    EXPECT_FALSE(w->zoomIn());
    EXPECT_EQ(w->getZoom(), 5);
    EXPECT_EQ(logText(), "zoom 1 0|zoom 2 1|zoom 3 2|zoom 4 3|zoom 5 4");

    clearLog();
    EXPECT_TRUE(w->setZoom(5)) << "the current zoom is taken";
    EXPECT_EQ(logText(), "") << "without an event";
    EXPECT_TRUE(w->setZoom(-5));
    EXPECT_EQ(w->getScale(), 1.0f / 32);
    EXPECT_FALSE(w->zoomOut());
    // A zoom outside the limits is refused, not clamped: the widget stays at -5 and the log keeps
    // the single event that led there.
    EXPECT_FALSE(w->setZoom(6));
    EXPECT_FALSE(w->setZoom(-6));
    EXPECT_EQ(logText(), "zoom -5 5");

    // The limits change no zoom, and are not checked against each other.
    w->setMixZoom(-10);
    EXPECT_EQ(w->getZoom(), -5);
    EXPECT_TRUE(w->setZoom(-10));
    EXPECT_EQ(w->getScale(), 1.0f / 1024);
    // setMixZoom sets the lower limit. With a minimum of 3 and a maximum of 2 no zoom fits: 2 is
    // below the one and 3 is above the other.
    w->setMixZoom(3);
    w->setMaxZoom(2);
    EXPECT_FALSE(w->setZoom(2));
    EXPECT_FALSE(w->setZoom(3));
}

TEST_F(MinimapWidget, AStyledZoomIsCheckedAgainstTheLimitsKnownSoFar)
{
    // Keys take effect in the order written. In the first row zoom 6 is refused while the maximum
    // is still 5, and raising it afterwards doesn't bring the 6 back. Numbers wrap to a signed
    // byte: 300 becomes 44, 200 becomes -56 and 258 becomes 2, which is then within the limits.
    const struct
    {
        const char* keys;
        int zoom;
        int minZoom;
        int maxZoom;
    } cases[] = {
        { "  zoom: 6\n  max-zoom: 6\n", 0, -5, 6 },
        { "  max-zoom: 6\n  zoom: 6\n", 6, -5, 6 },
        { "  min-zoom: -7\n  zoom: -7\n", -7, -7, 5 },
        { "  min-zoom: 300\n  max-zoom: 200\n", 0, 44, -56 }, // 8 bits each
        { "  zoom: 258\n", 2, -5, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // A fresh widget for each row, so limits set by one row don't carry over into the next.
        const auto w = std::make_shared<UIMinimap>();
        w->applyStyle(parseStyle(std::string("Minimap < UIWidget\n") + c.keys));
        EXPECT_EQ(w->getZoom(), c.zoom);
        EXPECT_EQ(w->getMinZoom(), c.minZoom);
        EXPECT_EQ(w->getMaxZoom(), c.maxZoom);
        EXPECT_EQ(w->getScale(), UIMinimap::scaleOf(int8_t(c.zoom)));
    }
}

TEST_F(MinimapWidget, FloorsChangeWithinZeroAndTheConfiguredMaximum)
{
    const auto w = minimap();
    w->setCameraPosition(Position(1000, 1000, 7));
    EXPECT_EQ(logText(), "camera 1000,1000,7 nil");
    clearLog();
    w->setCameraPosition(Position(1000, 1000, 7));
    EXPECT_EQ(logText(), "") << "the same position raises nothing";

    // Going up lowers z: floor 7 leads to 6, and 0 is the top.
    EXPECT_TRUE(w->floorUp());
    EXPECT_EQ(w->getCameraPosition(), Position(1000, 1000, 6));
    EXPECT_EQ(logText(), "camera 1000,1000,6 1000,1000,7");
    EXPECT_TRUE(w->floorDown());
    EXPECT_EQ(w->getCameraPosition(), Position(1000, 1000, 7));

    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    const struct
    {
        uint8_t floor;
        bool up;
        bool down;
    } cases[] = {
        { 0, false, true },
        { maxZ, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.floor));
        const Position at(1000, 1000, c.floor);
        w->setCameraPosition(at);
        clearLog();
        EXPECT_EQ(w->floorUp(), c.up);
        if (!c.up)
            EXPECT_EQ(w->getCameraPosition(), at);
        // The camera is put back because floorUp may have moved it. From the lowest floor it goes
        // one up, and floorDown would then succeed where the row expects a refusal.
        w->setCameraPosition(at);
        EXPECT_EQ(w->floorDown(), c.down);
        if (!c.down)
            EXPECT_EQ(w->getCameraPosition(), at);
    }
}

// A camera is never put on a floor above the highest: the setter refuses it
// with a line naming itself, and a new minimap (its camera the invalid
// position, on floor 255) has no floor above or below.
TEST_F(MinimapWidget, NoCameraFloorAboveTheHighestIsTakenAndANewMinimapChangesNoFloor)
{
    const auto w = minimap();
    EXPECT_FALSE(w->floorDown());
    EXPECT_FALSE(w->floorUp());
    EXPECT_EQ(w->getCameraPosition(), Position());
    EXPECT_EQ(logText(), "");

    w->setCameraPosition(Position(1000, 1000, 7));
    clearLog();
    // The first floor past the maximum and the two largest byte values. Floor 255 is refused here
    // although the invalid position has it too, since x and y are real coordinates.
    for (const uint8_t floor : { uint8_t(g_gameConfig.getMapMaxZ() + 1), uint8_t(254), uint8_t(255) }) {
        SCOPED_TRACE(int(floor));
        luatest::LogCapture log;
        w->setCameraPosition(Position(1000, 1000, floor));
        EXPECT_EQ(log.matching("UIMinimap::setCameraPosition: position 1000 1000 " + std::to_string(floor) +
                               " lies above the highest floor 15")
                      .size(),
                  1u);
        // The earlier camera stays in place; the position isn't moved to the nearest allowed
        // floor.
        EXPECT_EQ(w->getCameraPosition(), Position(1000, 1000, 7));
    }
    EXPECT_EQ(logText(), "") << "nothing moved";
    // The invalid position is no camera at all, and is taken.
    w->setCameraPosition(Position());
    EXPECT_EQ(logText(), "camera nil 1000,1000,7");
    EXPECT_FALSE(w->floorDown());
}

TEST_F(MinimapWidget, TilePositionInvertsTilePointInsideThePaddingRect)
{
    const auto w = minimap();
    // The padding leaves an inner rect of 94 x 74 starting at (13, 23), so a conversion that used
    // the outer rect by mistake would be three pixels off.
    w->setPadding(3);
    const Position camera(1000, 1000, 7);
    w->setCameraPosition(camera);
    const Rect inner = w->getPaddingRect();
    w->setMixZoom(-3);
    for (int zoom = -3; zoom <= 5; ++zoom) {
        SCOPED_TRACE(zoom);
        ASSERT_TRUE(w->setZoom(int8_t(zoom)));
        const MinimapGeometry geometry(inner, w->getScale());
        const Position topLeft = geometry.topLeft(camera);
        int inside = 0;
        // Goes one tile past the geometry's columns and rows on each side, so those at the border
        // are covered. Tiles whose point falls outside the inner rect are skipped.
        for (int y = topLeft.y - 1; y <= topLeft.y + geometry.rows; ++y)
            for (int x = topLeft.x - 1; x <= topLeft.x + geometry.columns; ++x) {
                const Position p(x, y, 7);
                const Point point = w->getTilePoint(p);
                if (!inner.contains(point))
                    continue;
                ++inside;
                const Position back = w->getTilePosition(point);
                // From zoom 0 on a tile has at least one pixel to itself, so the way back must
                // give the same tile. Below that tiles share pixels, 8 x 8 of them at zoom -3, and
                // the answer just has to lead to the same pixel.
                if (zoom >= 0)
                    ASSERT_EQ(back, p) << x << "," << y;
                else
                    ASSERT_EQ(w->getTilePoint(back), point) << "one of the positions that share the pixel";
            }
        // Guards against an empty pass: if no tile point fell inside the rect, the assertions in
        // the loop would not have run at all.
        EXPECT_GT(inside, 0);
    }

    EXPECT_EQ(w->getTilePoint(Position(1000, 1000, 6)), Point(-1, -1)) << "another floor";
    EXPECT_EQ(w->getTilePosition(inner.center()).z, 7);
    // Twice 60 is more than either side of the 100 x 80 widget, so nothing is left inside the
    // padding. Points then answer (-1, -1), positions the invalid one and rects an empty one.
    w->setPadding(60);
    EXPECT_EQ(w->getTilePoint(camera), Point(-1, -1)) << "an empty padding rect";
    EXPECT_FALSE(w->getTilePosition(Point(50, 50)).isValid());
    EXPECT_EQ(w->getTileRect(camera), Rect());
}

TEST_F(MinimapWidget, TileRectIsTheSpriteSquareAroundTheTilePoint)
{
    const auto w = minimap();
    const Position camera(1000, 1000, 7);
    w->setCameraPosition(camera);
    const struct
    {
        int zoom;
        // The side is 32 times the scale: 32 / 4 = 8 at zoom -2 and 32 * 32 = 1024 at zoom 5.
        int side;
    } cases[] = { { -2, 8 }, { -1, 16 }, { 0, 32 }, { 1, 64 }, { 5, 1024 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        ASSERT_TRUE(w->setZoom(int8_t(c.zoom)));
        for (const Position& p : { camera, Position(1003, 998, 7) }) {
            const Rect r = w->getTileRect(p);
            const Point centre = w->getTilePoint(p);
            EXPECT_EQ(r.size(), Size(c.side, c.side));
            // The side is even, so the tile point can't be its exact middle. The integer division
            // puts it at the upper left of the four middle pixels: for 32 there are 15 pixels
            // before it and 16 after.
            EXPECT_EQ(r.topLeft(), Point(centre.x - (c.side - 1) / 2, centre.y - (c.side - 1) / 2));
        }
    }
    EXPECT_EQ(w->getTileRect(Position(1000, 1000, 8)), Rect());
}

TEST_F(MinimapWidget, EveryZoomTheLimitsAllowConvertsWithDefinedResults)
{
    const auto w = minimap();
    w->setMixZoom(-128);
    w->setMaxZoom(127);
    w->setCameraPosition(Position(30000, 30000, 7));
    // One seen tile under the camera gives the minimap a block to draw. Without it the check for
    // textured quads would fail at ordinary zooms.
    g_minimap.updateTile(Position(30000, 30000, 7), MinimapTile{ MinimapTileSeen, 180, 10 });
    // The counter is an int because an 8-bit one could not pass 127 to end the loop.
    for (int zoom = -128; zoom <= 127; ++zoom) {
        SCOPED_TRACE(zoom);
        ASSERT_TRUE(w->setZoom(int8_t(zoom)));
        // The shift wraps at 32, so scales repeat along the range: zoom 32 is back at 1, zoom -33
        // gives one half, and -128 gives 1 again.
        const int shift = (zoom < 0 ? -zoom : zoom) % 32;
        const float expected = zoom >= 0 ? std::ldexp(1.0f, shift) : std::ldexp(1.0f, -shift);
        ASSERT_EQ(w->getScale(), expected);
        // Every conversion answers; a tile smaller than a pixel has no rect.
        const Rect r = w->getTileRect(Position(30001, 29999, 7));
        // A tile's square is 32 times the scale, so below 1/32 it is less than a pixel wide.
        if (w->getScale() < 1.0f / 32)
            EXPECT_TRUE(r.isEmpty());
        else
            EXPECT_FALSE(r.isEmpty());
        const Position p = w->getTilePosition(w->getPaddingRect().center());
        EXPECT_EQ(p.z, 7);
        (void)w->getTilePoint(Position(0, 65534, 7));
        // Blocks of a pixel or less are not drawn: only the background fill.
        const auto drawn = quads(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }));
        const bool textured = std::any_of(drawn.begin(), drawn.end(), [](const Quad& q) { return q.texture != nullptr; });
        // A block is 64 tiles wide and covers one pixel at scale 1/64. Above scale 64 nothing is
        // claimed about textures, so those zooms only have to draw without failing.
        if (w->getScale() * 64 <= 1.0f)
            EXPECT_FALSE(textured);
        else if (w->getScale() <= 64)
            EXPECT_TRUE(textured);
    }
    EXPECT_EQ(UIMinimap::scaleOf(-31), std::ldexp(1.0f, -31));
    EXPECT_EQ(UIMinimap::scaleOf(31), std::ldexp(1.0f, 31));
}

TEST_F(MinimapWidget, DrawingFillsThePaddingRectInTheColourAndMakesTheAnchorLayoutOnce)
{
    const auto w = minimap();
    w->setPadding(5);
    w->setColor(Color(0, 255, 0));
    w->setCameraPosition(Position(1000, 1000, 7));
    g_minimap.updateTile(Position(1000, 1000, 7), MinimapTile{ MinimapTileSeen, 180, 10 });

    EXPECT_FALSE(w->getLayout());
    (void)record([&] { w->drawSelf(DrawPoolType::MAP); });
    EXPECT_FALSE(w->getLayout()) << "only the user-interface pool makes it";

    const auto drawn = quads(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }));
    // At least the background fill and one block. The fill must come first, or it would cover the
    // blocks.
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].rect, w->getPaddingRect());
    EXPECT_EQ(drawn[0].color, Color(0, 255, 0));
    const Point centre = w->getTilePoint(Position(1000, 1000, 7));
    // The block is found by the screen point of the camera tile, so the drawing and getTilePoint
    // are checked against one another.
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const Quad& q) { return q.texture && q.rect.contains(centre); }))
        << "the block holding the camera";

    const UILayoutPtr layout = w->getLayout();
    ASSERT_TRUE(std::dynamic_pointer_cast<UIMapAnchorLayout>(layout));
    EXPECT_EQ(layout->getParentWidget(), w);
    // A second draw must keep the same layout object: a new one would lose the anchors that
    // widgets have been given in between.
    drawOnce(w);
    EXPECT_EQ(w->getLayout(), layout);
    w->destroy();
}

// Pinned either as a child added before the minimap's first draw (which
// gives the minimap the default anchor layout) or as a sibling over it after
// the first draw made the map anchor layout.
class PositionAnchors : public MinimapWidget, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        MinimapWidget::SetUp();
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, 400, 300));
        // The minimap joins the tree and gets its camera before the widget is pinned. The order of
        // the draw and the second addChild below is what separates the two variants.
        map = minimap();
        g_ui.getRootWidget()->addChild(map);
        map->setCameraPosition(Position(1000, 1000, 7));
        pinned = make("pinned");
        pinned->setRect(Rect(0, 0, 5, 5));
        if (childFirst())
            map->addChild(pinned);
        drawOnce(map);
        if (!childFirst())
            g_ui.getRootWidget()->addChild(pinned);
    }
    void TearDown() override
    {
        // The members are let go before the base tear-down. The fixture object outlives TearDown,
        // so pointers kept in it would hold the widgets beyond the end of the interface.
        map->destroy();
        map.reset();
        pinned.reset();
        MinimapWidget::TearDown();
    }
    static bool childFirst() { return GetParam(); }

    // Another widget beside the pinned one, pinned the same way.
    UIWidgetPtr another(const Rect& rect)
    {
        // Takes the same route as the pinned widget, as a child of the minimap or as its sibling
        // under the root, but here the first draw has already happened in both variants.
        auto w = make();
        w->setRect(rect);
        (childFirst() ? map : g_ui.getRootWidget())->addChild(w);
        return w;
    }

    UIMinimapPtr map;
    UIWidgetPtr pinned;
};

// Bool() runs each of the parameterised tests twice, and the lambda turns the flag into a readable
// ending for the test name.
INSTANTIATE_TEST_SUITE_P(ChildOrSibling, PositionAnchors, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ChildFirst" : "SiblingAfterDraw"; });

TEST_F(MinimapWidget, NothingIsPinnedWhileTheMinimapHasNoLayout)
{
    const auto map = minimap();
    map->setCameraPosition(Position(1000, 1000, 7));
    const auto pinned = widget<UIWidget>(Rect(0, 0, 5, 5));
    // With no layout to hold them, these three calls have no effect: they neither create one nor
    // store the anchor for later.
    map->fillPosition(pinned, Position(1001, 1000, 7));
    map->centerInPosition(pinned, Position(1001, 1000, 7));
    map->anchorPosition(pinned, Fw::AnchorLeft, Position(1001, 1000, 7), Fw::AnchorLeft);
    EXPECT_FALSE(map->getLayout());
    drawOnce(map);
    ASSERT_TRUE(std::dynamic_pointer_cast<UIMapAnchorLayout>(map->getLayout()));
    EXPECT_EQ(pinned->getRect(), Rect(0, 0, 5, 5)) << "the anchors made before were not kept";
    // A null widget is ignored, and the proper call that follows still works.
    map->fillPosition(nullptr, Position(1001, 1000, 7));
    map->fillPosition(pinned, Position(1001, 1000, 7));
    EXPECT_EQ(pinned->getRect(), map->getTileRect(Position(1001, 1000, 7)));
    map->destroy();
}

TEST_P(PositionAnchors, AFilledWidgetLiesOverItsTileRectAndFollowsZoomAndCamera)
{
    const Position p(1002, 999, 7);
    map->fillPosition(pinned, p);
    // No draw or poll stands between the call and the check, here or after the changes below, so
    // the pinned widget is placed within the call itself.
    EXPECT_EQ(pinned->getRect(), map->getTileRect(p));
    const Rect atZoom0 = pinned->getRect();
    EXPECT_EQ(atZoom0.width(), 32);

    ASSERT_TRUE(map->zoomIn());
    EXPECT_EQ(pinned->getRect(), map->getTileRect(p));
    EXPECT_EQ(pinned->getRect().width(), 64);
    map->setCameraPosition(Position(1003, 1000, 7));
    EXPECT_EQ(pinned->getRect(), map->getTileRect(p));
    ASSERT_TRUE(map->zoomOut());
    map->setCameraPosition(Position(1000, 1000, 7));
    // The rect is worked out again from the position, so going there and back gives exactly the
    // first rect, with no rounding left over.
    EXPECT_EQ(pinned->getRect(), atZoom0);

    // Centred: the widget keeps its size around the rect's centre.
    const auto marker = another(Rect(0, 0, 7, 7));
    map->centerInPosition(marker, p);
    EXPECT_EQ(marker->getRect().size(), Size(7, 7));
    EXPECT_EQ(marker->getRect().center(), map->getTileRect(p).center());
    // The marker is still 7 x 7 while the tile square doubles, so it is the centre that has to
    // follow.
    ASSERT_TRUE(map->zoomIn());
    EXPECT_EQ(marker->getRect().center(), map->getTileRect(p).center());
}

TEST_P(PositionAnchors, AnchoringAnEdgeTwiceKeepsTheSecondAnchor)
{
    const Position first(1002, 1000, 7), second(995, 1001, 7);
    map->anchorPosition(pinned, Fw::AnchorLeft, first, Fw::AnchorLeft);
    // An edge can hook onto a different one of the tile: the widget's top lies on the tile's
    // bottom, so it hangs just under it.
    map->anchorPosition(pinned, Fw::AnchorTop, first, Fw::AnchorBottom);
    EXPECT_EQ(pinned->getRect().topLeft(), Point(map->getTileRect(first).left(), map->getTileRect(first).bottom()));
    // Replaces the left anchor and leaves the top one alone, so x now comes from the second
    // position and y still from the first.
    map->anchorPosition(pinned, Fw::AnchorLeft, second, Fw::AnchorRight);
    EXPECT_EQ(pinned->getRect().topLeft(), Point(map->getTileRect(second).right(), map->getTileRect(first).bottom()));
    // Only the second left anchor is left to follow the camera.
    map->setCameraPosition(Position(990, 1000, 7));
    EXPECT_EQ(pinned->getRect().left(), map->getTileRect(second).right());
    EXPECT_EQ(pinned->getRect().width(), 5);
}

TEST_P(PositionAnchors, APositionOnAnotherFloorOrAnUnknownEdgeHooksAtZero)
{
    map->fillPosition(pinned, Position(1000, 1000, 6));
    // Not an empty rect: corners are inclusive, so with its four edges hooked at 0 the widget
    // covers the single pixel at the origin.
    EXPECT_EQ(pinned->getRect(), Rect(Point(0, 0), Point(0, 0)));

    const auto other = another(Rect(30, 30, 5, 5));
    // The position is on the camera's floor and has a tile rect, so it is the edge value, not one
    // the anchor handles, that leads to 0. The widget's left edge was at 30 before.
    map->anchorPosition(other, Fw::AnchorLeft, Position(1000, 1000, 7), Fw::AnchorEdge(7));
    EXPECT_EQ(other->getRect().left(), 0);
}

TEST_F(MinimapWidget, APositionAnchorOfAMinimapBeingDestroyedAnswersZero)
{
    const auto map = minimap();
    map->setCameraPosition(Position(1000, 1000, 7));
    const auto pinned = make("pinned");
    const Position p(1001, 1001, 7);
    // The anchor is built by hand and asked directly, without a layout, so its answers for unusual
    // widgets can be seen one by one.
    UIPositionAnchor anchor(Fw::AnchorLeft, p, Fw::AnchorHorizontalCenter);
    const UIWidgetPtr asWidget = map;
    EXPECT_EQ(anchor.getHookedWidget(pinned, asWidget), asWidget);
    EXPECT_EQ(anchor.getHookedPoint(asWidget, asWidget), map->getTileRect(p).horizontalCenter());
    EXPECT_EQ(anchor.getHookedPoint(pinned, asWidget), 0) << "a widget that is no minimap";
    EXPECT_EQ(anchor.getHookedPoint(nullptr, asWidget), 0);
    // The local pointers keep the object alive after destroy(), so the same call can be repeated.
    // It answered the middle of the tile before and must answer 0 now.
    map->destroy();
    EXPECT_EQ(anchor.getHookedPoint(asWidget, asWidget), 0);
}

} // namespace
