#include "platform/x11/X11Window.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <future>

#include <poll.h>
#include <unistd.h>

#include "core/EventDispatcher.h"
#include "core/Logger.h"
#include "graphics/Image.h"
#include "platform/x11/X11KeyMap.h"
#include "stdext/format.h"
#include "stdext/string.h"
#include "stdext/thread.h"

// System headers last: Xlib defines macros (None, Bool, Status) that would
// clash with names in the project's headers.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include "core/StartupOrder.h"

namespace {

X11Window s_window ZANTOR_STARTUP(Window);

constexpr int MinWidth = 32;
constexpr int MaxWidth = 7680;
constexpr int MinHeight = 32;
constexpr int MaxHeight = 4320;

// How long a clipboard read waits for the selection owner, and how long a
// thread other than the main thread waits for the main thread to do it.
constexpr auto SelectionTimeout = std::chrono::milliseconds(1000);
constexpr auto MarshalTimeout = std::chrono::milliseconds(3000);

// Clipboard texts larger than this are not read (the incremental transfer
// protocol is not spoken).
constexpr long MaxSelectionLongs = 4 * 1024 * 1024;

const char* const WindowClassName = "BASED_ON_NORVI_GAME_ENGINE";

std::string eglErrorCode() { return std::to_string(eglGetError()); }

int logXError(Display* display, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text));
    g_logger.warning(stdext::format_string("X error: %s (request %d)", std::string(text),
                                           static_cast<int>(error->request_code)));
    return 0;
}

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

PlatformWindow& g_window = s_window;

X11Window::X11Window() { fillX11KeyMap(m_keyMap); }

X11Window::~X11Window()
{
    // The window normally goes down with terminate(); a window still open at
    // static destruction is left to the process exit (EGL and Xlib may be
    // gone by then).
}

bool X11Window::isMainThread() const { return stdext::thread_index() == g_mainThreadIndex; }

void X11Window::init()
{
    g_logger.setFatalErrorDisplay([this](std::string_view message) { displayFatalError(message); });

    internalCreateWindow();
    internalCreateGLContext();
    internalRestoreGLContext();
}

