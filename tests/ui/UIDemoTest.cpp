// The user interface in a real window on the test's own X server: generated
// layout files with a panel, a button, text edits, a QR code and particles
// are loaded by a script through g_ui, another X client plays the user
// through XTest and reads the clipboard, and the frames drawn into the
// window are read back and checked at sampled pixels.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include "bindings/framework/FrameworkBindings.h"
#include "core/Clock.h"
#include "runtime/EventDispatcher.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FontManager.h"
#include "graphics/Graphics.h"
#include "image/Image.h"
#include "graphics/Painter.h"
#include "graphics/ParticleManager.h"
#include "graphics/TextureManager.h"
#include "support/LuaTestSupport.h"
#include "platform/Mouse.h"
#include "platform/PlatformWindow.h"
#include "platform/x11/X11Window.h"
#include "support/GraphicsFixtures.h"
#include "support/ManualClock.h"
#include "support/WindowFrameTest.h"
#include "support/XClient.h"
#include "ui/UIManager.h"
#include "ui/UIQrCode.h"
#include "ui/UITextEdit.h"
#include "support/Eventually.h"

using namespace std::chrono_literals;

namespace {

// The layout names these styles as bases, so the script imports them first. The white text on
// #303030 is what the screenshot test counts glyph pixels by.
const char* StylesFile = R"(DemoButton < UIWidget
  size: 80 24
  background-color: #2050d0

DemoEdit < UITextEdit
  size: 160 20
  padding: 3
  background-color: #303030
  color: #ffffff
)";

// The tests click and sample at fixed window positions taken from these rectangles, so a widget
// moved here needs its coordinates changed there. The button covers x 20 to 99 and y 20 to 43, the
// first edit x 20 to 179 and y 60 to 79.
const char* LayoutFile = R"(UIWidget
  id: panel
  rect: 0 0 480 320
  background-color: #406040
  DemoButton
    id: button
    pos: 20 20
  UIWidget
    id: other
    rect: 120 20 60 24
    background-color: #a0a020
  DemoEdit
    id: edit
    pos: 20 60
  DemoEdit
    id: digits
    pos: 20 100
    max-length: 3
    @onSetup: function(self) self:setValidCharacters('0123456789') end
  UIWidget
    id: handle
    rect: 20 150 40 40
    background-color: #c03030
    draggable: true
  UIQrCode
    id: qr
    rect: 300 20 100 100
    code-border: 2
    code: hi
  UIParticles
    id: sparks
    rect: 300 180 120 120
    effect: sparks
)";

// Both colour stops are the same yellow, so the screenshot test can count pixels of exactly ffff00
// whatever the age of a particle.
const char* ParticleFile = R"(Particle
  name: ember
  duration: 100
  size: 5 5
  colors: #ffff00 #ffff00
  colors-stops: 0 1
  max-position-radius: 25
  max-velocity: 20
  min-velocity: 0
  acceleration: 0

Effect
  name: sparks
  description: a yellow cloud
  System
    Emitter
      burst-count: 60
      burst-rate: 2
      particle-type: ember
)";

// The handlers leave their results in Lua globals, which the tests read back through luaInt().
const char* DemoScript = R"(
  clicks = 0
  drags = 0
  g_ui.importStyle('/styles.zaui')
  demo = g_ui.displayUI('/demo.zaui')
  demo:getChildById('button').onClick = function() clicks = clicks + 1 end
  demo:getChildById('handle').onDragEnter = function(self, pos)
    drags = drags + 1
    dragX = pos.x
    return true
  end
)";

