// Input routing through g_ui: clicks, releases, drags, the wheel under a
// grab, receivers falling back to the root, and the check for destroyed
// widgets that scripts still hold while live reload is on.
#include "support/UIWidgetTestSupport.h"

#include "runtime/ModuleManager.h"
#include "lua/LuaInterface.h"

namespace {

using UIManagerInput = uitest::WidgetTest;

InputEvent mouseEvent(Fw::InputEventType type, Point pos, Fw::MouseButton button = Fw::MouseLeftButton)
{
    InputEvent event;
    event.type = type;
    event.mousePosition = pos;
    event.mouseButton = button;
    return event;
}

InputEvent moveEvent(Point pos, Point moved)
{
    InputEvent event;
    event.type = Fw::MouseMoveInputEvent;
    event.mousePosition = pos;
    event.mouseMovement = moved;
    return event;
}

// Root 200x200 with two side-by-side buttons a (10..59) and b (100..149);
// every handler the scripts may see logs its call.
class UIManagerRouting : public UIManagerInput
{
protected:
    void SetUp() override
    {
        UIManagerInput::SetUp();
        g_ui.init();
        root = g_ui.getRootWidget();
        root->setRect(Rect(0, 0, 200, 200));
        a = make("a", root);
        a->setRect(Rect(10, 10, 50, 50));
        b = make("b", root);
        b->setRect(Rect(100, 10, 50, 50));
        for (const auto& w : { root, a, b })
            expose(w->getId(), w);
        ASSERT_TRUE(run(R"(
            results = {}
            local function point(p) return p.x .. ',' .. p.y end
            for id, w in pairs({root = root, a = a, b = b}) do
              w.name = id
              local function logged(event, text)
                table.insert(log, id .. ' ' .. event .. (text and (' ' .. text) or ''))
                return results[id .. ' ' .. event] == true
              end
              w.onClick = function(self, p) return logged('click', point(p)) end
              w.onMousePress = function(self, p, button) return logged('press', button) end
              w.onMouseRelease = function(self, p, button) return logged('release', button) end
              w.onMouseWheel = function(self, p, dir) return logged('wheel', dir) end
              w.onDragEnter = function(self, p) return logged('dragEnter', point(p)) end
              w.onDragLeave = function(self, dropped, p)
                return logged('dragLeave', (dropped and dropped.name or 'none') .. ' ' .. point(p))
              end
              w.onDrop = function(self, dragged, p) return logged('drop', dragged.name) end
            end)"));
    }

    void send(const InputEvent& event) { g_ui.inputEvent(event); }
    void press(Point pos, Fw::MouseButton button = Fw::MouseLeftButton) { send(mouseEvent(Fw::MousePressInputEvent, pos, button)); }
    void release(Point pos, Fw::MouseButton button = Fw::MouseLeftButton) { send(mouseEvent(Fw::MouseReleaseInputEvent, pos, button)); }

    UIWidgetPtr root, a, b;
};

TEST_F(UIManagerRouting, InitMakesTheRootBothReceivers)
{
    EXPECT_EQ(root->getId(), "root");
    EXPECT_EQ(g_ui.getMouseReceiver(), root);
    EXPECT_EQ(g_ui.getKeyboardReceiver(), root);
    EXPECT_FALSE(g_ui.isMouseGrabbed());
    EXPECT_FALSE(g_ui.isKeyboardGrabbed());
}

TEST_F(UIManagerRouting, ClickFiresOnceOnlyWhenPressAndReleaseMeetOnOneWidget)
{
    press(Point(20, 20));
    EXPECT_EQ(g_ui.getPressedWidget(), a);
    EXPECT_TRUE(a->isPressed());
    release(Point(25, 25));
    EXPECT_EQ(logText(), "a press 1|root press 1|a release 1|root release 1|a click 25,25");
    EXPECT_FALSE(g_ui.getPressedWidget());
    EXPECT_FALSE(a->isPressed());
    clearLog();

    // Pressed on a, released on b: b hears the release only after a, and
    // nobody clicks.
    press(Point(20, 20));
    clearLog();
    release(Point(120, 20));
    EXPECT_EQ(logText(), "a release 1|b release 1|root release 1");
    clearLog();

    // The pressed widget is offered the release first and may consume it.
    ASSERT_TRUE(run("results['a release'] = true"));
    press(Point(20, 20));
    clearLog();
    release(Point(120, 20));
    EXPECT_EQ(logText(), "a release 1");
    clearLog();

    // A right press neither presses nor clicks, but still propagates.
    press(Point(20, 20), Fw::MouseRightButton);
    release(Point(20, 20), Fw::MouseRightButton);
    EXPECT_EQ(logText(), "a press 2|root press 2|a release 2");
    EXPECT_FALSE(g_ui.getPressedWidget());
}

TEST_F(UIManagerRouting, PressFocusesAlongTheListUntilOneConsumes)
{
    a->setFocusable(true);
    ASSERT_TRUE(run("results['a press'] = true"));
    press(Point(20, 20));
    EXPECT_EQ(logText(), "a press 1");
    EXPECT_TRUE(a->isFocused());
    EXPECT_EQ(root->getFocusedChild(), a);

    // A disabled widget is never pressed; the press still reaches the list.
    release(Point(20, 20));
    clearLog();
    b->setEnabled(false);
    press(Point(120, 20));
    EXPECT_FALSE(g_ui.getPressedWidget());
    release(Point(120, 20));
    EXPECT_EQ(logText().find("click"), std::string::npos);
}

TEST_F(UIManagerRouting, DragStartsAtFourPixelsFromTheLastClick)
{
    a->setDraggable(true);
    ASSERT_TRUE(run("results['a dragEnter'] = true"));
    struct Case
    {
        Point moveTo;
        bool starts;
    };
    for (const Case& c : { Case{ Point(24, 20), true }, Case{ Point(23, 23), true }, Case{ Point(23, 22), false },
                           Case{ Point(20, 16), true } }) {
        SCOPED_TRACE(c.moveTo.x * 1000 + c.moveTo.y);
        clock.advanceMillis(300); // no double clicks between cases
        press(Point(20, 20));
        clearLog();
        send(moveEvent(c.moveTo, Point(1, 1)));
        EXPECT_EQ(g_ui.getDraggingWidget() == a, c.starts);
        if (c.starts) {
            // Entered at the position before this move.
            const std::string entered = "a dragEnter " + std::to_string(c.moveTo.x - 1) + "," + std::to_string(c.moveTo.y - 1);
            EXPECT_EQ(logText().rfind(entered, 0), 0u) << logText();
            EXPECT_TRUE(a->hasState(Fw::DraggingState));
        }
        release(c.moveTo);
        EXPECT_FALSE(g_ui.getDraggingWidget());
        clearLog();
    }
}

TEST_F(UIManagerRouting, DropEndsTheDragAndAnAcceptedLeaveFiresNoClick)
{
    a->setDraggable(true);
    ASSERT_TRUE(run("results['a dragEnter'] = true; results['b drop'] = true"));
    press(Point(20, 20));
    send(moveEvent(Point(30, 20), Point(10, 0)));
    clearLog();
    release(Point(120, 20));
    EXPECT_EQ(logText(), "b drop a|a dragLeave b 120,20|a release 1|b release 1|root release 1");
    clearLog();

    // An accepting leave with no widget taking the drop: no release
    // propagation and no click even though the release is over a.
    ASSERT_TRUE(run("results['a dragLeave'] = true; results['b drop'] = false"));
    press(Point(20, 20));
    send(moveEvent(Point(30, 20), Point(10, 0)));
    send(moveEvent(Point(20, 20), Point(-10, 0)));
    clearLog();
    release(Point(20, 20));
    EXPECT_EQ(logText(), "a drop a|a dragLeave none 20,20");
    EXPECT_FALSE(g_ui.getPressedWidget());
}

// Scripts no longer hear a destroyed widget, so the leave is recorded natively.
struct DragRecorder : UIWidget
{
    bool onDragEnter(const Point&) override { return true; }
    bool onDragLeave(const UIWidgetPtr& dropped, const Point& pos) override
    {
        leaves.push_back({ dropped, pos });
        return false;
    }
    bool onDrop(const UIWidgetPtr&, const Point&) override
    {
        ++drops;
        return true;
    }
    std::vector<std::pair<UIWidgetPtr, Point>> leaves;
    int drops = 0;
};

TEST_F(UIManagerRouting, DestroyedMidDragLeavesWithoutADropSearch)
{
    g_luaInterface.declareClass<DragRecorder, UIWidget>();
    const auto dragged = std::make_shared<DragRecorder>();
    dragged->setRect(Rect(10, 100, 50, 50));
    dragged->setDraggable(true);
    root->addChild(dragged);
    const auto target = std::make_shared<DragRecorder>();
    target->setRect(Rect(0, 0, 5, 5));
    root->addChild(target);
    press(Point(20, 110));
    send(moveEvent(Point(20, 120), Point(0, 10)));
    ASSERT_EQ(g_ui.getDraggingWidget(), dragged);
    dragged->destroy();
    ASSERT_EQ(dragged->leaves.size(), 1u);
    EXPECT_FALSE(dragged->leaves[0].first);
    EXPECT_EQ(dragged->leaves[0].second, Point(0, 0));
    EXPECT_EQ(target->drops, 0);
    EXPECT_FALSE(g_ui.getDraggingWidget());
    EXPECT_FALSE(g_ui.getPressedWidget());
}

TEST_F(UIManagerRouting, WheelComesFromTheRootEvenUnderAMouseGrab)
{
    b->grabMouse();
    EXPECT_TRUE(g_ui.isMouseGrabbed());
    InputEvent wheel = mouseEvent(Fw::MouseWheelInputEvent, Point(20, 20), Fw::MouseNoButton);
    wheel.wheelDirection = Fw::MouseWheelDown;
    send(wheel);
    EXPECT_EQ(logText(), "a wheel 2|root wheel 2");
    clearLog();

    // Presses go to the grabbing widget (wherever they land) and its subtree.
    press(Point(20, 20));
    EXPECT_FALSE(g_ui.getPressedWidget());
    EXPECT_EQ(logText(), "b press 1");
    b->destroy();
    EXPECT_EQ(g_ui.getMouseReceiver(), root);
}

TEST_F(UIManagerRouting, KeysFollowTheKeyboardReceiverBackToTheRoot)
{
    ASSERT_TRUE(run(R"(
        for _, w in ipairs({root, a, b}) do
          w.onKeyText = function(self, text) table.insert(log, self.name .. ' text ' .. text) end
          w.onKeyDown = function(self, key, mods) table.insert(log, self.name .. ' down ' .. key .. ' ' .. mods) end
        end)"));
    b->grabKeyboard();
    InputEvent text;
    text.type = Fw::KeyTextInputEvent;
    text.keyText = "x";
    send(text);
    EXPECT_EQ(logText(), "b text x");
    clearLog();
    b->destroy();
    EXPECT_EQ(g_ui.getKeyboardReceiver(), root);
    InputEvent down;
    down.type = Fw::KeyDownInputEvent;
    down.keyCode = Fw::KeyA;
    down.keyboardModifiers = Fw::KeyboardShiftModifier;
    send(down);
    EXPECT_EQ(logText(), "root down 65 4");
}

TEST_F(UIManagerRouting, KeyPressAndKeyUpReachTheKeyboardReceiverToo)
{
    ASSERT_TRUE(run(R"(
        for _, w in ipairs({root, a, b}) do
          w.onKeyPress = function(self, key, mods, ticks)
            table.insert(log, self.name .. ' press ' .. key .. ' ' .. mods .. ' ' .. ticks)
          end
          w.onKeyUp = function(self, key, mods) table.insert(log, self.name .. ' up ' .. key .. ' ' .. mods) end
        end)"));
    a->grabKeyboard();
    InputEvent press;
    press.type = Fw::KeyPressInputEvent;
    press.keyCode = Fw::KeyB;
    press.keyboardModifiers = Fw::KeyboardCtrlModifier;
    send(press);
    InputEvent up;
    up.type = Fw::KeyUpInputEvent;
    up.keyCode = Fw::KeyB;
    send(up);
    EXPECT_EQ(logText(), "a press 66 1 0|a up 66 0");
    clearLog();
    a->ungrabKeyboard();
    send(up);
    EXPECT_EQ(logText(), "root up 66 0");
}

TEST_F(UIManagerRouting, MovesGoToTheDraggedThenThePressedWidgetBeforeTheTree)
{
    a->setDraggable(true);
    ASSERT_TRUE(run(R"(
        results['a dragEnter'] = true
        for _, w in ipairs({root, a, b}) do
          w.onMouseMove = function(self, p, moved)
            table.insert(log, self.name .. ' move ' .. moved.x)
            return results[self.name .. ' move'] == true
          end
          w.onDragMove = function(self, p, moved)
            table.insert(log, self.name .. ' dragMove ' .. moved.x)
            return results[self.name .. ' dragMove'] == true
          end
        end)"));
    // Without a press the tree alone hears the move, deepest first.
    send(moveEvent(Point(20, 20), Point(1, 0)));
    EXPECT_EQ(logText(), "a move 1|root move 1");
    clearLog();

    // Pressed but closer than 4 px: the pressed widget first, then the tree.
    press(Point(20, 20));
    clearLog();
    send(moveEvent(Point(22, 20), Point(2, 0)));
    EXPECT_EQ(logText(), "a move 2|a move 2|root move 2");
    EXPECT_FALSE(g_ui.getDraggingWidget());
    clearLog();

    // Far enough: the drag starts and the dragged widget hears the move first.
    send(moveEvent(Point(30, 20), Point(8, 0)));
    EXPECT_EQ(logText(), "a dragEnter 22,20|a dragMove 8|a move 8|a move 8|root move 8");
    clearLog();
    ASSERT_TRUE(run("results['a dragMove'] = true"));
    send(moveEvent(Point(31, 20), Point(1, 0)));
    EXPECT_EQ(logText(), "a dragMove 1");
    clearLog();
    ASSERT_TRUE(run("results['a dragMove'] = false; results['a move'] = true"));
    send(moveEvent(Point(32, 20), Point(1, 0)));
    EXPECT_EQ(logText(), "a dragMove 1|a move 1");
}

TEST_F(UIManagerRouting, AHiddenMouseReceiverPressesNothingButStillHearsThePress)
{
    b->grabMouse();
    b->setVisible(false);
    press(Point(120, 20));
    EXPECT_FALSE(g_ui.getPressedWidget());
    EXPECT_EQ(logText(), "b press 1");
}

// The window's pointer rests at (0, 0) here: the widget h placed there is
// hovered on moves at once, and after the dispatcher pass when it appears,
// disappears or is destroyed.
TEST_F(UIManagerRouting, HoverFollowsTheWidgetUnderThePointer)
{
    const auto h = make("h", root);
    expose("h", h);
    ASSERT_TRUE(run(R"(
        h.name = 'h'
        for _, w in ipairs({root, a, b, h}) do
          w.onHoverChange = function(self, hovered) table.insert(log, self.name .. ' hover ' .. tostring(hovered)) end
        end)"));
    send(moveEvent(Point(0, 0), Point(0, 0)));
    EXPECT_FALSE(g_ui.getHoveredWidget()); // h has no size yet
    h->setRect(Rect(0, 0, 5, 5));
    EXPECT_FALSE(g_ui.getHoveredWidget());
    poll();
    EXPECT_EQ(g_ui.getHoveredWidget(), h);
    EXPECT_EQ(logText(), "h hover true");
    EXPECT_TRUE(h->isHovered());
    clearLog();

    // A widget appearing on top takes the hover, and gives it back when hidden.
    const auto top = make("top", root);
    top->setRect(Rect(0, 0, 5, 5));
    expose("top", top);
    ASSERT_TRUE(run("top.name = 'top'; top.onHoverChange = h.onHoverChange"));
    poll();
    EXPECT_EQ(g_ui.getHoveredWidget(), top);
    top->setVisible(false);
    poll();
    EXPECT_EQ(g_ui.getHoveredWidget(), h);
    EXPECT_EQ(logText(), "h hover false|top hover true|top hover false|h hover true");
    clearLog();

    // A disabled widget is never hovered, not even by its parent instead.
    h->setEnabled(false);
    send(moveEvent(Point(0, 0), Point(0, 0)));
    EXPECT_FALSE(g_ui.getHoveredWidget());
    EXPECT_EQ(logText(), "h hover false");
    EXPECT_FALSE(h->isHovered());
    h->setEnabled(true);
    send(moveEvent(Point(0, 0), Point(0, 0)));
    ASSERT_EQ(g_ui.getHoveredWidget(), h);

    // Destroyed while hovered: the next pass finds nothing under the pointer.
    h->destroy();
    poll();
    EXPECT_FALSE(g_ui.getHoveredWidget());
}

// Live reload stays on for the rest of the process: keep this test last.
TEST_F(UIManagerRouting, LiveReloadReportsDestroyedWidgetsScriptsStillHold)
{
    // Off: destroyed widgets are not collected for the check.
    {
        luatest::LogCapture log;
        ASSERT_TRUE(run("kept = b"));
        b->destroy();
        clock.advanceMillis(1100);
        poll();
        clock.advanceMillis(10);
        poll();
        EXPECT_TRUE(log.matching("destroyed but still").empty());
    }

    g_modules.enableAutoReload();
    luatest::LogCapture log;
    auto c = make("c", root);
    auto d = make("d", root);
    expose("c", c);
    ASSERT_TRUE(run("held = { c }; c = nil; d = nil; b = nil; kept = nil"));
    c->destroy();
    d->destroy();
    const std::weak_ptr<UIWidget> weakD = d;
    d.reset();
    c.reset();
    clock.advanceMillis(999);
    poll();
    EXPECT_TRUE(log.matching("destroyed but still").empty());
    clock.advanceMillis(2);
    poll();
    clock.advanceMillis(2);
    poll();
    const auto lines = log.matching("destroyed but still");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("widget 'c' destroyed but still have 1 reference(s) left"), std::string::npos);
    EXPECT_TRUE(weakD.expired());
}

} // namespace
