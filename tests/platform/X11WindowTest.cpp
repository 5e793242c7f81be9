// The X11 window against a real X server (each case on its own Xvfb display):
// GL context, operations from other threads, input through XTest, geometry,
// close and focus, EWMH requests, icon, title and the clipboard.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "runtime/EventDispatcher.h"
#include "platform/x11/X11Window.h"
#include "support/ManualClock.h"
#include "ImageFiles.h"
#include "WindowTestSupport.h"

#include <spawn.h>
#include <sys/wait.h>
#include <poll.h>
#include <fcntl.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "support/Eventually.h"

// Handed to the spawned programs, which find the test's X display through the DISPLAY variable in
// it.
extern char** environ;

using namespace windowtest;
using namespace std::chrono_literals;

namespace {

// Requests of the window's own connection reach the server in their own
// time: checks of their effect from the test's connection wait for it.
bool eventually(const std::function<bool()>& condition)
{
    return testsupport::eventually(condition, 2s);
}

// Two connections to one display: x plays the user, the window manager and other programs, while
// window is the one under test. What x does reaches the window as events, so a test has to pump
// before it can expect the window to have noticed.
class X11WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.init();
        log.attach(window);
    }
    void TearDown() override
    {
        window.terminate();
    }

    void showWindow()
    {
        window.show();
        // A fatal assertion leaves just the function it stands in, so after a failure here the
        // calling test still goes on with its next line.
        ASSERT_TRUE(pumpUntil(window, [this] { return window.isVisible(); }));
    }
    void showAndFocus()
    {
        showWindow();
        x.focus(window.getNativeWindow());
        ASSERT_TRUE(pumpUntil(window, [this] { return window.hasFocus(); }));
        // Drops whatever showing and focusing produced, so that tests can count entries from zero.
        log.entries.clear();
    }
    Window xid() const { return window.getNativeWindow(); }
    // Screen position of a point of the client area.
    Point screenPoint(int cx, int cy) const
    {
        int ox = 0, oy = 0;
        // Asked of the server each time, because the window may have moved since the last call.
        x.windowOrigin(xid(), ox, oy);
        return Point(ox + cx, oy + cy);
    }

    XClient x;
    X11Window window;
    EventLog log;
};

TEST_F(X11WindowTest, IsCreatedHiddenWithAnEs3ContextAndShowsClearedColour)
{
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(x.isMapped(xid()));
    EXPECT_EQ(window.getPlatformType(), "X11-EGL");
    EXPECT_EQ(window.getDisplaySize(), Size(1280, 1024)); // the test server's screen
    // Centred on the screen.
    EXPECT_EQ(window.getPosition(), Point(340, 272));

    EGLint version = 0;
    // The context has to be current on this thread after init alone, before the window is shown;
    // the GL calls below depend on it.
    ASSERT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
    eglQueryContext(eglGetCurrentDisplay(), eglGetCurrentContext(), EGL_CONTEXT_CLIENT_VERSION, &version);
    EXPECT_EQ(version, 3);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))).find("OpenGL ES 3"), std::string::npos);

    std::vector<Size> resizes;
    // Set before the window is shown, because showing it is what reports the first size.
    window.setOnResize([&](const Size& s) { resizes.push_back(s); });
    showWindow();
    EXPECT_TRUE(x.isMapped(xid()));
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes.back(), Size(600, 480));

    window.setVerticalSync(true);
    EXPECT_TRUE(window.isVerticalSync());
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);

    glViewport(0, 0, 600, 480);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    // Read before the swap: by default EGL leaves the content of the back buffer undefined after
    // eglSwapBuffers.
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    // 0.5 * 255 is 127.5, which a driver may round to 127 or 128.
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_EQ(pixel[3], 255);
    window.swapBuffers();
    glFinish();

    // The swapped frame is what the X server shows in the window.
    bool shown = pumpUntil(window, [&] {
        XImage* image = XGetImage(x.display(), xid(), 300, 200, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return false;
        const unsigned long value = XGetPixel(image, 0, 0);
        // The image's own masks are used, so the check does not depend on how the visual lays out
        // its channels. All red bits set and no blue bit tells the orange frame from black and
        // from white; green is half on and is left out.
        const bool red = (value & image->red_mask) == image->red_mask && (value & image->blue_mask) == 0;
        // XGetImage allocates a new image on every try, so each one is freed before the next pass.
        XDestroyImage(image);
        return red;
    });
    EXPECT_TRUE(shown);
}