// Another X client that owns the clipboard and hands out its text to
// whoever asks, from a thread of its own, until it is destroyed.
class ClipboardOwner
{
public:
    // All Xlib calls here are made before the thread starts, and the destructor joins the thread
    // before it closes the display, so the connection is used by one thread at a time. When the
    // display can't be opened no thread is started and owns() stays false.
    explicit ClipboardOwner(std::string text) : m_text(std::move(text))
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
        // XSetSelectionOwner returns no sign of failure, so the server is asked who the owner is.
        m_owns = XGetSelectionOwner(m_display, m_clipboard) == m_window;
        m_thread = std::thread([this] { serve(); });
    }
    ~ClipboardOwner()
    {
        // Set before the join, which would otherwise last until serve() runs out of its minute.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool owns() const { return m_owns; }

private:
    // Answers until it is asked to stop, for a minute at most.
    void serve()
    {
        testsupport::eventually([this] { return m_stop.load(); }, 60s, [this] { answerPending(); }, 2ms);
    }
    void answerPending()
    {
        // XPending does not block, and XNextEvent is called only when an event is waiting, so the
        // loop returns to the check of m_stop.
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            // Other events are taken off the queue and dropped, SelectionClear among them, so
            // m_owns tells only what held at construction.
            if (event.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent answer{};
            answer.type = SelectionNotify;
            answer.requestor = request.requestor;
            answer.selection = request.selection;
            answer.target = request.target;
            answer.time = request.time;
            // None tells the requestor that the conversion was refused. It stays so for targets
            // other than the two text ones, such as TARGETS.
            answer.property = None;
            if (request.target == m_utf8 || request.target == XA_STRING) {
                // Old clients may name no property; the convention is then to use the target atom
                // as the property.
                const Atom property = request.property != None ? request.property : request.target;
                XChangeProperty(m_display, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(m_text.data()), int(m_text.size()));
                answer.property = property;
            }
            // Sent after the property is written, because the requestor reads it as soon as it
            // gets this event. An event mask of 0 delivers it to the client that created the
            // window.
            XSendEvent(m_display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&answer));
            XFlush(m_display);
        }
    }

    std::string m_text;
    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_clipboard = 0;
    Atom m_utf8 = 0;
    bool m_owns = false;
    // Atomic because the destructor writes it while the serving thread reads it.
    std::atomic<bool> m_stop{ false };
    std::thread m_thread;
};

