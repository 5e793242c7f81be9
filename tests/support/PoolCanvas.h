#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/DrawPoolManager.h"
#include "graphics/FrameBuffer.h"
#include "graphics/Graphics.h"
#include "graphics/Painter.h"
#include "graphics/TextureManager.h"
#include "platform/x11/X11Window.h"

namespace testsupport {

// A real window's GL context (on the test's own X server) in which draw
// pools are replayed into a frame buffer of the canvas size and read back:
// the window, the graphics and the five pools, the map pool's frame buffer
// sized to the canvas. Made after the game configuration, gone before the
// test's own teardown.
class PoolCanvas
{
public:
    PoolCanvas(int width, int height) : m_width(width), m_height(height)
    {
        m_window.init();
        g_graphics.init();
        g_graphics.setViewportSize(Size(width, height));
        g_drawPool.init(32);
        g_drawPool.get(DrawPoolType::MAP)->getFrameBuffer()->resize(Size(width, height));
        m_target = std::make_shared<FrameBuffer>();
        m_target->resize(Size(width, height));
    }
    ~PoolCanvas()
    {
        m_target.reset();
        g_drawPool.terminate();
        g_textures.terminate();
        g_graphics.terminate();
        m_window.terminate();
    }
    PoolCanvas(const PoolCanvas&) = delete;
    PoolCanvas& operator=(const PoolCanvas&) = delete;

    // The pool's published recording replayed into the target: its pixels,
    // RGBA rows from the bottom as GL reads them.
    std::vector<uint8_t> compose(DrawPoolType type = DrawPoolType::MAP)
    {
        m_target->bind();
        g_drawPool.drawPool(type);
        m_target->release();
        std::vector<uint8_t> pixels(size_t(m_width) * size_t(m_height) * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, m_target->getId());
        glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, Painter::getBoundFramebuffer());
        return pixels;
    }

    // The RGBA bytes of composed pixels at (x, y) counted from the top.
    const uint8_t* at(const std::vector<uint8_t>& pixels, int x, int y) const
    {
        return &pixels[(size_t(m_height - 1 - y) * size_t(m_width) + size_t(x)) * 4];
    }
    // 0xRRGGBB at (x, y) counted from the top.
    uint32_t rgb(const std::vector<uint8_t>& pixels, int x, int y) const
    {
        const uint8_t* p = at(pixels, x, y);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

private:
    int m_width;
    int m_height;
    X11Window m_window;
    FrameBufferPtr m_target;
};

} // namespace testsupport