TEST_F(X11WindowTest, OperationsFromAnotherThreadRunAtTheMainThreadsNextPass)
{
    window.setTitle("main"); // at once on the main thread
    EXPECT_TRUE(eventually([&] { return x.property(xid(), "WM_NAME") == "main"; }));

    // Joining the thread makes sure the title has been posted before the check that it has not
    // been applied yet. Nothing polls the main dispatcher in between, so the old title has to
    // stand.
    std::thread([this] { window.setTitle("caf\xe9 from a thread"); }).join();
    x.sync();
    EXPECT_EQ(x.property(xid(), "WM_NAME"), "main");

    g_mainDispatcher.poll();
    unsigned long type = 0;
    EXPECT_TRUE(eventually([&] { return x.property(xid(), "WM_NAME", &type) == "caf\xe9 from a thread"; }));
    EXPECT_EQ(type, XA_STRING);
    // The title is given in Latin-1. WM_NAME carries its bytes as they are, while _NET_WM_NAME is
    // UTF-8: the single byte e9 becomes the two bytes c3 a9.
    EXPECT_EQ(x.property(xid(), "_NET_WM_NAME", &type), "caf\xc3\xa9 from a thread");
    EXPECT_EQ(type, x.atom("UTF8_STRING"));

    // Posted in order: the window is shown, then hidden again. The server
    // does both in its own time and tells the test's connection, which
    // listens to the window's structure.
    XSelectInput(x.display(), xid(), StructureNotifyMask);
    // The selection has to stand at the server before the window is mapped, or the first notice
    // would be missed.
    x.sync();
    std::thread([this] {
        window.show();
        window.hide();
    }).join();
    // One poll has to run both operations, in the order they were posted.
    g_mainDispatcher.poll();
    std::vector<int> notices;
    EXPECT_TRUE(pumpUntil(window, [&] {
        while (XPending(x.display())) {
            XEvent event;
            XNextEvent(x.display(), &event);
            if (event.type == MapNotify || event.type == UnmapNotify)
                notices.push_back(event.type);
        }
        // Waits for an unmap as the latest notice, not for the full list, so that a missing or
        // repeated notice shows up in the comparison below.
        return !notices.empty() && notices.back() == UnmapNotify;
    }));
    EXPECT_EQ(notices, (std::vector<int>{ MapNotify, UnmapNotify }));
    EXPECT_FALSE(x.isMapped(xid()));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(X11WindowTest, KeyAGivesKeyDownKeyPressTextAndKeyUpInOrder)
{
    showAndFocus();
    x.tapKey(XK_a);
    ASSERT_TRUE(pumpUntil(window, [this] { return !log.ofType(Fw::KeyUpInputEvent).empty(); }));

    // Down, press, text and up: one tap gives exactly these four, and the indices below rely on
    // it.
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[0].type, Fw::KeyDownInputEvent);
    EXPECT_EQ(log.entries[0].key, Fw::KeyA);
    EXPECT_EQ(log.entries[1].type, Fw::KeyPressInputEvent);
    EXPECT_EQ(log.entries[1].key, Fw::KeyA);
    EXPECT_EQ(log.entries[1].autoRepeatTicks, 0);
    EXPECT_EQ(log.entries[2].type, Fw::KeyTextInputEvent);
    EXPECT_EQ(log.entries[2].text, "a");
    EXPECT_EQ(log.entries[3].type, Fw::KeyUpInputEvent);
    EXPECT_EQ(log.entries[3].key, Fw::KeyA);
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyA));

    // With Shift the same key is A, with the text "A" and the Shift bit.
    log.entries.clear();
    x.key(XK_Shift_L, true);
    x.tapKey(XK_a);
    x.key(XK_Shift_L, false);
    ASSERT_TRUE(pumpUntil(window, [this] { return !log.ofType(Fw::KeyUpInputEvent).empty(); }));
    const auto text = log.ofType(Fw::KeyTextInputEvent);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, "A");
    EXPECT_EQ(text[0].modifiers, Fw::KeyboardShiftModifier);
    // Shift was pressed and released as well, yet it must not appear among the key events.
    for (const auto& e : log.keyEvents())
        EXPECT_EQ(e.key, Fw::KeyA);
}

TEST_F(X11WindowTest, HeldKeyRepeatsOnTheTenMillisecondGridWithItsDelay)
{
    showAndFocus();
    // The hand-driven time starts past what the real clock reached while the
    // window was shown: the window remembers its last key poll, and a clock
    // that goes back before it would hold every repeat (a slow start under
    // load used to).
    const int64_t start = g_clock.millis() + 1000;
    // From here on the test sets the time by hand, so the number of repeats does not depend on the
    // speed of the machine.
    testsupport::ManualClock clock;
    clock.setMillis(start);
    window.setKeyDelay(Fw::KeyD, 20);
    x.key(XK_d, true);
    // The last argument keeps g_clock.update() out of the pumping, so the time stands at start
    // until the key is seen as down. That makes start the moment the repeats are counted from.
    ASSERT_TRUE(pumpUntil(window, [this] { return window.isKeyPressed(Fw::KeyD); }, 3000ms, false));
    // One poll for every millisecond, 100 in all, so each point where a repeat falls due is met
    // exactly.
    for (int t = 1; t <= 100; ++t) {
        clock.setMillis(start + t);
        window.poll();
    }
    // The time stays at start + 100 while the release is awaited, so no further repeat can fall
    // due.
    x.key(XK_d, false);
    ASSERT_TRUE(pumpUntil(window, [this] { return !window.isKeyPressed(Fw::KeyD); }, 3000ms, false));

    std::vector<int> repeats;
    int downs = 0;
    for (const auto& e : log.keyEvents()) {
        EXPECT_EQ(e.key, Fw::KeyD);
        if (e.type == Fw::KeyDownInputEvent)
            ++downs;
        if (e.type == Fw::KeyPressInputEvent)
            repeats.push_back(e.autoRepeatTicks);
    }
    EXPECT_EQ(downs, 1);
    // autoRepeatTicks is the time since the key went down. With a delay of 20 ms, 100 ms give the
    // first press at 0 and five repeats at 20, 40, 60, 80 and 100.
    EXPECT_EQ(repeats, (std::vector<int>{ 0, 20, 40, 60, 80, 100 }));
    EXPECT_EQ(log.ofType(Fw::KeyUpInputEvent).size(), 1u);
}

