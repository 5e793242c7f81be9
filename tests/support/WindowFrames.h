#pragma once

#include <GLES2/gl2.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "graphics/DrawPoolManager.h"
#include "graphics/Graphics.h"
#include "graphics/Painter.h"
#include "image/Image.h"
#include "platform/PlatformWindow.h"
#include "ui/UIManager.h"
#include "ui/UIWidget.h"
#include "support/Eventually.h"

// The rounds of a window test that runs the application's frames itself:
// the window's size handed on, the pools replayed into the window, bounded
// pumping and the window read back.
namespace testsupport {

// Hands a changed window size to the graphics, the painter, the pools and
// the root widget; known is the size seen last.
inline void adoptWindowSize(Size& known)
{
    const Size size = g_window.getSize();
    if (size == known)
        return;
    known = size;
    g_graphics.setViewportSize(size);
    g_painter->setResolution(size);
    g_drawPool.setSize(size);
    g_drawPool.get(DrawPoolType::FOREGROUND)->resize(size);
    g_ui.getRootWidget()->setRect(Rect(Point(0, 0), size));
}

// Every pool replayed into the cleared window, in order.
inline void replayPools(bool swap)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int t = 0; t < int(DrawPoolType::LAST); ++t)
        g_drawPool.drawPool(DrawPoolType(t));
    glFinish();
    if (swap)
        g_window.swapBuffers();
}

// Frames until the condition holds, at most for the timeout.
inline bool pumpFramesUntil(const std::function<void()>& frame, const std::function<bool()>& condition,
                            std::chrono::milliseconds timeout)
{
    return condition() || eventually(condition, timeout, frame, std::chrono::milliseconds(5));
}

// What the window's back buffer holds now, top row first.
inline Image readWindow()
{
    const Size size = g_window.getSize();
    std::vector<uint8_t> pixels(size_t(size.width()) * size_t(size.height()) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    Image image(size, 4, pixels.data());
    image.flipVertically();
    // Opaque, so a saved picture shows what the window showed.
    for (size_t i = 3; i < image.getPixels().size(); i += 4)
        image.getPixels()[i] = 255;
    return image;
}

} // namespace testsupport
