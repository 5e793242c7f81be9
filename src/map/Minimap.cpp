/*
 * Keeps what the client knows of the map as 64 x 64 blocks in one hash table per floor, and paints
 * the blocks a screen rectangle shows. Until init has made the tables, isValidPosition turns every
 * position down. Tile updates and image loading reach their records through getBlockLocked, which
 * creates a missing block and forgets far ones at the limit. A changed colour just marks the
 * block's picture outdated; draw has it rebuilt when the block next comes into view. Writers hold
 * the mutex while they change tables, records or the block count.
 */
#include "map/Minimap.h"

#include <algorithm>
#include <cmath>

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "core/StartupOrder.h"
#include "assets/GameConfig.h"
#include "graphics/DrawPoolManager.h"
#include "image/Image.h"
#include "map/FarthestBlocks.h"
#include "map/MinimapGeometry.h"
#include "game/Item.h"
#include "map/Tile.h"
#include "stdext/cast.h"
#include "stdext/exception.h"
#include "stdext/format.h"

Minimap g_minimap ZANTOR_STARTUP(Minimap);

namespace {

const MinimapTile s_defaultTile;

// The RGBA bytes each palette index is drawn with: never seen is opaque
// black, the colour cube opaque, anything else transparent.
struct Palette
{
    constexpr Palette()
    {
        for (int index = 0; index < 256; ++index) {
            uint8_t* rgba = colors[index];
            rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
            if (index == 255) {
                rgba[3] = 255;
            } else if (index >= 1 && index <= 215) {
                // The index is read as three base-6 digits: 40 gives 40 / 36 = 1, 40 / 6 % 6 = 0
                // and 40 % 6 = 4, so the bytes are 51, 0 and 204.
                rgba[0] = uint8_t(index / 36 * 51);
                rgba[1] = uint8_t(index / 6 % 6 * 51);
                rgba[2] = uint8_t(index % 6 * 51);
                rgba[3] = 255;
            }
        }
    }
    uint8_t colors[256][4];
};
constexpr Palette s_palette;

// The palette index of 0..255 components: 51 steps per component of the cube.
constexpr uint8_t cubeIndex(uint8_t red, uint8_t green, uint8_t blue)
{
    // White gives (5 * 6 + 5) * 6 + 5 = 215, the top of the cube. Components below 51 count as 0,
    // so a very dark colour becomes index 0, which the palette draws transparent.
    return uint8_t((red / 51 * 6 + green / 51) * 6 + blue / 51);
}

// The colour an image paints nothing with.
constexpr uint8_t ImageKeyIndex = cubeIndex(0x33, 0x00, 0xcc);
static_assert(ImageKeyIndex == 40);

// A component scaled by the image's colour factor, kept to its low 8 bits.
uint8_t scaledComponent(uint8_t value, float factor)
{
    // A product above 255 wraps instead of stopping there: 200 at factor 1.5 is 300 and comes out
    // as 44.
    return uint8_t(stdext::saturating_cast<int64_t>(double(float(value) * factor)));
}

} // namespace

uint8_t MinimapTile::speedOf(uint16_t groundSpeed)
{
    const float tenth = std::ceil(float(groundSpeed) * 0.1f);
    // 101 becomes 10.1 and is stored as 11. The bound is tested before the cast because a float
    // beyond the range of uint8_t has no defined conversion, and 65535 would give 6554.
    return tenth >= 255.0f ? 255 : uint8_t(tenth);
}

MinimapTile MinimapTile::ofTile(uint8_t color, bool walkable, bool pathable, uint16_t groundSpeed)
{
    uint8_t flags = MinimapTileSeen;
    if (!walkable)
        flags |= MinimapTileBlocksWalk;
    if (!pathable)
        flags |= MinimapTileBlocksPath;
    return MinimapTile{ flags, color, speedOf(groundSpeed) };
}

// Runs without the mutex and reads the records directly, so no other thread may be writing this
// block meanwhile.
void MinimapBlock::updateImage()
{
    if (!imageOutdated)
        return;
    std::vector<uint8_t> pixels(size_t(TileCount) * 4);
    bool anyColor = false;
    uint8_t* out = pixels.data();
    for (const MinimapTile& tile : tiles) {
        const uint8_t* rgba = s_palette.colors[tile.color];
        out[0] = rgba[0];
        out[1] = rgba[1];
        out[2] = rgba[2];
        out[3] = rgba[3];
        out += 4;
        // Any index but 255 counts, even those the palette draws transparent, so a block with a
        // single 0 still gets a texture.
        anyColor |= tile.color != 255;
    }
    image = std::make_shared<Image>(::Size(Size, Size), std::move(pixels));
    // A block that only knows unseen positions draws nothing: the widget's
    // background shows there.
    if (anyColor)
        texture = std::make_shared<Texture>(image, true, false);
    else
        texture.reset();
    // Cleared last: if building the picture throws, the block stays outdated and the next draw
    // tries again.
    imageOutdated = false;
}

