// The map widget: its zoom steps and their events, the map rect and the
// visible dimension it gives the view, the mouse outside the map, and the
// view it owns in the map's list.
#include "GameWidgetTestSupport.h"

#include "map/Map.h"
#include "runtime/EventDispatcher.h"
#include "map/UIMap.h"

namespace {

class MapWidget : public widgettest::GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        // The class is declared to Lua before a test exposes a widget as m, whose handlers are set
        // from script.
        g_luaInterface.declareClass<UIMap, UIWidget>();
        g_map.init();
        ASSERT_TRUE(run("log = {}"));
    }
    void TearDown() override
    {
        g_map.clean();
        GameWidgetTest::TearDown();
    }

    // The default rect leaves a map rect of 480 x 352 once the two pixels are taken off, which is
    // 15 x 11 tiles of 32 pixels.
    std::shared_ptr<UIMap> map(const Rect& rect = Rect(0, 0, 482, 354))
    {
        auto w = widget<UIMap>(rect);
        g_dispatcher.poll(); // the geometry event
        expose("m", w);
        EXPECT_TRUE(run(R"(m.onZoomChange = function(self, z, old) assert(self == m) table.insert(log, z .. ' ' .. old) end)"))
            << lastError;
        return w;
    }
};

} // namespace

TEST_F(MapWidget, TheDefaultZoomShowsFifteenByElevenTilesAndZoomStepsByTwoWithinItsLimits)
{
    const auto w = map();
    EXPECT_EQ(w->getZoom(), 11);
    EXPECT_FLOAT_EQ(w->getAspectRatio(), 15.0f / 11.0f);
    EXPECT_EQ(w->getVisibleDimension(), Size(15, 11));
    EXPECT_TRUE(w->isDraggable());

    const struct
    {
        bool in;
        int from;
        bool changed;
        int to;
    } cases[] = {
        { true, 5, true, 3 }, { true, 4, true, 3 }, { true, 3, false, 3 },
        { false, 511, true, 513 }, { false, 512, true, 513 }, { false, 513, false, 513 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in ? "in from " : "out from ") + std::to_string(c.from));
        EXPECT_FALSE(w->setZoom(c.from)) << "setZoom answers false, as scripts know it";
        ASSERT_EQ(w->getZoom(), c.from);
        // setZoom raises the zoom event as well, so the log is emptied to leave just the event of
        // the step. A step that would pass a limit stops on it: 4 goes to 3, and 512 to 513.
        clearLog();
        EXPECT_EQ(c.in ? w->zoomIn() : w->zoomOut(), c.changed);
        EXPECT_EQ(w->getZoom(), c.to);
        EXPECT_EQ(logText(), c.changed ? std::to_string(c.to) + " " + std::to_string(c.from) : "");
    }
    w->setZoom(1);
    EXPECT_EQ(w->getZoom(), 3) << "clamped to the limits";
    w->setZoom(8);
    EXPECT_EQ(w->getVisibleDimension(), Size(11, 9)) << "an even zoom gives an odd height";
}

TEST_F(MapWidget, WithoutAFixedAspectTheVisibleWidthFollowsTheMapRect)
{
    const auto w = map(Rect(0, 0, 302, 102));
    w->setLimitVisibleDimension(false);
    w->setKeepAspectRatio(false);
    // The map rect is two pixels narrower and lower than the padding rect.
    EXPECT_EQ(w->getMapRect().size(), Size(300, 100));
    // The height of 11 comes from the zoom, and the width follows the rect: 11 * 300 / 100 = 33.
    EXPECT_EQ(w->getVisibleDimension(), Size(33, 11));

    w->setKeepAspectRatio(true);
    w->setRect(Rect(0, 0, 482, 200));
    g_dispatcher.poll();
    // The 33 x 11 from above is still in force, an aspect of 3, so the 480 pixels of width allow
    // 160 of the 198 in height.
    EXPECT_EQ(w->getMapRect().size(), Size(480, 160)) << "the rect keeps the aspect of the visible dimension";
}

TEST_F(MapWidget, AMouseMoveOutsideTheMapIsNotHandedOnAndTheWidgetTakesOnlyItsOwnView)
{
    const auto w = map(Rect(10, 10, 482, 354));
    w->setCameraPosition(Position(100, 100, 7));
    w->updateMapViewRect();
    ASSERT_EQ(w->getScaledMapRect(), Rect(11, 11, 480, 352));
    ASSERT_TRUE(w->getPosition(Point(200, 200)).isValid());
    ASSERT_TRUE(run("m.onMouseMove = function() table.insert(log, 'moved') return true end")) << lastError;
    // The handler would return true and write to the log, so false with an empty log means that it
    // wasn't called.
    EXPECT_FALSE(w->onMouseMove(Point(2, 2), Point(1, 1)));
    EXPECT_EQ(logText(), "");
    EXPECT_TRUE(w->onMouseMove(Point(200, 200), Point(1, 1)));
    EXPECT_EQ(logText(), "moved");
    EXPECT_EQ(w->getMapView()->getMousePosition(), w->getPosition(Point(200, 200)));

    const size_t before = g_map.getMapViews().size();
    // Constructing the widget is enough to add its view to the map's list, and dropping the last
    // pointer takes it out again.
    auto other = std::make_shared<UIMap>();
    const MapViewPtr kept = w->getMapView();
    ASSERT_EQ(g_map.getMapViews().size(), before + 1);
    other.reset();
    ASSERT_EQ(g_map.getMapViews().size(), before);
    // The count alone would also be right if the wrong view had been removed, so the one remaining
    // at the end is compared too.
    EXPECT_EQ(g_map.getMapViews().back(), kept) << "exactly the destroyed widget's view left";
}
