// Box, grid and anchor placements, deferred re-entrant updates, the recursion
// error of cyclic anchors and a layout taking over from the anchor layout.
#include "support/UIWidgetTestSupport.h"

#include <functional>
#include <utility>
#include <vector>

#include "ui/UIAnchorLayout.h"
#include "ui/UIGridLayout.h"
#include "ui/UIHorizontalLayout.h"
#include "ui/UIVerticalLayout.h"

namespace {

using uitest::WidgetTest;
using Layouts = WidgetTest;

std::vector<UIWidgetPtr> sizedChildren(const UIWidgetPtr& parent, const std::vector<Size>& sizes)
{
    std::vector<UIWidgetPtr> children;
    for (size_t i = 0; i < sizes.size(); ++i) {
        auto child = std::make_shared<UIWidget>();
        child->setId("c" + std::to_string(i));
        child->setRect(Rect(Point(0, 0), sizes[i]));
        parent->addChild(child);
        children.push_back(child);
    }
    return children;
}

TEST_F(Layouts, HorizontalBoxPlacesChildrenInOrderOrFromTheRight)
{
    struct Case
    {
        bool alignRight;
        int spacing;
        std::vector<int> lefts;
    };
    const std::vector<Case> cases{
        { false, 5, { 2, 17, 42 } },
        { true, 5, { 126, 141, 166 } }, // placed from the right edge (196) leftwards
        { false, -4, { 2, 8, 24 } },    // negative spacing overlaps neighbours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "alignRight " << c.alignRight << " spacing " << c.spacing);
        const auto parent = make("parent");
        parent->setRect(Rect(0, 0, 200, 40));
        parent->setPadding(0, 3, 0, 2);
        const auto children = sizedChildren(parent, { Size(10, 7), Size(20, 7), Size(30, 7) });
        auto layout = std::make_shared<UIHorizontalLayout>(parent);
        parent->setLayout(layout);
        layout->setSpacing(c.spacing);
        layout->setAlignRight(c.alignRight);
        for (size_t i = 0; i < children.size(); ++i) {
            EXPECT_EQ(children[i]->getRect().left(), c.lefts[i]) << i;
            EXPECT_EQ(children[i]->getRect().top(), 0);
            EXPECT_EQ(children[i]->getRect().height(), 40); // stretched across
        }
        layout->setFitChildren(true);
        EXPECT_EQ(parent->getRect().width(), 200); // the resize waits for the end of the pass
        poll();
        EXPECT_EQ(parent->getRect().width(), 60 + 2 * c.spacing + 2 + 3);
        EXPECT_EQ(parent->getRect().height(), 40);
    }
}

TEST_F(Layouts, BoxesSkipChildrenThatAreNotExplicitlyVisible)
{
    const auto parent = make("parent");
    parent->setRect(Rect(10, 10, 100, 100));
    const auto children = sizedChildren(parent, { Size(10, 10), Size(20, 20), Size(30, 30) });
    children[1]->setRect(Rect(50, 50, 20, 20));
    children[1]->hide();
    auto layout = std::make_shared<UIVerticalLayout>(parent);
    parent->setLayout(layout);
    layout->setSpacing(1);
    EXPECT_EQ(children[0]->getRect(), Rect(10, 10, 100, 10));
    EXPECT_EQ(children[1]->getRect(), Rect(50, 50, 20, 20)); // keeps its rect
    EXPECT_EQ(children[2]->getRect(), Rect(10, 21, 100, 30));

    // Placed by the parent's virtual offset; a fixed-size child keeps its size.
    children[0]->setFixedSize(true);
    children[0]->setRect(Rect(0, 0, 10, 10));
    parent->setVirtualOffset(Point(0, 5));
    layout->update();
    EXPECT_EQ(children[0]->getRect(), Rect(55, 5, 10, 10)); // centred: 10 + (100 - 10) / 2
    EXPECT_EQ(children[2]->getRect(), Rect(10, 16, 100, 30));

    layout->setAlignBottom(true);
    // From the padding bottom upwards: the first visited child's top is 109 - 30.
    EXPECT_EQ(children[2]->getRect(), Rect(10, 79 - 5, 100, 30));
    EXPECT_EQ(children[0]->getRect(), Rect(55, 68 - 5, 10, 10));
}

TEST_F(Layouts, GridCellsFlowAndLimits)
{
    struct Case
    {
        const char* style;
        int children;
        int columns, lines;
        std::vector<Rect> firstRects; // of children 0, 1, ...
        int lastPlaced;               // index of the last child placed
    };
    const std::vector<Case> cases{
        { "layout:\n  cell-size: 32 20\n  cell-spacing: 4\n  flow: true\n", 10, 4, 3,
          { Rect(0, 0, 32, 20), Rect(36, 0, 32, 20), Rect(72, 0, 32, 20), Rect(108, 0, 32, 20), Rect(0, 24, 32, 20) }, 9 },
        { "layout:\n  cell-size: 10 10\n  num-lines: 3\n  num-columns: 2\n", 8, 2, 3,
          { Rect(0, 0, 10, 10), Rect(10, 0, 10, 10), Rect(0, 10, 10, 10) }, 5 },
        { "layout:\n  cell-size: 20 10\n  num-columns: 3\n  auto-spacing: true\n", 4, 3, 0,
          { Rect(0, 0, 20, 10), Rect(60, 0, 20, 10), Rect(120, 0, 20, 10), Rect(0, 50, 20, 10) }, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const auto parent = make("parent");
        parent->setRect(Rect(0, 0, 140, 300));
        const auto children = sizedChildren(parent, std::vector<Size>(c.children, Size(1, 1)));
        auto layout = std::make_shared<UIGridLayout>(parent);
        layout->disableUpdates();
        parent->setLayout(layout);
        layout->applyStyle(parseStyle(c.style));
        layout->enableUpdates();
        layout->update();
        EXPECT_EQ(layout->getNumColumns(), c.columns);
        EXPECT_EQ(layout->getNumLines(), c.lines);
        for (size_t i = 0; i < c.firstRects.size(); ++i)
            EXPECT_EQ(children[i]->getRect(), c.firstRects[i]) << i;
        for (int i = c.lastPlaced + 1; i < c.children; ++i)
            EXPECT_EQ(children[i]->getRect(), Rect(0, 0, 1, 1)) << i; // beyond the limit: kept
    }
}

TEST_F(Layouts, GridWithoutVisibleChildrenFitsTheParentToItsPaddings)
{
    const auto parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    parent->setPadding(3, 0, 4, 0);
    const auto children = sizedChildren(parent, { Size(5, 5) });
    children[0]->hide();
    auto layout = std::make_shared<UIGridLayout>(parent);
    parent->setLayout(layout);
    layout->applyStyle(parseStyle("layout:\n  fit-children: true\n"));
    poll();
    EXPECT_EQ(parent->getRect(), Rect(0, 0, 100, 7));

    // One visible child margin-shrunk in its cell, the parent grown to the cell.
    children[0]->show();
    children[0]->setMargin(1, 2, 3, 4);
    layout->setCellSize(Size(30, 20));
    EXPECT_EQ(children[0]->getRect(), Rect(4, 4, 24, 16));
    poll();
    EXPECT_EQ(parent->getRect().height(), 27);
}

// Asks for its layout again from inside the layout's own update.
class ReentrantWidget : public UIWidget
{
public:
    void onLayoutUpdate() override
    {
        ++updates;
        if (updates == 1)
            getLayout()->update();
    }
    int updates = 0;
};

TEST_F(Layouts, AnUpdateAskedForDuringAnUpdateRunsAtTheEndOfThePass)
{
    const auto parent = std::make_shared<ReentrantWidget>();
    auto layout = std::make_shared<UIHorizontalLayout>(parent);
    parent->setLayout(layout);
    layout->update();
    EXPECT_EQ(parent->updates, 1);
    layout->updateLater(); // joins the one already queued
    poll();
    EXPECT_EQ(parent->updates, 2);

    layout->disableUpdates();
    layout->disableUpdates();
    layout->enableUpdates();
    EXPECT_TRUE(layout->isUpdateDisabled());
    layout->update();
    layout->enableUpdates();
    layout->enableUpdates(); // not below zero
    EXPECT_FALSE(layout->isUpdateDisabled());
    EXPECT_EQ(parent->updates, 2);
}

TEST_F(Layouts, AnchorsMoveThenStretch)
{
    using E = Fw::AnchorEdge;
    struct Anchor
    {
        E anchored;
        const char* hooked;
        E hookedEdge;
    };
    struct Case
    {
        const char* name;
        std::vector<Anchor> anchors;
        Rect expected;
    };
    const std::vector<Case> cases{
        { "left and right stretch", { { Fw::AnchorLeft, "parent", Fw::AnchorLeft }, { Fw::AnchorRight, "parent", Fw::AnchorRight } },
          Rect(5, 3, 90, 20) },
        { "left only moves", { { Fw::AnchorLeft, "parent", Fw::AnchorLeft } }, Rect(5, 3, 20, 20) },
        { "right only moves", { { Fw::AnchorRight, "parent", Fw::AnchorRight } }, Rect(75, 3, 20, 20) },
        { "horizontal centre", { { Fw::AnchorHorizontalCenter, "parent", Fw::AnchorHorizontalCenter } }, Rect(40, 3, 20, 20) },
        { "top to sibling bottom, bottom to parent", { { Fw::AnchorTop, "other", Fw::AnchorBottom }, { Fw::AnchorBottom, "parent", Fw::AnchorBottom } },
          Rect(0, 64, 20, 31) },
        { "missing sibling ignored", { { Fw::AnchorTop, "nobody", Fw::AnchorTop }, { Fw::AnchorLeft, "parent", Fw::AnchorLeft } },
          Rect(5, 3, 20, 20) },
        { "vertical centre to prev", { { Fw::AnchorVerticalCenter, "prev", Fw::AnchorVerticalCenter } }, Rect(0, 45, 20, 20) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parent = make("parent");
        parent->setRect(Rect(0, 0, 100, 100));
        const auto other = make("other", parent);
        other->setRect(Rect(0, 50, 10, 10)); // unanchored: stays
        const auto child = make("child", parent);
        child->setRect(Rect(0, 3, 20, 20));
        child->setMargin(5, 5, 5, 5);
        for (const Anchor& a : c.anchors)
            child->addAnchor(a.anchored, a.hooked, a.hookedEdge);
        EXPECT_EQ(child->getRect(), c.expected);
    }
}

// A widget whose geometry change or layout update runs a callable once,
// standing in for a script's call-out. The layout update runs in the middle
// of the parent's anchor pass, when that pass gives the widget a new rect.
class CallOutWidget : public UIWidget
{
public:
    std::function<void()> onMoved;
    std::function<void()> onLayout;

protected:
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override
    {
        UIWidget::onGeometryChange(oldRect, newRect);
        if (onMoved)
            std::exchange(onMoved, nullptr)();
    }
    void onLayoutUpdate() override
    {
        UIWidget::onLayoutUpdate();
        if (onLayout)
            std::exchange(onLayout, nullptr)();
    }
};

TEST_F(Layouts, AnchorsReplacedWhileTheirWidgetIsPlacedTakeEffectOnTheNextPass)
{
    const auto parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    g_luaInterface.declareClass<CallOutWidget, UIWidget>();
    const auto hooked = std::make_shared<CallOutWidget>();
    parent->addChild(hooked);
    hooked->setRect(Rect(0, 0, 10, 10));
    const auto child = make("child", parent);
    child->setRect(Rect(0, 0, 20, 20));
    hooked->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    child->addAnchor(Fw::AnchorTop, "prev", Fw::AnchorBottom);
    child->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);

    // Placing the child places the widget it hangs from first; that move's
    // geometry call-out replaces and adds anchors of the child, and the
    // update it asks for places the child by the new ones.
    hooked->onMoved = [&] {
        child->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        child->addAnchor(Fw::AnchorLeft, "prev", Fw::AnchorRight);
        child->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
        child->addAnchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
    };
    parent->setPadding(2, 0, 0, 3); // top 2, left 3: the hooked widget spans 3 to 12
    poll();
    // Right of the hooked widget, filling the rest of the padding rect.
    EXPECT_EQ(child->getRect(), Rect(12, 2, 88, 98));
}

TEST_F(Layouts, AnchorsToTheParentFollowItsPaddingsAndVirtualOffset)
{
    const auto parent = make("parent");
    parent->setRect(Rect(10, 10, 100, 100));
    parent->setPadding(4, 4, 4, 4);
    parent->setVirtualOffset(Point(3, 7));
    const auto child = make("child", parent);
    child->setRect(Rect(0, 0, 10, 10));
    child->fill("parent");
    EXPECT_EQ(child->getRect(), Rect(Point(14 - 3, 14 - 7), Point(105 - 3, 105 - 7)));

    // centerIn then fill keeps six anchors: the centres move, the edges stretch.
    const auto other = make("other", parent);
    other->setRect(Rect(0, 0, 10, 10));
    other->centerIn("parent");
    other->fill("parent");
    EXPECT_EQ(other->getRect(), child->getRect());

    // Without anchors the widget keeps its last rect.
    other->breakAnchors();
    parent->setRect(Rect(0, 0, 50, 50));
    poll();
    EXPECT_FALSE(other->isAnchored());
    EXPECT_EQ(child->getRect(), Rect(Point(4 - 3, 4 - 7), Point(45 - 3, 45 - 7)));
}

TEST_F(Layouts, AWidgetAnchoredToNextIsPlacedAfterIt)
{
    // Whatever order the layout visits them in, each is placed after the one it hooks.
    const auto parent = make("parent");
    parent->setRect(Rect(0, 0, 500, 100));
    std::vector<UIWidgetPtr> chain;
    for (int i = 0; i < 20; ++i) {
        chain.push_back(make("w" + std::to_string(i), parent));
        chain.back()->setRect(Rect(0, 0, 10, 10));
    }
    auto layout = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());
    layout->disableUpdates();
    for (int i = 0; i < 19; ++i)
        chain[i]->addAnchor(Fw::AnchorRight, "next", Fw::AnchorLeft);
    chain[19]->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    layout->enableUpdates();
    layout->update();
    // Edges are inclusive: each right edge is the next widget's left edge.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(chain[i]->getRect().right(), 499 - 9 * (19 - i)) << i;
}

TEST_F(Layouts, CyclicAnchorsReportTheErrorOncePerPass)
{
    const auto parent = make("parent");
    parent->setId("form");
    parent->setRect(Rect(0, 0, 100, 100));
    const auto a = make("a", parent);
    const auto b = make("b", parent);
    a->setRect(Rect(0, 0, 10, 10));
    b->setRect(Rect(30, 30, 10, 10));
    auto layout = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());
    layout->disableUpdates();
    a->addAnchor(Fw::AnchorLeft, "b", Fw::AnchorRight);
    b->addAnchor(Fw::AnchorTop, "a", Fw::AnchorBottom);
    layout->enableUpdates();

