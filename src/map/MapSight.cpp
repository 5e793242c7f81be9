// The map's geometric questions: the creatures around a position (a
// rectangle over one or several floors, or a pattern of cells), the line of
// sight between two positions, and whether the floors above hide a position.
// They only read tiles.

#include <algorithm>
#include <cstdlib>

#include "assets/GameConfig.h"
#include "core/Logger.h"
#include "map/Map.h"
#include "map/SpectatorPattern.h"
#include "map/Tile.h"

namespace {

// The highest x or y a tile may have.
constexpr int64_t LastCoordinate = 65534;

// The next floor up from a position, one tile east and south per floor, as
// the cover questions step; false once that leaves the map's coordinates or
// floors, or goes above the first floor.
bool stepUp(Position& pos, uint8_t firstFloor)
{
    if (pos.x >= 65535 || pos.y >= 65535 || pos.z == 0)
        return false;
    const int z = pos.z - 1;
    if (z > g_gameConfig.getMapMaxZ() || z < firstFloor)
        return false;
    pos = Position(pos.x + 1, pos.y + 1, uint8_t(z));
    return true;
}

} // namespace

std::pair<int, int> Map::floorWindow() const
{
    const int c = m_centralPosition.z;
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    if (c <= seaFloor)
        return { 0, seaFloor };
    const int spread = g_gameConfig.getMapAwareUndergroundFloorRange();
    return { c - spread, std::min(int(g_gameConfig.getMapMaxZ()), c + spread) };
}

CreatureVector Map::getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int32_t minXRange, int32_t maxXRange,
                                           int32_t minYRange, int32_t maxYRange) const
{
    CreatureVector creatures;
    int firstFloor = centre.z, lastFloor = centre.z;
    if (multiFloor)
        std::tie(firstFloor, lastFloor) = floorWindow();
    firstFloor = std::max(firstFloor, 0);
    lastFloor = std::min(lastFloor, int(m_floors.size()) - 1);

    // Only the part of the rectangle on the map is walked, and only through
    // the blocks the floor holds, so a script's huge range costs the blocks
    // it covers, not its area. Rows still run top to bottom across blocks.
    const int64_t x0 = std::max<int64_t>(0, int64_t(centre.x) - minXRange);
    const int64_t x1 = std::min<int64_t>(LastCoordinate, int64_t(centre.x) + maxXRange);
    const int64_t y0 = std::max<int64_t>(0, int64_t(centre.y) - minYRange);
    const int64_t y1 = std::min<int64_t>(LastCoordinate, int64_t(centre.y) + maxYRange);
    if (x0 > x1 || y0 > y1)
        return creatures;
    const int64_t bx0 = x0 / TileBlock::Size, bx1 = x1 / TileBlock::Size;
    const int64_t by0 = y0 / TileBlock::Size, by1 = y1 / TileBlock::Size;
    std::vector<std::pair<int64_t, const TileBlock*>> covered; // (block row * 4096 + block column, block)
    for (int z = firstFloor; z <= lastFloor; ++z) {
        const auto& blocks = m_floors[size_t(z)].tileBlocks;
        covered.clear();
        if ((bx1 - bx0 + 1) * (by1 - by0 + 1) > int64_t(blocks.size())) {
            for (const auto& [key, block] : blocks) {
                const int64_t bx = key % 2048, by = key / 2048;
                if (bx >= bx0 && bx <= bx1 && by >= by0 && by <= by1)
                    covered.emplace_back(by * 4096 + bx, &block);
            }
            std::sort(covered.begin(), covered.end());
        } else {
            for (int64_t by = by0; by <= by1; ++by)
                for (int64_t bx = bx0; bx <= bx1; ++bx)
                    if (const auto it = blocks.find(uint32_t(by * 2048 + bx)); it != blocks.end())
                        covered.emplace_back(by * 4096 + bx, &it->second);
        }
        for (size_t first = 0; first < covered.size();) {
            // The blocks of one block row, west to east.
            const int64_t by = covered[first].first / 4096;
            size_t last = first;
            while (last < covered.size() && covered[last].first / 4096 == by)
                ++last;
            const int64_t rowTop = std::max(y0, by * TileBlock::Size);
            const int64_t rowBottom = std::min(y1, by * TileBlock::Size + TileBlock::Size - 1);
            for (int64_t y = rowTop; y <= rowBottom; ++y) {
                for (size_t b = first; b < last; ++b) {
                    const int64_t bx = covered[b].first % 4096;
                    const int64_t left = std::max(x0, bx * TileBlock::Size);
                    const int64_t right = std::min(x1, bx * TileBlock::Size + TileBlock::Size - 1);
                    for (int64_t x = left; x <= right; ++x) {
                        const TilePtr& tile = covered[b].second->get(Position(int(x), int(y), uint8_t(z)));
                        if (tile && tile->hasCreatures()) {
                            const CreatureVector onTile = tile->getCreatures();
                            creatures.insert(creatures.end(), onTile.begin(), onTile.end());
                        }
                    }
                }
            }
            first = last;
        }
    }
    return creatures;
}

