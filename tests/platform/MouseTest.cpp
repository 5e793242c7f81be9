// Named cursors and the cursor stack, checked by what the X server shows as
// the pointer's cursor over the window.
#include <gtest/gtest.h>

#include <thread>

#include "platform/Mouse.h"
#include "platform/PlatformWindow.h"
#include "platform/x11/X11Window.h"
#include "ImageFiles.h"
#include "WindowTestSupport.h"
#include "support/Eventually.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

using namespace windowtest;
using namespace std::chrono_literals;

namespace {

// Pixels as 0xRRGGBBAA. All are opaque, so the colour the server reports is not scaled by alpha.
constexpr uint32_t Red = 0xff0000ff;
constexpr uint32_t Green = 0x00ff00ff;
constexpr uint32_t Blue = 0x0000ffff;

// Runs each test against the real global window, with the pointer placed over it, and needs an X
// server that has the XFixes extension.
class MouseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        files.writeSolidPng("cursors/red.png", 32, 32, Red);
        files.writeSolidPng("cursors/green.png", 32, 32, Green);
        files.writeSolidPng("other/blue.png", 32, 32, Blue);
        files.writeSolidPng("cursors/small.png", 16, 16, Red);
        // A plain image name is looked up beside the cursor file, and one with a leading slash
        // from the root of the search path. The hot spot 31 31 is the last pixel of a 32x32 image.
        files.writeText("cursors/cursors.zaml", "Cursors\n"
                                                "  red\n"
                                                "    image: red.png\n"
                                                "    hot-spot: 3 4\n"
                                                "  green\n"
                                                "    image: green.png\n"
                                                "    hot-spot: 0 0\n"
                                                "  blue\n"
                                                "    image: /other/blue.png\n"
                                                "    hot-spot: 31 31\n");

        // The order matters: the window must be on screen before its origin is read, and the
        // pointer can be placed over it only once the origin is known.
        g_window.init();
        g_window.show();
        ASSERT_TRUE(pumpUntil(g_window, [] { return g_window.isVisible(); }));
        int ox = 0, oy = 0;
        x.windowOrigin(static_cast<X11Window&>(g_window).getNativeWindow(), ox, oy);
        // X shows the cursor of the window under the pointer, so the pointer has to be inside
        // before a cursor can be checked.
        x.motion(ox + 100, oy + 100);
        pumpFor(g_window, 20ms);
    }
    // Runs before the fixture's members are destroyed, so the window is closed while the mouse and
    // the files still exist.
    void TearDown() override { g_window.terminate(); }

    // The colour (0xRRGGBB) of the cursor the pointer shows now, or 0 when
    // it is not one of the test's 32x32 cursors.
    uint32_t shownColour(Point* hotSpot = nullptr) const
    {
        XFixesCursorImage* image = XFixesGetCursorImage(x.display());
        if (!image)
            return 0;
        uint32_t colour = 0;
        // Anything of another size is not one of the test's cursors. It leaves the colour at 0 and
        // the caller's hot spot untouched.
        if (image->width == 32 && image->height == 32) {
            // Takes the pixel at column 16 of row 16, index 528. Each element is an unsigned long
            // holding ARGB in its low 32 bits, and the mask drops the alpha.
            colour = static_cast<uint32_t>(image->pixels[16 * 32 + 16]) & 0xffffff;
            if (hotSpot)
                *hotSpot = Point(image->xhot, image->yhot);
        }
        // The image comes from Xlib as one block that the caller must free, pixels included.
        XFree(image);
        return colour;
    }
    bool shows(uint32_t rgba) const
    {
        // Drops the alpha byte to match shownColour: 0xff0000ff becomes 0xff0000.
        const uint32_t expected = rgba >> 8;
        // A cursor change takes a moment to reach the server, so the colour is read again until it
        // matches or the two seconds are over.
        return testsupport::eventually([&] { return shownColour() == expected; }, 2s);
    }
    // Zero is what shownColour gives for a cursor that is not 32x32, which the default one is
    // taken to be.
    bool showsDefault() const { return shows(0); }

    ImageFiles files;
    XClient x;
    Mouse mouse;
};

TEST_F(MouseTest, CursorFileIsLoadedAndAPushedCursorIsShown)
{
    mouse.loadCursors("/cursors/cursors");
    // Loading only makes the names known; the shown cursor changes with the first push.
    EXPECT_FALSE(mouse.isCursorChanged());
    ASSERT_TRUE(mouse.pushCursor("red"));
    EXPECT_TRUE(mouse.isCursorChanged());
    ASSERT_TRUE(shows(Red));
    Point hotSpot;
    // The call is made for its hot spot; the colour has been checked just above.
    shownColour(&hotSpot);
    EXPECT_EQ(hotSpot, Point(3, 4));

    ASSERT_TRUE(mouse.pushCursor("blue")); // an absolute image path
    EXPECT_TRUE(shows(Blue));
    // A name that was never loaded is refused and leaves the stack as it was, so blue stays on
    // show.
    EXPECT_FALSE(mouse.pushCursor("unknown"));
    EXPECT_TRUE(shows(Blue));
}