    luatest::LogCapture log;
    layout->update();
    const auto errors = log.matching("is recursively anchored to itself, please fix this");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].find("child 'a' of parent widget 'form'") != std::string::npos ||
                errors[0].find("child 'b' of parent widget 'form'") != std::string::npos)
        << errors[0];
    // The widget reached second is placed against the first one's previous
    // rect, then the first against it; either visiting order gives these.
    EXPECT_EQ(a->getRect(), Rect(39, 0, 10, 10));
    EXPECT_EQ(b->getRect(), Rect(30, 9, 10, 10));
}

TEST_F(Layouts, ACallOutInTheMiddleOfAnAnchorPassMayDestroyAndReanchorSiblings)
{
    const auto parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 300));
    g_luaInterface.declareClass<CallOutWidget, UIWidget>();
    const auto box = std::make_shared<CallOutWidget>();
    box->setId("box");
    parent->addChild(box);
    make("inner", box); // the box's first child gives it a layout of its own
    box->setRect(Rect(0, 0, 10, 10));
    box->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    box->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    // A chain hanging below the box, held only by the tree: whatever order
    // the pass visits them in, one of them is being placed when the box moves.
    std::weak_ptr<UIWidget> below = make("below", parent);
    std::weak_ptr<UIWidget> after = make("after", parent);
    below.lock()->setRect(Rect(0, 0, 20, 20));
    below.lock()->addAnchor(Fw::AnchorTop, "box", Fw::AnchorBottom);
    below.lock()->addAnchor(Fw::AnchorLeft, "box", Fw::AnchorRight);
    after.lock()->setRect(Rect(0, 0, 20, 20));
    after.lock()->addAnchor(Fw::AnchorTop, "below", Fw::AnchorBottom);
    after.lock()->addAnchor(Fw::AnchorLeft, "box", Fw::AnchorLeft);
    EXPECT_EQ(after.lock()->getRect(), Rect(0, 28, 20, 20));

    // The call-out drops the widget the chain hangs on and the anchors of
    // the one below it, and anchors enough new widgets to regrow the map.
    std::vector<UIWidgetPtr> added;
    box->onLayout = [&] {
        below.lock()->destroy();
        after.lock()->breakAnchors();
        g_luaInterface.collectGarbage(); // the scripts' handles: the pass's hold is the last
        g_luaInterface.collectGarbage();
        for (int i = 0; i < 40; ++i) {
            added.push_back(make("n" + std::to_string(i), parent));
            added.back()->setRect(Rect(0, 0, 5, 5));
            added.back()->addAnchor(Fw::AnchorTop, "box", Fw::AnchorBottom);
            added.back()->addAnchor(Fw::AnchorLeft, "box", Fw::AnchorLeft);
        }
    };
    parent->setPadding(2, 0, 0, 3);
    poll();
    EXPECT_FALSE(box->onLayout);
    EXPECT_EQ(box->getRect(), Rect(3, 2, 10, 10));
    EXPECT_TRUE(below.expired());
    ASSERT_FALSE(after.expired());
    EXPECT_FALSE(after.lock()->isAnchored());
    EXPECT_EQ(parent->getChildCount(), 2 + 40);
    // The update the call-out asked for placed the new widgets.
    for (const UIWidgetPtr& widget : added)
        EXPECT_EQ(widget->getRect(), Rect(3, 11, 5, 5)) << widget->getId();
}

