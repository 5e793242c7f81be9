// The small queries and setters scripts use on widgets and layouts: extents of
// empty rects, point tests on the edges, limits that apply at once, the
// layout's update-disable counter and the mouse-wheel handler.
#include "support/UIWidgetTestSupport.h"

#include "ui/UIVerticalLayout.h"

namespace {

using uitest::WidgetTest;
using WidgetAccessors = WidgetTest;

TEST_F(WidgetAccessors, ExtentsOfEmptyAndPlacedRects)
{
    // A widget that never got a rect reports a size of zero, so scripts can read it without
    // checking first.
    const auto w = make("w");
    EXPECT_EQ(w->getWidth(), 0);
    EXPECT_EQ(w->getHeight(), 0);
    EXPECT_EQ(w->getSize(), Size(0, 0));

    w->setRect(Rect(10, 20, 30, 40));
    EXPECT_EQ(w->getX(), 10);
    EXPECT_EQ(w->getY(), 20);
    EXPECT_EQ(w->getPosition(), Point(10, 20));
    EXPECT_EQ(w->getSize(), Size(30, 40));

    w->setWidth(0);
    // right() is inclusive, so a width of 0 puts it one before the left edge: 10 + 0 - 1 = 9, and
    // such a rect is not valid.
    EXPECT_EQ(w->getRect().right(), 9);
    EXPECT_FALSE(w->getRect().isValid());
    w->setHeight(5);
    // The position survives the zero width: x is still 10 although the rect is empty.
    EXPECT_EQ(w->getRect(), Rect(10, 20, 0, 5));
    w->resize(7, 8);
    EXPECT_EQ(w->getRect(), Rect(10, 20, 7, 8));
    w->setSize(Size(3, 4));
    EXPECT_EQ(w->getRect(), Rect(10, 20, 3, 4));
}

TEST_F(WidgetAccessors, MovesKeepTheOtherCoordinate)
{
    const auto w = make("w");
    w->setRect(Rect(10, 20, 30, 40));
    w->setX(5);
    EXPECT_EQ(w->getRect(), Rect(5, 20, 30, 40));
    w->setY(6);
    EXPECT_EQ(w->getRect(), Rect(5, 6, 30, 40));
    w->setPosition(Point(1, 2));
    // The moves above are read back at once; this one is read after the dispatcher has run, so
    // nothing queued may undo it.
    poll();
    EXPECT_EQ(w->getRect(), Rect(1, 2, 30, 40));
}

TEST_F(WidgetAccessors, PointTestsIncludeTheEdges)
{
    const auto w = make("w");
    w->setRect(Rect(10, 10, 10, 10)); // 10..19
    for (const Point& p : { Point(10, 10), Point(19, 10), Point(10, 19), Point(19, 19) })
        EXPECT_TRUE(w->containsPoint(p)) << p.x << "," << p.y;
    // Ten pixels from 10 end at 19, which makes 20 the first point outside.
    EXPECT_FALSE(w->containsPoint(Point(20, 15)));
    EXPECT_FALSE(w->containsPoint(Point(9, 15)));

    // Margins grow the tested area outwards: 10 - 2 = 8 to 19 + 2 = 21.
    w->setMargin(2, 2, 2, 2);
    EXPECT_TRUE(w->containsMarginPoint(Point(8, 8)));
    EXPECT_TRUE(w->containsMarginPoint(Point(21, 21)));
    EXPECT_FALSE(w->containsMarginPoint(Point(22, 21)));

    // Paddings shrink it inwards: 10 + 3 = 13 to 19 - 3 = 16.
    w->setPadding(3, 3, 3, 3);
    EXPECT_TRUE(w->containsPaddingPoint(Point(13, 13)));
    EXPECT_TRUE(w->containsPaddingPoint(Point(16, 16)));
    EXPECT_FALSE(w->containsPaddingPoint(Point(12, 13)));

    // Paddings larger than half the size leave no point inside.
    w->setPadding(6, 6, 6, 6);
    for (int x = 10; x < 20; ++x)
        for (int y = 10; y < 20; ++y)
            EXPECT_FALSE(w->containsPaddingPoint(Point(x, y)));

    // An empty rect contains no point, not even the origin it would start from.
    EXPECT_FALSE(make()->containsPoint(Point(0, 0)));
}

TEST_F(WidgetAccessors, LimitSettersApplyToTheCurrentRect)
{
    const auto w = make("w");
    w->setRect(Rect(0, 0, 50, 50));
    w->setMaxWidth(20);
    EXPECT_EQ(w->getSize(), Size(20, 50));
    w->setMaxHeight(30);
    EXPECT_EQ(w->getSize(), Size(20, 30));
    w->setMinWidth(25); // the maximum still wins
    EXPECT_EQ(w->getSize(), Size(20, 30));
    // -1 lifts the maximum, and the width of 20 then rises to the minimum of 25 without another
    // setRect.
    w->setMaxWidth(-1); // now the minimum applies
    EXPECT_EQ(w->getSize(), Size(25, 30));
    w->setMinHeight(40);
    EXPECT_EQ(w->getMinSize(), Size(25, 40));
    EXPECT_EQ(w->getMaxSize(), Size(-1, 30));
    w->setMaxHeight(-1);
    // With both maxima lifted, a 1 x 1 request is raised to the minimum on both axes.
    w->setRect(Rect(0, 0, 1, 1));
    EXPECT_EQ(w->getSize(), Size(25, 40));
}

TEST_F(WidgetAccessors, EnabledFollowsTheStateNotTheFlag)
{
    const auto parent = make("parent");
    const auto child = make("child", parent);
    // Only the parent gets the call: the child's state follows it, while the child's own flag
    // stays set.
    parent->disable();
    EXPECT_FALSE(child->isEnabled());
    EXPECT_TRUE(child->isExplicitlyEnabled());
    EXPECT_FALSE(parent->isExplicitlyEnabled());
}

TEST_F(WidgetAccessors, ChildIndexOfOwnChildrenOnly)
{
    const auto parent = make("parent");
    const auto a = make("a", parent);
    const auto b = make("b", parent);
    const auto stranger = make("stranger", make("other"));
    // Indexes count from 1 as in Lua, and -1 means the widget is not a child of this one.
    EXPECT_EQ(parent->getChildIndex(b), 2);
    EXPECT_EQ(parent->getChildIndex(stranger), -1);
    // Passing null asks for the widget's own place among its parent's children, here b as the
    // second.
    EXPECT_EQ(b->getChildIndex(nullptr), 2);
    EXPECT_EQ(parent->getLastChild(), b);
    EXPECT_EQ(a->getLastChild(), nullptr);
}

TEST_F(WidgetAccessors, LayoutUpdateCounterStopsAtZeroAndWrapsAt256)
{
    const auto layout = std::make_shared<UIVerticalLayout>(make("w"));
    // Enabling at zero must leave the counter there; if it went below, updates would read as
    // disabled.
    layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled());
    for (int i = 0; i < 255; ++i)
        layout->disableUpdates();
    EXPECT_TRUE(layout->isUpdateDisabled());
    // The 256th call takes the counter from 255 back to 0, which reads as enabled again.
    layout->disableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled());
}

TEST_F(WidgetAccessors, WheelHandlerGetsPointAndDirection)
{
    const auto w = make("w");
    expose("w", w);
    // The handler's return value becomes the result of onMouseWheel, so direction 1 counts as
    // handled and direction 2 does not.
    ASSERT_TRUE(run(R"(
        w.onMouseWheel = function(self, pos, dir) table.insert(log, pos.x .. ' ' .. pos.y .. ' ' .. dir) return dir == 1 end)"));
    EXPECT_TRUE(w->onMouseWheel(Point(3, 4), 1));
    EXPECT_FALSE(w->onMouseWheel(Point(5, 6), 2));
    EXPECT_EQ(logText(), "3 4 1|5 6 2");
}

} // namespace
