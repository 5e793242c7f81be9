// Rect changes with their one deferred geometry event per batch, moves,
// binding into the parent, layouts, and drawing into the user-interface pool.
#include "support/UIWidgetTestSupport.h"

#include <cmath>

#include "ui/UIAnchorLayout.h"

namespace {

using uitest::WidgetTest;
using WidgetGeometry = WidgetTest;

TEST_F(WidgetGeometry, MinimumAndMaximumSizeClampTheRect)
{
    const auto w = make("w");
    w->setMinSize(Size(10, 10));
    // The size grows from 5x5 to the minimum of 10x10 and the position stays. The result tells
    // whether the rect changed, so setting the same rect again below gives false.
    EXPECT_TRUE(w->setRect(Rect(3, 4, 5, 5)));
    EXPECT_EQ(w->getRect(), Rect(3, 4, 10, 10));
    EXPECT_FALSE(w->setRect(Rect(3, 4, 10, 10)));
    // Applies to the current rect at once, without another setRect. The -1 sets no limit, so the
    // height stays 10 while the width drops to 8, below the minimum.
    w->setMaxSize(Size(8, -1));
    EXPECT_EQ(w->getRect(), Rect(3, 4, 8, 10)); // the maximum wins
}

TEST_F(WidgetGeometry, OneGeometryEventPerBatchOfRectChanges)
{
    const auto w = make("w");
    w->setRect(Rect(0, 0, 10, 10));
    // Delivers the event of the first rect before the callbacks exist, which makes 0 0 10 10 the
    // starting point of the next batch.
    poll();
    expose("w", w);
    ASSERT_TRUE(run(R"(
        local function r(rect) return rect.x .. ' ' .. rect.y .. ' ' .. rect.width .. ' ' .. rect.height end
        w.onWidthChange = function(self, new, old) table.insert(log, 'width ' .. new .. ' ' .. old) end
        w.onHeightChange = function(self, new, old) table.insert(log, 'height ' .. new .. ' ' .. old) end
        w.onResize = function(self, old, new) table.insert(log, 'resize ' .. r(old) .. ' > ' .. r(new)) end
        w.onGeometryChange = function(self, new, old) table.insert(log, 'geometry ' .. r(new) .. ' < ' .. r(old)) end)"));
    w->setRect(Rect(0, 0, 20, 10));
    w->setRect(Rect(5, 5, 30, 10));
    EXPECT_EQ(logText(), "");
    poll();
    // Old values come from the start of the batch, so the width of 20 in between is never
    // reported. The height was 10 throughout and has no entry. Note the argument order: onResize
    // takes the old rect first, the other callbacks the new value first.
    EXPECT_EQ(logText(), "width 30 10|resize 0 0 10 10 > 5 5 30 10|geometry 5 5 30 10 < 0 0 10 10");
    clearLog();

    // Back where the batch began: nothing fires.
    w->setRect(Rect(0, 0, 50, 50));
    // The last poll left the widget at this rect, so the batch ends with no net change.
    w->setRect(Rect(5, 5, 30, 10));
    poll();
    EXPECT_EQ(logText(), "");

    // A move reports the empty rect as the old one.
    const auto m = make("m");
    m->setRect(Rect(0, 0, 10, 20));
    poll();
    // Takes over the global name w, so the script below sets its callbacks on m.
    expose("w", m);
    ASSERT_TRUE(run(R"(
        w.onWidthChange = function(self, new, old) table.insert(log, 'width ' .. new .. ' ' .. old) end
        w.onHeightChange = function(self, new, old) table.insert(log, 'height ' .. new .. ' ' .. old) end
        w.onResize = function(self, old, new) table.insert(log, 'resize ' .. old.width .. ' > ' .. new.x) end)"));
    m->move(7, 0);
    m->move(8, 0);
    EXPECT_EQ(m->getRect(), Rect(8, 0, 10, 20));
    poll();
    // Both moves share one event. As the old rect is empty, width and height count as changed from
    // 0 although the size stayed 10x20, and the new x is that of the second move.
    EXPECT_EQ(logText(), "width 10 0|height 20 0|resize 0 > 8");
}

TEST_F(WidgetGeometry, UnanchoredChildrenAreBoundIntoTheParentsPaddingRect)
{
    const auto parent = make("parent");
    parent->setPadding(5, 5, 5, 5);
    const auto loose = make("loose", parent);
    const auto big = make("big", parent);
    const auto anchored = make("anchored", parent);
    // The children get their rects while the parent has no size yet; giving it one below is what
    // leads to the binding.
    loose->setRect(Rect(90, 90, 20, 20));
    big->setRect(Rect(-50, -50, 300, 300));
    anchored->setRect(Rect(90, 90, 20, 20));
    // The cast is unchecked and relies on the parent's default layout being an anchor layout.
    std::static_pointer_cast<UIAnchorLayout>(parent->getLayout())->addAnchor(anchored, Fw::AnchorTop, "parent", Fw::AnchorTop);
    EXPECT_TRUE(anchored->isAnchored());
    parent->setRect(Rect(0, 0, 100, 100));
    poll();
    // The padding rect covers 5..94. At 90 a width of 20 would reach 109, so the child is pulled
    // back to 75, where it ends at 94.
    EXPECT_EQ(loose->getRect(), Rect(75, 75, 20, 20));
    EXPECT_EQ(big->getRect().topLeft(), Point(5, 5)); // larger than the bound: left and top win
    // Only the top edge is anchored: y becomes 5, while x stays at 90 and sticks out to the right.
    EXPECT_EQ(anchored->getRect(), Rect(90, 5, 20, 20)); // placed by its anchor alone, not bound
}

TEST_F(WidgetGeometry, ChildrenRectCoversVisibleChildrenWithTheirMargins)
{
    const auto parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    parent->setPadding(10, 10, 10, 10);
    // Without children the padding rect itself is the answer.
    EXPECT_EQ(parent->getChildrenRect(), parent->getPaddingRect());
    const auto a = make("a", parent);
    a->setRect(Rect(20, 20, 10, 10));
    a->setMargin(2, 2, 2, 2);
    const auto hidden = make("hidden", parent);
    hidden->setRect(Rect(0, 0, 500, 500));
    hidden->setVisible(false);
    // With its margin of 2, a spans 18..31, only 14 pixels each way. The size then grows to 80x80,
    // which is 100 less the padding of 10 on both sides, while the corner stays at 18. The hidden
    // child's 500x500 does not count.
    EXPECT_EQ(parent->getChildrenRect(), Rect(18, 18, 80, 80)); // widened to the padding rect's size
}

TEST_F(WidgetGeometry, LayoutEntryPoints)
{
    const auto w = make("w");
    EXPECT_THROW(w->setLayout(nullptr), stdext::exception);
    const auto child = make("child", w);
    // Created without a parent widget; setLayout fills that in, as checked below.
    const auto other = std::make_shared<UIAnchorLayout>(nullptr);
    w->setLayout(other);
    EXPECT_EQ(w->getLayout(), other);
    EXPECT_EQ(other->getParentWidget(), w);
    EXPECT_FALSE(other->isUpdateDisabled());
    // The pause ends by itself when the queued events run, so no matching enable call is needed.
    w->disableUpdateTemporarily();
    EXPECT_TRUE(other->isUpdateDisabled());
    poll();
    EXPECT_FALSE(other->isUpdateDisabled());
    luatest::LogCapture log;
    w->centerIn("parent"); // no parent
    EXPECT_EQ(log.matching("cannot add anchors to widget 'w': the parent doesn't use anchors layout").size(), 1u);
}

// A child's margin change updates its parent's layout, whose call-out may
// take the parent out of the tree when nothing else holds it (a widget class
// of its own does so here, without a script that would hold it till the next
// collection): the parent stays whole until the change is done with it.
TEST_F(WidgetGeometry, AParentDroppedByItsLayoutUpdateCallOutOutlivesAChildsMarginChange)
{
    struct DroppedOnUpdate : UIWidget
    {
        bool armed = false;
        void onLayoutUpdate() override
        {
            // The flag is cleared before destroy() runs, so a further layout update cannot destroy
            // the widget a second time.
            if (std::exchange(armed, false))
                destroy();
        }
    };
    g_luaInterface.declareClass<DroppedOnUpdate, UIWidget>();
    bool freed = false;
    const auto host = make("host");
    // The custom deleter records when the memory is really released, which isDestroyed() alone
    // would not show.
    std::shared_ptr<DroppedOnUpdate> parent(new DroppedOnUpdate, [&freed](DroppedOnUpdate* w) {
        freed = true;
        delete w;
    });
    host->addChild(parent);
    const auto child = make("child", parent);
    // Runs the events left from building the tree while the parent is still unarmed, so that only
    // the margin change can set off the destruction.
    poll();
    parent->armed = true;
    // From here the test holds no handle to the parent, only the one to its child.
    parent.reset();
    child->setMarginLeft(3);
    poll();
    EXPECT_TRUE(freed);
    EXPECT_EQ(host->getChildCount(), 0);
    // Destroying the parent destroyed the child too, though the test's handle keeps its memory.
    EXPECT_TRUE(child->isDestroyed());
    EXPECT_EQ(child->getParent(), nullptr);
}

class WidgetDrawing : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The pool is set up after the base fixture and terminated before it, in mirrored order.
        g_drawPool.init(32);
        g_drawPool.setSize(Size(200, 200));
    }
    void TearDown() override
    {
        // The flag belongs to the global g_ui; clearing it here covers a test that stops early at
        // an ASSERT.
        g_ui.setDebugBoxesDrawing(false);
        g_drawPool.terminate();
        WidgetTest::TearDown();
    }

    // Returns a reference into the pool's own list, so read the draws before rendering again.
    const std::vector<DrawPool::QueuedDraw>& record(const UIWidgetPtr& root)
    {
        g_ui.setRootWidget(root);
        g_ui.render();
        return g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
    }

    static UIWidgetPtr box(std::string_view id, const UIWidgetPtr& parent, const Rect& rect, const Color& color)
    {
        auto w = make(id, parent);
        w->setRect(rect);
        w->setBackgroundColor(color);
        return w;
    }

    // Finds a widget's draw by its background colour, compared exactly. Each box therefore needs a
    // colour of its own; null means that nothing was drawn in it.
    static const DrawPool::QueuedDraw* find(const std::vector<DrawPool::QueuedDraw>& draws, const Color& color)
    {
        for (const auto& draw : draws)
            if (draw.state.color == color)
                return &draw;
        return nullptr;
    }
};

TEST_F(WidgetDrawing, ClipOpacityRotationAndDebugBoxesReachTheUserInterfacePool)
{
    const Color rootColor(0.1f, 0.1f, 0.1f), clipColor(0.2f, 0.2f, 0.2f), insideColor(0.3f, 0.3f, 0.3f),
        faintColor(0.4f, 0.4f, 0.4f), halfColor(0.5f, 0.5f, 0.5f), turnedColor(0.6f, 0.6f, 0.6f), afterColor(0.7f, 0.7f, 0.7f),
        goneColor(0.8f, 0.8f, 0.8f);
    const auto root = make("root");
    root->setRect(Rect(0, 0, 200, 200));
    root->setBackgroundColor(rootColor);

    const auto clip = box("clip", root, Rect(10, 10, 50, 50), clipColor);
    clip->setClipping(true);
    clip->setPadding(10, 10, 10, 10);
    // Larger than its parent on all sides but the top left, where it also starts outside, so the
    // clip rect has something to cut.
    box("inside", clip, Rect(0, 0, 100, 100), insideColor);

    const auto half = box("half", root, Rect(100, 0, 50, 50), halfColor);
    half->setOpacity(0.8f);
    const auto faint = box("faint", half, Rect(100, 0, 20, 20), faintColor);
    faint->setOpacity(0.5f);
    box("gone", root, Rect(0, 150, 10, 10), goneColor)->setOpacity(0.002f);

    // The odd sizes give a centre on whole pixels: 100 + 10 and 100 + 5.
    const auto turned = box("turned", root, Rect(100, 100, 21, 11), turnedColor);
    turned->setRotation(90.0f);
    // Drawn after the turned and faded siblings, to show that neither their rotation nor their
    // opacity leaks into the next widget.
    box("after", root, Rect(150, 150, 10, 10), afterColor);

    g_ui.setDebugBoxesDrawing(true);
    // Makes clip the focused child, so that one debug box differs in colour from the rest.
    root->focusChild(clip, Fw::ActiveFocusReason);
    const auto& draws = record(root);

    const auto* clipDraw = find(draws, clipColor);
    const auto* insideDraw = find(draws, insideColor);
    ASSERT_TRUE(clipDraw && insideDraw);
    EXPECT_EQ(clipDraw->state.clipRect, Rect(10, 10, 50, 50)); // its own background: the visible rect only
    // The padding of 10 turns 10,10 50x50 into 20,20 30x30.
    EXPECT_EQ(insideDraw->state.clipRect, Rect(20, 20, 30, 30)); // children: the padding rect
    EXPECT_EQ(find(draws, rootColor)->state.clipRect, Rect());

    EXPECT_FLOAT_EQ(find(draws, halfColor)->state.opacity, 0.8f);
    EXPECT_FLOAT_EQ(find(draws, faintColor)->state.opacity, 0.5f); // the smallest on the path, not 0.4
    // At an opacity of 0.002 the widget is left out of the list altogether.
    EXPECT_EQ(find(draws, goneColor), nullptr);
    EXPECT_FLOAT_EQ(find(draws, afterColor)->state.opacity, 1.0f);

    // Rotated about the rect's centre (110, 105): the centre stays put.
    const Matrix3& m = find(draws, turnedColor)->state.transformMatrix;
    const float cx = 110.f, cy = 105.f;
    // The point is multiplied as a row vector, so the translation sits in the third row, at (2, 0)
    // and (2, 1).
    const float tx = m.at(0, 0) * cx + m.at(1, 0) * cy + m.at(2, 0);
    const float ty = m.at(0, 1) * cx + m.at(1, 1) * cy + m.at(2, 1);
    EXPECT_NEAR(tx, cx, 1e-3);
    EXPECT_NEAR(ty, cy, 1e-3);
    // The absolute value accepts a turn in either direction.
    EXPECT_NEAR(std::fabs(m.at(0, 1)), 1.0f, 1e-5); // a quarter turn
    EXPECT_EQ(find(draws, afterColor)->state.transformMatrix.hash(), find(draws, rootColor)->state.transformMatrix.hash());

    // Debug boxes: yellow around the focused child, green around the others.
    const Color yellow(1.0f, 1.0f, 0.0f, 1.0f), green(0.0f, 1.0f, 0.0f, 1.0f);
    ASSERT_TRUE(find(draws, yellow));
    ASSERT_TRUE(find(draws, green));
    // The box around clip is drawn without a clip rect, although the widget itself clips.
    EXPECT_EQ(find(draws, yellow)->state.clipRect, Rect());
}

} // namespace
