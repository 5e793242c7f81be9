/*
 * Manages a 2D GL texture from creation through upload to deletion. One made from an image holds
 * just the image, size, flags and matrix until create() generates the name and sends the pixels
 * through uploadPixels(); one made from a size gets its storage at once. Smooth and repeat
 * settings made before the name exists are kept as flags and applied by the upload; later ones
 * take effect directly. setupWrap() and setupFilters() act on whichever texture is bound, so
 * bind() goes before them. Size and transform matrix change together in setupSize().
 */
#include "graphics/Texture.h"

#include <GLES2/gl2.h>

#include "core/Clock.h"
#include "core/Logger.h"
#include "graphics/Graphics.h"
#include "image/Image.h"
#include "graphics/Painter.h"
#include "stdext/format.h"

namespace {

// These numbers feed the hash of a texture without a GL name. While GL names stay below 65535,
// such a hash cannot equal that of an uploaded texture.
std::atomic<uint32_t> s_uniqueIdCounter{65535};

// Matrices of the sizes most textures have, computed once.
const Matrix3* commonMatrix(const Size& size)
{
    static const struct Entry { int w, h; Matrix3 matrix; } entries[] = {
#define ZANTOR_TEXTURE_SIZE(w, h) {w, h, Painter::makeTextureMatrix(Size(w, h))}
        ZANTOR_TEXTURE_SIZE(11, 11),   ZANTOR_TEXTURE_SIZE(32, 32),   ZANTOR_TEXTURE_SIZE(64, 64),
        ZANTOR_TEXTURE_SIZE(128, 128), ZANTOR_TEXTURE_SIZE(256, 256), ZANTOR_TEXTURE_SIZE(512, 512),
        ZANTOR_TEXTURE_SIZE(32, 64),   ZANTOR_TEXTURE_SIZE(64, 32),   ZANTOR_TEXTURE_SIZE(64, 128),
        ZANTOR_TEXTURE_SIZE(128, 256), ZANTOR_TEXTURE_SIZE(256, 512), ZANTOR_TEXTURE_SIZE(512, 1024),
#undef ZANTOR_TEXTURE_SIZE
    };
    // Both sides must match: 64x32 is found, 32x128 is not and gives null.
    for (const auto& e : entries)
        if (e.w == size.width() && e.h == size.height())
            return &e.matrix;
    return nullptr;
}

} // namespace

uint64_t Texture::hashOf(uint32_t value)
{
    uint64_t x = uint64_t(value) * 0xff51afd7ed558ccdULL;
    return x ^ (x >> 33);
}

Texture::Texture() : m_uniqueId(s_uniqueIdCounter.fetch_add(1))
{
    m_hash = hashOf(m_uniqueId);
    m_lastUse = g_clock.millis();
}

Texture::Texture(const Size& size) : Texture()
{
    if (!setupSize(size))
        return;
    createTexture();
    bind();
    // The null pointer reserves storage without filling it; the pixels are undefined until
    // something is drawn or uploaded.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    setupWrap();
    setupFilters();
}

Texture::Texture(const ImagePtr& image, bool buildMipmaps, bool compress) : Texture()
{
    setFlag(Compress, compress);
    setFlag(BuildMipmaps, buildMipmaps);
    m_image = image;
    if (image)
        setupSize(image->getSize());
}

Texture::~Texture()
{
    // An animated texture only borrows its frame's name.
    const uint32_t id = getId();
    if (id == 0)
        return;
    g_graphics.scheduleGLDeletion([id] { glDeleteTextures(1, &id); });
}

void Texture::create()
{
    if (!m_image)
        return;
    createTexture();
    uploadPixels(m_image, m_flags & BuildMipmaps, m_flags & Compress);
    // Without the image a second create() returns at once, so the pixels are sent only one time.
    m_image.reset();
}

void Texture::createTexture()
{
    const uint32_t old = getId();
    if (old != 0 && g_graphics.isLoaded())
        glDeleteTextures(1, &old);
    GLuint id = 0;
    glGenTextures(1, &id);
    setId(id);
}

void Texture::setId(uint32_t id)
{
    m_id.store(id, std::memory_order_release);
    // Without a name the hash falls back to the unique id, so textures not uploaded yet still
    // differ from each other.
    m_hash.store(hashOf(id ? id : m_uniqueId), std::memory_order_release);
}

void Texture::bind()
{
    if (const uint32_t id = getId()) {
        glBindTexture(GL_TEXTURE_2D, id);
        if (g_painter)
            g_painter->noteTextureBound(id);
    }
}