void Minimap::init()
{
    std::lock_guard lock(m_mutex);
    m_blocksByFloor.clear();
    // Floors count from 0, so a max-z of 15 needs 16 tables. The clear before it matters when init
    // runs again, as resize alone would keep the old blocks.
    m_blocksByFloor.resize(size_t(g_gameConfig.getMapMaxZ()) + 1);
    m_blockCount = 0;
}

void Minimap::clean()
{
    std::lock_guard lock(m_mutex);
    // The tables are emptied but not removed, so positions stay valid and updates can go on
    // without another init.
    for (BlockTable& table : m_blocksByFloor)
        table.clear();
    m_blockCount = 0;
    m_limitWarned = false;
}

bool Minimap::isValidPosition(const Position& pos) const
{
    // With x at most 65534 the block column is at most 1023, below the 1024 by which getBlockKey
    // steps its rows, so two blocks of a floor never share a key. Negative coordinates would index
    // outside a block's records.
    return pos.x >= 0 && pos.x <= 65534 && pos.y >= 0 && pos.y <= 65534 && pos.z < m_blocksByFloor.size();
}

size_t Minimap::getBlockCount() const
{
    std::lock_guard lock(m_mutex);
    return m_blockCount;
}

const MinimapBlock* Minimap::findBlock(const Position& pos) const
{
    if (!isValidPosition(pos))
        return nullptr;
    const BlockTable& table = m_blocksByFloor[pos.z];
    const auto it = table.find(getBlockKey(pos.x, pos.y));
    return it == table.end() ? nullptr : it->second.get();
}

bool Minimap::hasBlock(const Position& pos) const { return findBlock(pos) != nullptr; }

// The reference points into the block itself: it shows later updates of the position and ends when
// the block is forgotten or dropped.
const MinimapTile& Minimap::getTile(const Position& pos) const
{
    const MinimapBlock* block = findBlock(pos);
    return block ? block->getTile(pos.x, pos.y) : s_defaultTile;
}

MinimapTile Minimap::getTileUnderLock(const Position& pos) const
{
    std::lock_guard lock(m_mutex);
    return getTile(pos);
}

void Minimap::copyBlockUnderLock(const Position& pos, std::array<MinimapTile, MinimapBlock::TileCount>& out) const
{
    std::lock_guard lock(m_mutex);
    if (const MinimapBlock* block = findBlock(pos))
        out = block->tiles;
    else
        out.fill(MinimapTile{});
}

// The caller holds the mutex, which is not recursive, and has checked the position, since the
// floor indexes the vector unchecked. Tables hold pointers, so a returned block stays in place
// when its table grows.
MinimapBlock& Minimap::getBlockLocked(const Position& pos)
{
    BlockTable& table = m_blocksByFloor[pos.z];
    const uint32_t key = getBlockKey(pos.x, pos.y);
    if (const auto it = table.find(key); it != table.end())
        return *it->second;
    // Room is made before table[key] adds its entry, which is an empty pointer until the next
    // statement and must not be among the blocks to choose from.
    if (m_blockCount >= m_blockLimit)
        forgetFarthestBlocks(pos);
    MinimapBlockPtr& block = table[key];
    block = std::make_shared<MinimapBlock>();
    ++m_blockCount;
    return *block;
}

void Minimap::forgetFarthestBlocks(const Position& pos)
{
    if (!m_limitWarned) {
        m_limitWarned = true;
        g_logger.warning(stdext::format_string("Minimap: %d blocks are kept, as many as the minimap holds; the blocks "
                                               "farthest from where the map is seen now are forgotten",
                                               int(m_blockCount)));
    }
    // The centre is passed in block units, matching the keys. At the limit of 4096 this asks for
    // 256 blocks, so the search is not repeated for each new block; a limit below 16 would divide
    // to 0, hence the least of 1.
    const auto chosen = farthestBlocks(
        m_blocksByFloor.size(), [this](size_t floor) -> const BlockTable& { return m_blocksByFloor[floor]; }, 1024,
        pos.x / MinimapBlock::Size, pos.y / MinimapBlock::Size, pos.z, std::max<size_t>(1, m_blockLimit / 16));
    for (const FloorBlock& block : chosen)
        m_blocksByFloor[block.floor].erase(block.key);
    // Holds true as long as each chosen entry names an existing block once; otherwise the count
    // would drift from the tables.
    m_blockCount -= chosen.size();
}

