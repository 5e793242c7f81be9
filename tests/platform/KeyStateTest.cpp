// The platform-independent key rules: key down/press/up, auto-repeat timing,
// Num Lock and the keypad, releaseAllKeys, the table bounds and the cursor
// image checks. Driven through a window with no system window behind it.
#include <gtest/gtest.h>

#include <vector>

#include "image/Image.h"
#include "platform/PlatformWindow.h"
#include "ImageFiles.h"
#include "support/ManualClock.h"

namespace {

// The event fields the key tests compare. The defaulted comparison lets a whole sequence of events
// be checked, order included, with one EXPECT_EQ.
struct Seen
{
    Fw::InputEventType type;
    Fw::Key key;
    int autoRepeatTicks;
    bool operator==(const Seen&) const = default;
};

// gtest prints a failed comparison through this; the casts show the enum values as plain numbers.
std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "{type " << int(s.type) << ", key " << int(s.key) << ", repeat " << s.autoRepeatTicks << "}";
}

// Replaces the system side of the window with empty stubs and makes the inherited key and cursor
// methods public, so that a test can feed them directly.
class BareWindow : public PlatformWindow
{
public:
    void init() override {}
    void terminate() override {}
    void move(const Point&) override {}
    void resize(const Size&) override {}
    void show() override {}
    void hide() override {}
    void maximize() override {}
    // There are no system events to read, so a pass consists of the auto-repeat check alone. A
    // test moves the clock and then calls this.
    void poll() override { repeatPressedKeys(); }
    void swapBuffers() override {}
    void showMouse() override {}
    void hideMouse() override {}
    void setMouseCursor(int) override {}
    void restoreMouseCursor() override {}
    void setTitle(std::string_view) override {}
    void setMinimumSize(const Size&) override {}
    void setFullscreen(bool) override {}
    void setVerticalSync(bool) override {}
    void setIcon(const std::string&) override {}
    void setClipboardText(std::string_view) override {}
    Size getDisplaySize() override { return Size(1920, 1080); }
    std::string getClipboardText() override { return {}; }
    std::string getPlatformType() override { return "bare"; }

    using PlatformWindow::loadMouseCursor;
    using PlatformWindow::processKeyDown;
    using PlatformWindow::processKeyUp;
    using PlatformWindow::releaseAllKeys;
    using PlatformWindow::setKeyboardModifiers;

    // Sets the button's bit in the state mask directly, since no system event arrives to do it:
    // code 2 turns an empty mask into 4.
    void pressButton(Fw::MouseButton button) { m_mouseButtonStates |= 1 << button; }
    int cursorsMade = 0;

protected:
    // Hands out the ids 0, 1, 2 and so on. The counter also tells whether a refused image got as
    // far as cursor creation.
    int internalLoadMouseCursor(const Image&, const Point&) override { return cursorsMade++; }
};

class KeyState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Events are kept in order of arrival and pile up over the whole test, so a test clears
        // them before the step it wants to look at.
        window.setOnInputEvent([this](const InputEvent& e) { seen.push_back({ e.type, e.keyCode, e.autoRepeatTicks }); });
    }

    // Members are built in this order and destroyed in reverse, so the manual clock exists for the
    // whole life of the window.
    testsupport::ManualClock clock;
    BareWindow window;
    std::vector<Seen> seen;
};

TEST_F(KeyState, NewKeyDownGivesKeyDownThenKeyPressAndASecondDownNothing)
{
    clock.setMillis(500);
    window.processKeyDown(Fw::KeyA);
    // The key is already marked as pressed, so a repeated down, such as a system sends for a held
    // key, adds no event.
    window.processKeyDown(Fw::KeyA);
    EXPECT_EQ(seen, (std::vector<Seen>{ { Fw::KeyDownInputEvent, Fw::KeyA, 0 }, { Fw::KeyPressInputEvent, Fw::KeyA, 0 } }));
    EXPECT_TRUE(window.isKeyPressed(Fw::KeyA));

    seen.clear();
    window.processKeyUp(Fw::KeyA);
    // The first up cleared the key's pressed state, so this one finds nothing to release.
    window.processKeyUp(Fw::KeyA);
    EXPECT_EQ(seen, (std::vector<Seen>{ { Fw::KeyUpInputEvent, Fw::KeyA, 0 } }));
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyA));
}

TEST_F(KeyState, UnknownKeyDoesNothing)
{
    window.processKeyDown(Fw::KeyUnknown);
    window.processKeyUp(Fw::KeyUnknown);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyUnknown));
}