void X11Window::internalCreateWindow()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        g_logger.fatal("Unable to open X display");
    // Xlib's own handler ends the process on any protocol error; a request
    // the server refuses is logged and the program goes on.
    XSetErrorHandler(logXError);

    m_screen = DefaultScreen(m_display);
    m_rootWindow = RootWindow(m_display, m_screen);
    m_displaySize = Size(DisplayWidth(m_display, m_screen), DisplayHeight(m_display, m_screen));

    // A held key then gives repeated presses without the release events that
    // X would otherwise put between them.
    Bool supported = False;
    m_detectableAutoRepeat = XkbSetDetectableAutoRepeat(m_display, True, &supported) && supported;

    m_displayDensity = readDisplayDensity();

    auto atom = [this](const char* name) { return XInternAtom(m_display, name, False); };
    m_atoms.wmProtocols = atom("WM_PROTOCOLS");
    m_atoms.wmDeleteWindow = atom("WM_DELETE_WINDOW");
    m_atoms.netWmPing = atom("_NET_WM_PING");
    m_atoms.netWmName = atom("_NET_WM_NAME");
    m_atoms.netWmIconName = atom("_NET_WM_ICON_NAME");
    m_atoms.netWmIcon = atom("_NET_WM_ICON");
    m_atoms.netWmPid = atom("_NET_WM_PID");
    m_atoms.netWmState = atom("_NET_WM_STATE");
    m_atoms.netWmStateFullscreen = atom("_NET_WM_STATE_FULLSCREEN");
    m_atoms.netWmStateMaximizedVert = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    m_atoms.netWmStateMaximizedHorz = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    m_atoms.utf8String = atom("UTF8_STRING");
    m_atoms.clipboard = atom("CLIPBOARD");
    m_atoms.targets = atom("TARGETS");
    m_atoms.text = atom("TEXT");
    m_atoms.incr = atom("INCR");
    m_atoms.selectionProperty = atom("ZANTOR_SELECTION");

    // The EGL config decides the window's visual, so the display and config
    // come before the window itself.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    if (getPlatformDisplay)
        eglDisplay = getPlatformDisplay(EGL_PLATFORM_X11_KHR, m_display, nullptr);
    if (eglDisplay == EGL_NO_DISPLAY)
        eglDisplay = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(m_display));
    if (eglDisplay == EGL_NO_DISPLAY)
        g_logger.fatal("EGL not supported");
    m_eglDisplay = eglDisplay;

    if (!eglInitialize(eglDisplay, nullptr, nullptr))
        g_logger.fatal("Unable to initialize EGL");

    EGLint numConfigs = 0;
    if (!eglGetConfigs(eglDisplay, nullptr, 0, &numConfigs))
        g_logger.fatal("No valid GL configurations");

    static const EGLint configAttribs[] = {
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
        EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
        EGL_RED_SIZE, 8,
        EGL_GREEN_SIZE, 8,
        EGL_BLUE_SIZE, 8,
        EGL_ALPHA_SIZE, 8,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    if (!eglChooseConfig(eglDisplay, configAttribs, &config, 1, &numConfigs) || numConfigs < 1)
        g_logger.fatal("Failed to choose EGL config");
    m_eglConfig = config;

    EGLint visualId = 0;
    eglGetConfigAttrib(eglDisplay, config, EGL_NATIVE_VISUAL_ID, &visualId);
    XVisualInfo visualTemplate{};
    visualTemplate.visualid = static_cast<VisualID>(visualId);
    int visualCount = 0;
    XVisualInfo* visualInfo = XGetVisualInfo(m_display, VisualIDMask, &visualTemplate, &visualCount);
    Visual* visual = DefaultVisual(m_display, m_screen);
    int depth = DefaultDepth(m_display, m_screen);
    if (visualInfo && visualCount > 0) {
        visual = visualInfo->visual;
        depth = visualInfo->depth;
    }
    if (visualInfo)
        XFree(visualInfo);

    const Size size = m_size.load();
    const Size displaySize = m_displaySize.load();
    const int x = static_cast<int>((displaySize.width() - size.width()) * 0.5f);
    const int y = static_cast<int>((displaySize.height() - size.height()) * 0.5f);
    m_position = Point(x, y);
    m_configuredSize = size;
    if (!m_maximized && !m_fullscreen) {
        m_unmaximizedPos = Point(x, y);
        m_unmaximizedSize = size;
    }

    m_colormap = XCreateColormap(m_display, m_rootWindow, visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = m_colormap;
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask |
                            ExposureMask;
    m_window = XCreateWindow(m_display, m_rootWindow, x, y, size.width(), size.height(), 0, depth, InputOutput,
                             visual, CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
    if (!m_window)
        g_logger.fatal("Unable to create window");

    Atom protocols[] = { m_atoms.wmDeleteWindow, m_atoms.netWmPing };
    XSetWMProtocols(m_display, m_window, protocols, 2);

    XClassHint classHint{};
    std::string resName = "zantor";
    std::string resClass = WindowClassName;
    classHint.res_name = resName.data();
    classHint.res_class = resClass.data();
    XSetClassHint(m_display, m_window, &classHint);

    long pid = static_cast<long>(getpid());
    XChangeProperty(m_display, m_window, m_atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);

    updateSizeHints();

    // The arrow as the default cursor, and an empty one for hideMouse.
    m_defaultCursor = XcursorLibraryLoadCursor(m_display, "left_ptr");
    if (!m_defaultCursor)
        m_defaultCursor = XCreateFontCursor(m_display, XC_left_ptr);
    XDefineCursor(m_display, m_window, m_defaultCursor);
    {
        char empty[8] = {};
        Pixmap blank = XCreateBitmapFromData(m_display, m_window, empty, 8, 8);
        XColor black{};
        m_hiddenCursor = XCreatePixmapCursor(m_display, blank, blank, &black, &black, 0, 0);
        XFreePixmap(m_display, blank);
    }

    // The window stays unmapped (hidden) until show().
    XFlush(m_display);
}

void X11Window::internalCreateGLContext()
{
    EGLDisplay display = m_eglDisplay;
    EGLConfig config = m_eglConfig;

    EGLSurface surface = eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(m_window), nullptr);
    if (surface == EGL_NO_SURFACE)
        g_logger.fatal(stdext::format_string("Unable to create EGL surface: %s", eglErrorCode()));
    m_eglSurface = surface;

    static const EGLint contextAttribs[] = { EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE };
    eglBindAPI(EGL_OPENGL_ES_API);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT)
        g_logger.fatal(stdext::format_string("Unable to create EGL context: %s", eglErrorCode()));
    m_eglContext = context;
}