TEST_F(X11WindowTest, ModifiersAloneGiveOnlyModifierBitsAndRunKeyListeners)
{
    showAndFocus();
    int listenerCalls = 0;
    int lastListenerModifiers = -1;
    window.addKeyListener([&](const InputEvent& e) {
        ++listenerCalls;
        lastListenerModifiers = e.keyboardModifiers;
    });

    x.key(XK_Control_L, true);
    // Each step waits for the window's modifier state, because the log gets no key event for a
    // modifier that could be waited for.
    ASSERT_TRUE(pumpUntil(window, [this] { return window.getKeyboardModifiers() == Fw::KeyboardCtrlModifier; }));
    const Point p = screenPoint(20, 30);
    x.motion(p.x, p.y);
    ASSERT_TRUE(pumpUntil(window, [this] { return !log.ofType(Fw::MouseMoveInputEvent).empty(); }));
    EXPECT_EQ(log.ofType(Fw::MouseMoveInputEvent).back().modifiers, Fw::KeyboardCtrlModifier);
    EXPECT_GE(listenerCalls, 2); // the Ctrl press and the mouse move
    EXPECT_EQ(lastListenerModifiers, Fw::KeyboardCtrlModifier);

    x.key(XK_Shift_L, true);
    x.key(XK_Alt_L, true);
    // Ctrl is still held from above, so this is the three modifier bits together.
    ASSERT_TRUE(pumpUntil(window, [this] { return window.getKeyboardModifiers() == 7; }));
    x.key(XK_Alt_L, false);
    x.key(XK_Shift_L, false);
    x.key(XK_Control_L, false);
    ASSERT_TRUE(pumpUntil(window, [this] { return window.getKeyboardModifiers() == 0; }));
    // Three modifiers went down and up and none of them reached the input handler as a key or as
    // text; the key listeners are the ones that hear of them.
    EXPECT_TRUE(log.keyEvents().empty());
    EXPECT_TRUE(log.ofType(Fw::KeyTextInputEvent).empty());
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyCtrl));
}

TEST_F(X11WindowTest, KeyListenersRunOnceForAModifierAndAKeyWithoutText)
{
    showAndFocus();
    int upPressCalls = 0;
    window.addKeyListener([&](const InputEvent& e) {
        // Counts each call about the Up key that is not its release, so a second run of the
        // listeners for the same press would make it 2.
        if (e.keyCode == Fw::KeyUp && e.type != Fw::KeyUpInputEvent)
            ++upPressCalls;
    });

    x.key(XK_Control_L, true);
    ASSERT_TRUE(pumpUntil(window, [this] { return window.getKeyboardModifiers() == Fw::KeyboardCtrlModifier; }));
    x.key(XK_Up, true);
    ASSERT_TRUE(pumpUntil(window, [this] { return !log.ofType(Fw::KeyDownInputEvent).empty(); }));
    x.key(XK_Up, false);
    x.key(XK_Control_L, false);
    // Once the release is in the log the whole tap has been handled, and the count below is final.
    ASSERT_TRUE(pumpUntil(window, [this] { return !log.ofType(Fw::KeyUpInputEvent).empty(); }));
    EXPECT_EQ(upPressCalls, 1) << "Ctrl+Up makes no text, so no second pass";
}

