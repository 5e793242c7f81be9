// Key propagation down the focus chain, mouse hit lists, handler results and
// double clicks.
#include "support/UIWidgetTestSupport.h"

namespace {

using uitest::WidgetTest;
using WidgetInput = WidgetTest;

// Joins the ids in list order with single spaces, so one string comparison checks both which
// widgets were hit and in what order. An empty list gives an empty string.
std::string idsOf(const UIWidgetList& list)
{
    std::string text;
    for (const auto& w : list)
        text += (text.empty() ? "" : " ") + w->getId();
    return text;
}

TEST_F(WidgetInput, KeysReachTheDeepestFocusedWidgetFirstAndClimbBack)
{
    const auto root = make("root");
    const auto panel = make("panel", root);
    const auto edit = make("edit", panel);
    make("other", panel);
    // Propagation follows one focused child per level, so both links, root to panel and panel to
    // edit, must be set for a key to reach edit.
    root->focusChild(panel, Fw::ActiveFocusReason);
    panel->focusChild(edit, Fw::ActiveFocusReason);
    for (const auto& w : { root, panel, edit })
        expose(w->getId(), w);
    // Each handler logs before it answers, so the log shows every widget asked, including the one
    // that consumes the key. While consumer is nil, every handler returns false.
    ASSERT_TRUE(run(R"(
        consumer = nil
        for _, name in ipairs({'root', 'panel', 'edit'}) do
          _G[name].onKeyPress = function(self, key, mods, ticks)
            table.insert(log, name .. ' ' .. key .. ' ' .. mods .. ' ' .. ticks)
            return consumer == name
          end
        end)"));
    EXPECT_FALSE(root->propagateOnKeyPress(Fw::KeyA, Fw::KeyboardCtrlModifier, 0));
    EXPECT_EQ(logText(), "edit 65 1 0|panel 65 1 0|root 65 1 0");
    clearLog();
    ASSERT_TRUE(run("consumer = 'panel'"));
    // Edit is asked first and declines, then panel returns true, which ends the climb before root.
    EXPECT_TRUE(root->propagateOnKeyPress(Fw::KeyA, 0, 0));
    EXPECT_EQ(logText(), "edit 65 0 0|panel 65 0 0");
    clearLog();

    // A held key repeats only once the widget's delay (500 ms) has passed.
    panel->setAutoRepeatDelay(200);
    // 300 ticks is past panel's own delay of 200 but short of edit's 500, so edit is passed over
    // and panel still gets the key.
    EXPECT_TRUE(root->propagateOnKeyPress(Fw::KeyA, 0, 300));
    EXPECT_EQ(logText(), "panel 65 0 300");
    clearLog();
    // The delay is inclusive: exactly 500 ticks already counts as a repeat for edit.
    EXPECT_TRUE(root->propagateOnKeyPress(Fw::KeyA, 0, 500));
    EXPECT_EQ(logText(), "edit 65 0 500|panel 65 0 500");
    clearLog();

    // A disabled or hidden focused child takes no keys.
    panel->setEnabled(false);
    // Disabling panel cuts the chain there, so edit below it gets nothing either. Root still runs
    // its own handler, which returns false because consumer is 'panel'.
    EXPECT_FALSE(root->propagateOnKeyPress(Fw::KeyA, 0, 0));
    EXPECT_EQ(logText(), "root 65 0 0");
}

TEST_F(WidgetInput, HitListPassesThroughAPhantomPanel)
{
    const auto root = make("root");
    root->setRect(Rect(0, 0, 200, 200));
    const auto button = make("button", root);
    button->setRect(Rect(10, 10, 50, 20));
    const auto label = make("label", button);
    // Rects share one coordinate space rather than being relative to the parent: the label spans
    // 15 to 24 on both axes, so the point (20, 20) lies in all four widgets.
    label->setRect(Rect(15, 15, 10, 10));
    label->setPhantom(true);
    const auto panel = make("panel", root);
    panel->setRect(Rect(0, 0, 100, 100));
    panel->setPhantom(true);

    UIWidgetList list;
    // The later sibling is tried first and children are listed before their parent. The phantom
    // panel is listed without ending the search, so label, button and root follow it.
    EXPECT_TRUE(root->propagateOnMouseEvent(Point(20, 20), list));
    // The phantom label still lets its button be hit.
    EXPECT_EQ(idsOf(list), "panel label button root");

    panel->setPhantom(false);
    list.clear();
    // No longer phantom, the panel now stops the search among its siblings, and the button beneath
    // it is not listed.
    root->propagateOnMouseEvent(Point(20, 20), list);
    EXPECT_EQ(idsOf(list), "panel root");

    // Inside a rect but in its padding: the widget, not its children.
    panel->setVisible(false);
    button->setPadding(10, 10, 10, 10);
    list.clear();
    // The point (15, 15) is inside the label's rect, but the button's padding of 10 starts its
    // inner area at (20, 20), so the label is not considered.
    root->propagateOnMouseEvent(Point(15, 15), list);
    EXPECT_EQ(idsOf(list), "button root");

    list.clear();
    EXPECT_TRUE(root->propagateOnMouseMove(Point(12, 12), Point(1, 1), list));
    EXPECT_EQ(idsOf(list), "button root");
}

TEST_F(WidgetInput, HandlerTablesRunUntilOneReturnsTrue)
{
    const auto w = make("w");
    expose("w", w);
    EXPECT_FALSE(w->onClick(Point(1, 2))); // no field: not handled
    // The first function returns nothing, which counts as not handled, so the second runs. Its
    // true ends the walk and the third never logs.
    ASSERT_TRUE(run(R"(
        w.onClick = { function(self, pos) table.insert(log, 'first ' .. pos.x .. ',' .. pos.y) end,
                      function(self) table.insert(log, 'second') return true end,
                      function(self) table.insert(log, 'third') end })"));
    EXPECT_TRUE(w->onClick(Point(1, 2)));
    EXPECT_EQ(logText(), "first 1,2|second");
    clearLog();
    ASSERT_TRUE(run("w.onClick = function() error('broken') end"));
    // This C++ capture is separate from the Lua table also called log. A handler that raises an
    // error counts as not handled.
    luatest::LogCapture log;
    EXPECT_FALSE(w->onClick(Point(0, 0)));
    EXPECT_FALSE(w->onClick(Point(0, 0)));
    EXPECT_EQ(log.matching("broken").size(), 4u); // each call logged twice
    ASSERT_TRUE(run("w.onClick = function() end"));
    EXPECT_FALSE(w->onClick(Point(0, 0)));
}

TEST_F(WidgetInput, DoubleClickWithin200MillisecondsOnly)
{
    clock.setMillis(1000);
    const auto w = make("w");
    expose("w", w);
    ASSERT_TRUE(run(R"(
        consume = true
        w.onMousePress = function(self, pos, button) table.insert(log, 'press ' .. pos.x .. ' ' .. button) end
        w.onDoubleClick = function(self, pos) table.insert(log, 'double ' .. pos.x) return consume end)"));
    // The first press comes 300 ms after the widget was made, outside the double click window, and
    // is logged as a plain press.
    clock.setMillis(1300);
    w->onMousePress(Point(1, 0), Fw::MouseLeftButton);
    clock.advanceMillis(100);
    // At 100 ms after the first press this is a double click. The handler returns true, so
    // onMousePress is not called for it.
    EXPECT_TRUE(w->onMousePress(Point(2, 0), Fw::MouseLeftButton));
    EXPECT_EQ(w->getLastClickPosition(), Point(1, 0)); // a consumed double click keeps the first position
    clock.advanceMillis(100);
    // Only 100 ms after the double click, this is still a plain press: a double click does not
    // serve as the first half of another.
    w->onMousePress(Point(3, 0), Fw::MouseLeftButton);
    EXPECT_EQ(logText(), "press 1 1|double 2|press 3 1");
    clearLog();

    // Not consumed: the second press is a press too, and a third starts over.
    ASSERT_TRUE(run("consume = false"));
    clock.advanceMillis(1000);
    w->onMousePress(Point(4, 0), Fw::MouseLeftButton);
    clock.advanceMillis(150);
    w->onMousePress(Point(5, 0), Fw::MouseLeftButton);
    clock.advanceMillis(150);
    w->onMousePress(Point(6, 0), Fw::MouseLeftButton);
    EXPECT_EQ(logText(), "press 4 1|double 5|press 5 1|press 6 1");
    clearLog();

    clock.advanceMillis(1000);
    w->onMousePress(Point(7, 0), Fw::MouseLeftButton);
    clock.advanceMillis(250);
    // 250 ms is too late for a double click, so this press is plain and becomes the new last click
    // position.
    w->onMousePress(Point(8, 0), Fw::MouseLeftButton);
    // A right press right after a left one reaches onMousePress as button 2, but neither completes
    // a double click nor moves the stored position from (8, 0).
    w->onMousePress(Point(9, 0), Fw::MouseRightButton);
    EXPECT_EQ(logText(), "press 7 1|press 8 1|press 9 2");
    EXPECT_EQ(w->getLastClickPosition(), Point(8, 0));
}

TEST_F(WidgetInput, AWidgetDestroyedByItsOwnHandlerIsNotTouchedAfterwards)
{
    g_luaInterface.addClassMemberFunction<UIWidget>("destroy", &UIWidget::destroy);
    const auto root = make("root");
    std::weak_ptr<UIWidget> weak;
    // Calling through a raw pointer keeps the test from owning the widget, which would hide a
    // premature release.
    UIWidget* raw = nullptr;
    {
        const auto w = make("w", root);
        weak = w;
        raw = w.get();
        expose("w", w);
        // Clearing the global and collecting drops Lua's reference, and the end of the block drops
        // the local one.
        ASSERT_TRUE(run("w.onDoubleClick = function(self) self:destroy() return true end "
                        "w.onMousePress = function(self) table.insert(log, 'press') end "
                        "w = nil collectgarbage()"));
    }
    // Only the parent holds the widget now; the second press destroys it.
    clock.setMillis(5000);
    raw->onMousePress(Point(0, 0), Fw::MouseLeftButton);
    clock.advanceMillis(50);
    // The handler destroys the widget in the middle of this call, yet its true result must still
    // come back and no second press may be logged. Raw is not used after this line.
    EXPECT_TRUE(raw->onMousePress(Point(0, 0), Fw::MouseLeftButton));
    EXPECT_EQ(logText(), "press");
    EXPECT_EQ(root->getChildCount(), 0);
    // Deferred work and Lua's handles can outlive the destroy call, so both are flushed before
    // checking that nothing still owns the widget.
    poll();
    ASSERT_TRUE(run("collectgarbage() collectgarbage()"));
    EXPECT_TRUE(weak.expired());
}

} // namespace