// Loads the demo interface and drives it with real X input. SetUp() ends with a focused window and
// the script run. press() and typeKeys() send input through m_user and then pump the application
// until its count of handled events has risen, so a check right after them sees the effect. They
// ignore a wait that times out, which then shows only in the test's own expectations.
class UIDemo : public testsupport::WindowFrameTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        // The files have to exist before the particle import and the script ask for them, and the
        // bindings have to be registered before the script uses g_ui.
        write("sparks.zaps", ParticleFile);
        write("styles.zaui", StylesFile);
        write("demo.zaui", LayoutFile);
        openWindowFrame("ui demo");

        registerUIManagerBindings();
        registerUIWidgetBindings();
        registerUILayoutBindings();
        registerUITextEditBindings();
        registerUIQrCodeBindings();
        registerUIParticlesBindings();
        g_fonts.importFont("/fonts/demo");
        g_fonts.setDefaultWidgetFont(g_fonts.getFont("demo"));
        ASSERT_TRUE(g_particles.importParticle("/sparks"));
        // A fatal assertion inside a called function only returns from that function; the macro
        // makes SetUp() stop as well.
        ASSERT_NO_FATAL_FAILURE(showWindowFrame());
        // Key events go to the window that has the focus, so the tests can't type before the
        // application has seen it arrive.
        m_user.focus(xid());
        ASSERT_TRUE(pumpUntil([] { return g_window.hasFocus(); }));
        ASSERT_TRUE(run(DemoScript)) << lastError;
        pumpFor(50ms);
    }

    void stopBesideInterface() override { g_particles.terminate(); }
    void recordWorld() override { g_particles.poll(); }

    UIWidgetPtr widget(std::string_view id) { return g_ui.getRootWidget()->recursiveGetChildById(id); }
    // Null both when there is no such widget and when it is not a text edit, hence the assertions
    // before each use.
    UITextEditPtr edit(std::string_view id) { return std::dynamic_pointer_cast<UITextEdit>(widget(id)); }

    // The left button pressed or let go, once the interface handled it.
    void press(bool down)
    {
        const Fw::InputEventType type = down ? Fw::MousePressInputEvent : Fw::MouseReleaseInputEvent;
        // Read before the input goes out, because the wait is for a rise above this count.
        const int before = handled(type);
        m_user.button(1, down);
        pumpUntil([&] { return handled(type) > before; });
    }
    void click(const Point& p)
    {
        moveMouseTo(p);
        press(true);
        press(false);
    }
    // The keys tapped, with the modifier held, once the interface handled
    // the last key up (the modifier's when one was held).
    void typeKeys(const std::vector<unsigned long>& keysyms, unsigned long modifier = 0)
    {
        // Every key gives one key up and the modifier one more: two Lefts under Shift wait for
        // three.
        const int ups = handled(Fw::KeyUpInputEvent) + int(keysyms.size()) + (modifier ? 1 : 0);
        if (modifier)
            m_user.key(modifier, true);
        for (unsigned long k : keysyms)
            m_user.tapKey(k);
        if (modifier)
            m_user.key(modifier, false);
        pumpUntil([&] { return handled(Fw::KeyUpInputEvent) >= ups; });
    }
    // Text that doesn't start with a number reads as 0.
    int luaInt(std::string_view name) { return std::atoi(global(name).c_str()); }

    // The clipboard as another X client reads it: a conversion request to
    // the selection's owner, answered while the application runs.
    std::string readClipboardAsOtherClient()
    {
        Display* d = m_user.display();
        const Window requestor = XCreateSimpleWindow(d, m_user.root(), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        const Atom property = XInternAtom(d, "UI_DEMO_CLIPBOARD", False);
        XConvertSelection(d, clipboard, utf8, property, requestor, CurrentTime);
        XFlush(d);
        // Tells the outcomes apart in a failed comparison: this text stays when no answer came in
        // time, "<refused>" when the owner gave no property or it couldn't be read.
        std::string text = "<no answer>";
        // When the application itself owns the clipboard, it can answer only while it is pumped,
        // so the check for the event must not block.
        pumpUntil([&] {
            XEvent event;
            if (!XCheckTypedWindowEvent(d, requestor, SelectionNotify, &event))
                return false;
            text = "<refused>";
            if (event.xselection.property == None)
                return true;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length is in units of four bytes, so up to 262144 bytes are read, and True
            // deletes the property once it is read to the end. The count is in items, which are
            // bytes for text of format 8.
            if (XGetWindowProperty(d, requestor, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after,
                                   &data) == Success &&
                data) {
                text.assign(reinterpret_cast<const char*>(data), count);
                XFree(data);
            }
            return true;
        });
        XDestroyWindow(d, requestor);
        return text;
    }
};

TEST_F(UIDemo, ButtonClicksOnceOnlyWhenReleasedOnItAndDragsStartAtFourPixels)
{
    ASSERT_TRUE(widget("button"));
    click({ 40, 30 });
    EXPECT_EQ(luaInt("clicks"), 1);

    // Pressed on the button, released on another widget: no click.
    pumpFor(400ms); // past the double-click time
    moveMouseTo({ 40, 30 });
    press(true);
    // Inside the widget "other", which spans x 120 to 179.
    moveMouseTo({ 140, 30 });
    press(false);
    EXPECT_EQ(luaInt("clicks"), 1);

    // A drag starts once the pointer is 4 px from the press, not before.
    moveMouseTo({ 30, 160 });
    press(true);
    moveMouseTo({ 33, 160 });
    // The press was at x = 30, so 33 is three pixels away and the next move, to 34, is the fourth.
    EXPECT_EQ(luaInt("drags"), 0);
    moveMouseTo({ 34, 160 });
    EXPECT_TRUE(pumpUntil([&] { return luaInt("drags") == 1; }, 1000ms));
    EXPECT_EQ(luaInt("dragX"), 33) << "the drag enters where the pointer was before the move";
    press(false);
    EXPECT_EQ(luaInt("clicks"), 1);
}

