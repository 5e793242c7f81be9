/*
 * Drives an X server over a connection of its own: it fakes keyboard and pointer input, moves the
 * focus, reads window properties and asks windows to close. Input and close requests end with a
 * sync, which waits until the server has processed them. The client that owns the window may still
 * have to read the resulting events, so a test has to wait for their effect separately.
 */
#include "XClient.h"

#include <stdexcept>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace testsupport {

XClient::XClient() : m_display(XOpenDisplay(nullptr))
{
    // Null means that the server named by DISPLAY could not be opened. Throwing here lets the
    // other methods use the connection without checking it.
    if (!m_display)
        throw std::runtime_error("no X display for the test");
}

XClient::~XClient()
{
    if (m_display)
        XCloseDisplay(m_display);
}

unsigned long XClient::root() const { return DefaultRootWindow(m_display); }

void XClient::sync() const { XSync(m_display, False); }

namespace {

// Finds the key that carries a keysym in the current keyboard map. Only the key is found, not the
// modifiers: XK_a and XK_A normally share one key code, so a capital needs Shift pressed
// separately.
KeyCode codeOf(Display* display, unsigned long keysym)
{
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0)
        throw std::runtime_error("keysym without key code");
    return code;
}

} // namespace

void XClient::key(unsigned long keysym, bool press) const
{
    XTestFakeKeyEvent(m_display, codeOf(m_display, keysym), press ? True : False, CurrentTime);
    sync();
}

// The press and the release go to the server together, so that the window
// reads them together too: a release the window read a while after its
// press would find the key held long enough to repeat.
void XClient::tapKey(unsigned long keysym) const
{
    const KeyCode code = codeOf(m_display, keysym);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    sync();
}

void XClient::motion(int screenX, int screenY) const
{
    // Screen -1 means the screen the pointer is on, and the coordinates count from that screen's
    // root window.
    XTestFakeMotionEvent(m_display, -1, screenX, screenY, CurrentTime);
    sync();
}

void XClient::button(unsigned int button, bool press) const
{
    XTestFakeButtonEvent(m_display, button, press ? True : False, CurrentTime);
    sync();
}

void XClient::focus(unsigned long window) const
{
    XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
    sync();
}

bool XClient::numLockOn() const
{
    XkbStateRec state{};
    XkbGetState(m_display, XkbUseCoreKbd, &state);
    // Which modifier bit Num Lock has depends on the keyboard map, so it is looked up. If none is
    // bound, the mask is 0 and the answer is false.
    const unsigned int mask = XkbKeysymToModifiers(m_display, XK_Num_Lock);
    return (state.locked_mods & mask) != 0;
}

void XClient::setNumLock(bool on) const
{
    // The key toggles, so it is tapped only when the state differs from the one wanted.
    if (numLockOn() != on)
        tapKey(XK_Num_Lock);
}

unsigned long XClient::atom(const char* name) const { return XInternAtom(m_display, name, False); }

std::string XClient::property(unsigned long window, const char* name, unsigned long* typeOut) const
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string result;
    // The length limit counts 32-bit units, so 1 << 20 allows 4 MB. A property that does not exist
    // still reports Success, but with type None and format 0, and the result stays empty.
    if (XGetWindowProperty(m_display, window, atom(name), 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (format == 8)
            result.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    if (typeOut)
        *typeOut = type;
    return result;
}

std::vector<long> XClient::longProperty(unsigned long window, const char* name) const
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> result;
    if (XGetWindowProperty(m_display, window, atom(name), 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        // Xlib returns format 32 items as C longs, which take 8 bytes each on 64-bit Linux, so
        // they must not be read as 32-bit integers.
        if (format == 32) {
            const long* values = reinterpret_cast<const long*>(data);
            result.assign(values, values + count);
        }
        XFree(data);
    }
    return result;
}

void XClient::windowOrigin(unsigned long window, int& x, int& y) const
{
    Window child = 0;
    // Translating the window's own (0, 0) gives root coordinates even when a window manager has
    // put the window inside a frame.
    XTranslateCoordinates(m_display, window, root(), 0, 0, &x, &y, &child);
}

bool XClient::isMapped(unsigned long window) const
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_display, window, &attributes);
    // A mapped window with an unmapped ancestor is IsUnviewable and counts as mapped here.
    return attributes.map_state != IsUnmapped;
}

void XClient::requestClose(unsigned long window) const
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events it selected.
    XSendEvent(m_display, window, False, NoEventMask, &event);
    sync();
}

} // namespace testsupport