TEST_F(KeyState, HeldKeyRepeatsEveryDelayOnATenMillisecondGrid)
{
    struct Case
    {
        int delay;
        std::vector<int> repeats; // autoRepeatTicks of the repeats within 100 ms
    };
    // The delay counts from the last repeat sent, not from the key down. With 25 the first repeat
    // is due at 25 and sent at 30, the next is due at 55 and sent at 60, then 85 and 90. Fixed
    // multiples of 25 would give 30, 50, 80 and 100 instead. A delay of 0 repeats on each 10 ms
    // check.
    const std::vector<Case> cases = {
        { 30, { 30, 60, 90 } },
        { 25, { 30, 60, 90 } }, // checked only every 10 ms
        { 50, { 50, 100 } },
        { 0, { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 } },
    };
    // Cases start a second apart, so the clock runs forward from one to the next and the first
    // poll of a case is well past the 10 ms limit.
    int64_t base = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        clock.setMillis(base);
        // The checks that follow then fall at base + 10, base + 20 and so on, which the expected
        // numbers rely on.
        window.poll(); // sets the last pass to now
        window.setKeyDelay(Fw::KeyW, static_cast<uint8_t>(c.delay));
        window.processKeyDown(Fw::KeyW);
        // Drops the down event and the first press, leaving the repeats to be collected.
        seen.clear();
        // Polling each millisecond is ten times as often as the check runs, so a repeat sent off
        // the grid would show up in the list.
        for (int t = 1; t <= 100; ++t) {
            clock.setMillis(base + t);
            window.poll();
        }
        std::vector<int> repeats;
        for (const Seen& s : seen) {
            EXPECT_EQ(s.type, Fw::KeyPressInputEvent);
            EXPECT_EQ(s.key, Fw::KeyW);
            repeats.push_back(s.autoRepeatTicks);
        }
        EXPECT_EQ(repeats, c.repeats);
        // The next case needs a new press: a down for a key still held would be ignored.
        window.processKeyUp(Fw::KeyW);
        base += 1000;
    }
}

TEST_F(KeyState, KeysWithoutCallbackStillChangeTheTable)
{
    // With no callback set, the key methods must skip the call and still update the pressed state.
    window.setOnInputEvent(nullptr);
    window.processKeyDown(Fw::KeyB);
    EXPECT_TRUE(window.isKeyPressed(Fw::KeyB));
    window.processKeyUp(Fw::KeyB);
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyB));
}

TEST_F(KeyState, CodesOutsideTheTableAreIgnoredAndNeverPressed)
{
    // Setting a delay, pressing, asking and releasing are all tried, as each takes a key code that
    // may lie past the end of the table.
    for (int code : { 151, 200, 255 }) {
        const auto key = static_cast<Fw::Key>(code);
        window.setKeyDelay(key, 1);
        window.processKeyDown(key);
        EXPECT_FALSE(window.isKeyPressed(key)) << code;
        window.processKeyUp(key);
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(window.isKeyPressed(Fw::KeyLast));
}

TEST_F(KeyState, NumLockUpReleasesHeldKeypadKeysFirstInAscendingOrder)
{
    // Pressed as 7 then 3 but released as 3 then 7: the order comes from the key codes, not from
    // the order of pressing. The Num Lock up itself is reported last.
    window.processKeyDown(Fw::KeyNumpad7);
    window.processKeyDown(Fw::KeyNumpad3);
    window.processKeyDown(Fw::KeyNumLock);
    seen.clear();
    window.processKeyUp(Fw::KeyNumLock);
    EXPECT_EQ(seen, (std::vector<Seen>{ { Fw::KeyUpInputEvent, Fw::KeyNumpad3, 0 },
                                        { Fw::KeyUpInputEvent, Fw::KeyNumpad7, 0 },
                                        { Fw::KeyUpInputEvent, Fw::KeyNumLock, 0 } }));
}

TEST_F(KeyState, ReleaseAllKeysReleasesAscendingAndClearsModifiersAndButtons)
{
    // With nothing held there is nothing to report, so no event is sent.
    window.releaseAllKeys();
    EXPECT_TRUE(seen.empty());

    // Pressed in descending order of code, so that the ascending release below cannot be mistaken
    // for the order of pressing.
    window.processKeyDown(Fw::KeyZ);
    window.processKeyDown(Fw::KeyEscape);
    window.setKeyboardModifiers(Fw::KeyboardCtrlModifier | Fw::KeyboardShiftModifier);
    window.pressButton(Fw::MouseRightButton);
    // Asking for MouseNoButton answers whether any button is held at all.
    EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseNoButton));
    EXPECT_TRUE(window.isMouseButtonPressed(Fw::MouseRightButton));
    EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseLeftButton));
    seen.clear();

    window.releaseAllKeys();
    EXPECT_EQ(seen, (std::vector<Seen>{ { Fw::KeyUpInputEvent, Fw::KeyEscape, 0 }, { Fw::KeyUpInputEvent, Fw::KeyZ, 0 } }));
    EXPECT_EQ(window.getKeyboardModifiers(), 0);
    EXPECT_FALSE(window.isMouseButtonPressed(Fw::MouseNoButton));
}