void X11Window::internalRestoreGLContext()
{
    if (!eglMakeCurrent(m_eglDisplay, m_eglSurface, m_eglSurface, m_eglContext))
        g_logger.fatal("Unable to make current EGL context");
}

float X11Window::readDisplayDensity()
{
    float density = 1.0f;
    const char* resources = XResourceManagerString(m_display);
    if (!resources)
        return density;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (!database)
        return density;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const float dpi = std::strtof(value.addr, nullptr);
        if (std::isfinite(dpi) && dpi > 0.0f)
            density = dpi / 96.0f;
    }
    XrmDestroyDatabase(database);
    return density;
}

void X11Window::internalDestroyCursors()
{
    std::lock_guard lock(m_cursorsMutex);
    for (const CursorSlot& slot : m_cursors) {
        if (slot.cursor)
            XFreeCursor(m_display, slot.cursor);
    }
    m_cursors.clear();
}

void X11Window::terminate()
{
    if (m_display) {
        if (m_window)
            XUndefineCursor(m_display, m_window);
        m_cursor = 0;
        internalDestroyCursors();
        if (m_defaultCursor)
            XFreeCursor(m_display, m_defaultCursor);
        if (m_hiddenCursor)
            XFreeCursor(m_display, m_hiddenCursor);
        m_defaultCursor = m_hiddenCursor = 0;
    }

    if (m_eglDisplay) {
        eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_eglContext)
            eglDestroyContext(m_eglDisplay, m_eglContext);
        if (m_eglSurface)
            eglDestroySurface(m_eglDisplay, m_eglSurface);
        eglTerminate(m_eglDisplay);
        eglReleaseThread();
        m_eglContext = m_eglSurface = m_eglConfig = m_eglDisplay = nullptr;
    }

    if (m_display) {
        if (m_window)
            XDestroyWindow(m_display, m_window);
        if (m_colormap)
            XFreeColormap(m_display, m_colormap);
        XCloseDisplay(m_display);
    }
    m_window = 0;
    m_colormap = 0;
    m_display = nullptr;
    m_mapped = false;
    m_visible = false;
    m_focused = false;
    m_ownsClipboard = false;
    g_logger.setFatalErrorDisplay(nullptr);
}

void X11Window::move(const Point& pos)
{
    g_mainDispatcher.addEvent([this, pos] {
        if (!m_display)
            return;
        XMoveWindow(m_display, m_window, pos.x, pos.y);
        XFlush(m_display);
    });
}

void X11Window::resize(const Size& size)
{
    g_mainDispatcher.addEvent([this, size] {
        const Size minimum = m_minimumSize.load();
        if (size.width() < minimum.width() || size.height() < minimum.height())
            return;
        // X refuses an empty window and keeps sizes in 16 bits; the size
        // reported to the renderer is clamped anyway, so the request is
        // clamped to the same range instead of wrapping.
        if (size.width() < 1 || size.height() < 1)
            return;
        Size requested(std::min(size.width(), MaxWidth), std::min(size.height(), MaxHeight));
        if (requested != size)
            g_logger.warning(stdext::format_string("window size %dx%d is beyond the largest, %dx%d: resized to %dx%d",
                                                   size.width(), size.height(), MaxWidth, MaxHeight,
                                                   requested.width(), requested.height()));
        if (!m_display)
            return;
        // Only the size changes: the window keeps its place on the screen.
        XResizeWindow(m_display, m_window, static_cast<unsigned>(requested.width()),
                      static_cast<unsigned>(requested.height()));
        XFlush(m_display);
    });
}