TEST_F(X11WindowTest, KeypadGivesTextWithNumLockOnAndKeysWithNumLockOff)
{
    showAndFocus();
    x.setNumLock(true);
    // A fixed wait lets the events of the Num Lock change itself arrive, so that the clear below
    // removes them too.
    pumpFor(window, 50ms);
    log.entries.clear();
    x.tapKey(XK_KP_5);
    ASSERT_TRUE(pumpUntil(window, [this] { return !log.ofType(Fw::KeyTextInputEvent).empty(); }));
    // The text is there already; the extra time gives an unwanted key event the chance to show up,
    // without which the check for none would prove little.
    pumpFor(window, 50ms);
    EXPECT_EQ(log.ofType(Fw::KeyTextInputEvent)[0].text, "5");
    EXPECT_TRUE(log.keyEvents().empty());

    // Shift turns the keypad into its navigation keys while Num Lock is on:
    // those are not reported either.
    x.key(XK_Shift_L, true);
    x.tapKey(XK_KP_8);
    x.key(XK_Shift_L, false);
    ASSERT_TRUE(pumpUntil(window, [this] { return window.getKeyboardModifiers() == 0 && !log.entries.empty(); }));
    pumpFor(window, 50ms);
    EXPECT_TRUE(log.keyEvents().empty());

    x.setNumLock(false);
    pumpFor(window, 50ms);
    struct Case
    {
        unsigned long keysym; // as the key's unshifted symbol
        Fw::Key expected;
    };
    // With Num Lock off a keypad key is known by its navigation symbol: KP_Begin is the 5, KP_Up
    // the 8 and KP_Insert the 0. The plain Up and Home keys stand beside them to show that they
    // stay distinct from the keypad's.
    const Case cases[] = {
        { XK_KP_Begin, Fw::KeyNumpad5 }, { XK_KP_Up, Fw::KeyNumpad8 }, { XK_KP_Insert, Fw::KeyNumpad0 },
        { XK_Up, Fw::KeyUp },            { XK_Home, Fw::KeyHome },     { XK_F6, Fw::KeyF6 },
        { XK_Escape, Fw::KeyEscape },    { XK_bracketleft, Fw::KeyLeftBracket },
    };
    for (const Case& c : cases) {
        log.entries.clear();
        // The server's keyboard map may have no key for a symbol; such a case is passed over, not
        // failed.
        if (XKeysymToKeycode(x.display(), c.keysym) == 0)
            continue;
        x.tapKey(c.keysym);
        ASSERT_TRUE(pumpUntil(window, [this] { return !log.ofType(Fw::KeyUpInputEvent).empty(); })) << c.keysym;
        EXPECT_EQ(log.ofType(Fw::KeyDownInputEvent).at(0).key, c.expected) << c.keysym;
    }

    // Releasing Num Lock releases a keypad key that is still held.
    log.entries.clear();
    x.key(XK_KP_Home, true);
    // KP_Home is the keypad's 7. Its press has to be seen before Num Lock is tapped, or there
    // would be no held key to release.
    ASSERT_TRUE(pumpUntil(window, [this] { return window.isKeyPressed(Fw::KeyNumpad7); }));
    x.tapKey(XK_Num_Lock);
    ASSERT_TRUE(pumpUntil(window, [this] { return !window.isKeyPressed(Fw::KeyNumpad7); }));
    const auto ups = log.ofType(Fw::KeyUpInputEvent);
    // One release made for the held 7, then Num Lock's own, in that order. The 7 is still
    // physically down at this point, so its release cannot have come from the server.
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[0].key, Fw::KeyNumpad7);
    EXPECT_EQ(ups[1].key, Fw::KeyNumLock);
    // Lets go of the key at the server, then turns Num Lock off again, since the tap above turned
    // it on.
    x.key(XK_KP_Home, false);
    x.setNumLock(false);
}

TEST_F(X11WindowTest, AltF4IsTheCloseRequestNotAKey)
{
    showAndFocus();
    int closes = 0;
    // Without its own counter the test could not tell a close request from a key that was merely
    // swallowed; both leave the log without key events.
    window.setOnClose([&] { ++closes; });
    x.key(XK_Alt_L, true);
    x.tapKey(XK_F4);
    x.key(XK_Alt_L, false);
    ASSERT_TRUE(pumpUntil(window, [&] { return closes == 1; }));
    // Time for a late F4 event or for the release of Alt to arrive before the log is checked.
    pumpFor(window, 50ms);
    EXPECT_TRUE(log.keyEvents().empty());
}

TEST_F(X11WindowTest, WindowManagerCloseRequestCallsOnClose)
{
    showWindow();
    int closes = 0;
    window.setOnClose([&] { ++closes; });
    x.requestClose(xid());
    ASSERT_TRUE(pumpUntil(window, [&] { return closes == 1; }));
    EXPECT_TRUE(window.isVisible()); // the window is not destroyed here
    // A window manager can ask a window to close just when this property lists the protocol for
    // it; otherwise it has to cut the client's connection.
    EXPECT_NE(x.longProperty(xid(), "WM_PROTOCOLS").size(), 0u);
}

