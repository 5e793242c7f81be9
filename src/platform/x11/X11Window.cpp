#include "platform/x11/X11Window.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <future>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "core/ThreadPosts.h"
#include "core/Logger.h"
#include "image/Image.h"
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

// Xlib calls this first on a broken connection, then the exit handler; this
// one would only print what the loss handling logs.
int ignoreIoError(Display*) { return 0; }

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

    // A server gone while the window is made leaves nothing to run with
    // (and EGL is not to be given a broken connection).
    const auto ensureConnected = [this] {
        if (m_connectionLost)
            g_logger.fatal(stdext::format_string("Unable to create the window: the connection to the X server was "
                                                 "lost (display \"%s\")", m_displayName));
    };
    internalCreateWindow();
    ensureConnected();
    internalCreateGLContext();
    internalRestoreGLContext();
    ensureConnected();
}

void X11Window::internalCreateWindow()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        g_logger.fatal("Unable to open X display");
    m_displayName = DisplayString(m_display);
    // Xlib's own handler ends the process on any protocol error; a request
    // the server refuses is logged and the program goes on.
    XSetErrorHandler(logXError);
    // A server that goes away would otherwise end the process inside Xlib,
    // through exit() and its static destructors, while the draw thread still
    // runs. The loss is marked instead and the program ends in order.
    XSetIOErrorHandler(ignoreIoError);
    XSetIOErrorExitHandler(m_display, markConnectionLost, this);
    // A write to a server that went away then fails with EPIPE, which Xlib
    // takes for the broken connection, instead of ending the process by
    // SIGPIPE. Only this thread talks to the server; threads it starts later
    // inherit the mask, so their writes to closed sockets fail the same way.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);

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
    // Asked where the configuration offers it: a frame that changes in a
    // small rect (a caret's blink) is then drawn only there.
    EGLint surfaceType = 0;
    m_backBufferPreserved = eglGetConfigAttrib(display, config, EGL_SURFACE_TYPE, &surfaceType) &&
                            (surfaceType & EGL_SWAP_BEHAVIOR_PRESERVED_BIT) &&
                            eglSurfaceAttrib(display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED);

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

void X11Window::markConnectionLost(Display*, void* window)
{
    static_cast<X11Window*>(window)->m_connectionLost = true;
}

bool X11Window::hasLiveDisplay()
{
    if (m_connectionLost && m_display) {
        // Xlib is not safe to call on a broken connection (requests made
        // on it have been seen to crash): the display stays open (closing it
        // would talk to the server), only forgotten, so that nothing calls
        // Xlib with it again. The application hears of it from the poll.
        m_display = nullptr;
        m_mapped = false;
        m_visible = false;
        m_focused = false;
        m_ownsClipboard = false;
        m_lossUnreported = true;
        g_logger.error(stdext::format_string("X11Window: the connection to the X server was lost (display \"%s\")",
                                             m_displayName));
    }
    return m_display != nullptr;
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
    if (hasLiveDisplay()) {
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
        m_backBufferPreserved = false;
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
    ThreadPosts::toMainThread([this, pos] {
        if (!hasLiveDisplay())
            return;
        XMoveWindow(m_display, m_window, pos.x, pos.y);
        XFlush(m_display);
    });
}

void X11Window::resize(const Size& size)
{
    ThreadPosts::toMainThread([this, size] {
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
        if (!hasLiveDisplay())
            return;
        // Only the size changes: the window keeps its place on the screen.
        XResizeWindow(m_display, m_window, static_cast<unsigned>(requested.width()),
                      static_cast<unsigned>(requested.height()));
        XFlush(m_display);
    });
}

void X11Window::show()
{
    ThreadPosts::toMainThread([this] {
        m_hidden = false;
        if (!hasLiveDisplay())
            return;
        if (!m_mapped)
            writeWmStateProperty();
        XMapRaised(m_display, m_window);
        XFlush(m_display);
    });
}

void X11Window::hide()
{
    ThreadPosts::toMainThread([this] {
        m_hidden = true;
        // Hidden from now on, not only once the unmap comes back: the
        // shutdown's poll right after must see a hidden window.
        m_visible = false;
        if (!hasLiveDisplay())
            return;
        XWithdrawWindow(m_display, m_window, m_screen);
        XFlush(m_display);
    });
}

void X11Window::maximize()
{
    ThreadPosts::toMainThread([this] {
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
    ThreadPosts::toMainThread([this, fullscreen] {
        if (!hasLiveDisplay())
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
    ThreadPosts::toMainThread([this, enable] {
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
    ThreadPosts::toMainThread([this, minimumSize] {
        m_minimumSize = minimumSize;
        if (!hasLiveDisplay())
            return;
        updateSizeHints();
        XFlush(m_display);
    });
}

void X11Window::setTitle(std::string_view title)
{
    ThreadPosts::toMainThread([this, latin1 = std::string(title)] {
        if (!hasLiveDisplay())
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
    ThreadPosts::toMainThread([this, file] {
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
        if (!hasLiveDisplay())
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
        ThreadPosts::toMainThread([this, done] {
            poll();
            done->set_value();
        });
        future.wait_for(MarshalTimeout);
        return;
    }

    repeatPressedKeys();

    if (hasLiveDisplay()) {
        while (!m_connectionLost && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            handleEvent(event);
        }
        hasLiveDisplay();
    }
    if (m_lossUnreported && m_onConnectionLost) {
        m_lossUnreported = false;
        m_onConnectionLost();
    }

    if (!m_maximized && !m_fullscreen) {
        m_unmaximizedPos = m_position.load();
        m_unmaximizedSize = m_size.load();
    }
}

bool X11Window::checkConnection()
{
    if (m_connectionLost || !m_display)
        return false;
    // Xlib learns of a closed connection only when it next reads; the socket
    // knows at once. The loss is then logged and reported by the next poll.
    pollfd socket{ ConnectionNumber(m_display), POLLRDHUP, 0 };
    if (::poll(&socket, 1, 0) > 0 && (socket.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0)
        m_connectionLost = true;
    return !m_connectionLost;
}

void X11Window::swapBuffers()
{
    if (m_eglDisplay && m_eglSurface && !m_connectionLost)
        eglSwapBuffers(m_eglDisplay, m_eglSurface);
}

void X11Window::displayFatalError(std::string_view message)
{
    // No dialog that waits for a click: the message goes to standard error.
    const std::string line = "FATAL ERROR: " + stdext::latin1_to_utf8(message) + "\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}