void Texture::uploadPixels(const ImagePtr& image, bool buildMipmaps, bool compress)
{
    // A refused image leaves the pixels already in the texture as they were.
    if (!image || image->getBpp() < 1 || image->getBpp() > 4 || !setupSize(image->getSize()))
        return;
    setFlag(Compress, compress);
    bind();
    static const GLenum formats[] = {GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    const int bpp = image->getBpp();
    const GLenum format = (bpp >= 1 && bpp <= 4) ? formats[bpp] : GL_RGBA;
    // Rows are packed without gaps: an RGB image 5 pixels wide has 15 bytes a row, and GL's
    // default alignment of 4 would step 16 and skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The internal format must equal the format in ES 2.0.
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), image->getWidth(), image->getHeight(), 0, format, GL_UNSIGNED_BYTE,
                 image->getPixelData());
    if (buildMipmaps) {
        int level = 0;
        // nextMipmap() turns the image itself into its next level, so size and pixels are read
        // anew each time.
        while (image->nextMipmap())
            glTexImage2D(GL_TEXTURE_2D, ++level, GLint(format), image->getWidth(), image->getHeight(), 0, format,
                         GL_UNSIGNED_BYTE, image->getPixelData());
        setFlag(BuildMipmaps, true);
    }
    setupWrap();
    setupFilters();
}

void Texture::buildHardwareMipmaps()
{
    if (m_flags & HardwareMipmaps)
        return;
    // Set before setupFilters(), which reads the flag to choose a minifying filter that uses the
    // mipmaps.
    setFlag(HardwareMipmaps, true);
    bind();
    setupFilters();
    glGenerateMipmap(GL_TEXTURE_2D);
}

void Texture::setSmooth(bool smooth)
{
    if (smooth == isSmooth())
        return;
    setFlag(Smooth, smooth);
    if (getId()) {
        bind();
        setupFilters();
    }
}

void Texture::setRepeat(bool repeat)
{
    if (repeat == isRepeat())
        return;
    setFlag(Repeat, repeat);
    if (getId()) {
        bind();
        setupWrap();
    }
}

void Texture::setUpsideDown(bool upsideDown)
{
    if (upsideDown == isUpsideDown())
        return;
    setFlag(UpsideDown, upsideDown);
    setupTransformMatrix();
}

bool Texture::setupSize(const Size& size)
{
    if (size == m_size)
        return true;
    const int max = g_graphics.getMaxTextureSize();
    // The longer side counts: with a limit of 4096, 5000x100 is refused and m_size keeps its old
    // value. A negative limit switches the check off.
    if (max >= 0 && std::max(size.width(), size.height()) > max) {
        g_logger.logFunc(Fw::LogError,
                         stdext::format_string("loading texture with size %dx%d failed, the maximum size allowed by the "
                                               "graphics card is %dx%d,to prevent crashes the texture will be displayed as a "
                                               "blank texture",
                                               size.width(), size.height(), max, max),
                         __PRETTY_FUNCTION__);
        return false;
    }
    m_size = size;
    setupTransformMatrix();
    return true;
}

void Texture::setupWrap()
{
    // Core ES 2.0 can sample a texture whose sides are not powers of two only with
    // GL_CLAMP_TO_EDGE, while GL's own default is GL_REPEAT.
    const GLint mode = isRepeat() ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
}

void Texture::setupFilters()
{
    if (!getId())
        return;
    // GL's default minifying filter expects mipmaps, and a texture without them would sample as
    // black, so a filter has to be set even for plain textures.
    const bool mipmaps = m_flags & HardwareMipmaps;
    GLint minFilter, magFilter;
    if (isSmooth()) {
        minFilter = mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
        magFilter = GL_LINEAR;
    } else {
        minFilter = mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
        magFilter = GL_NEAREST;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
}

void Texture::setupTransformMatrix()
{
    const float w = float(m_size.width()), h = float(m_size.height());
    // At 32x64, the pixel (8, 16) maps to u = 8 / 32 = 0.25 and v = 1 - 16 / 64 = 0.75.
    if (isUpsideDown()) {
        // The nine values in the order GL reads a column-major matrix, so
        // that v = 1 - y / h.
        m_transformMatrix = Matrix3(1.0f / w, 0.0f, 0.0f, 0.0f, -1.0f / h, 0.0f, 0.0f, 1.0f, 1.0f);
        return;
    }
    if (const Matrix3* common = commonMatrix(m_size)) {
        m_transformMatrix = *common;
        return;
    }
    m_transformMatrix = Painter::makeTextureMatrix(m_size);
}