TEST_F(X11WindowTest, MouseButtonsWheelAndMovesAreReportedScaledByDensity)
{
    // The window reads Xft.dpi when it starts: restart it with 192 dpi.
    window.terminate();
    const std::string resources = "Xft.dpi:\t192\n";
    // Xft.dpi belongs to the resource string kept in this property of the root window. The sync
    // below puts it in place before init opens the window again.
    XChangeProperty(x.display(), x.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    x.sync();
    // The log is not attached again: the input handler set in SetUp has to outlast terminate and
    // init, or the waits below would time out.
    window.init();
    // 192 dpi over the usual 96 gives 2.
    EXPECT_FLOAT_EQ(window.getDisplayDensity(), 2.0f);
    showAndFocus();

    Point p = screenPoint(101, 51);
    x.motion(p.x, p.y);
    // Screen pixels are divided by the density and cut to whole numbers: 101 / 2 is 50 and 51 / 2
    // is 25.
    ASSERT_TRUE(pumpUntil(window, [this] { return window.getMousePosition() == Point(50, 25); }));
    p = screenPoint(121, 61);
    x.motion(p.x, p.y);
    // 121 / 2 is 60 and 61 / 2 is 30. The pointer stays here, and the presses below are expected
    // at this position.
    ASSERT_TRUE(pumpUntil(window, [this] { return window.getMousePosition() == Point(60, 30); }));
    log.entries.clear();

    struct Case
    {
        unsigned int xbutton;
        Fw::MouseButton button;
    };
    // X numbers the middle button 2 and the right one 3. Buttons 4 and 5 are the wheel, so the
    // extra buttons start at 8.
    const Case cases[] = { { 1, Fw::MouseLeftButton }, { 3, Fw::MouseRightButton }, { 2, Fw::MouseMidButton },
                           { 8, Fw::MouseXButton1 },  { 9, Fw::MouseXButton2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xbutton);
        log.entries.clear();
        x.button(c.xbutton, true);
        ASSERT_TRUE(pumpUntil(window, [this] { return !log.ofType(Fw::MousePressInputEvent).empty(); }));
        EXPECT_TRUE(window.isMouseButtonPressed(c.button));
        // Asked about MouseNoButton, the window tells whether any button is down, so this is true
        // while one is held and false after its release.
        EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseNoButton));
        const auto press = log.ofType(Fw::MousePressInputEvent).at(0);
        EXPECT_EQ(press.button, c.button);
        EXPECT_EQ(press.position, Point(60, 30));
        x.button(c.xbutton, false);
        ASSERT_TRUE(pumpUntil(window, [this] { return !log.ofType(Fw::MouseReleaseInputEvent).empty(); }));
        EXPECT_EQ(log.ofType(Fw::MouseReleaseInputEvent).at(0).button, c.button);
        // The bit is cleared by work the window posted to g_dispatcher.
        g_dispatcher.poll();
        EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseNoButton));
    }

    // X reports a wheel step as a press and a release of button 4 or 5. Four button events must
    // therefore give two wheel events, and no press.
    log.entries.clear();
    x.button(4, true);
    x.button(4, false);
    x.button(5, true);
    x.button(5, false);
    ASSERT_TRUE(pumpUntil(window, [this] { return log.ofType(Fw::MouseWheelInputEvent).size() == 2; }));
    const auto wheels = log.ofType(Fw::MouseWheelInputEvent);
    EXPECT_EQ(wheels[0].wheel, Fw::MouseWheelUp);
    EXPECT_EQ(wheels[1].wheel, Fw::MouseWheelDown);
    EXPECT_EQ(wheels[0].button, Fw::MouseMidButton);
    EXPECT_TRUE(log.ofType(Fw::MousePressInputEvent).empty());

    // Held outside the window, the position is clamped to its edges.
    x.button(1, true);
    p = screenPoint(-40, 2000);
    // 1023 is the last row of the 1024 pixel high test screen, and the pointer cannot go beyond
    // it. The x lies 40 pixels left of the window, so it has to be clamped to 0.
    x.motion(p.x, std::min(p.y, 1023));
    ASSERT_TRUE(pumpUntil(window, [this] { return window.getMousePosition().x == 0; }));
    // The window's 480 pixels at density 2 are 240 in the units reported.
    EXPECT_LE(window.getMousePosition().y, 240);
    x.button(1, false);
    pumpFor(window, 20ms);
}

TEST_F(X11WindowTest, MoveAndResizeKeepTheOtherAndClampTheSize)
{
    showWindow();
    std::vector<Size> resizes;
    window.setOnResize([&](const Size& s) { resizes.push_back(s); });

    window.move(Point(100, 50));
    ASSERT_TRUE(pumpUntil(window, [this] { return window.getPosition() == Point(100, 50); }));
    EXPECT_EQ(window.getSize(), Size(600, 480));

    window.resize(Size(800, 640));
    ASSERT_TRUE(pumpUntil(window, [&] { return !resizes.empty(); }));
    EXPECT_EQ(resizes.back(), Size(800, 640));
    EXPECT_EQ(window.getSize(), Size(800, 640));
    pumpFor(window, 30ms);
    EXPECT_EQ(window.getPosition(), Point(100, 50)); // the window stays where it was
    int ox = 0, oy = 0;
    // The server is asked as well, so a position that is right just in the window's own records
    // would not pass.
    x.windowOrigin(xid(), ox, oy);
    EXPECT_EQ(Point(ox, oy), Point(100, 50));
    // While the window is not maximized, the values to go back to follow each move and resize.
    EXPECT_EQ(window.getUnmaximizedSize(), Size(800, 640));
    EXPECT_EQ(window.getUnmaximizedPos(), Point(100, 50));

    // Below the minimum size in either dimension: nothing happens.
    resizes.clear();
    // Each request breaks the limit in one dimension alone: 599 is below 600, and 479 is below
    // 480. The other dimension is large enough, and must not be applied by itself either.
    window.resize(Size(599, 700));
    window.resize(Size(700, 479));
    pumpFor(window, 100ms);
    EXPECT_TRUE(resizes.empty());
    EXPECT_EQ(window.getSize(), Size(800, 640));

    // The size reported is clamped to 32..7680 x 32..4320.
    window.setMinimumSize(Size(8, 8));
    EXPECT_EQ(window.getMinimumSize(), Size(8, 8));
    XSizeHints hints{};
    EXPECT_TRUE(eventually([&] {
        long supplied = 0;
        // The hints count when the server has them with the minimum marked as set; until then the
        // call may fail or return older values, so it is repeated.
        return XGetWMNormalHints(x.display(), xid(), &hints, &supplied) && (hints.flags & PMinSize) &&
               hints.min_width == 8 && hints.min_height == 8;
    }));
    // Both numbers are at least 8, so the request is accepted. One call then tests both ends of
    // the clamp: 10 is raised to 32, and 5000 is lowered to 4320.
    window.resize(Size(10, 5000));
    ASSERT_TRUE(pumpUntil(window, [&] { return !resizes.empty(); }));
    EXPECT_EQ(resizes.back(), Size(32, 4320));
}