void X11Window::show()
{
    g_mainDispatcher.addEvent([this] {
        m_hidden = false;
        if (!m_display)
            return;
        if (!m_mapped)
            writeWmStateProperty();
        XMapRaised(m_display, m_window);
        XFlush(m_display);
    });
}

void X11Window::hide()
{
    g_mainDispatcher.addEvent([this] {
        m_hidden = true;
        // Hidden from now on, not only once the unmap comes back: the
        // shutdown's poll right after must see a hidden window.
        m_visible = false;
        if (!m_display)
            return;
        XWithdrawWindow(m_display, m_window, m_screen);
        XFlush(m_display);
    });
}

void X11Window::maximize()
{
    g_mainDispatcher.addEvent([this] {
        if (m_hidden || !m_display || !m_mapped) {
            // Remembered for the next show, which maps the window maximized.
            m_maximized = true;
            if (m_display && !m_mapped)
                writeWmStateProperty();
            return;
        }
        sendWmState(true, m_atoms.netWmStateMaximizedVert, m_atoms.netWmStateMaximizedHorz);
    });
}

void X11Window::setFullscreen(bool fullscreen)
{
    if (m_fullscreen == fullscreen)
        return;
    m_fullscreen = fullscreen;
    g_mainDispatcher.addEvent([this, fullscreen] {
        if (!m_display)
            return;
        if (m_mapped)
            sendWmState(fullscreen, m_atoms.netWmStateFullscreen, 0);
        else
            writeWmStateProperty();
    });
}

void X11Window::setVerticalSync(bool enable)
{
    m_vsync = enable;
    g_mainDispatcher.addEvent([this, enable] {
        if (m_eglDisplay)
            eglSwapInterval(m_eglDisplay, enable ? 1 : 0);
    });
}

// A request to the window manager to change the state of a mapped window.
void X11Window::sendWmState(bool add, unsigned long first, unsigned long second)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = m_atoms.netWmState;
    event.xclient.format = 32;
    event.xclient.data.l[0] = add ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
    event.xclient.data.l[1] = static_cast<long>(first);
    event.xclient.data.l[2] = static_cast<long>(second);
    event.xclient.data.l[3] = 1; // a normal application
    XSendEvent(m_display, m_rootWindow, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(m_display);
}

// Before a window is mapped its state is its own property; the window manager
// reads it when the window is mapped.
void X11Window::writeWmStateProperty()
{
    std::vector<Atom> states;
    if (m_fullscreen)
        states.push_back(m_atoms.netWmStateFullscreen);
    if (m_maximized) {
        states.push_back(m_atoms.netWmStateMaximizedVert);
        states.push_back(m_atoms.netWmStateMaximizedHorz);
    }
    if (states.empty())
        XDeleteProperty(m_display, m_window, m_atoms.netWmState);
    else
        XChangeProperty(m_display, m_window, m_atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
}

// The window manager tells the window's state through the property.
void X11Window::readWindowState()
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, m_window, m_atoms.netWmState, 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) != Success)
        return;
    bool vert = false, horz = false;
    if (data && type == XA_ATOM && format == 32) {
        const Atom* states = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            vert = vert || states[i] == m_atoms.netWmStateMaximizedVert;
            horz = horz || states[i] == m_atoms.netWmStateMaximizedHorz;
        }
    }
    if (data)
        XFree(data);
    if (m_mapped)
        m_maximized = vert && horz;
}

