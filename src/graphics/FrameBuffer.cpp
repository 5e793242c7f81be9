/*
 * Renders into a texture and later draws that texture as a quad. resize only records the size and
 * rebuilds the clearing quad; the first bind or getTexture makes the storage. Between bind and
 * release, drawing lands in the texture under the buffer's own resolution and projection; prepare
 * then sets the quad that draw uses. The bound frame buffer is tracked through Painter, so that
 * each release can return to the one before.
 */
#include "graphics/FrameBuffer.h"

#include <GLES2/gl2.h>

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ThreadPool.h"
#include "graphics/Graphics.h"
#include "image/Image.h"
#include "graphics/Painter.h"

FrameBuffer::FrameBuffer()
{
    GLuint id = 0;
    glGenFramebuffers(1, &id);
    m_fbo = id;
    if (!m_fbo)
        g_logger.warning("Unable to create framebuffer object");
}

FrameBuffer::~FrameBuffer()
{
    // The id is captured by value because the deletion may run after this object is gone. GL falls
    // back to frame buffer 0 when the bound one is deleted, so Painter's record is reset to match.
    if (const uint32_t id = m_fbo)
        g_graphics.scheduleGLDeletion([id] {
            if (Painter::getBoundFramebuffer() == id)
                Painter::setBoundFramebuffer(0);
            glDeleteFramebuffers(1, &id);
        });
}

// True only when the size changed; an equal size keeps the texture and its picture.
bool FrameBuffer::resize(const Size& size)
{
    if (size == m_size)
        return false;
    m_size = size;
    // The old picture goes with the old size; the new storage comes with the
    // first draw into it.
    m_texture.reset();
    m_projection = Painter::makeProjectionMatrix(size);
    m_coordsBuffer.clear();
    m_coordsBuffer.addRect(Rect(0, 0, size.width(), size.height()));
    return true;
}

void FrameBuffer::makeStorage()
{
    if (m_texture || !isValid())
        return;
    // Made between draws, the texture must not take the place of the one
    // the painter holds bound.
    GLint painterTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &painterTexture);
    m_texture = std::make_shared<Texture>(m_size);
    m_texture->setSmooth(m_smooth);
    m_texture->setUpsideDown(true);
    glBindTexture(GL_TEXTURE_2D, GLuint(painterTexture));

    // The attachment stays with the frame-buffer object, so it is made once for each texture and
    // later binds need only the id.
    internalBind();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture->getId(), 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        g_logger.warning("Unable to setup framebuffer object");
    internalRelease();
}

const TexturePtr& FrameBuffer::getTexture()
{
    makeStorage();
    return m_texture;
}

void FrameBuffer::internalBind()
{
    // There is a single slot for the previous buffer, so binds of the same object must not nest: a
    // second would record this buffer as its own predecessor.
    m_prevBoundFbo = Painter::getBoundFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    Painter::setBoundFramebuffer(m_fbo);
}

void FrameBuffer::internalRelease()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_prevBoundFbo);
    Painter::setBoundFramebuffer(m_prevBoundFbo);
}

void FrameBuffer::bind()
{
    // Must come before internalBind, since makeStorage binds and releases through the same
    // m_prevBoundFbo slot.
    makeStorage();
    internalBind();
    if (m_restorePainterOnBind)
        g_painter->restoreDefaults();
    m_oldResolution = g_painter->getResolution();
    m_oldProjection = g_painter->getProjectionMatrix();
    g_painter->setResolution(getSize(), m_projection);
    g_painter->setAlphaWriting(m_alphaWriting);

    if (m_colorClear == Color::alpha) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        // A translucent clear colour blends over what the buffer held.
        g_painter->setTexture(nullptr);
        g_painter->setColor(m_colorClear);
        g_painter->drawCoords(m_coordsBuffer, Painter::TriangleStrip);
    }
}

// Puts back the target, resolution and projection only; the alpha writing, texture and colour that
// bind set on the painter stay.
void FrameBuffer::release()
{
    internalRelease();
    g_painter->setResolution(m_oldResolution, m_oldProjection);
}

void FrameBuffer::draw()
{
    if (m_disableBlend)
        glDisable(GL_BLEND);
    g_painter->setCompositionMode(m_compositionMode);
    g_painter->setTexture(getTexture());
    g_painter->drawCoords(m_screenCoordsBuffer, Painter::TriangleStrip);
    // The mode goes back to normal, not to what the painter had before; blending is likewise
    // simply turned on again below.
    g_painter->setCompositionMode(Painter::CompositionMode_Normal);
    if (m_disableBlend)
        glEnable(GL_BLEND);
}

void FrameBuffer::prepare(const Rect& dest, const Rect& src, const Color& color)
{
    if (color.rgba() != m_colorClear.rgba())
        m_colorClear = color;
    if (dest == m_dest && src == m_src)
        return;
    m_dest = dest;
    m_src = src;
    m_screenCoordsBuffer.clear();
    m_screenCoordsBuffer.addRect(TRect<float>(m_dest), m_src);
}

void FrameBuffer::setSmooth(bool enabled)
{
    // The buffer is sized again, and its texture made with the filter.
    m_smooth = enabled;
    m_texture.reset();
    // The impossible size makes the next resize count as a change even at the old dimensions;
    // until then isValid is false and no storage is made.
    m_size = Size(-1, -1);
}

void FrameBuffer::doScreenshot(std::string fileName, uint16_t cropX, uint16_t cropY)
{
    // A frame buffer owned by a shared pointer is kept alive until the main
    // thread gets to it; the main thread itself runs the read-back at once.
    std::weak_ptr<FrameBuffer> weak = weak_from_this();
    const bool owned = !weak.expired();
    // Without a shared owner nothing keeps the buffer alive, so it must then outlive this event.
    g_mainDispatcher.addEvent([this, weak, owned, fileName = std::move(fileName), cropX, cropY] {
        std::shared_ptr<FrameBuffer> keep;
        if (owned && !(keep = weak.lock()))
            return;
        if (!getTexture())
            return;
        const Size size = m_texture->getSize();
        const int width = size.width() - cropX, height = size.height() - cropY;
        if (width <= 0 || height <= 0)
            return;
        std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
        // Bound directly rather than through internalBind, so a read-back between bind and release
        // leaves m_prevBoundFbo alone.
        const uint32_t previous = Painter::getBoundFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The crop shrinks the area by its full amount but only part of it shifts the start: for
        // 800x600 with cropX 96 and cropY 64, 704x536 pixels are read from column 32 and row 42.
        glReadPixels(cropX / 3, int(cropY * 0.6666666666666666), width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, previous);

        // The task holds its own copy of the pixels and makes no GL call, so it needs neither the
        // main thread nor this buffer.
        g_threadPool.detachBackgroundTask([pixels = std::move(pixels), fileName, width, height]() mutable {
            try {
                Image image(Size(width, height), 4, pixels.data());
                image.flipVertically();
                auto& data = image.getPixels();
                // Every fourth byte from index 3 is alpha; forcing it to 255 keeps translucent
                // parts of the buffer from showing through in the PNG.
                for (size_t i = 3; i < data.size(); i += 4)
                    data[i] = 255;
                image.savePNG(fileName);
            } catch (const std::exception& e) {
                g_logger.error(std::string("Can't do map screenshot: ") + e.what());
            }
        });
    });
}
