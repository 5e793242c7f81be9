// The idle-CPU baseline: the least a windowed GL program at 60 frames a second
// costs. It opens an X11 window of the client's default size with an OpenGL
// ES 2 context over EGL, then only clears and swaps, paced by the same
// FrameCounter as the client's main loop.
//
//   egl_clear_swap <seconds>
//
// Creates the file "ready" in the current directory after its first frame and
// exits with status 0 after <seconds> (or at SIGTERM / SIGINT / window close).

#include "app/FrameCounter.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// The client's window starts at this size.
constexpr int WindowWidth = 600;
constexpr int WindowHeight = 480;

std::atomic<bool> g_stopRequested{false};

void requestStop(int) { g_stopRequested = true; }

int fail(const char* what)
{
    std::fprintf(stderr, "egl_clear_swap: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!(seconds > 0.0))
        return fail("the run time must be a positive number of seconds");

    struct sigaction action{};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return fail("unable to open the X display");

    EGLDisplay egl = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr))
        return fail("unable to initialise EGL");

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
    if (!eglChooseConfig(egl, configAttribs, &config, 1, &configCount) || configCount < 1)
        return fail("no RGBA8 window config");

    // The config decides the window's visual.
    EGLint visualId = 0;
    eglGetConfigAttrib(egl, config, EGL_NATIVE_VISUAL_ID, &visualId);
    XVisualInfo visualTemplate{};
    visualTemplate.visualid = static_cast<VisualID>(visualId);
    int visualCount = 0;
    XVisualInfo* visualInfo = XGetVisualInfo(display, VisualIDMask, &visualTemplate, &visualCount);
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    if (visualInfo && visualCount > 0) {
        visual = visualInfo->visual;
        depth = visualInfo->depth;
    }
    if (visualInfo)
        XFree(visualInfo);

    Window root = RootWindow(display, screen);
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, root, visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    Window window = XCreateWindow(display, root, 0, 0, WindowWidth, WindowHeight, 0, depth, InputOutput, visual,
                                  CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XStoreName(display, window, "egl_clear_swap");

    EGLSurface surface = eglCreateWindowSurface(egl, config, static_cast<EGLNativeWindowType>(window), nullptr);
    if (surface == EGL_NO_SURFACE)
        return fail("unable to create the window surface");
    eglBindAPI(EGL_OPENGL_ES_API);
    static const EGLint contextAttribs[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
    EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(egl, surface, surface, context))
        return fail("unable to create the GL context");

    XMapWindow(display, window);
    XFlush(display);

    FrameCounter counter;
    counter.resetLastFrame();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool first = true;
    while (!g_stopRequested && std::chrono::steady_clock::now() < end) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                g_stopRequested = true;
        }

        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        eglSwapBuffers(egl, surface);
        counter.update();

        if (first) {
            first = false;
            std::ofstream("ready") << "ready\n";
        }
    }

    eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(egl, context);
    eglDestroySurface(egl, surface);
    eglTerminate(egl);
    XDestroyWindow(display, window);
    XFreeColormap(display, attributes.colormap);
    XCloseDisplay(display);
    return 0;
}