TEST_F(X11WindowTest, ResizeWhileHiddenKeepsTheWindowHidden)
{
    window.resize(Size(700, 500));
    window.move(Point(10, 10));
    pumpFor(window, 100ms);
    EXPECT_FALSE(x.isMapped(xid()));
    EXPECT_FALSE(window.isVisible());
    std::vector<Size> resizes;
    // Set after the resize, so the size found below can come just from the show: what was asked of
    // the hidden window is kept and reported then.
    window.setOnResize([&](const Size& s) { resizes.push_back(s); });
    showWindow();
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes.back(), Size(700, 500));
}

TEST_F(X11WindowTest, HideClearsTheVisibleFlagAtOnceAndShowSetsItAgain)
{
    showWindow();
    ASSERT_TRUE(window.isVisible());
    // The shutdown hides the window and polls right after, before any
    // message is pumped: the window must read as hidden then.
    window.hide();
    EXPECT_FALSE(window.isVisible());
    // The server unmaps the window in its own time (on a busy machine well
    // after 100 ms); the window reads as hidden all the while.
    bool hiddenMeanwhile = true;
    EXPECT_TRUE(pumpUntil(window, [&] {
        // Checked on every pass and never set back to true, so a single pass in which the window
        // read as visible fails the test.
        hiddenMeanwhile = hiddenMeanwhile && !window.isVisible();
        return !x.isMapped(xid());
    })) << "the window was still mapped";
    EXPECT_TRUE(hiddenMeanwhile);
    showWindow();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(X11WindowTest, AMapReadAfterAHideLeavesTheWindowHiddenAndReportsNoSize)
{
    std::vector<bool> visibleAtResize;
    // Notes the visible flag at the moment of each report. The list thus tells both whether a size
    // was reported and whether the window already read as visible then.
    window.setOnResize([&](const Size&) { visibleAtResize.push_back(window.isVisible()); });
    bool closeAsked = false;
    window.setOnClose([&] { closeAsked = true; });
    // The server maps the window and then unmaps it before the window has
    // read either notice.
    window.show();
    // Waits without pumping, unlike most waits here: polling the window would let it read the map
    // notice too early, and the case under test would be gone.
    ASSERT_TRUE(eventually([&] { return x.isMapped(xid()); }));
    window.hide();
    ASSERT_TRUE(eventually([&] { return !x.isMapped(xid()); }));
    // Sent after both, so read after both.
    x.requestClose(xid());
    bool hiddenMeanwhile = true;
    // Events reach the window in the order they were sent, so once the close request has been
    // handled, both the map and the unmap have been read.
    ASSERT_TRUE(pumpUntil(window, [&] {
        hiddenMeanwhile = hiddenMeanwhile && !window.isVisible();
        return closeAsked;
    }));
    EXPECT_TRUE(hiddenMeanwhile);
    // The stale map must not be taken for a real show, so no size was reported for it. The show
    // below must report one.
    EXPECT_TRUE(visibleAtResize.empty());
    showWindow();
    ASSERT_FALSE(visibleAtResize.empty());
    EXPECT_TRUE(visibleAtResize.back());
}

TEST_F(X11WindowTest, FocusChangesReleaseHeldKeys)
{
    showAndFocus();
    EXPECT_TRUE(window.hasFocus());
    x.key(XK_q, true);
    ASSERT_TRUE(pumpUntil(window, [this] { return window.isKeyPressed(Fw::KeyQ); }));
    // With the focus gone the server sends the release of Q elsewhere, so the window has to make
    // the key up itself or Q would stay pressed.
    x.focus(x.root());
    ASSERT_TRUE(pumpUntil(window, [this] { return !window.hasFocus(); }));
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyQ));
    ASSERT_FALSE(log.ofType(Fw::KeyUpInputEvent).empty());
    EXPECT_EQ(log.ofType(Fw::KeyUpInputEvent).back().key, Fw::KeyQ);
    // The key is still down at the server; the window's own key up did not change that.
    x.key(XK_q, false);
}

// Listens on the root window for the requests a window manager would get.
struct WmStateRequests
{
    WmStateRequests(const XClient& client, std::function<void()> awaitEarlierRequests)
        : x(client), awaitEarlier(std::move(awaitEarlierRequests))
    {
        // State requests are sent to the root window for clients that select its substructure
        // events. The notify mask is enough to overhear them; the redirect mask, which one client
        // at a time may hold, would make the test the window manager.
        XSelectInput(x.display(), x.root(), SubstructureNotifyMask);
        x.sync();
    }
    ~WmStateRequests() { XSelectInput(x.display(), x.root(), NoEventMask); }

