#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "stdext/Matrix.h"
#include "stdext/Size.h"

class Image;
class Texture;
class AnimatedTexture;
using ImagePtr = std::shared_ptr<Image>;
using TexturePtr = std::shared_ptr<Texture>;
using AnimatedTexturePtr = std::shared_ptr<AnimatedTexture>;

// An OpenGL ES 2 texture with the state the painter and the draw pools need.
// A texture made from an image keeps the image until create() uploads it.
// All GL work (create, uploads, filters, mipmaps, deletion) runs on the main
// thread; the destructor posts the deletion there. Other members are plain
// and owned by whoever builds the texture; the GL name and the hash are
// atomics because an animated texture may switch them from the draw thread.
class Texture : public std::enable_shared_from_this<Texture>
{
public:
    enum Flag : uint16_t {
        HardwareMipmaps = 1,
        Smooth = 2,
        UpsideDown = 4,
        Repeat = 8,
        Compress = 16,
        BuildMipmaps = 32,
    };

    Texture();
    explicit Texture(const Size& size);
    Texture(const ImagePtr& image, bool buildMipmaps = false, bool compress = false);
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    virtual void create();
    virtual void buildHardwareMipmaps();
    virtual void setSmooth(bool smooth);
    virtual void setRepeat(bool repeat);
    virtual bool isAnimatedTexture() const { return false; }

    void setUpsideDown(bool upsideDown);
    void setTime(int64_t time) { m_time = time; }
    void setLastUse(int64_t millis) { m_lastUse = millis; }

    // Main thread only.
    void uploadPixels(const ImagePtr& image, bool buildMipmaps = false, bool compress = false);
    bool setupSize(const Size& size);

    uint32_t getId() const { return m_id.load(std::memory_order_acquire); }
    uint32_t getUniqueId() const { return m_uniqueId; }
    uint64_t getHash() const { return m_hash.load(std::memory_order_acquire); }
    int64_t getTime() const { return m_time; }
    int64_t getLastUse() const { return m_lastUse; }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    const Matrix3& getTransformMatrix() const { return m_transformMatrix; }
    uint16_t getFlags() const { return m_flags; }
    bool isEmpty() const { return getId() == 0; }
    bool hasMipmaps() const { return m_flags & (HardwareMipmaps | BuildMipmaps); }
    bool isSmooth() const { return m_flags & Smooth; }
    bool isRepeat() const { return m_flags & Repeat; }
    bool isUpsideDown() const { return m_flags & UpsideDown; }
    bool hasPendingImage() const { return m_image != nullptr; }

protected:
    void createTexture();
    void setupWrap();
    void setupFilters();
    void setupTransformMatrix();
    void bind();
    // Takes another texture's GL name without owning it (animated textures).
    void setId(uint32_t id);
    static uint64_t hashOf(uint32_t value);
    void setFlag(uint16_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }

    const uint32_t m_uniqueId;
    std::atomic<uint32_t> m_id{0};
    int64_t m_time = 0;
    std::atomic<uint64_t> m_hash{0};
    Size m_size{-1, -1};
    int64_t m_lastUse = 0;
    Matrix3 m_transformMatrix;
    ImagePtr m_image;
    uint16_t m_flags = 0;
};
