/*
 * Builds a small light map on the CPU, one RGBA pixel per map tile, and records it to be
 * multiplied over the drawn map. During a recording, sources collect in a list and shades store
 * positions in that list; draw then recomputes the pixels if the pool's hash changed, records the
 * upload and the quad, and empties both for the next recording. The texture is created and filled
 * by work that runs on the main thread, which reaches it through the shared block rather than
 * through the view.
 */
#include "map/LightView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/Clock.h"
#include "graphics/DrawPool.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Graphics.h"
#include "graphics/Painter.h"
#include "image/Image.h"
#include "runtime/EventDispatcher.h"

namespace {

// Without a light pool the returned lock owns no mutex and the caller goes on unlocked. Keep the
// result in a named variable, since a temporary would release the mutex at once.
std::unique_lock<std::mutex> lockLightPool()
{
    DrawPool* pool = g_drawPool.get(DrawPoolType::LIGHT);
    return pool ? std::unique_lock<std::mutex>(pool->getMutex()) : std::unique_lock<std::mutex>();
}

// The colour cube of an 8-bit colour index, at full brightness; indexes
// outside 1..215 are black.
void cubeColor(uint8_t index, float& r, float& g, float& b)
{
    // Index 30 gives 0, 5, 0 in base 6, which is pure green; 215 gives 5, 5, 5, which is white.
    if (index == 0 || index > 215) {
        r = g = b = 0.0f;
        return;
    }
    r = float(index / 36 % 6 * 51) / 255.0f;
    g = float(index / 6 % 6 * 51) / 255.0f;
    b = float(index % 6 * 51) / 255.0f;
}

} // namespace

LightView::LightView(const Size& size)
{
    // The texture is made where GL lives (the view may be gone by then);
    // it takes the light map's size with its first upload.
    g_mainDispatcher.addEvent([shared = m_shared, size] {
        TexturePtr made;
        if (g_graphics.isLoaded()) {
            made = std::make_shared<Texture>(size.width() > 0 && size.height() > 0 ? size : Size(1, 1));
            made->setSmooth(true);
        } else {
            // Without GL an empty texture still lets the ready flag be set, so resize works then
            // too.
            made = std::make_shared<Texture>();
        }
        shared->texture = std::move(made);
        // Stored after the pointer, with release order: a thread that reads true with acquire also
        // sees the texture.
        shared->textureReady.store(true, std::memory_order_release);
    });
}

LightView::~LightView() = default;

void LightView::resize(const Size& size, uint16_t tileSize)
{
    // A call made before the texture is ready is dropped, not queued, so the caller has to repeat
    // it. An unchanged size returns here and keeps the sources and shades collected so far.
    if (!m_shared->textureReady.load(std::memory_order_acquire) || (size == m_mapSize && tileSize == m_tileSize && !m_tiles.empty()))
        return;
    if (size.width() <= 0 || size.height() <= 0 || tileSize == 0)
        return;
    const auto lock = lockLightPool();
    m_mapSize = size;
    m_tileSize = tileSize;
    const size_t cells = size_t(size.width()) * size_t(size.height());
    // A cell holds the index of the first source that may light it, so 0 admits them all. The
    // sources are cleared along with the cells because those indexes refer to the list.
    m_tiles.assign(cells, 0);
    m_sources.clear();
    m_pixels.assign(cells * 4, 0);
}

void LightView::addLightSource(const Point& pos, const Light& light)
{
    if (!m_isDark || light.intensity == 0)
        return;
    // Only the newest source is compared: a repeat at the same place and colour raises its
    // intensity instead of adding an entry.
    if (!m_sources.empty()) {
        LightSource& last = m_sources.back();
        if (last.pos == pos && last.color == light.color) {
            last.intensity = std::max(last.intensity, light.intensity);
            return;
        }
    }

    DrawPool* pool = g_drawPool.getCurrentPool();
    const float opacity = pool ? pool->getCurrentState().opacity : 1.0f;
    // The unsigned arithmetic wraps where signed would overflow, which is undefined; the result is
    // then sign-extended to 64 bits.
    uint64_t h = uint64_t(int64_t(int32_t(uint32_t(pos.x + 105) * 15u + uint32_t(pos.y))));
    h ^= (h >> 2) + (h << 6) + 0x9E3779B9ULL + light.intensity;
    h ^= (h >> 2) + (h << 6) + 0x9E3779B9ULL + light.color;
    if (opacity < 1.0f) {
        uint32_t bits = 0;
        // Zero keeps zero bits, so 0.0 and -0.0 hash alike.
        if (opacity != 0.0f)
            std::memcpy(&bits, &opacity, sizeof bits);
        h ^= (h << 6) + bits + (h >> 2) + 0x9E3779B9ULL;
    }
    // A source whose hash the detector does not accept is left out of the list as well.
    if (pool && !pool->getStatusHash().put(h))
        return;
    m_sources.push_back({ light.intensity, light.color, pos, std::min(opacity, 1.0f) });
}

