// Focus among siblings, the lock stack, grabs and the child queries.
#include "support/UIWidgetTestSupport.h"

namespace {

using uitest::WidgetTest;
using WidgetFocus = WidgetTest;

struct Family
{
    // These handles keep each widget alive on their own, so a child that removeChild takes out of
    // the parent can still be used by the test.
    UIWidgetPtr parent, a, b, c;
};

Family family(uint8_t policy = Fw::AutoFocusLast)
{
    Family f;
    f.parent = std::make_shared<UIWidget>();
    f.parent->setId("parent");
    f.parent->setAutoFocusPolicy(policy);
    // The order a, b, c becomes the sibling order that the expectations below count on. The ids
    // are set only after the children are added.
    for (auto* slot : { &f.a, &f.b, &f.c }) {
        *slot = std::make_shared<UIWidget>();
        f.parent->addChild(*slot);
    }
    f.a->setId("a");
    f.b->setId("b");
    f.c->setId("c");
    return f;
}

// Gives a plain word for a null focus, so a comparison fails with readable text instead of
// dereferencing null.
std::string focusedId(const UIWidgetPtr& parent) { return parent->getFocusedChild() ? parent->getFocusedChild()->getId() : "none"; }

TEST_F(WidgetFocus, NextAndPreviousChildSkipNonCandidatesAndRotate)
{
    struct Case
    {
        const char* focusedFirst; // "" for none
        // Ids matched as substrings, so "b c" switches off two children. This works only while no
        // id is part of another.
        const char* unfocusable;
        bool next;
        bool rotate;
        const char* result;
    };
    // From "a" with b unfocusable, next passes b and lands on c. From "c" without rotation it
    // stays on c, and with b unfocusable and rotation it wraps to a. In the last row no other
    // candidate is left, so a full turn ends on a again.
    const Case cases[] = {
        { "a", "b", true, true, "c" },   { "c", "b", true, true, "a" },     { "c", "", true, false, "c" },
        { "", "", true, false, "a" },    { "", "", true, true, "a" },       { "a", "", false, true, "c" },
        { "b", "", false, false, "a" },  { "a", "", false, false, "a" },    { "", "", false, true, "c" },
        { "b", "a", false, true, "c" },  { "a", "b c", true, true, "a" },
    };
    for (const Case& c : cases) {
        // A new family for each row, since setFocusable would otherwise carry over into the next
        // one.
        Family f = family();
        for (const auto& w : { f.a, f.b, f.c })
            if (std::string_view(c.unfocusable).find(w->getId()) != std::string_view::npos)
                w->setFocusable(false);
        // Passing null clears the focus, so rows with an empty first id start from nothing: next
        // then enters at a, and previous with rotation enters at c.
        f.parent->focusChild(*c.focusedFirst ? f.parent->getChildById(c.focusedFirst) : nullptr, Fw::ActiveFocusReason);
        if (c.next)
            f.parent->focusNextChild(Fw::KeyboardFocusReason, c.rotate);
        else
            f.parent->focusPreviousChild(Fw::KeyboardFocusReason, c.rotate);
        EXPECT_EQ(focusedId(f.parent), c.result) << c.focusedFirst << (c.next ? " next" : " previous") << (c.rotate ? " rotate" : "");
    }
}

TEST_F(WidgetFocus, FocusChildUpdatesStatesAndRaisesCallbacksInOrder)
{
    Family f = family();
    // Done before the callbacks exist, so that the log holds the change from a to b alone.
    f.parent->focusChild(f.a, Fw::ActiveFocusReason);
    expose("parent", f.parent);
    expose("a", f.a);
    expose("b", f.b);
    ASSERT_TRUE(run(R"(
        a.onFocusChange = function(self, focused, reason) table.insert(log, 'a ' .. tostring(focused) .. ' ' .. reason) end
        b.onFocusChange = function(self, focused, reason) table.insert(log, 'b ' .. tostring(focused) .. ' ' .. reason) end
        parent.onChildFocusChange = function(self, new, old, reason) table.insert(log, new:getId() .. ' from ' .. old:getId()) end
    )"));
    // getId is not bound here: give the scripts one.
    g_luaInterface.addClassMemberFunction<UIWidget>("getId", &UIWidget::getId);
    // Lua looks up getId when the callback runs, so the binding registered just above is in time
    // although the script was loaded earlier.
    f.parent->focusChild(f.b, Fw::KeyboardFocusReason);
    // The child that gains focus hears first, then the one that loses it, and the parent last with
    // both. The 1 is the numeric value of the reason passed in.
    EXPECT_EQ(logText(), "b true 1|a false 1|b from a");
    EXPECT_TRUE(f.b->isFocused());
    EXPECT_TRUE(f.b->isActive());
    EXPECT_FALSE(f.a->isFocused());
    // Losing focus records a reason as well: a was focused with ActiveFocusReason and now reports
    // the one that took the focus away.
    EXPECT_EQ(f.a->getLastFocusReason(), Fw::KeyboardFocusReason);
    luatest::LogCapture log;
    f.parent->focusChild(make("stranger"), Fw::ActiveFocusReason);
    EXPECT_EQ(log.matching("attempt to focus an unknown child in a UIWidget").size(), 1u);
    // The refused call leaves the focus where it was.
    EXPECT_EQ(f.parent->getFocusedChild(), f.b);
}

TEST_F(WidgetFocus, RemovingOrHidingTheFocusedChildMovesFocusByPolicy)
{
    for (uint8_t policy : { 0, 1, 2 }) {
        Family f = family(policy);
        f.parent->focusChild(f.a, Fw::ActiveFocusReason);
        f.parent->removeChild(f.a);
        // The search goes backwards from the removed child. Nothing stands before a, so it wraps
        // to c; hiding b below finds a directly. Policy 0 picks no replacement.
        EXPECT_EQ(focusedId(f.parent), policy == 0 ? "none" : "c") << int(policy); // wraps to the end
    }
    Family f = family();
    f.parent->focusChild(f.b, Fw::ActiveFocusReason);
    f.b->setVisible(false);
    EXPECT_EQ(focusedId(f.parent), "a");
}

TEST_F(WidgetFocus, LockStackEnablesOnlyTheLockedChild)
{
    Family f = family();
    // Each widget becomes a Lua global under its own id, which is how the script below reaches it
    // through _G.
    for (const auto& w : { f.a, f.b, f.c })
        expose(w->getId(), w);
    ASSERT_TRUE(run(R"(
        for _, name in ipairs({'a', 'b', 'c'}) do
          _G[name].onEnabled = function(self, enabled) table.insert(log, name .. '=' .. tostring(enabled)) end
        end)"));
    f.parent->lockChild(f.b);
    // Only real changes are logged: b was enabled already, so it does not appear.
    EXPECT_EQ(logText(), "a=false|c=false");
    EXPECT_EQ(focusedId(f.parent), "b");
    EXPECT_TRUE(f.a->isDisabled());
    EXPECT_TRUE(f.parent->isChildLocked(f.b));
    clearLog();

    // A second lock goes on top of the first. Now b is disabled and c enabled, while a stays
    // disabled and silent.
    f.parent->lockChild(f.c);
    EXPECT_EQ(logText(), "b=false|c=true");
    clearLog();
    // Taking off the top lock brings back the one below it, together with its focus.
    f.parent->unlockChild(f.c);
    EXPECT_EQ(logText(), "b=true|c=false");
    EXPECT_EQ(focusedId(f.parent), "b");
    clearLog();
    f.parent->unlockChild(f.b);
    // With the stack empty every child is enabled again; b already was, so only a and c report.
    EXPECT_EQ(logText(), "a=true|c=true");
    EXPECT_TRUE(f.parent->getLockedChildren().empty());

    luatest::LogCapture log;
    f.parent->lockChild(make("stranger"));
    f.parent->unlockChild(make("stranger"));
    // One message from the lock and one from the unlock.
    EXPECT_EQ(log.matching("cannot find child").size(), 2u);
}

TEST_F(WidgetFocus, GrabsAreReleasedOnlyByTheirHolder)
{
    const auto root = make("root");
    g_ui.setRootWidget(root);
    // The resets come after the root is set, because the root is what a receiver falls back to.
    g_ui.resetMouseReceiver();
    g_ui.resetKeyboardReceiver();
    const auto a = make("a", root);
    const auto b = make("b", root);
    a->grabMouse();
    a->grabKeyboard();
    EXPECT_TRUE(g_ui.isMouseGrabbed());
    // b does not hold the mouse, so this changes nothing and a remains the receiver.
    b->ungrabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), a);
    a->ungrabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), root);
    a->destroy(); // a destroyed receiver gives the keyboard back to the root
    EXPECT_EQ(g_ui.getKeyboardReceiver(), root);
    b->destroy();
    // The handle still points to the destroyed widget, but its grab is not accepted.
    b->grabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), root);
}