void X11Window::updateSizeHints()
{
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    const Size minimum = m_minimumSize.load();
    const Point pos = m_position.load();
    hints->flags = PMinSize | PPosition | PWinGravity;
    hints->min_width = minimum.width();
    hints->min_height = minimum.height();
    hints->x = pos.x;
    hints->y = pos.y;
    // Positions name the client area's corner, not the frame's.
    hints->win_gravity = StaticGravity;
    XSetWMNormalHints(m_display, m_window, hints);
    XFree(hints);
}

void X11Window::setMinimumSize(const Size& minimumSize)
{
    g_mainDispatcher.addEvent([this, minimumSize] {
        m_minimumSize = minimumSize;
        if (!m_display)
            return;
        updateSizeHints();
        XFlush(m_display);
    });
}

void X11Window::setTitle(std::string_view title)
{
    g_mainDispatcher.addEvent([this, latin1 = std::string(title)] {
        if (!m_display)
            return;
        const std::string utf8 = stdext::latin1_to_utf8(latin1);
        auto bytes = [](const std::string& s) {
            return reinterpret_cast<unsigned char*>(const_cast<char*>(s.data()));
        };
        // WM_NAME's STRING type is Latin-1 itself; the EWMH name is UTF-8.
        XChangeProperty(m_display, m_window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes(latin1),
                        static_cast<int>(latin1.size()));
        XChangeProperty(m_display, m_window, m_atoms.netWmName, m_atoms.utf8String, 8, PropModeReplace, bytes(utf8),
                        static_cast<int>(utf8.size()));
        XChangeProperty(m_display, m_window, m_atoms.netWmIconName, m_atoms.utf8String, 8, PropModeReplace,
                        bytes(utf8), static_cast<int>(utf8.size()));
        XFlush(m_display);
    });
}

void X11Window::setIcon(const std::string& file)
{
    g_mainDispatcher.addEvent([this, file] {
        const ImagePtr image = loadImageFile(file);
        if (!image) {
            g_logger.logFunc(Fw::LogError, stdext::format_string("unable to load icon file %s", file),
                             __PRETTY_FUNCTION__);
            return;
        }
        if (image->getBpp() != 4) {
            g_logger.error("the app icon must have 4 channels");
            return;
        }
        const size_t pixelCount = image->getPixelCount();
        if (!m_display)
            return;
        // _NET_WM_ICON: width, height, then one ARGB value per pixel, each in
        // a C long as format-32 properties are passed.
        std::vector<long> data;
        data.reserve(pixelCount + 2);
        data.push_back(image->getWidth());
        data.push_back(image->getHeight());
        const uint8_t* p = image->getPixelData();
        for (size_t i = 0; i < pixelCount; ++i, p += 4)
            data.push_back(static_cast<long>((uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) |
                                             uint32_t(p[2])));
        XChangeProperty(m_display, m_window, m_atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
        XFlush(m_display);
    });
}

void X11Window::poll()
{
    if (!isMainThread()) {
        // Only the main thread may pump X events and run the key rules: a
        // script polling from the draw thread has the main thread do one
        // poll and waits for it, but not for ever.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> future = done->get_future();
        g_mainDispatcher.addEvent([this, done] {
            poll();
            done->set_value();
        });
        future.wait_for(MarshalTimeout);
        return;
    }

    repeatPressedKeys();

    if (m_display) {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            handleEvent(event);
        }
    }

    if (!m_maximized && !m_fullscreen) {
        m_unmaximizedPos = m_position.load();
        m_unmaximizedSize = m_size.load();
    }
}

void X11Window::swapBuffers()
{
    if (m_eglDisplay && m_eglSurface)
        eglSwapBuffers(m_eglDisplay, m_eglSurface);
}

void X11Window::applyCursor()
{
    if (!m_display || !m_window)
        return;
    if (m_mouseHidden)
        XDefineCursor(m_display, m_window, m_hiddenCursor);
    else
        XDefineCursor(m_display, m_window, m_cursor ? m_cursor : m_defaultCursor);
    XFlush(m_display);
}

void X11Window::showMouse()
{
    g_mainDispatcher.addEvent([this] {
        m_mouseHidden = false;
        applyCursor();
    });
}

