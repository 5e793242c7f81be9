#include "app/GraphicalApplication.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Graphics.h"
#include "support/UIWidgetTestSupport.h"

#include <gtest/gtest.h>

TEST(GraphicalApplication, ResizeSetsTheViewportToTheWindowSize)
{
    const Size before = g_graphics.getViewportSize();
    g_app.resize(Size(800, 600));
    EXPECT_EQ(g_graphics.getViewportSize(), Size(800, 600));
    EXPECT_EQ(g_drawPool.getSize(), Size(800, 600));
    g_app.resize(Size(1024, 768));
    EXPECT_EQ(g_graphics.getViewportSize(), Size(1024, 768));
    g_graphics.setViewportSize(before);
}

namespace {

using QuitKey = uitest::WidgetTest;

InputEvent keyPress(Fw::Key key, int modifiers, int autoRepeatTicks = 0)
{
    InputEvent event;
    event.type = Fw::KeyPressInputEvent;
    event.keyCode = key;
    event.keyboardModifiers = modifiers;
    event.autoRepeatTicks = autoRepeatTicks;
    return event;
}

} // namespace

// Ctrl+Q asks the application to close (as the window's close request does)
// whatever widget holds the keyboard or the modal lock, unless a widget
// takes the key for itself.
TEST_F(QuitKey, ReachesTheCloseRequestUnlessAWidgetTakesIt)
{
    g_ui.init();
    const UIWidgetPtr root = g_ui.getRootWidget();
    const UIWidgetPtr box = make("box", root);
    const UIWidgetPtr button = make("button", box);
    const UIWidgetPtr taker = make("taker", root);
    expose("box", box);
    expose("taker", taker);
    // The scripts refuse each close, so that the application keeps running.
    ASSERT_TRUE(run(R"(
        closes = 0
        g_app = { onClose = function() closes = closes + 1 return true end }
        box.onKeyPress = function(self, key) return key == 5 end
        taker.onKeyPress = function() return true end
    )"));
    const int ctrl = Fw::KeyboardCtrlModifier;
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        InputEvent event;
        int closes;
    };
    const std::vector<Case> cases = {
        {"a box that takes only Enter holds the keyboard", [&] { box->grabKeyboard(); }, keyPress(Fw::KeyQ, ctrl), 1},
        {"the box holds the modal lock", [&] { root->lockChild(box); }, keyPress(Fw::KeyQ, ctrl), 1},
        {"a widget takes the key", [&] { taker->grabKeyboard(); }, keyPress(Fw::KeyQ, ctrl), 0},
        {"the key held down", [&] { box->grabKeyboard(); }, keyPress(Fw::KeyQ, ctrl, 600), 0},
        {"Ctrl and Shift", [&] { box->grabKeyboard(); }, keyPress(Fw::KeyQ, ctrl | Fw::KeyboardShiftModifier), 0},
        {"Q alone", [&] { box->grabKeyboard(); }, keyPress(Fw::KeyQ, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run("closes = 0"));
        g_ui.resetKeyboardReceiver();
        root->unlockChild(box);
        c.arrange();
        g_app.inputEvent(c.event);
        EXPECT_EQ(global("closes"), std::to_string(c.closes));
    }
    root->unlockChild(box);
    EXPECT_FALSE(g_app.isStopping());
}