TEST_F(WidgetFocus, ChildQueries)
{
    const auto root = make("root");
    root->setRect(Rect(0, 0, 100, 100));
    root->setPadding(5, 5, 5, 5);
    const auto a = make("a", root);
    const auto b = make("b", root);
    const auto c = make("c", root);
    const auto inner = make("inner", b);
    a->setRect(Rect(0, 0, 50, 50));
    b->setRect(Rect(10, 10, 50, 50));
    inner->setRect(Rect(20, 20, 10, 10));
    c->setRect(Rect(80, 80, 10, 10));
    c->setMargin(5, 5, 5, 5);

    // Indexes count from 1, and -1 means the last child. With three children, both 0 and 4 give
    // null.
    EXPECT_EQ(root->getChildByIndex(0), nullptr);
    EXPECT_EQ(root->getChildByIndex(-1), c);
    EXPECT_EQ(root->getChildByIndex(2), b);
    EXPECT_EQ(root->getChildByIndex(4), nullptr);
    // The point lies in a (0..49) and in b (10..59); the later sibling wins.
    EXPECT_EQ(root->getChildByPos(Point(12, 12)), b);
    EXPECT_EQ(root->getChildByPos(Point(2, 2)), nullptr); // inside the padding
    EXPECT_EQ(root->recursiveGetChildByPos(Point(25, 25), false), inner);
    EXPECT_EQ(root->recursiveGetChildById("inner"), inner);
    // The search climbs out of b to root to find c, which is no descendant of inner.
    EXPECT_EQ(inner->backwardsGetWidgetById("c"), c);
    EXPECT_EQ(inner->getRootParent(), root);
    EXPECT_EQ(root->getChildAfter(a), b);
    EXPECT_EQ(root->getChildAfter(c), nullptr);
    EXPECT_EQ(root->getChildBefore(a), nullptr);
    EXPECT_EQ(root->getChildBefore(c), b);
    EXPECT_EQ(root->getChildIndex(c), 3);
    // Only direct children have an index, so a grandchild gives -1 just as null does.
    EXPECT_EQ(root->getChildIndex(inner), -1);
    EXPECT_EQ(root->getChildIndex(nullptr), -1);
    EXPECT_EQ(b->getNextWidget(), c);
    EXPECT_EQ(c->getNextWidget(), nullptr);
    EXPECT_EQ(a->getPrevWidget(), nullptr);

    auto idsOf = [](const UIWidgetList& list) {
        std::string text;
        for (const auto& w : list)
            text += (text.empty() ? "" : " ") + w->getId();
        return text;
    };
    // Descendants come before their own parent here, while the query by position below also puts
    // later siblings first.
    EXPECT_EQ(idsOf(root->recursiveGetChildren()), "a inner b c");
    EXPECT_EQ(idsOf(root->recursiveGetChildrenByPos(Point(25, 25))), "inner b a");
    // c covers 80..89 and its margin of 5 widens that to 75..94, so 77 hits the margin but not the
    // rect.
    EXPECT_EQ(idsOf(root->recursiveGetChildrenByMarginPos(Point(77, 77))), "c");
    EXPECT_EQ(idsOf(root->recursiveGetChildrenByPos(Point(77, 77))), "");
    EXPECT_EQ(root->getChildByState(Fw::InvalidState), nullptr);
    // Runs the queued events before the first and last states are asked for.
    poll();
    EXPECT_EQ(root->getChildByState(Fw::FirstState), a);
    EXPECT_EQ(idsOf(root->recursiveGetChildrenByState(Fw::LastState)), "c"); // b is no last: inner is not searched
}