void LightView::updatePixels()
{
    const int width = m_mapSize.width(), height = m_mapSize.height();
    // The loops below index the cells by width and height, so the two must agree; before the first
    // effective resize there is nothing to compute.
    if (width <= 0 || height <= 0 || m_tiles.size() != size_t(width) * size_t(height))
        return;
    const int tile = m_tileSize, half = tile / 2;
    const uint8_t baseR = uint8_t(m_globalColor.rF() * 255.0f), baseG = uint8_t(m_globalColor.gF() * 255.0f),
                  baseB = uint8_t(m_globalColor.bF() * 255.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t index = size_t(y) * size_t(width) + size_t(x);
            uint8_t r = baseR, g = baseG, b = baseB;
            // A cell shaded when three sources were present starts at index 3 and skips those; if
            // none follow, it keeps the ambient colour.
            for (size_t i = m_tiles[index]; i < m_sources.size(); ++i) {
                const LightSource& source = m_sources[i];
                // Distances run from the cell's centre: with 32-pixel tiles, column 2 is measured
                // from x = 80.
                const int64_t dy = int64_t(tile) * y + half - source.pos.y, dx = int64_t(tile) * x + half - source.pos.x;
                const int64_t d2 = dy * dy + dx * dx;
                // Comparing squares spares the square root for sources out of range. Intensity 5
                // with 32-pixel tiles reaches 160 pixels.
                const int64_t reach = int64_t(source.intensity) * source.intensity * tile * tile;
                if (d2 > reach)
                    continue;
                const double dist = std::sqrt(double(d2));
                // Light falls by 0.2 per tile: intensity 5 gives 1.0 at its centre and 0.6 two
                // tiles away. Intensity 7 would start at 1.4, hence the cap below.
                float level = float(0.2 * source.intensity - dist * (1.0 / tile) * 0.2);
                if (level < 0.01f)
                    continue;
                level = std::min(level, 1.0f);
                float sr, sg, sb;
                cubeColor(source.color, sr, sg, sb);
                // The strongest value wins in each channel, so overlapping lights do not add up
                // and no source darkens the ambient colour.
                r = std::max(r, uint8_t(sr * level * 255.0f));
                g = std::max(g, uint8_t(sg * level * 255.0f));
                b = std::max(b, uint8_t(sb * level * 255.0f));
            }
            uint8_t* pixel = &m_pixels[index * 4];
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = b;
            pixel[3] = 255;
        }
    }
}

void LightView::draw(const Rect& dest, const Rect& src)
{
    DrawPool* pool = g_drawPool.get(DrawPoolType::LIGHT);
    if (!pool)
        return;
    // The pool starts its detector's next frame when it starts recording.
    HashAccumulator& status = pool->getStatusHash();
    status.put(pointHash(src.left(), src.top()));
    status.put(uint64_t(m_globalColor.rgba()));
    // The hashes put in by addLightSource count here too, so the pixels are recomputed only when
    // the recorded light differs.
    if (status.changed()) {
        const auto lock = lockLightPool();
        updatePixels();
        ++m_pixelsVersion;
        m_image.reset();
        // The image gets a copy of the pixels, because m_pixels is overwritten by the next
        // recomputation while an earlier recording may still hold its image.
        if (m_mapSize.width() > 0 && m_pixels.size() == size_t(m_mapSize.width()) * size_t(m_mapSize.height()) * 4)
            m_image = std::make_shared<Image>(m_mapSize, std::vector<uint8_t>(m_pixels));
    }

    if (m_shared->textureReady.load(std::memory_order_acquire) && m_shared->texture && m_mapSize.width() > 0 && m_mapSize.height() > 0) {
        updateCoords(dest, src);
        const TexturePtr texture = m_shared->texture;
        const Size size = m_mapSize;
        // Each recording carries the light map it was made with, so that a
        // frame shows the light of the recording it took even while the next
        // one is being computed; the main thread uploads each map once. The
        // key tells a frame that shows the same light map from a new one.
        auto upload = [shared = m_shared, image = m_image, version = m_pixelsVersion] {
            const TexturePtr& texture = shared->texture;
            // A replayed recording finds its version already uploaded and skips the work.
            if (!image || shared->uploadedVersion.load() == version || texture->getId() == 0)
                return;
            texture->uploadPixels(image);
            shared->uploadedVersion.store(version);
        };
        const uint64_t key = hashCombine(m_pixelsVersion, pointHash(size.width(), size.height()));
        g_drawPool.addAction(std::move(upload), DrawOrder::FIRST, key);
        g_drawPool.setCompositionMode(Painter::CompositionMode_Multiply, true);
        g_drawPool.addTexturedCoordsBuffer(texture, m_coords, Color::white);
    } else {
        // The light map shows from the first recording after its texture
        // is made on the main thread.
        g_drawPool.noteChangeAt(g_clock.millis());
    }

    // Sources and shades last for one recording and are reset together, as a shade left behind
    // would point into the next list.
    m_sources.clear();
    std::fill(m_tiles.begin(), m_tiles.end(), 0);
}

void LightView::updateCoords(const Rect& dest, const Rect& src)
{
    if (dest == m_dest && src == m_src)
        return;
    m_dest = dest;
    m_src = src;
    // A new buffer: the recording the main thread may still replay keeps
    // the old one.
    auto coords = std::make_shared<CoordsBuffer>();
    const float tile = float(m_tileSize);
    // Dividing by the tile size turns pixels of the map frame into cells: with 32-pixel tiles, a
    // left edge of 64 and a width of 480 give coordinates from 2 to 16.
    const float x = float(src.left()) / tile, y = float(src.top()) / tile;
    coords->getVertexArray().addRect(dest);
    coords->getTextureCoordArray().addRect(
        TRect<float>(PointF(x, y), PointF(x + float(src.width()) / tile - 1.0f, y + float(src.height()) / tile - 1.0f)));
    m_coords = std::move(coords);
}
