#include "graphics/WindowPixels.h"

#include <algorithm>
#include <cstddef>

#include <GLES2/gl2.h>

#include "platform/PlatformWindow.h"

void readWindowPixels(int x, int y, int width, int height, uint8_t* pixels)
{
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        return;
    const Size surface = g_window.getSurfaceSize();
    const int readWidth = std::min(width, surface.width() - x);
    const int readHeight = std::min(height, surface.height() - y);
    if (readWidth <= 0 || readHeight <= 0)
        return;
    if (readWidth == width) {
        glReadPixels(x, y, width, readHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        return;
    }
    // GL ES has no row length for reads: a narrower surface is read a row at
    // a time into the caller's wider rows.
    for (int row = 0; row < readHeight; ++row)
        glReadPixels(x, y + row, readWidth, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels + size_t(row) * size_t(width) * 4);
}
