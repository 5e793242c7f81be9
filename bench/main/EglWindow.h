/*
 * The constructor installs the signal handlers, then open() brings up the X display, EGL, the
 * window, its surface and the context, each step resting on the one before. The first step that
 * fails ends open(), and its text is what error() returns. Check error() before poll() or swap(),
 * as both use the handles without testing them. The handlers and poll() meet in one stop flag that
 * the whole process shares. The destructor releases only what open() had reached.
 */
#pragma once

// The window of the floor programs that bench_idle_cpu measures beside the
// client: an X11 window of a given size with an OpenGL ES 2 context over
// EGL, current on the calling thread, that stops at SIGTERM, SIGINT or a
// close request.

#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <csignal>
#include <string>

class EglWindow
{
public:
    EglWindow(const char* title, int width, int height)
    {
        // Value-initialised, so sa_flags is 0: without SA_RESTART, a blocking system call that a
        // signal interrupts can return early and let the loop reach poll().
        struct sigaction action{};
        // A lambda without captures converts to the plain function pointer that sigaction takes.
        // It has no object to reach, which is why the flag is static.
        action.sa_handler = [](int) { stopRequested() = true; };
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        m_error = open(title, width, height);
    }

    ~EglWindow()
    {
        // EGL goes down before X, because its display was made from m_display. The context is
        // unbound first: EGL puts off destroying a context for as long as it is current.
        if (m_egl != EGL_NO_DISPLAY) {
            eglMakeCurrent(m_egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (m_context != EGL_NO_CONTEXT)
                eglDestroyContext(m_egl, m_context);
            if (m_surface != EGL_NO_SURFACE)
                eglDestroySurface(m_egl, m_surface);
            eglTerminate(m_egl);
        }
        if (m_display) {
            if (m_window)
                XDestroyWindow(m_display, m_window);
            if (m_colormap)
                XFreeColormap(m_display, m_colormap);
            XCloseDisplay(m_display);
        }
    }

    EglWindow(const EglWindow&) = delete;
    EglWindow& operator=(const EglWindow&) = delete;

    // Empty once the window and its context are up, else what failed.
    const std::string& error() const { return m_error; }

    // Handles the pending window events; false once the program should stop.
    bool poll()
    {
        // XPending sends queued requests and counts the waiting events. XNextEvent would block on
        // an empty queue, so it runs only while that count is above zero.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == m_deleteWindow)
                stopRequested() = true;
        }
        // Nothing sets the flag back, so after one false every later call returns false too, also
        // for another window in this process.
        return !stopRequested();
    }

    void swap() { eglSwapBuffers(m_egl, m_surface); }

private:
    static std::atomic<bool>& stopRequested()
    {
        // Constant-initialised, so the flag exists before any code runs and a signal handler never
        // has to construct it.
        static std::atomic<bool> requested{false};
        return requested;
    }

    std::string open(const char* title, int width, int height)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return "unable to open the X display";

        m_egl = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(m_display));
        if (m_egl == EGL_NO_DISPLAY || !eglInitialize(m_egl, nullptr, nullptr)) {
            // Back to the "none" value, so that the destructor skips the EGL calls and only closes
            // the X display.
            m_egl = EGL_NO_DISPLAY;
            return "unable to initialise EGL";
        }

        static const EGLint configAttribs[] = {
            EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
            EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
            EGL_RED_SIZE, 8,
            EGL_GREEN_SIZE, 8,
            EGL_BLUE_SIZE, 8,
            EGL_ALPHA_SIZE, 8,
            EGL_NONE,
        };
        EGLConfig config = nullptr;
        EGLint configCount = 0;
        // eglChooseConfig also succeeds when nothing matches, so the count has to be tested as
        // well.
        if (!eglChooseConfig(m_egl, configAttribs, &config, 1, &configCount) || configCount < 1)
            return "no RGBA8 window config";

        // The config decides the window's visual.
        EGLint visualId = 0;
        eglGetConfigAttrib(m_egl, config, EGL_NATIVE_VISUAL_ID, &visualId);
        XVisualInfo visualTemplate{};
        visualTemplate.visualid = static_cast<VisualID>(visualId);
        int visualCount = 0;
        XVisualInfo* visualInfo = XGetVisualInfo(m_display, VisualIDMask, &visualTemplate, &visualCount);
        const int screen = DefaultScreen(m_display);
        // The default visual and depth stand in when X knows no visual of the config's id.
        Visual* visual = DefaultVisual(m_display, screen);
        int depth = DefaultDepth(m_display, screen);
        if (visualInfo && visualCount > 0) {
            visual = visualInfo->visual;
            depth = visualInfo->depth;
        }
        if (visualInfo)
            XFree(visualInfo);

        Window root = RootWindow(m_display, screen);
        XSetWindowAttributes attributes{};
        // A window whose visual differs from its parent's needs a colormap made for that visual
        // and a border pixel of its own. With the inherited ones XCreateWindow can fail with
        // BadMatch.
        m_colormap = attributes.colormap = XCreateColormap(m_display, root, visual, AllocNone);
        attributes.border_pixel = 0;
        attributes.background_pixel = 0;
        attributes.event_mask = StructureNotifyMask | ExposureMask;
        m_window = XCreateWindow(m_display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                 0, depth, InputOutput, visual, CWColormap | CWBorderPixel | CWBackPixel | CWEventMask,
                                 &attributes);
        m_deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(m_display, m_window, &m_deleteWindow, 1);
        XStoreName(m_display, m_window, title);

        m_surface = eglCreateWindowSurface(m_egl, config, static_cast<EGLNativeWindowType>(m_window), nullptr);
        if (m_surface == EGL_NO_SURFACE)
            return "unable to create the window surface";
        eglBindAPI(EGL_OPENGL_ES_API);
        static const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        m_context = eglCreateContext(m_egl, config, EGL_NO_CONTEXT, contextAttribs);
        if (m_context == EGL_NO_CONTEXT || !eglMakeCurrent(m_egl, m_surface, m_surface, m_context))
            return "unable to create the GL context";

        // Mapped last, so a failed open() never shows a window. The flush sends the request now
        // instead of at the first poll() or swap.
        XMapWindow(m_display, m_window);
        XFlush(m_display);
        return {};
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    Colormap m_colormap = 0;
    Atom m_deleteWindow = 0;
    EGLDisplay m_egl = EGL_NO_DISPLAY;
    EGLSurface m_surface = EGL_NO_SURFACE;
    EGLContext m_context = EGL_NO_CONTEXT;
    std::string m_error;
};
