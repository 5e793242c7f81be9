// The window's X events: configure and state changes, the mouse, and keys
// translated to Fw::Key codes and Latin-1 text.
#include "platform/x11/X11Window.h"

#include <algorithm>

#include "core/ThreadPosts.h"
#include "platform/x11/X11KeyMap.h"

// System headers last: Xlib defines macros (None, Bool, Status) that would
// clash with names in the project's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// The modifier bit a modifier key stands for, 0 for other keys.
int modifierOfKeysym(KeySym keysym)
{
    switch (keysym) {
    case XK_Control_L: case XK_Control_R: return Fw::KeyboardCtrlModifier;
    case XK_Shift_L: case XK_Shift_R: return Fw::KeyboardShiftModifier;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return Fw::KeyboardAltModifier;
    default: return 0;
    }
}

// Keys are named by their unshifted keysym (A for both a and A), keypad keys
// by the keysym the Num Lock state gives them. Fills the key's text.
KeySym reportedKeysym(XKeyEvent& key, char* text, int textSize, int& textLength)
{
    KeySym lookedUp = 0;
    textLength = XLookupString(&key, text, textSize, &lookedUp, nullptr);
    const KeySym keysym = XLookupKeysym(&key, 0);
    if (IsKeypadKey(keysym) || IsPrivateKeypadKey(keysym))
        return lookedUp;
    return keysym;
}
} // namespace

int X11Window::modifiersFromState(unsigned int state) const
{
    int modifiers = Fw::KeyboardNoModifier;
    if (state & ControlMask)
        modifiers |= Fw::KeyboardCtrlModifier;
    if (state & ShiftMask)
        modifiers |= Fw::KeyboardShiftModifier;
    if (state & Mod1Mask)
        modifiers |= Fw::KeyboardAltModifier;
    return modifiers;
}

Fw::Key X11Window::retranslateKeysym(unsigned long keysym, bool numLockOn) const
{
    switch (keysym) {
    // With Num Lock on the keypad gives only text, no key events.
    case XK_KP_0: case XK_KP_1: case XK_KP_2: case XK_KP_3: case XK_KP_4:
    case XK_KP_5: case XK_KP_6: case XK_KP_7: case XK_KP_8: case XK_KP_9:
    case XK_KP_Separator: case XK_KP_Decimal:
        return Fw::KeyUnknown;
    case XK_KP_Insert: return numLockOn ? Fw::KeyUnknown : Fw::KeyNumpad0;
    case XK_KP_End: return numLockOn ? Fw::KeyUnknown : Fw::KeyNumpad1;
    case XK_KP_Down: return numLockOn ? Fw::KeyUnknown : Fw::KeyNumpad2;
    case XK_KP_Next: return numLockOn ? Fw::KeyUnknown : Fw::KeyNumpad3;
    case XK_KP_Left: return numLockOn ? Fw::KeyUnknown : Fw::KeyNumpad4;
    case XK_KP_Begin: return numLockOn ? Fw::KeyUnknown : Fw::KeyNumpad5;
    case XK_KP_Right: return numLockOn ? Fw::KeyUnknown : Fw::KeyNumpad6;
    case XK_KP_Home: return numLockOn ? Fw::KeyUnknown : Fw::KeyNumpad7;
    case XK_KP_Up: return numLockOn ? Fw::KeyUnknown : Fw::KeyNumpad8;
    case XK_KP_Prior: return numLockOn ? Fw::KeyUnknown : Fw::KeyNumpad9;
    default:
        break;
    }
    const auto it = m_keyMap.find(static_cast<int>(keysym));
    if (it == m_keyMap.end())
        return Fw::KeyUnknown;
    // Modifier keys are reported only as modifier bits.
    if (it->second == Fw::KeyCtrl || it->second == Fw::KeyShift || it->second == Fw::KeyAlt)
        return Fw::KeyUnknown;
    return it->second;
}

void X11Window::updateSize(bool forced)
{
    const int width = std::clamp(m_configuredSize.width(), MinWidth, MaxWidth);
    const int height = std::clamp(m_configuredSize.height(), MinHeight, MaxHeight);
    const Size size(width, height);
    if (m_visible && (forced || size != m_size.load())) {
        m_size = size;
        if (m_onResize)
            m_onResize(size);
    }
}