CreatureVector Map::getSpectatorsInRange(const Position& centre, bool multiFloor, int32_t xRange, int32_t yRange) const
{
    return getSpectatorsInRangeEx(centre, multiFloor, xRange, xRange, yRange, yRange);
}

CreatureVector Map::getSpectators(const Position& centre, bool multiFloor) const
{
    return getSpectatorsInRangeEx(centre, multiFloor, m_awareRange.left, m_awareRange.right, m_awareRange.top,
                                  m_awareRange.bottom);
}

CreatureVector Map::getSpectatorsByPattern(const Position& centre, const std::string& text, Zan::Direction direction) const
{
    const SpectatorPattern pattern = SpectatorPattern::parse(text, direction);
    if (!pattern.error.empty()) {
        g_logger.error(pattern.error);
        return {};
    }
    CreatureVector creatures;
    const int64_t top = int64_t(centre.y) - pattern.height / 2;
    const int64_t left = int64_t(centre.x) - pattern.width / 2;
    for (int row = 0; row < pattern.height; ++row) {
        for (int column = 0; column < pattern.width; ++column) {
            if (!pattern.marked[size_t(row) * size_t(pattern.width) + size_t(column)])
                continue;
            const int64_t x = left + column, y = top + row;
            if (x < 0 || x > LastCoordinate || y < 0 || y > LastCoordinate)
                continue;
            if (const TilePtr& tile = getTile(Position(int(x), int(y), centre.z))) {
                const CreatureVector onTile = tile->getCreatures();
                creatures.insert(creatures.end(), onTile.begin(), onTile.end());
            }
        }
    }
    return creatures;
}

bool Map::isSightClear(const Position& from, const Position& to) const
{
    if (from == to)
        return true;
    const Position& s = to.z < from.z ? to : from;
    const Position& d = to.z < from.z ? from : to;

    // The line error of a point, zero on the line through both ends. Its
    // products reach 2^32 near the map's far edges, so it is worked out in
    // 64 bits.
    const int64_t ax = int64_t(s.x) - d.x, by = int64_t(d.y) - s.y;
    const int64_t offset = ax * d.y + by * d.x;
    const auto error = [&](int64_t x, int64_t y) { return std::llabs(ax * y + by * x - offset); };
    const int64_t sx = d.x > s.x ? 1 : (d.x < s.x ? -1 : 0);
    const int64_t sy = d.y > s.y ? 1 : (d.y < s.y ? -1 : 0);

    int64_t x = s.x, y = s.y;
    while (x != d.x || y != d.y) {
        const int64_t ex = error(x + sx, y), ey = error(x, y + sy), ed = error(x + sx, y + sy);
        if (y != d.y && (x == d.x || ex > ey || ex > ed))
            y += sy;
        if (x != d.x && (y == d.y || ey > ex || ey > ed))
            x += sx;
        if (x >= 0 && x <= LastCoordinate && y >= 0 && y <= LastCoordinate) {
            const TilePtr& tile = getTile(Position(int(x), int(y), s.z));
            if (tile && tile->hasFlag(TileFlagBlockProjectile))
                return false;
        }
    }
    for (int z = s.z; z < d.z; ++z) {
        const TilePtr& tile = getTile(Position(d.x, d.y, uint8_t(z)));
        if (tile && !tile->isEmpty())
            return false;
    }
    return true;
}

bool Map::isLookPossible(const Position& pos) const
{
    const TilePtr& tile = getTile(pos);
    return tile && tile->isLookPossible();
}

bool Map::isCovered(const Position& pos, uint8_t firstFloor) const
{
    Position at = pos;
    while (stepUp(at, firstFloor)) {
        const TilePtr& tile = getTile(at);
        if (tile && tile->hasFlag(TileFlagIsOpaque))
            return true;
        const TilePtr& southEast = getTile(Position(at.x + 1, at.y + 1, at.z));
        if (southEast && southEast->hasLargeGround())
            return true;
    }
    return false;
}

bool Map::isCompletelyCovered(const Position& pos, uint8_t firstFloor) const
{
    const TilePtr& start = getTile(pos);
    // An opaque tile right above hides the start only when what stands there
    // fits one tile: a wide thing or a walking creature reaches beyond it.
    const bool startFitsOneTile = !start || (!start->hasFlag(TileFlagNotSingleDimension) && start->getWalkingCreatures().empty());
    const auto allFour = [this](const Position& at, int step, auto&& test) {
        for (int i = 0; i <= 1; ++i) {
            for (int j = 0; j <= 1; ++j) {
                const TilePtr& tile = getTile(Position(at.x + i * step, at.y + j * step, at.z));
                if (!tile || !test(*tile))
                    return false;
            }
        }
        return true;
    };
    Position at = pos;
    while (stepUp(at, firstFloor)) {
        if (allFour(at, 1, [](const Tile& tile) { return tile.hasLargeGround(); }))
            return true;
        const TilePtr& tile = getTile(at);
        if (tile && tile->hasFlag(TileFlagIsOpaque) && startFitsOneTile)
            return true;
        if (allFour(at, -1, [](const Tile& tile) { return tile.hasFlag(TileFlagIsOpaque); }))
            return true;
    }
    return false;
}