TEST_F(Layouts, ABoxLayoutTakesOverFromTheAnchorLayout)
{
    const auto parent = make("parent");
    parent->setRect(Rect(0, 0, 50, 100));
    const auto children = sizedChildren(parent, { Size(10, 10), Size(10, 20) });
    children[0]->fill("parent");
    EXPECT_TRUE(children[0]->isAnchored());
    EXPECT_EQ(children[0]->getRect(), Rect(0, 0, 50, 100));

    auto layout = std::make_shared<UIVerticalLayout>(parent);
    parent->setLayout(layout);
    EXPECT_EQ(layout->getParentWidget(), parent);
    EXPECT_FALSE(children[0]->isAnchored());
    layout->update();
    EXPECT_EQ(children[0]->getRect(), Rect(0, 0, 50, 100));
    EXPECT_EQ(children[1]->getRect(), Rect(0, 100, 50, 20));
    parent->setRect(Rect(0, 0, 80, 100));
    EXPECT_EQ(children[1]->getRect(), Rect(0, 100, 80, 20));
}

TEST_F(Layouts, PlacementsFromLayoutStyleText)
{
    struct Case
    {
        const char* style; // applied to a 100x100 parent after its children came
        std::vector<int> heights;
        std::vector<Rect> rects;
        Size fitted; // the parent's size after the pass
    };
    const std::vector<Case> cases{
        // widths 10, 20, 30 with spacing 5 between paddings 2 and 3: fitted to 75
        { "W\n  padding: 0 3 0 2\n  layout:\n    type: horizontalBox\n    spacing: 5\n    fit-children: true\n",
          { 10, 10, 10 }, { Rect(2, 0, 10, 100), Rect(17, 0, 20, 100), Rect(42, 0, 30, 100) }, Size(75, 100) },
        // the same from the padding's right edge (96) leftwards, in reverse order
        { "W\n  padding: 0 3 0 2\n  layout:\n    type: horizontalBox\n    spacing: 5\n    align-right: true\n"
          "    fit-children: true\n",
          { 10, 10, 10 }, { Rect(26, 0, 10, 100), Rect(41, 0, 20, 100), Rect(66, 0, 30, 100) }, Size(75, 100) },
        // spacing is a signed byte: 300 is 44
        { "W\n  layout:\n    type: verticalBox\n    spacing: 300\n", { 10, 20 }, { Rect(0, 0, 100, 10), Rect(0, 54, 100, 20) },
          Size(100, 100) },
        { "W\n  layout:\n    type: verticalBox\n    spacing: -3\n    fit-children: true\n", { 10, 20 },
          { Rect(0, 0, 100, 10), Rect(0, 7, 100, 20) }, Size(100, 27) },
        // from the bottom upwards: the last child first, its top 20 above the padding bottom
        { "W\n  layout:\n    type: verticalBox\n    spacing: 2\n    align-bottom: true\n", { 10, 20 },
          { Rect(0, 67, 100, 10), Rect(0, 79, 100, 20) }, Size(100, 100) },
        // cell spacing and columns keep their low byte: 260 is 4, 258 is 2
        { "W\n  layout:\n    type: grid\n    cell-size: 20 10\n    cell-spacing: 260\n    num-columns: 258\n"
          "    fit-children: true\n",
          { 1, 1, 1 }, { Rect(0, 0, 20, 10), Rect(24, 0, 20, 10), Rect(0, 14, 20, 10) }, Size(100, 24) },
        { "W\n  padding: 5\n  layout:\n    type: grid\n    cell-width: 30\n    cell-height: 8\n    flow: true\n", { 1, 1, 1, 1 },
          { Rect(5, 5, 30, 8), Rect(35, 5, 30, 8), Rect(65, 5, 30, 8), Rect(5, 13, 30, 8) }, Size(100, 100) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const auto parent = make("parent");
        parent->setRect(Rect(0, 0, 100, 100));
        std::vector<Size> sizes;
        for (size_t i = 0; i < c.heights.size(); ++i)
            sizes.emplace_back(10 * int(i + 1), c.heights[i]);
        const auto children = sizedChildren(parent, sizes);
        parent->applyStyle(parseStyle(c.style));
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(children[i]->getRect(), c.rects[i]) << i;
        poll();
        EXPECT_EQ(parent->getRect().size(), c.fitted);
    }
}

TEST_F(Layouts, AnAnchorLayoutFromStyleTextTakesOverFromABox)
{
    const auto parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    parent->applyStyle(parseStyle("W\n  layout: verticalBox\n"));
    const auto child = make("child", parent);
    child->setRect(Rect(0, 0, 10, 10));
    poll();
    EXPECT_EQ(child->getRect(), Rect(0, 0, 100, 10));

    luatest::LogCapture log;
    child->applyStyle(parseStyle("W\n  anchors.bottom: parent.bottom\n"));
    EXPECT_EQ(log.matching("the parent widget doesn't use anchor layout").size(), 1u);

    parent->applyStyle(parseStyle("W\n  layout:\n    type: anchor\n"));
    ASSERT_TRUE(parent->getLayout()->isUIAnchorLayout());
    child->applyStyle(parseStyle("W\n  width: 10\n  anchors.bottom: parent.bottom\n  anchors.horizontalCenter: parent.horizontalCenter\n"));
    EXPECT_EQ(child->getRect(), Rect(45, 90, 10, 10));
}

// A widget in text flow lines its top and bottom up with the margins of the
// widget its left edge hangs on.
TEST_F(Layouts, AnchorsOfAWidgetOnHtmlFollowTheHookedWidgetsMargins)
{
    struct Case
    {
        const char* anchors;
        bool onHtml;
        Rect expected;
    };
    const std::vector<Case> cases{
        { "anchors.left: img.right\n  anchors.top: img.top\n", false, Rect(19, 0, 10, 10) },
        { "anchors.left: img.right\n  anchors.top: img.top\n", true, Rect(19, -3, 10, 10) },      // minus the top margin
        { "anchors.left: img.left\n  anchors.top: img.bottom\n", false, Rect(0, 19, 10, 10) },
        { "anchors.left: img.left\n  anchors.top: img.bottom\n", true, Rect(0, 26, 10, 10) },     // plus the bottom margin
        { "anchors.left: img.left\n  anchors.bottom: img.bottom\n", true, Rect(0, 7, 10, 10) },   // less the top margin
        { "anchors.left: img.right\n  anchors.bottom: img.bottom\n", true, Rect(19, 17, 10, 10) }, // plus the bottom margin
        // only a left anchor sets the offsets
        { "anchors.right: img.right\n  anchors.top: img.top\n", true, Rect(10, 0, 10, 10) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.anchors << " on html " << c.onHtml);
        const auto parent = make("parent");
        parent->setRect(Rect(0, 0, 100, 100));
        const auto img = make("img", parent);
        img->setRect(Rect(0, 0, 20, 20));
        img->setMargin(3, 0, 7, 0);
        const auto text = make("text", parent);
        text->setRect(Rect(0, 0, 10, 10));
        text->setOnHtml(c.onHtml);
        text->applyStyle(parseStyle(std::string("W\n  ") + c.anchors));
        EXPECT_EQ(text->getRect(), c.expected);
    }
}

// Every way an update reaches a layout whose parent's layout-update
// call-out takes the layout away (a new layout, or the parent destroyed)
// with nothing else holding it: the update ends without touching the gone
// layout, and the parent and the new layout carry on.
TEST_F(Layouts, ALayoutDroppedByItsParentsCallOutEndsItsUpdate)
{
    enum class Trigger { ParentUpdate, ChildMargin, Deferred };
    struct Case
    {
        const char* name;
        Trigger trigger;
        bool destroyParent;
    };
    const std::vector<Case> cases{
        { "parent's update, new layout", Trigger::ParentUpdate, false },
        { "child's margin, new layout", Trigger::ChildMargin, false },
        { "deferred update, new layout", Trigger::Deferred, false },
        { "parent's update, parent destroyed", Trigger::ParentUpdate, true },
        { "child's margin, parent destroyed", Trigger::ChildMargin, true },
        { "deferred update, parent destroyed", Trigger::Deferred, true },
    };
    g_luaInterface.declareClass<CallOutWidget, UIWidget>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = make("root");
        root->setRect(Rect(0, 0, 100, 100));
        std::weak_ptr<CallOutWidget> parent;
        {
            const auto made = std::make_shared<CallOutWidget>();
            root->addChild(made);
            made->setRect(Rect(0, 0, 50, 50));
            parent = made;
        }
        const auto child = make("child", parent.lock()); // gives the parent its anchor layout
        child->setRect(Rect(0, 0, 10, 10));
        child->setMarginLeft(3);
        poll(); // nothing queued holds the layout
        const std::weak_ptr<UILayout> oldLayout = parent.lock()->getLayout();
        ASSERT_FALSE(oldLayout.expired());

        CallOutWidget* const raw = parent.lock().get();
        raw->onLayout = [raw, parent, &c] {
            if (c.destroyParent) {
                raw->destroy();
                return;
            }
            const UIWidgetPtr held = parent.lock();
            held->setLayout(std::make_shared<UIVerticalLayout>(held));
        };
        switch (c.trigger) {
        case Trigger::ParentUpdate:
            parent.lock()->updateLayout();
            break;
        case Trigger::ChildMargin:
            child->setMarginLeft(3);
            break;
        case Trigger::Deferred:
            oldLayout.lock()->updateLater();
            poll();
            break;
        }
        poll();
        EXPECT_FALSE(raw->onLayout ? true : false) << "the call-out did not run";
        EXPECT_TRUE(oldLayout.expired());
        if (c.destroyParent) {
            EXPECT_TRUE(parent.expired());
            EXPECT_EQ(root->getChildCount(), 0);
            continue;
        }
        // The new layout is the parent's and places the child, stretched
        // across and centred on what its left margin leaves.
        ASSERT_FALSE(parent.expired());
        const UILayoutPtr layout = parent.lock()->getLayout();
        ASSERT_TRUE(layout && layout->isUIVerticalLayout());
        EXPECT_FALSE(layout->isUpdating());
        layout->update();
        EXPECT_EQ(child->getRect(), Rect(1, 0, 47, 10));
    }
}

