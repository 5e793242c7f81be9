#pragma once

#include <atomic>
#include <memory>
#include <cstdint>
#include <vector>

#include "graphics/CoordsBuffer.h"
#include "graphics/Texture.h"
#include "lua/LuaObject.h"
#include "stdext/Color.h"
#include "stdext/Light.h"
#include "stdext/Point.h"
#include "stdext/Rect.h"
#include "stdext/Size.h"

// The light map of one map view: one cell per tile of the drawn area, lit by
// the ambient light and by the point sources things add during the light
// pass, uploaded as a small smooth texture and multiplied over the map.
// Cells of tiles that hide the floors below take only the sources added
// after they were shaded.
//
// Threads: sources, shades and the pixels are written on the thread that
// records the light pool; resize, the pixel recomputation and the global
// light (set by the map's recording) hold that pool's mutex. Each recording
// hands the main thread its own copy of the light map to upload; the
// texture belongs to the main thread.
class LightView : public LuaObject
{
public:
    struct LightSource
    {
        uint8_t intensity = 0;
        uint8_t color = 0;
        Point pos;
        float brightness = 1.0f;
    };

    explicit LightView(const Size& size);
    ~LightView() override;

    // Takes effect once the texture exists (it is made on the main thread).
    void resize(const Size& size, uint16_t tileSize);
    void addLightSource(const Point& pos, const Light& light);
    // Shades a cell: only the sources added from now on reach it.
    void setShade(size_t index) { m_tiles[index] = m_sources.size(); }
    // Records the light map over the map: dest on the screen, src the part
    // of the map frame buffer shown there.
    void draw(const Rect& dest, const Rect& src);

    // The caller holds the light pool's mutex.
    void setGlobalLight(bool dark, const Color& color)
    {
        m_isDark = dark;
        m_globalColor = color;
    }
    bool isDark() const { return m_isDark; }
    const Color& getGlobalColor() const { return m_globalColor; }
    const Size& getMapSize() const { return m_mapSize; }
    uint16_t getTileSize() const { return m_tileSize; }
    size_t getCellCount() const { return m_tiles.size(); }
    const std::vector<LightSource>& getSources() const { return m_sources; }
    // Recomputes every cell's colour from the ambient light and the sources.
    void updatePixels();
    const std::vector<uint8_t>& getPixels() const { return m_pixels; }
    // A light map made that the main thread has not uploaded yet.
    bool hasPendingUpload() const { return m_shared->uploadedVersion.load() != m_pixelsVersion; }
    bool hasTexture() const { return m_shared->textureReady.load(); }

private:
    // Main thread: the quad and its texture coordinates for these rects.
    void updateCoords(const Rect& dest, const Rect& src);

    bool m_isDark = false;
    Size m_mapSize{ -1, -1 };
    uint16_t m_tileSize = 32;
    Color m_globalColor = Color::white;
    Rect m_dest;
    Rect m_src;
    CoordsBufferPtr m_coords = std::make_shared<CoordsBuffer>();
    std::vector<size_t> m_tiles;
    std::vector<LightSource> m_sources;
    std::vector<uint8_t> m_pixels;
    // Counts the recomputations of the pixels; the image is the last one's.
    uint64_t m_pixelsVersion = 0;
    ImagePtr m_image;

    // What the main thread's work for this view reaches, held by that work
    // so it outlives the view: the texture, made there, and the version of
    // the light map it holds.
    struct Shared
    {
        TexturePtr texture;
        std::atomic<bool> textureReady{ false };
        std::atomic<uint64_t> uploadedVersion{ 0 };
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