void X11Window::handleConfigure(int x, int y, int width, int height, bool synthetic)
{
    if (!synthetic) {
        // Real events give the position inside the parent, which is a frame
        // under a reparenting window manager: ask for the screen position.
        Window child = 0;
        XTranslateCoordinates(m_display, m_window, m_rootWindow, 0, 0, &x, &y, &child);
    }
    m_position = Point(x, y);
    m_configuredSize = Size(width, height);
    updateSize(false);
}

void X11Window::handleMouseMove(int x, int y)
{
    const Size size = m_size.load();
    // Left of or above the window while a button holds the pointer: 0.
    x = x < 0 ? 0 : std::min(x, size.width());
    y = y < 0 ? 0 : std::min(y, size.height());
    const float scale = 1.0f / m_displayDensity;
    const Point pos(static_cast<int>(x * scale), static_cast<int>(y * scale));

    m_inputEvent.reset(Fw::MouseMoveInputEvent);
    m_inputEvent.mouseMovement = pos - m_inputEvent.mousePosition;
    setMousePosition(pos);
    fireInputEvent();
}

void X11Window::handleButton(XEvent& event, bool press)
{
    const unsigned int button = event.xbutton.button;
    Fw::MouseButton mouseButton;
    switch (button) {
    case Button1: mouseButton = Fw::MouseLeftButton; break;
    case Button2: mouseButton = Fw::MouseMidButton; break;
    case Button3: mouseButton = Fw::MouseRightButton; break;
    case Button4:
    case Button5:
        // The wheel: X sends a press and a release per step; the press is
        // the step.
        if (press) {
            m_inputEvent.reset(Fw::MouseWheelInputEvent);
            m_inputEvent.wheelDirection = button == Button4 ? Fw::MouseWheelUp : Fw::MouseWheelDown;
            m_inputEvent.mouseButton = Fw::MouseMidButton;
            fireInputEvent();
        }
        return;
    case 8: mouseButton = Fw::MouseXButton1; break;
    case 9: mouseButton = Fw::MouseXButton2; break;
    default: return;
    }

    const int32_t bit = 1 << mouseButton;
    if (press) {
        m_inputEvent.reset(Fw::MousePressInputEvent);
        m_inputEvent.mouseButton = mouseButton;
        m_mouseButtonStates.fetch_or(bit);
    } else {
        m_inputEvent.reset(Fw::MouseReleaseInputEvent);
        m_inputEvent.mouseButton = mouseButton;
        // Cleared where the release event is handled, ahead of it in that
        // dispatcher's queue.
        ThreadPosts::toLogicThread([this, bit] { m_mouseButtonStates.fetch_and(~bit); });
    }
    fireInputEvent();
}

void X11Window::handleKeyPress(XEvent& event)
{
    XKeyEvent& key = event.xkey;
    char text[32] = {};
    int length = 0;
    const KeySym keysym = reportedKeysym(key, text, sizeof(text), length);

    if (keysym == XK_F4 && (m_inputEvent.keyboardModifiers & Fw::KeyboardAltModifier)) {
        // Alt+F4 is the close request, not a key.
        if (m_onClose)
            m_onClose();
        return;
    }

    const bool numLockOn = (key.state & Mod2Mask) != 0;
    processKeyDown(retranslateKeysym(keysym, numLockOn));
    fireKeyListeners();

    // The character part of the press: one Latin-1 byte, printable only.
    // Only a press that makes text has this part, and with a modifier held
    // the listeners run again after it; a key without text ran them once.
    if (length < 1)
        return;
    if (length == 1) {
        const auto byte = static_cast<unsigned char>(text[0]);
        if (byte >= 32 && byte != 127) {
            m_inputEvent.reset(Fw::KeyTextInputEvent);
            m_inputEvent.keyText.assign(1, static_cast<char>(byte));
            fireInputEvent();
        }
    }
    if (m_inputEvent.keyboardModifiers != 0)
        fireKeyListeners();
}