TEST_F(KeyState, ButtonCodesBeyondTheButtonsWrapTheirShiftAtThirtyTwo)
{
    window.pressButton(Fw::MouseRightButton);
    // Code 0 asks for any button. Other codes test one bit, with the shift taken modulo 32: 34 and
    // 66 both come down to 2, the pressed button, while 33 comes down to 1 and 255 to 31, which
    // are not pressed.
    const struct {
        int code;
        bool pressed;
    } cases[] = { { 0, true }, { 1, false }, { 2, true }, { 3, false }, { 34, true }, { 33, false }, { 66, true },
                  { 255, false } };
    for (const auto& c : cases)
        EXPECT_EQ(window.isMouseButtonPressed(static_cast<Fw::MouseButton>(c.code)), c.pressed) << c.code;
}

TEST(InputEventReset, KeepsModifiersAndMousePosition)
{
    InputEvent event;
    // From here each field gets a value other than its cleared one, so that the second reset has
    // something to clear or to keep.
    event.reset(Fw::KeyDownInputEvent);
    event.keyCode = Fw::KeyQ;
    event.keyText = "q";
    event.mouseButton = Fw::MouseLeftButton;
    event.wheelDirection = Fw::MouseWheelUp;
    event.mouseMovement = Point(3, 4);
    event.autoRepeatTicks = 70;
    event.keyboardModifiers = Fw::KeyboardAltModifier;
    event.mousePosition = Point(10, 20);

    event.reset(Fw::MouseMoveInputEvent);
    EXPECT_EQ(event.type, Fw::MouseMoveInputEvent);
    EXPECT_EQ(event.keyCode, Fw::KeyUnknown);
    EXPECT_TRUE(event.keyText.empty());
    EXPECT_EQ(event.mouseButton, Fw::MouseNoButton);
    EXPECT_EQ(event.wheelDirection, Fw::MouseNoWheel);
    EXPECT_EQ(event.mouseMovement, Point(0, 0));
    EXPECT_EQ(event.autoRepeatTicks, 0);
    EXPECT_EQ(event.keyboardModifiers, Fw::KeyboardAltModifier);
    EXPECT_EQ(event.mousePosition, Point(10, 20));
}

TEST(CursorImageChecks, RefuseImagesThatAreNotFourChannel32x32)
{
    windowtest::ImageFiles files;
    // The wide image has the right height and the wrong width, so a check of one side alone would
    // let it through. The broken file exists but cannot be decoded, and gives the same message as
    // a missing one.
    files.writeSolidPng("cursors/small.png", 16, 16, 0xff0000ff);
    files.writeSolidPng("cursors/wide.png", 64, 32, 0xff0000ff);
    files.writeText("cursors/broken.png", "not a png");
    files.writeSolidPng("cursors/good.png", 32, 32, 0xff0000ff);

    struct Case
    {
        const char* file;
        const char* error;
    };
    const Case cases[] = {
        { "/cursors/small.png", "the cursor image must have 32x32 dimension" },
        { "/cursors/wide", "the cursor image must have 32x32 dimension" }, // ".png" is added
        { "/cursors/missing.png", "unable to load cursor image file /cursors/missing.png" },
        { "/cursors/broken.png", "unable to load cursor image file /cursors/broken.png" },
    };
    BareWindow window;
    for (const Case& c : cases) {
        // Captured anew for each case, so that a message from an earlier one cannot satisfy this
        // check.
        testing::internal::CaptureStdout();
        EXPECT_EQ(window.loadMouseCursor(c.file, Point(0, 0)), -1) << c.file;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.error), std::string::npos) << out;
    }

    // Decoded files always have four channels; an image made in memory can
    // have three.
    testing::internal::CaptureStdout();
    // The size is right here, leaving the channel count as the reason for the refusal.
    EXPECT_EQ(window.loadMouseCursor(std::make_shared<Image>(Size(32, 32), 3), Point(0, 0)), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("the cursor image must have 4 channels"), std::string::npos);
    EXPECT_EQ(window.cursorsMade, 0);

    // The refusals used up no id, so the first good image gets 0. Loading the same file again,
    // without its extension, makes another cursor with id 1.
    EXPECT_EQ(window.loadMouseCursor("/cursors/good.png", Point(1, 1)), 0);
    EXPECT_EQ(window.loadMouseCursor("/cursors/good", Point(1, 1)), 1);
}

} // namespace