void X11Window::hideMouse()
{
    g_mainDispatcher.addEvent([this] {
        m_mouseHidden = true;
        applyCursor();
    });
}

void X11Window::displayFatalError(std::string_view message)
{
    // No dialog that waits for a click: the message goes to standard error.
    const std::string line = "FATAL ERROR: " + stdext::latin1_to_utf8(message) + "\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

int X11Window::internalLoadMouseCursor(const Image& image, const Point& hotSpot)
{
    CursorSlot slot;
    slot.width = image.getWidth();
    slot.height = image.getHeight();
    slot.hotX = std::clamp(hotSpot.x, 0, slot.width - 1);
    slot.hotY = std::clamp(hotSpot.y, 0, slot.height - 1);
    // Xcursor takes premultiplied ARGB.
    slot.argb.resize(image.getPixelCount());
    const uint8_t* p = image.getPixelData();
    for (uint32_t& pixel : slot.argb) {
        const uint32_t a = p[3];
        const uint32_t r = (p[0] * a + 127) / 255;
        const uint32_t g = (p[1] * a + 127) / 255;
        const uint32_t b = (p[2] * a + 127) / 255;
        pixel = (a << 24) | (r << 16) | (g << 8) | b;
        p += 4;
    }

    int id;
    {
        std::lock_guard lock(m_cursorsMutex);
        id = static_cast<int>(m_cursors.size());
        m_cursors.push_back(std::move(slot));
    }
    g_mainDispatcher.addEvent([this, id] { makeCursor(id); });
    return id;
}

// Main thread only: the X cursor of an id, made now if it is not yet.
unsigned long X11Window::makeCursor(int id)
{
    std::lock_guard lock(m_cursorsMutex);
    if (id < 0 || id >= static_cast<int>(m_cursors.size()))
        return 0;
    CursorSlot& slot = m_cursors[id];
    if (slot.cursor || !m_display || slot.argb.empty())
        return slot.cursor;
    if (XcursorImage* image = XcursorImageCreate(slot.width, slot.height)) {
        image->xhot = static_cast<XcursorDim>(slot.hotX);
        image->yhot = static_cast<XcursorDim>(slot.hotY);
        std::memcpy(image->pixels, slot.argb.data(), slot.argb.size() * sizeof(uint32_t));
        slot.cursor = XcursorImageLoadCursor(m_display, image);
        XcursorImageDestroy(image);
    }
    slot.argb.clear();
    slot.argb.shrink_to_fit();
    return slot.cursor;
}

void X11Window::setMouseCursor(int cursorId)
{
    g_mainDispatcher.addEvent([this, cursorId] {
        const unsigned long cursor = makeCursor(cursorId);
        if (!cursor)
            return;
        m_cursor = cursor;
        m_mouseHidden = false;
        applyCursor();
    });
}

void X11Window::restoreMouseCursor()
{
    g_mainDispatcher.addEvent([this] {
        if (!m_cursor)
            return;
        m_cursor = 0;
        m_mouseHidden = false;
        applyCursor();
    });
}

// ---- Clipboard --------------------------------------------------------------

void X11Window::setClipboardText(std::string_view text)
{
    g_mainDispatcher.addEvent([this, latin1 = std::string(text)] {
        {
            std::lock_guard lock(m_clipboardMutex);
            m_clipboardText = latin1;
        }
        if (!m_display)
            return;
        XSetSelectionOwner(m_display, m_atoms.clipboard, m_window, m_lastEventTime ? m_lastEventTime : CurrentTime);
        m_ownsClipboard = XGetSelectionOwner(m_display, m_atoms.clipboard) == m_window;
    });
}

std::string X11Window::getClipboardText()
{
    if (m_ownsClipboard) {
        std::lock_guard lock(m_clipboardMutex);
        return m_clipboardText;
    }
    if (isMainThread())
        return internalGetClipboardText();

    // Another thread: the main thread reads the selection at its next pass;
    // this thread waits for it, but not for ever.
    auto result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = result->get_future();
    g_mainDispatcher.addEvent([this, result] { result->set_value(internalGetClipboardText()); });
    if (future.wait_for(MarshalTimeout) != std::future_status::ready)
        return {};
    return future.get();
}

std::string X11Window::internalGetClipboardText()
{
    if (!m_display)
        return {};
    if (m_ownsClipboard) {
        std::lock_guard lock(m_clipboardMutex);
        return m_clipboardText;
    }
    if (XGetSelectionOwner(m_display, m_atoms.clipboard) == 0)
        return {};

    std::string bytes;
    unsigned long type = 0;
    if (waitForSelection(m_atoms.utf8String, bytes, type) && type == m_atoms.utf8String)
        return stdext::utf8_to_latin1(bytes);
    if (waitForSelection(XA_STRING, bytes, type) && type == XA_STRING)
        return bytes; // STRING is Latin-1 already
    return {};
}

// Asks the selection owner for the clipboard in the given form and waits a
// bounded time for the answer. Other events stay queued for the next poll.
bool X11Window::waitForSelection(unsigned long target, std::string& bytes, unsigned long& type)
{
    bytes.clear();
    type = 0;
    XDeleteProperty(m_display, m_window, m_atoms.selectionProperty);
    XConvertSelection(m_display, m_atoms.clipboard, target, m_atoms.selectionProperty, m_window,
                      m_lastEventTime ? m_lastEventTime : CurrentTime);
    XFlush(m_display);

    const auto deadline = std::chrono::steady_clock::now() + SelectionTimeout;
    XEvent event;
    for (;;) {
        if (XCheckTypedWindowEvent(m_display, m_window, SelectionNotify, &event))
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd pfd{ ConnectionNumber(m_display), POLLIN, 0 };
        ::poll(&pfd, 1, static_cast<int>(left.count()));
    }
    if (event.xselection.selection != m_atoms.clipboard || event.xselection.property == 0)
        return false;

    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, m_window, m_atoms.selectionProperty, 0, MaxSelectionLongs, True,
                           AnyPropertyType, &actualType, &format, &count, &after, &data) != Success)
        return false;
    bool ok = false;
    if (actualType == m_atoms.incr) {
        g_logger.warning("X11Window::getClipboardText: the clipboard text is too large");
    } else if (data && format == 8 && after == 0) {
        bytes.assign(reinterpret_cast<const char*>(data), count);
        type = actualType;
        ok = true;
    }
    if (data)
        XFree(data);
    return ok;
}