void X11Window::handleEvent(XEvent& event)
{
    if (event.xany.window != m_window && event.type != SelectionRequest)
        return;

    bool handled = true;
    bool keyMessage = false;
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        m_lastEventTime = event.xkey.time;
        setKeyboardModifiers(modifiersFromState(event.xkey.state));
        break;
    case ButtonPress:
    case ButtonRelease:
        m_lastEventTime = event.xbutton.time;
        setKeyboardModifiers(modifiersFromState(event.xbutton.state));
        break;
    case MotionNotify:
        m_lastEventTime = event.xmotion.time;
        setKeyboardModifiers(modifiersFromState(event.xmotion.state));
        break;
    case EnterNotify:
        m_lastEventTime = event.xcrossing.time;
        setKeyboardModifiers(modifiersFromState(event.xcrossing.state));
        break;
    default:
        break;
    }

    switch (event.type) {
    case KeyPress:
        // The event's state is the one before this key: a modifier key
        // counts from its own press on.
        setKeyboardModifiers(m_inputEvent.keyboardModifiers | modifierOfKeysym(XLookupKeysym(&event.xkey, 0)));
        handleKeyPress(event);
        return; // the key listeners ran per part of the press
    case KeyRelease: {
        // Without detectable auto-repeat a held key sends a release right
        // before each repeated press: such a release is not a key up.
        if (!m_detectableAutoRepeat && XEventsQueued(m_display, QueuedAfterReading) > 0) {
            XEvent next;
            XPeekEvent(m_display, &next);
            if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode && next.xkey.time == event.xkey.time)
                return;
        }
        setKeyboardModifiers(m_inputEvent.keyboardModifiers & ~modifierOfKeysym(XLookupKeysym(&event.xkey, 0)));
        char text[32];
        int length = 0;
        const KeySym key = reportedKeysym(event.xkey, text, sizeof(text), length);
        keyMessage = true;
        processKeyUp(retranslateKeysym(key, (event.xkey.state & Mod2Mask) != 0));
        break;
    }
    case ButtonPress:
    case ButtonRelease:
        if (event.xbutton.button >= 6 && event.xbutton.button <= 7)
            handled = false; // sideways scrolling is not reported
        else
            handleButton(event, event.type == ButtonPress);
        break;
    case MotionNotify:
        // Only the last of a run of queued moves matters.
        while (XEventsQueued(m_display, QueuedAlready) > 0) {
            XEvent next;
            XPeekEvent(m_display, &next);
            if (next.type != MotionNotify || next.xmotion.window != m_window)
                break;
            XNextEvent(m_display, &event);
        }
        handleMouseMove(event.xmotion.x, event.xmotion.y);
        break;
    case EnterNotify:
        handleMouseMove(event.xcrossing.x, event.xcrossing.y);
        break;
    case ConfigureNotify:
        handleConfigure(event.xconfigure.x, event.xconfigure.y, event.xconfigure.width, event.xconfigure.height,
                        event.xconfigure.send_event);
        break;
    case MapNotify:
        m_mapped = true;
        // A show followed at once by a hide maps the window and unmaps it,
        // and the map's notice may be read only after the hide: the window
        // stays hidden, as the hide made it at once.
        m_visible = !m_hidden;
        m_exposed = true;
        internalRestoreGLContext();
        updateSize(true);
        break;
    case UnmapNotify:
        m_mapped = false;
        m_visible = false;
        break;
    case FocusIn:
    case FocusOut:
        if (event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior) {
            handled = false;
            break;
        }
        m_focused = event.type == FocusIn;
        releaseAllKeys();
        break;
    case ClientMessage:
        if (event.xclient.message_type == m_atoms.wmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == m_atoms.wmDeleteWindow) {
            if (m_onClose)
                m_onClose();
        } else if (event.xclient.message_type == m_atoms.wmProtocols &&
                   static_cast<Atom>(event.xclient.data.l[0]) == m_atoms.netWmPing) {
            // The window manager checks that the program still answers.
            XEvent reply = event;
            reply.xclient.window = m_rootWindow;
            XSendEvent(m_display, m_rootWindow, False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
            handled = false;
        } else {
            handled = false;
        }
        break;
    case Expose:
        m_exposed = true;
        handled = false;
        break;
    case PropertyNotify:
        if (event.xproperty.atom == m_atoms.netWmState)
            readWindowState();
        handled = false;
        break;
    case SelectionRequest:
        handleSelectionRequest(event);
        handled = false;
        break;
    case SelectionClear:
        if (event.xselectionclear.selection == m_atoms.clipboard)
            m_ownsClipboard = false;
        handled = false;
        break;
    default:
        handled = false;
        break;
    }

    if (handled && (m_inputEvent.keyboardModifiers != 0 || keyMessage))
        fireKeyListeners();
}
