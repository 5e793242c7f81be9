#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "game/declarations.h"
#include "graphics/Texture.h"
#include "stdext/Color.h"
#include "stdext/Point.h"
#include "stdext/Position.h"
#include "stdext/Rect.h"

enum MinimapTileFlag : uint8_t
{
    MinimapTileSeen = 1 << 0,
    MinimapTileBlocksPath = 1 << 1,
    MinimapTileBlocksWalk = 1 << 2,
};

// What the minimap remembers of one map position, three bytes in the order
// the cache file stores them. colour is a palette index: 1..215 the colour
// cube, 0 and 216..254 seen without a colour, 255 never seen.
struct MinimapTile
{
    uint8_t flags = 0;
    uint8_t color = 255;
    uint8_t speed = 10;

    bool hasFlag(MinimapTileFlag flag) const { return (flags & flag) != 0; }
    bool operator==(const MinimapTile&) const = default;

    // The stored speed of a ground speed: a tenth of it rounded up (taken in
    // single precision), at most 255.
    static uint8_t speedOf(uint16_t groundSpeed);
    // What a tile shows: seen, with its colour, blocking the walk or the
    // path search when it does, and the speed of its ground (100 without one).
    static MinimapTile ofTile(uint8_t color, bool walkable, bool pathable, uint16_t groundSpeed);
    // What a position without a tile shows: blocked, never coloured.
    static MinimapTile withoutTile() { return MinimapTile{ MinimapTileBlocksPath | MinimapTileBlocksWalk, 255, 10 }; }
};
static_assert(sizeof(MinimapTile) == 3, "a record is three bytes, as in the cache file");

// 64 x 64 positions of one floor, with the picture made from them.
class MinimapBlock
{
public:
    static constexpr int Size = 64;
    static constexpr int TileCount = Size * Size;
    static constexpr size_t RecordBytes = TileCount * sizeof(MinimapTile);

    // The record of (x, y), whose block this is.
    MinimapTile& getTile(int x, int y) { return tiles[size_t(y % Size) * Size + size_t(x % Size)]; }
    const MinimapTile& getTile(int x, int y) const { return tiles[size_t(y % Size) * Size + size_t(x % Size)]; }

    // Rebuilds image and texture when a colour changed since the last time;
    // a block that holds no colour gets no texture.
    void updateImage();

    TexturePtr texture;
    ImagePtr image;
    std::array<MinimapTile, TileCount> tiles{};
    bool imageOutdated = true;
    // Set by the map's updates and by loading: only such blocks are saved.
    bool seen = false;
};
using MinimapBlockPtr = std::shared_ptr<MinimapBlock>;

// The memory of every map position the client has seen: per floor, blocks of
// 64 x 64 records found by key (y / 64) * 1024 + (x / 64). It draws itself
// for the minimap widget, and keeps itself in the cache file across sessions.
//
// Threads: every change comes from the game-logic thread. draw runs on the
// user-interface recording task while that thread waits for it. Other
// threads (the asynchronous path search) read records only through
// getTileUnderLock. The mutex guards the block tables and every write of a
// record, so such a reader never sees a block half-made or a record
// half-written; getTile and hasBlock take no lock and are for the game-logic
// thread and the recording it waits for.
class Minimap
{
public:
    // The most blocks the minimap keeps, 48 MB of records (and a picture of
    // 16 KB for each block drawn): a world of 2048 x 2048 positions seen on 4
    // of its floors. A new block beyond it makes room
    // by forgetting the blocks farthest from it (a sixteenth of the limit at
    // a time), with one warning until the next clean; a load stops before it.
    // So a server that moves the player around without end costs a bounded
    // amount of memory, with or without the tiles kept out of sight.
    static constexpr size_t DefaultBlockLimit = 4096;

    explicit Minimap(size_t blockLimit = DefaultBlockLimit) : m_blockLimit(blockLimit) {}

    // Gives the minimap one block table per floor 0 to the game
    // configuration's max-z. Run by the client's start-up.
    void init();
    // Drops every block of every floor.
    void clean();

    // Stores what a position shows now: the map passes MinimapTile::ofTile
    // of the tile there, or MinimapTile::withoutTile. Positions off the map or
    // beyond the floors are ignored.
    void updateTile(const Position& pos, const MinimapTile& tile);
    // Stores what the map's tile at the position shows; an empty pointer
    // says the position has no tile.
    void updateTile(const Position& pos, const TilePtr& tile);

    // The record of the position: the default record when the position is
    // off the map or its block does not exist. Creates nothing.
    const MinimapTile& getTile(const Position& pos) const;
    // The same, copied under the mutex: for threads other than the game-logic one.
    MinimapTile getTileUnderLock(const Position& pos) const;
    // The records of a valid position's block copied under the mutex (the
    // default records when the minimap holds no such block): a thread other
    // than the game-logic one reads a whole block with one lock.
    void copyBlockUnderLock(const Position& pos, std::array<MinimapTile, MinimapBlock::TileCount>& out) const;
    bool hasBlock(const Position& pos) const;
    // The block of a valid position, created when missing; any other
    // position throws stdext::exception.
    MinimapBlock& getBlock(const Position& pos);

    void draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color& color);
    Point getTilePoint(const Position& pos, const Rect& screenRect, const Position& mapCenter, float scale) const;

    bool loadImage(const std::string& fileName, const Position& topLeft, float colorFactor);
    void saveImage(const std::string& fileName, const Rect& mapRect);
    bool loadZamm(const std::string& fileName);
    void saveZamm(const std::string& fileName);

    // Whether the position lies on the map (x and y 0..65534) and on a floor
    // the minimap has a table for.
    bool isValidPosition(const Position& pos) const;
    size_t getFloorCount() const { return m_blocksByFloor.size(); }
    size_t getBlockCount() const;

    static uint32_t getBlockKey(int x, int y) { return uint32_t(y / MinimapBlock::Size) * 1024 + uint32_t(x / MinimapBlock::Size); }
    static Point getBlockOrigin(uint32_t key)
    {
        return Point(int(key % 1024) * MinimapBlock::Size, int(key / 1024) * MinimapBlock::Size);
    }

private:
    using BlockTable = absl::flat_hash_map<uint32_t, MinimapBlockPtr>;

    // The block of the position when its table holds one; no lock.
    const MinimapBlock* findBlock(const Position& pos) const;
    MinimapBlock& getBlockLocked(const Position& pos);
    // With the mutex held: forgets the blocks farthest from the position.
    void forgetFarthestBlocks(const Position& pos);
    // Reads the file's entries into blocks; false when it stopped early, with the reason.
    bool readZammEntries(class FileStream& file, std::string& reason);

    std::vector<BlockTable> m_blocksByFloor;
    mutable std::mutex m_mutex;
    size_t m_blockLimit;
    size_t m_blockCount = 0;
    bool m_limitWarned = false;
};

extern Minimap g_minimap;