MinimapBlock& Minimap::getBlock(const Position& pos)
{
    if (!isValidPosition(pos))
        throw stdext::exception("Minimap::getBlock: %d %d %d is not a minimap position", pos.x, pos.y, int(pos.z));
    // The lock ends on return, so the caller uses the block unguarded and must not keep the
    // reference across calls that can forget blocks.
    std::lock_guard lock(m_mutex);
    return getBlockLocked(pos);
}

void Minimap::updateTile(const Position& pos, const MinimapTile& tile)
{
    if (!isValidPosition(pos))
        return;
    std::lock_guard lock(m_mutex);
    MinimapBlock& block = getBlockLocked(pos);
    MinimapTile& record = block.getTile(pos.x, pos.y);
    // The picture depends on the colour alone; a change of flags or speed needs no rebuild.
    if (record.color != tile.color)
        block.imageOutdated = true;
    record = tile;
    block.seen = true;
}

void Minimap::updateTile(const Position& pos, const TilePtr& tile)
{
    if (!tile) {
        // This record lacks the seen flag, so loadImage may still colour the position later.
        updateTile(pos, MinimapTile::withoutTile());
        return;
    }
    // One look at the ground for the walk and the speed, as Tile::isWalkable
    // with creatures ignored and Tile::getGroundSpeed see it.
    const ItemPtr ground = tile->getGround();
    const bool walkable = ground && !tile->hasFlag(TileFlagNotWalkable);
    // 100 is stored as 10, the speed that a default record also has.
    const uint16_t speed = ground ? ground->getThingType()->getGroundSpeed() : 100;
    updateTile(pos, MinimapTile::ofTile(tile->getMinimapColor(), walkable, tile->isPathable(), speed));
}

void Minimap::draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color& color)
{
    if (screenRect.isEmpty())
        return;

    const Rect oldClipRect = g_drawPool.getClipRect();
    g_drawPool.setClipRect(screenRect);
    g_drawPool.addFilledRect(screenRect, color);

    const float blockPixels = scale * float(MinimapBlock::Size);
    // A step of one pixel or less could stall the loops below: from 0, a step of 0.64 truncates
    // back to 0. A NaN scale fails the test too, and just the background is drawn.
    if (blockPixels > 1.0f && isValidPosition(mapCenter)) {
        using minimapmath::truncate;
        const MinimapGeometry geometry(screenRect, scale);
        const Position topLeft = geometry.topLeft(mapCenter);
        // Block origins and screen corners in 64 bits: far positions and
        // large scales reach beyond the int range, and such squares are skipped.
        const int64_t firstBlockX = int64_t(topLeft.x) - topLeft.x % MinimapBlock::Size;
        const int64_t firstBlockY = int64_t(topLeft.y) - topLeft.y % MinimapBlock::Size;
        // The first block usually starts left of the rectangle: with topLeft.x at 100 and scale 2
        // it begins at position 64, 36 positions or 72 pixels before the visible corner, and the
        // clip cuts off the rest.
        const int64_t firstX = int64_t(screenRect.left()) - geometry.offX - truncate(float(topLeft.x % MinimapBlock::Size) * scale);
        const int64_t firstY = int64_t(screenRect.top()) - truncate(float(topLeft.y % MinimapBlock::Size) * scale) - geometry.offY;
        // A rectangle made from two points includes both corners, so 128 pixels need a side of
        // 127.
        const int64_t side = int64_t(truncate(blockPixels)) - 1;
        const Rect source(0, 0, MinimapBlock::Size, MinimapBlock::Size);

        // The next block's screen coordinate, truncated; past the end once it
        // reaches it (a huge scale must not overflow the conversion).
        const auto next = [blockPixels](int64_t at, int end) {
            const double to = double(at) + blockPixels;
            return to >= double(end) ? int64_t(end) : int64_t(to);
        };
        int64_t blockY = firstBlockY;
        for (int64_t y = firstY; y < screenRect.bottom(); y = next(y, screenRect.bottom()), blockY += MinimapBlock::Size) {
            int64_t blockX = firstBlockX;
            // Screen and map coordinates advance together in the loop header, so a skipped block
            // cannot shift the ones after it.
            for (int64_t x = firstX; x < screenRect.right(); x = next(x, screenRect.right()), blockX += MinimapBlock::Size) {
                if (blockX < 0 || blockX > 65535 || blockY < 0 || blockY > 65535)
                    continue;
                const Position origin(int32_t(blockX), int32_t(blockY), mapCenter.z);
                // getBlock would create the missing block, so without this test merely looking at
                // unknown land would use up the limit and push out known blocks.
                if (!hasBlock(origin))
                    continue;
                MinimapBlock& block = getBlock(origin);
                block.updateImage();
                if (!block.texture)
                    continue;
                if (x < INT32_MIN || y < INT32_MIN || x + side > INT32_MAX || y + side > INT32_MAX)
                    continue;
                const Rect dest(Point(int(x), int(y)), Point(int(x + side), int(y + side)));
                g_drawPool.addTexturedRect(dest, block.texture, source);
            }
        }
    }

    g_drawPool.setClipRect(oldClipRect);
}