    // The requests that arrive until there are as many as expected (or a
    // second has passed), and any other the window asked for until then.
    std::vector<std::array<long, 3>> take(size_t expected)
    {
        std::vector<std::array<long, 3>> result;
        auto collect = [&] {
            x.sync();
            while (XPending(x.display())) {
                XEvent event;
                XNextEvent(x.display(), &event);
                // Notices of windows being mapped, moved or resized arrive under the same mask and
                // are dropped here.
                if (event.type == ClientMessage && event.xclient.message_type == x.atom("_NET_WM_STATE"))
                    result.push_back({ event.xclient.data.l[0], event.xclient.data.l[1], event.xclient.data.l[2] });
            }
        };
        testsupport::eventually([&] {
            collect();
            return result.size() >= expected;
        }, 1s);
        // Reaching the expected count does not show that no more will come. The wait makes sure
        // that requests sent so far have got through, and the second collection picks up any
        // surplus, so a caller that expects one sees two.
        awaitEarlier();
        collect();
        return result;
    }
    const XClient& x;
    std::function<void()> awaitEarlier;
};

TEST_F(X11WindowTest, FullscreenAndMaximizeAreAskedOfTheWindowManager)
{
    showWindow();
    // The requests come through the window's connection and are read through the test's, so
    // reading waits for a title sent behind them.
    WmStateRequests wm(x, [this] { ASSERT_TRUE(awaitEarlierRequests(window, x)); });
    const long fullscreen = static_cast<long>(x.atom("_NET_WM_STATE_FULLSCREEN"));
    const long vert = static_cast<long>(x.atom("_NET_WM_STATE_MAXIMIZED_VERT"));
    const long horz = static_cast<long>(x.atom("_NET_WM_STATE_MAXIMIZED_HORZ"));

    window.setFullscreen(true);
    EXPECT_TRUE(window.isFullscreen());
    window.setFullscreen(true); // no second request
    auto requests = wm.take(1);
    ASSERT_EQ(requests.size(), 1u);
    // The message holds the action and up to two states: 1 adds, 0 removes, and an unused second
    // state is 0.
    EXPECT_EQ(requests[0], (std::array<long, 3>{ 1, fullscreen, 0 }));

    window.setFullscreen(false);
    EXPECT_FALSE(window.isFullscreen());
    requests = wm.take(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::array<long, 3>{ 0, fullscreen, 0 }));

    window.maximize();
    requests = wm.take(1);
    ASSERT_EQ(requests.size(), 1u);
    // Both directions travel in one message, so the window manager does not see a window maximized
    // in just one of them.
    EXPECT_EQ(requests[0], (std::array<long, 3>{ 1, vert, horz }));
    EXPECT_FALSE(window.isMaximized()); // until the window manager says so

    // The window manager's answer is the window's state property.
    Atom states[] = { static_cast<Atom>(vert), static_cast<Atom>(horz) };
    // The test plays the window manager here: it writes the state the way one would after granting
    // the request, and deletes it again below.
    XChangeProperty(x.display(), xid(), x.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states), 2);
    x.sync();
    ASSERT_TRUE(pumpUntil(window, [this] { return window.isMaximized(); }));
    XDeleteProperty(x.display(), xid(), x.atom("_NET_WM_STATE"));
    x.sync();
    ASSERT_TRUE(pumpUntil(window, [this] { return !window.isMaximized(); }));
}

TEST_F(X11WindowTest, MaximizeAndFullscreenWhileHiddenApplyAtTheNextShow)
{
    window.maximize();
    window.setFullscreen(true);
    pumpFor(window, 50ms);
    EXPECT_FALSE(x.isMapped(xid()));
    // Unlike a visible window, which waits for the window manager's answer, a hidden one reads as
    // maximized at once.
    EXPECT_TRUE(window.isMaximized());
    showWindow();
    // For a window not yet mapped the states are not sent as requests but written to its own
    // property, which a window manager reads when the window appears.
    const auto states = x.longProperty(xid(), "_NET_WM_STATE");
    for (const char* state : { "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN" })
        EXPECT_NE(std::find(states.begin(), states.end(), long(x.atom(state))), states.end()) << state;
}

TEST_F(X11WindowTest, IconIsPublishedAsArgbAndUnreadableIconsAreRefused)
{
    ImageFiles files;
    files.writePng("icon.png", 2, 2, { 0x10203040, 0xff203040, 0x10203040, 0x10203040 });
    files.writeText("broken.png", "not a png");
    // The name is given without an extension, and icon.png has to be found for it.
    window.setIcon("/icon");
    EXPECT_TRUE(eventually([&] { return !x.longProperty(xid(), "_NET_WM_ICON").empty(); }));
    const auto data = x.longProperty(xid(), "_NET_WM_ICON");
    // Width, height and then one value per pixel: 2 + 2 * 2 = 6.
    ASSERT_EQ(data.size(), 6u);
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(data[1], 2);
    // The PNG values hold alpha in the lowest byte, the property wants it in the highest:
    // 0x10203040 becomes 0x40102030, and 0xff203040 becomes 0x40ff2030.
    EXPECT_EQ(data[2], 0x40102030);
    EXPECT_EQ(data[3], 0x40ff2030);

    for (const char* bad : { "/broken.png", "/missing.png" }) {
        // The refusal shows just as a message on standard output, so that is captured around the
        // call.
        testing::internal::CaptureStdout();
        window.setIcon(bad);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("unable to load icon file ") + bad), std::string::npos) << out;
    }
    // An icon published by mistake would have reached the server by now, so finding the old data
    // afterwards means that the refused files changed nothing.
    ASSERT_TRUE(awaitEarlierRequests(window, x));
    EXPECT_EQ(x.longProperty(xid(), "_NET_WM_ICON"), data);
}