TEST_F(UIDemo, TypingSelectingCopyingAndPastingThroughTheXClipboard)
{
    const auto field = edit("edit");
    ASSERT_TRUE(field);
    click({ 100, 70 });
    ASSERT_TRUE(field->isFocused());
    typeKeys({ XK_a, XK_b, XK_c });
    ASSERT_TRUE(pumpUntil([&] { return field->getText() == "abc"; })) << field->getText();

    // The caret stands after the c, so two steps left select "bc" and leave out the a.
    typeKeys({ XK_Left, XK_Left }, XK_Shift_L);
    EXPECT_EQ(field->getSelection(), "bc");
    typeKeys({ XK_c }, XK_Control_L);
    EXPECT_EQ(field->getText(), "abc") << "Ctrl+C types nothing";
    EXPECT_EQ(readClipboardAsOtherClient(), "bc");

    // Puts the caret at the end, away from the selection, so that the paste adds to the text:
    // "abc" and "bc" give "abcbc".
    typeKeys({ XK_End });
    typeKeys({ XK_v }, XK_Control_L);
    EXPECT_TRUE(pumpUntil([&] { return field->getText() == "abcbc"; })) << field->getText();

    // The digits field refuses letters and a fourth character.
    const auto digits = edit("digits");
    ASSERT_TRUE(digits);
    click({ 100, 110 });
    // The a fails the valid characters and the 4 comes when the three places of max-length are
    // taken.
    typeKeys({ XK_1, XK_2, XK_a, XK_3, XK_4 });
    EXPECT_TRUE(pumpUntil([&] { return digits->getText() == "123"; })) << digits->getText();
    // The wait above ends as soon as "123" appears, so a 4 accepted late would show only after
    // more frames.
    pumpFor(60ms);
    EXPECT_EQ(digits->getText(), "123");

    // A hidden field puts nothing on the clipboard.
    field->setTextHidden(true);
    click({ 100, 70 });
    // Selects the whole text, so a copy that went through would read "abcbc" and not the "bc" left
    // from before.
    typeKeys({ XK_a }, XK_Control_L);
    typeKeys({ XK_c }, XK_Control_L);
    EXPECT_EQ(readClipboardAsOtherClient(), "bc");
}

TEST_F(UIDemo, CtrlVPastesTheTextAnotherClientOwns)
{
    const auto field = edit("edit");
    ASSERT_TRUE(field);
    click({ 100, 70 });
    typeKeys({ XK_x });
    // Has to live through the wait below: closing its connection would give up the selection. The
    // x typed before shows that the paste adds to existing text.
    ClipboardOwner owner("from afar");
    ASSERT_TRUE(owner.owns());
    typeKeys({ XK_v }, XK_Control_L);
    EXPECT_TRUE(pumpUntil([&] { return field->getText() == "xfrom afar"; })) << field->getText();
}

TEST_F(UIDemo, HoveringATextEditShowsTheTextCursor)
{
    write("cursors/text.png", testsupport::solidPng(32, 32, 0x20c040ff));
    g_mouse.addCursor("text", "/cursors/text.png", Point(16, 16));
    const auto pointerColour = [this] {
        XFixesCursorImage* image = XFixesGetCursorImage(m_user.display());
        uint32_t colour = 0;
        // Other cursor sizes give 0, which can't be taken for the test colour, and the index 16 *
        // 32 + 16 = 528 stays inside the image. The mask drops the alpha byte.
        if (image && image->width == 32 && image->height == 32)
            colour = uint32_t(image->pixels[16 * 32 + 16]) & 0xffffff;
        if (image)
            XFree(image);
        return colour;
    };
    moveMouseTo({ 100, 70 });
    // First the application's own state, then the cursor the X server really shows, which may
    // follow later.
    EXPECT_TRUE(pumpUntil([] { return g_mouse.isCursorChanged(); }));
    EXPECT_TRUE(pumpUntil([&] { return pointerColour() == 0x20c040; })) << std::hex << pointerColour();
    // Bare panel, away from the other widgets.
    moveMouseTo({ 250, 250 });
    EXPECT_TRUE(pumpUntil([] { return !g_mouse.isCursorChanged(); }));
    EXPECT_TRUE(pumpUntil([&] { return pointerColour() != 0x20c040; }));
}