Point Minimap::getTilePoint(const Position& pos, const Rect& screenRect, const Position& mapCenter, float scale) const
{
    // The floors are compared here because tilePoint ignores them.
    if (screenRect.isEmpty() || pos.z != mapCenter.z)
        return Point(-1, -1);
    return MinimapGeometry(screenRect, scale).tilePoint(pos, mapCenter);
}

bool Minimap::loadImage(const std::string& fileName, const Position& topLeft, float colorFactor)
{
    try {
        if (topLeft.z >= m_blocksByFloor.size())
            throw stdext::exception("'%s': floor %d has no minimap", fileName, int(topLeft.z));
        // Decoded here rather than by Image::load, so that a bad file gives
        // one line with the decoder's reason.
        const std::string path = g_resources.guessFilePath(fileName, "png");
        const std::string bytes = g_resources.readFileContents(path);
        std::string error;
        const ImagePtr image = Image::loadPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
        // The loop below steps four bytes per pixel and reads the fourth as alpha, so other
        // layouts are refused.
        if (!image || image->getBpp() != 4)
            throw stdext::exception("unable to load image '%s': %s", path, error.empty() ? std::string("not a PNG file") : error);
        if (colorFactor <= 0.01f)
            colorFactor = 1.0f;

        const uint8_t* pixels = image->getPixelData();
        for (int row = 0; row < image->getHeight(); ++row) {
            // One row at a time under the mutex, so a path search is never
            // held up for a whole image.
            std::lock_guard lock(m_mutex);
            MinimapBlock* block = nullptr;
            // 0 is also the key of the block at the map's origin, so the null pointer, not the
            // key, tells that no block was looked up yet. Both start afresh in each row, because
            // blocks may be forgotten while the mutex is free.
            uint32_t blockKey = 0;
            for (int column = 0; column < image->getWidth(); ++column, pixels += 4) {
                if (pixels[3] == 0)
                    continue;
                const uint8_t index = cubeIndex(scaledComponent(pixels[0], colorFactor), scaledComponent(pixels[1], colorFactor),
                                                scaledComponent(pixels[2], colorFactor));
                if (index == ImageKeyIndex)
                    continue;
                const int64_t x = int64_t(topLeft.x) + column, y = int64_t(topLeft.y) + row;
                if (x < 0 || x > 65534 || y < 0 || y > 65534)
                    continue;
                const Position pos(int32_t(x), int32_t(y), topLeft.z);
                const uint32_t key = getBlockKey(pos.x, pos.y);
                if (!block || key != blockKey) {
                    block = &getBlockLocked(pos);
                    blockKey = key;
                }
                // What the client saw itself stays; the image only fills the rest.
                MinimapTile& record = block->getTile(pos.x, pos.y);
                if (record.hasFlag(MinimapTileSeen))
                    continue;
                record.color = index;
                // The position gets a colour without counting as seen, so a later image can
                // replace it. The block's seen mark is left alone, and saveZamm skips a block that
                // has nothing but image colours.
                record.flags = 0;
                block->imageOutdated = true;
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("failed to load ZAMM minimap: %s", e.what()));
        return false;
    }
}

void Minimap::saveImage(const std::string&, const Rect&) {}