TEST_F(WidgetFocus, AFocusCallOutMayDestroyTheParentThatNothingElseHolds)
{
    // The parent is held by its own parent's list alone; the child's focus
    // call-out destroys it and lets the collector take the script's handle,
    // and the rest of the focus change still runs on it.
    g_luaInterface.addClassMemberFunction<UIWidget>("destroy", &UIWidget::destroy);
    g_luaInterface.addClassMemberFunction<UIWidget>("getParent", &UIWidget::getParent);
    {
        const auto root = make("root");
        std::weak_ptr<UIWidget> parent;
        UIWidgetPtr child;
        {
            // The local handle ends with this block, which leaves root's child list as the
            // parent's only owner.
            const auto made = make("parent", root);
            child = make("child", made);
            make("sibling", made);
            parent = made;
        }
        expose("child", child);
        // The script clears its local before collecting; a handle left there would keep the parent
        // alive and the test would prove nothing.
        ASSERT_TRUE(run(R"(
            child.onFocusChange = function(self, focused)
                table.insert(log, 'child ' .. tostring(focused))
                if focused then
                    local parent = self:getParent()
                    parent:destroy()
                    parent = nil
                    collectgarbage()
                    collectgarbage()
                end
            end
        )"));
        clearLog();
        child->focus();
        // Although the parent is destroyed in the middle of the change, the child gets no second
        // call with false.
        EXPECT_EQ(logText(), "child true");
        EXPECT_EQ(root->getChildCount(), 0);
        EXPECT_TRUE(child->isDestroyed());
        ASSERT_TRUE(run("child = nil"));
        g_luaInterface.collectGarbage();
        // The test still holds the child here, so this also shows that a destroyed child does not
        // keep its parent alive.
        EXPECT_TRUE(parent.expired());
    }
}

} // namespace
