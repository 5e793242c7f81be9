#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/CoordsBuffer.h"
#include "graphics/Texture.h"
#include "stdext/Color.h"
#include "stdext/Matrix.h"
#include "stdext/Rect.h"
#include "stdext/Size.h"

// An off-screen render target: a GL frame-buffer object with one colour
// texture. The texture's storage is made when the buffer is first bound or
// its texture asked for, not at each resize: a buffer sized but never drawn
// into (the map's behind the login window, a size a later one replaces
// before the first frame) costs no memory the driver would have to clear.
// Binding, resizing, drawing and reading back run on the main thread;
// doScreenshot() may be called from any thread (it posts its read-back there
// and encodes on the thread pool). The destructor posts the GL deletion to the
// main thread while graphics is loaded.
class FrameBuffer : public std::enable_shared_from_this<FrameBuffer>
{
public:
    FrameBuffer();
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    bool resize(const Size& size);
    void bind();
    void release();
    void draw();
    void prepare(const Rect& dest, const Rect& src, const Color& color = Color::alpha);
    void doScreenshot(std::string fileName, uint16_t cropX = 0, uint16_t cropY = 0);

    void setSmooth(bool enabled);
    void setCompositionMode(int mode) { m_compositionMode = mode; }
    void setAlphaWriting(bool enable) { m_alphaWriting = enable; }
    void disableBlend(bool disable = true) { m_disableBlend = disable; }
    void setRestorePainterOnBind(bool restore) { m_restorePainterOnBind = restore; }
    void setColorClear(const Color& color) { m_colorClear = color; }

    // The colour texture, its storage made first when it is still to come.
    const TexturePtr& getTexture();
    Size getSize() const { return m_size; }
    // Sized (its storage may still be to come).
    bool isValid() const { return m_size.width() >= 0 && m_size.height() >= 0; }
    bool isSmooth() const { return m_smooth; }
    uint32_t getId() const { return m_fbo; }
    const Color& getColorClear() const { return m_colorClear; }
    const Rect& getDestRect() const { return m_dest; }
    const Rect& getSrcRect() const { return m_src; }
    int getCompositionMode() const { return m_compositionMode; }
    bool isBlendDisabled() const { return m_disableBlend; }

private:
    void internalBind();
    void internalRelease();
    void makeStorage();

    // Cleared to on bind; set by prepare() and setColorClear().
    Color m_colorClear = Color::alpha;
    Size m_oldResolution{-1, -1};
    Matrix3 m_oldProjection;
    Matrix3 m_projection;
    TexturePtr m_texture;
    // The size asked for; the texture, once made, has it.
    Size m_size{-1, -1};
    uint32_t m_fbo = 0;
    uint32_t m_prevBoundFbo = 0;
    int m_compositionMode = 0;
    bool m_smooth = true;
    bool m_alphaWriting = true;
    bool m_disableBlend = false;
    bool m_restorePainterOnBind = false;
    Rect m_dest;
    Rect m_src;
    CoordsBuffer m_screenCoordsBuffer;
    CoordsBuffer m_coordsBuffer;
};

using FrameBufferPtr = std::shared_ptr<FrameBuffer>;