TEST_F(MouseTest, PopRemovesTheNamedCursorOrTheTopAndShowsTheNewTop)
{
    mouse.loadCursors("/cursors/cursors.zaml");

    // Push A, push B, pop A: B stays and is shown.
    mouse.pushCursor("red");
    mouse.pushCursor("green");
    mouse.popCursor("red");
    EXPECT_TRUE(shows(Green));
    mouse.popCursor("");
    EXPECT_TRUE(showsDefault());
    // The cursor counts as changed for as long as the stack holds an entry, and the last one has
    // just gone.
    EXPECT_FALSE(mouse.isCursorChanged());

    // Push A twice, pop A: one A stays.
    mouse.pushCursor("red");
    mouse.pushCursor("red");
    mouse.popCursor("red");
    EXPECT_TRUE(mouse.isCursorChanged());
    EXPECT_TRUE(shows(Red));
    mouse.popCursor("red");
    EXPECT_FALSE(mouse.isCursorChanged());
    EXPECT_TRUE(showsDefault());

    // An empty name pops the top, as does a name never loaded.
    mouse.pushCursor("red");
    // The stack is now red, green, blue. The three pops below take blue, then green for the
    // unknown name, then red, each time showing what lies beneath.
    mouse.pushCursor("green");
    mouse.pushCursor("blue");
    mouse.popCursor("");
    EXPECT_TRUE(shows(Green));
    mouse.popCursor("no such cursor");
    EXPECT_TRUE(shows(Red));
    mouse.popCursor("");
    EXPECT_TRUE(showsDefault());

    // Popping an empty stack does nothing, whatever the name.
    mouse.popCursor("");
    mouse.popCursor("red");
    EXPECT_FALSE(mouse.isCursorChanged());
}

TEST_F(MouseTest, PopOfAKnownCursorNotOnTheStackSendsNothingToTheWindow)
{
    mouse.loadCursors("/cursors/cursors");
    mouse.pushCursor("red");
    ASSERT_TRUE(shows(Red));
    // Behind the stack's back: were the pop to re-apply the top, red would
    // come back.
    g_window.restoreMouseCursor();
    ASSERT_TRUE(showsDefault());
    mouse.popCursor("green");
    // The default cursor is already on show, so waiting for it would succeed at once and prove
    // nothing. Letting the earlier requests finish first gives a wrongly sent one time to appear.
    ASSERT_TRUE(awaitEarlierRequests(g_window, x));
    EXPECT_TRUE(showsDefault());
    EXPECT_TRUE(mouse.isCursorChanged());
}

TEST_F(MouseTest, BrokenCursorFileKeepsTheCursorsBeforeTheFault)
{
    // Green has no hot-spot, so reading stops there. Red was complete before that point and stays
    // usable, while blue is never reached.
    files.writeText("cursors/broken.zaml", "Cursors\n"
                                           "  red\n"
                                           "    image: red.png\n"
                                           "    hot-spot: 1 1\n"
                                           "  green\n"
                                           "    image: green.png\n"
                                           "  blue\n"
                                           "    image: /other/blue.png\n"
                                           "    hot-spot: 1 1\n");
    testing::internal::CaptureStdout();
    mouse.loadCursors("/cursors/broken");
    mouse.loadCursors("/cursors/missing");
    const std::string out = testing::internal::GetCapturedStdout();
    // The first and last positions differ only if the message occurs at least twice, once for the
    // broken file and once for the missing one. With none or one they would be equal.
    EXPECT_NE(out.find("unable to load cursors file: "), out.rfind("unable to load cursors file: ")) << out;
    EXPECT_NE(out.find("hot-spot"), std::string::npos) << out;
    EXPECT_TRUE(mouse.pushCursor("red"));
    EXPECT_FALSE(mouse.pushCursor("green"));
    EXPECT_FALSE(mouse.pushCursor("blue"));
}

TEST_F(MouseTest, CursorsAreAddedByNameAndBadImagesAreRefused)
{
    mouse.addCursor("pointer", "/cursors/red.png", Point(0, 0));
    mouse.addCursor("pointer", "/cursors/green.png", Point(0, 0)); // the name now means green
    ASSERT_TRUE(mouse.pushCursor("pointer"));
    EXPECT_TRUE(shows(Green));

    testing::internal::CaptureStdout();
    mouse.addCursor("small", "/cursors/small.png", Point(0, 0));
    const std::string out = testing::internal::GetCapturedStdout();
    // The image check reports the reason and addCursor then adds which name failed; the name is
    // not registered.
    EXPECT_NE(out.find("the cursor image must have 32x32 dimension"), std::string::npos) << out;
    EXPECT_NE(out.find("unable to load cursor small"), std::string::npos) << out;
    EXPECT_FALSE(mouse.pushCursor("small"));
}

TEST_F(MouseTest, CursorsLoadedOnAnotherThreadAreMadeByTheMainThread)
{
    // Joining first means the name is known before the push, although the window's cursor is still
    // waiting to be made.
    std::thread([this] { mouse.addCursor("red", "/cursors/red.png", Point(2, 2)); }).join();
    ASSERT_TRUE(mouse.pushCursor("red"));
    pumpFor(g_window, 20ms); // the posted cursor creation runs here
    EXPECT_TRUE(shows(Red));
}

TEST_F(MouseTest, IsPressedAsksTheWindow)
{
    EXPECT_FALSE(mouse.isPressed(Fw::MouseLeftButton));
    // Button 1 is the left one in X. The press reaches the mouse through the window's events,
    // hence the pumping until it is seen.
    x.button(1, true);
    EXPECT_TRUE(pumpUntil(g_window, [this] { return mouse.isPressed(Fw::MouseLeftButton); }));
    EXPECT_TRUE(mouse.isPressed(Fw::MouseNoButton));
    x.button(1, false);
    EXPECT_TRUE(pumpUntil(g_window, [this] { return !mouse.isPressed(Fw::MouseNoButton); }));
}

} // namespace
