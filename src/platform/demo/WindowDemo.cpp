// Opens the application window, clears it in slowly changing colours and
// prints every input event. Ends on the close request or, with a number as
// its argument, after that many frames. Everything runs on the main thread,
// where the window's posts run at once: no dispatcher is needed.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <GLES2/gl2.h>

#include "core/Clock.h"
#include "platform/PlatformWindow.h"
#include "stdext/time.h"

int main(int argc, char** argv)
{
    const long maxFrames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : -1;
    bool running = true;

    g_window.setOnClose([&running] { running = false; });
    g_window.setOnResize([](const Size& size) { std::printf("resize %dx%d\n", size.width(), size.height()); });
    g_window.setOnInputEvent([](const InputEvent& event) {
        std::printf("input type=%d key=%d text='%s' button=%d wheel=%d pos=%d,%d mods=%d repeat=%d\n", event.type,
                    event.keyCode, event.keyText.c_str(), event.mouseButton, event.wheelDirection,
                    event.mousePosition.x, event.mousePosition.y, event.keyboardModifiers, event.autoRepeatTicks);
        std::fflush(stdout);
    });

    g_clock.update();
    g_window.init();
    g_window.setTitle("window demo");
    g_window.setVerticalSync(true);
    g_window.show();

    long frames = 0;
    while (running && (maxFrames < 0 || frames < maxFrames)) {
        g_clock.update();
        g_window.poll();
        if (!g_window.isVisible()) {
            stdext::millisleep(10);
            continue;
        }
        const float t = g_clock.seconds();
        glViewport(0, 0, g_window.getWidth(), g_window.getHeight());
        glClearColor(0.5f + 0.5f * std::sin(t), 0.5f + 0.5f * std::sin(t * 1.3f), 0.5f + 0.5f * std::sin(t * 1.7f), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        g_window.swapBuffers();
        ++frames;
    }
    std::printf("frames %ld\n", frames);
    g_window.terminate();
    return 0;
}