void X11Window::handleSelectionRequest(XEvent& event)
{
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = 0;

    // Obsolete clients name no property: the target is used instead.
    const Atom property = request.property ? request.property : request.target;
    if (request.selection == m_atoms.clipboard && m_ownsClipboard) {
        std::string latin1;
        {
            std::lock_guard lock(m_clipboardMutex);
            latin1 = m_clipboardText;
        }
        const long maxBytes = XMaxRequestSize(m_display) * 4 - 256;
        if (request.target == m_atoms.targets) {
            Atom targets[] = { m_atoms.targets, m_atoms.utf8String, XA_STRING, m_atoms.text };
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 4);
            reply.xselection.property = property;
        } else if (request.target == m_atoms.utf8String || request.target == m_atoms.text ||
                   request.target == XA_STRING) {
            const bool asLatin1 = request.target == XA_STRING;
            const std::string bytes = asLatin1 ? latin1 : stdext::latin1_to_utf8(latin1);
            if (static_cast<long>(bytes.size()) <= maxBytes) {
                XChangeProperty(m_display, request.requestor, property, asLatin1 ? XA_STRING : m_atoms.utf8String, 8,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
                reply.xselection.property = property;
            }
        }
    }
    XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
    XFlush(m_display);
}

// ---- Events -----------------------------------------------------------------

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
        g_dispatcher.addEvent([this, bit] { m_mouseButtonStates.fetch_and(~bit); });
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
        m_visible = true;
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
