// The idle-CPU baseline: the least a windowed GL program at 60 frames a second
// costs. It opens an X11 window (of the client's default size unless a size is
// given) with an OpenGL ES 2 context over EGL, then only clears and swaps,
// paced by the same FrameCounter as the client's main loop.
//
//   egl_clear_swap <seconds> [<width> <height>]
//
// Creates the file "ready" in the current directory after its first frame and
// exits with status 0 after <seconds> (or at SIGTERM / SIGINT / window close).

#include "EglWindow.h"
#include "app/FrameCounter.h"

#include <GLES2/gl2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// The client's window starts at this size.
constexpr int DefaultWidth = 600;
constexpr int DefaultHeight = 480;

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
    const int width = argc > 3 ? std::atoi(argv[2]) : DefaultWidth;
    const int height = argc > 3 ? std::atoi(argv[3]) : DefaultHeight;
    if (width <= 0 || height <= 0)
        return fail("the window's width and height must be positive numbers of pixels");

    EglWindow window("egl_clear_swap", width, height);
    if (!window.error().empty())
        return fail(window.error().c_str());

    FrameCounter counter;
    counter.resetLastFrame();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool first = true;
    while (window.poll() && std::chrono::steady_clock::now() < end) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        window.swap();
        counter.update();

        if (first) {
            first = false;
            std::ofstream("ready") << "ready\n";
        }
    }
    return 0;
}