// Runs a program with the given standard input while the window keeps
// pumping, so that it can serve the clipboard; its standard output.
std::string runWhilePumping(PlatformWindow& window, std::vector<std::string> argv, const std::string& input,
                            int& status)
{
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child has to drop its copy of the writing end; while it held one, it would wait for the
    // end of its own input without reaching it.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // As long as this process kept the writing end open, reading the output would not come to an
    // end of file.
    close(out[1]);
    if (!input.empty()) {
        // Written in one go before any pumping, so the input has to be small enough for the pipe
        // to take without blocking.
        EXPECT_EQ(write(in[1], input.data(), input.size()), ssize_t(input.size()));
    }
    close(in[1]);
    // A blocking read would stop the pumping, while the program may be waiting for this very
    // window to answer its clipboard request: neither would get any further.
    fcntl(out[0], F_SETFL, O_NONBLOCK);

    std::string output;
    bool exited = false;
    pumpUntil(
        window,
        [&] {
            char buffer[256];
            ssize_t n;
            while ((n = read(out[0], buffer, sizeof(buffer))) > 0)
                output.append(buffer, size_t(n));
            // Once reaped, the pid is no longer this process's child, so exited keeps waitpid from
            // being called again.
            if (!exited && waitpid(pid, &status, WNOHANG) == pid)
                exited = true;
            // n is 0 at the end of the output and -1 when there is nothing to read yet. Asking for
            // both the exit and the end keeps output still in the pipe from being lost.
            return exited && n == 0;
        },
        5000ms);
    if (!exited) {
        kill(pid, SIGKILL);
        // The killed program is waited for too, so that it does not stay behind as a zombie.
        waitpid(pid, &status, 0);
        ADD_FAILURE() << argv[0] << " did not finish";
    }
    close(out[0]);
    return output;
}

TEST_F(X11WindowTest, ClipboardIsSharedWithOtherProgramsInLatin1Form)
{
    showWindow();
    window.setClipboardText("caf\xe9 cr\xe8me");
    int status = -1;
    const std::string read =
        runWhilePumping(window, { "/usr/bin/xclip", "-selection", "clipboard", "-o" }, "", status);
    EXPECT_EQ(status, 0);
    // The window holds Latin-1 and converts it for programs that take UTF-8: e9 becomes c3 a9 and
    // e8 becomes c3 a8.
    EXPECT_EQ(read, "caf\xc3\xa9 cr\xc3\xa8me");
    // Asked for STRING, the window gives the Latin-1 bytes themselves.
    EXPECT_EQ(runWhilePumping(window, { "/usr/bin/xclip", "-selection", "clipboard", "-t", "STRING", "-o" }, "", status),
              "caf\xe9 cr\xe8me");
    EXPECT_EQ(window.getClipboardText(), "caf\xe9 cr\xe8me");

    // Another program takes the clipboard; xclip serves one request and ends.
    pid_t pid = 0;
    {
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        // With -quiet xclip stays in the foreground, so pid remains the process that owns the
        // clipboard and the signal at the end reaches it.
        char* args[] = { const_cast<char*>("/usr/bin/xclip"), const_cast<char*>("-selection"),
                         const_cast<char*>("clipboard"), const_cast<char*>("-i"), const_cast<char*>("-quiet"),
                         const_cast<char*>("-loops"), const_cast<char*>("2"), nullptr };
        ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        // The literal is split because a hex escape takes every hex digit that follows: the b and
        // e of "ber" would become part of it.
        const std::string text = "\xc3\xbc" "ber na\xc3\xafve \xe2\x82\xac";
        ASSERT_EQ(write(in[1], text.data(), text.size()), ssize_t(text.size()));
        close(in[1]);
    }
    // Characters Latin-1 cannot hold (the euro sign) are dropped.
    std::string pasted;
    // Until xclip has taken the clipboard over, the read may still give the window's own text or
    // nothing, so it is repeated until something else comes back.
    EXPECT_TRUE(pumpUntil(window, [&] {
        pasted = window.getClipboardText();
        return !pasted.empty() && pasted != "caf\xe9 cr\xe8me";
    }));
    // The three bytes of the euro sign vanish, but the space before it stays.
    EXPECT_EQ(pasted, "\xfc" "ber na\xefve ");

    // From another thread the read is done by the main thread's next pass.
    auto fromThread = std::async(std::launch::async, [this] { return window.getClipboardText(); });
    // The other thread waits for a pass of this one, so calling get() straight away would block
    // both. The loop keeps pumping and just looks whether the result is ready.
    EXPECT_TRUE(pumpUntil(window, [&] { return fromThread.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(fromThread.get(), "\xfc" "ber na\xefve ");

    // xclip may have ended already after its last request. Its pid stays reserved until waitpid
    // collects it, so the signal cannot hit another process.
    kill(pid, SIGTERM);
    int status2 = 0;
    waitpid(pid, &status2, 0);
}

} // namespace