TEST_F(UIDemo, ScreenshotShowsTheWindowAndTheCaretBlinks)
{
    // An empty focused field shows its caret at the start of its text area.
    const auto digits = edit("digits");
    ASSERT_TRUE(digits);
    click({ 100, 110 });
    ASSERT_TRUE(digits->isFocused());
    // Three pixels of padding in from the field's corner at 20, 100, then five rows down to land
    // on the caret's line and not on its end.
    const Point caret(20 + 3, 100 + 3 + 5);
    {
        // The clock goes on from where it was, by hand. The interface pool is
        // recorded again when its content changed and at most every 100 ms,
        // so the samples lie that far apart.
        const int64_t start = g_clock.millis() + 1000;
        testsupport::ManualClock clock;
        m_manualClock = true;
        clock.setMillis(start);
        // Starts the blink at the time just set, so the steps below count from a caret that is
        // shown.
        digits->blinkCursor();
        struct Step
        {
            int64_t at;
            bool shown;
        };
        // The times bracket two changes, one between 333 and 450 and one between 666 and 770. The
        // smallest gap, 666 to 770, is 104 ms and so still above the 100 ms limit.
        for (const Step& s : std::vector<Step>{ { 0, true }, { 200, true }, { 333, true }, { 450, false },
                                                { 560, false }, { 666, false }, { 770, true } }) {
            SCOPED_TRACE(s.at);
            clock.setMillis(start + s.at);
            EXPECT_EQ(rgbOf(screenshot(), caret.x, caret.y), s.shown ? 0xffffffu : 0x303030u);
        }
        m_manualClock = false;
    }
    // Keeps the blink phase out of the screenshot.
    digits->setCursorVisible(false);
    edit("edit")->setText("hello");
    // Longer than the 100 ms between recordings of the interface, so the new text is in the
    // picture.
    pumpFor(150ms);

    const Image image = screenshot();
    // Kept beside the test for a look by eye.
    std::ofstream("ui-demo-screenshot.png", std::ios::binary) << image.encodePNG();

    // A QR module is 100 / 25 = 4 px wide. Counted from the widget's left edge at 300, x = 309
    // falls in module 2, the first past the border, 313 in module 3 and 322 in module 5, the
    // middle of the finder pattern.
    expectShows(image, { { "panel", { 250, 200 }, 0x406040 },
                          { "button", { 60, 40 }, 0x2050d0 },
                          { "other", { 150, 30 }, 0xa0a020 },
                          { "edit", { 150, 75 }, 0x303030 },
                          { "drag handle", { 40, 170 }, 0xc03030 },
                          // 25 modules (21 and a border of 2 each side) over 100 px.
                          { "QR quiet zone", { 302, 22 }, 0xffffff },
                          { "QR finder ring", { 309, 29 }, 0x000000 },
                          { "QR finder gap", { 313, 33 }, 0xffffff },
                          { "QR finder centre", { 322, 42 }, 0x000000 } });
    const auto qr = std::dynamic_pointer_cast<UIQrCode>(widget("qr"));
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->getCode(), "hi");
    EXPECT_EQ(qr->getCodeBorder(), 2);

    int glyphPixels = 0;
    // Exactly the area of the edit field, so the white of the QR code is not counted. The focus is
    // on the digits field.
    for (int py = 60; py < 80; ++py)
        for (int px = 20; px < 180; ++px)
            glyphPixels += rgbOf(image, px, py) == 0xffffff ? 1 : 0;
    // h, e, l, l, o: 1, 6, 5, 5 and 8 opaque columns of 14 rows.
    EXPECT_EQ(glyphPixels, 25 * 14) << "the text edit's text shows";

    int yellow = 0;
    for (int py = 180; py < 300; ++py)
        for (int px = 300; px < 420; ++px)
            yellow += rgbOf(image, px, py) == 0xffff00 ? 1 : 0;
    // A lower bound, not an exact count, because particles may overlap. One of 5 by 5 covers at
    // most 25 pixels, so more than 50 takes at least three.
    EXPECT_GT(yellow, 50) << "the particles show";
}

} // namespace