// A child that has a layout of its own runs its call-out while a box or
// anchor layout places it; the call-out gives the parent a new layout, and
// the placing layout, held by nothing else, finishes its pass first.
TEST_F(Layouts, ALayoutDroppedWhileItPlacesAChildFinishesItsPass)
{
    g_luaInterface.declareClass<CallOutWidget, UIWidget>();
    for (const bool box : { true, false }) {
        SCOPED_TRACE(box ? "box" : "anchors");
        const auto parent = make("parent");
        parent->setRect(Rect(0, 0, 100, 100));
        if (box)
            parent->setLayout(std::make_shared<UIVerticalLayout>(parent));
        const auto placed = std::make_shared<CallOutWidget>();
        parent->addChild(placed);
        make("inner", placed); // a layout of its own
        const auto last = make("last", parent);
        last->setRect(Rect(0, 0, 10, 10));
        placed->setRect(Rect(0, 0, 10, 10));
        if (!box) {
            placed->fill("parent");
            last->addAnchor(Fw::AnchorTop, "prev", Fw::AnchorTop);
            last->addAnchor(Fw::AnchorLeft, "prev", Fw::AnchorLeft);
        }
        poll(); // nothing queued holds the layout
        const std::weak_ptr<UILayout> oldLayout = parent->getLayout();
        placed->onLayout = [&parent] { parent->setLayout(std::make_shared<UIHorizontalLayout>(parent)); };
        parent->setPadding(5, 0, 0, 4);
        parent->updateLayout();
        poll();
        EXPECT_FALSE(placed->onLayout ? true : false) << "the call-out did not run";
        EXPECT_TRUE(oldLayout.expired());
        ASSERT_TRUE(parent->getLayout()->isUIHorizontalLayout());
        EXPECT_FALSE(parent->getLayout()->isUpdating());
        parent->getLayout()->update();
        EXPECT_EQ(placed->getRect().topLeft(), Point(4, 5));
    }
}

TEST_F(Layouts, ABoxLayoutNotUnderSharedOwnershipStillPlacesTheChildren)
{
    // Nothing can drop such a layout while it places: it takes no hold.
    const auto parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    const auto children = sizedChildren(parent, { Size(10, 10), Size(10, 20) });
    UIVerticalLayout layout(parent);
    layout.update();
    EXPECT_FALSE(layout.isUpdating());
    EXPECT_EQ(children[0]->getRect(), Rect(0, 0, 100, 10));
    EXPECT_EQ(children[1]->getRect(), Rect(0, 10, 100, 20));
}

} // namespace
