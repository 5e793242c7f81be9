// The map's tile storage, its floors and the things on them, the central
// position with the aware range, and the notifications to the views.

#include "map/Map.h"

#include <algorithm>

#include "assets/GameConfig.h"
#include "core/StartupOrder.h"
#include "map/MapView.h"
#include "map/Tile.h"

Map g_map ZANTOR_STARTUP(Map);

namespace {

const TilePtr s_noTile;
const std::vector<MissilePtr> s_noMissiles;

} // namespace

Map::Map() = default;
Map::~Map() = default;

void Map::init()
{
    m_floors.clear();
    m_floors.resize(size_t(g_gameConfig.getMapMaxZ()) + 1);

    const Size viewport = g_gameConfig.getMapViewPort();
    m_awareRange.left = uint8_t(viewport.width());
    m_awareRange.top = uint8_t(viewport.height());
    m_awareRange.right = uint8_t(viewport.width() + 1);
    m_awareRange.bottom = uint8_t(viewport.height() + 1);

    removeUnawareThings();
}

void Map::clean()
{
    cleanDynamicThings();
    for (MapFloor& floor : m_floors)
        floor.tileBlocks.clear();
}

void Map::cleanDynamicThings()
{
    m_knownCreatures.clear();
    m_attachedWidgets.clear();
    for (MapFloor& floor : m_floors)
        floor.missiles.clear();
    cleanTexts();
}

bool Map::isValidPosition(const Position& pos) const
{
    return pos.x >= 0 && pos.x <= 65534 && pos.y >= 0 && pos.y <= 65534 && pos.z < m_floors.size();
}

MapFloor* Map::floorOf(uint8_t z) { return z < m_floors.size() ? &m_floors[z] : nullptr; }
const MapFloor* Map::floorOf(uint8_t z) const { return z < m_floors.size() ? &m_floors[z] : nullptr; }

const TilePtr& Map::findOrCreateTile(const Position& pos, bool replace)
{
    if (!isValidPosition(pos))
        return s_noTile;
    TileBlock& block = m_floors[pos.z].tileBlocks[blockKey(pos.x, pos.y)];
    TilePtr& slot = block.slot(pos);
    if (replace || !slot)
        slot = std::make_shared<Tile>(pos);
    return slot;
}

const TilePtr& Map::createTile(const Position& pos) { return findOrCreateTile(pos, true); }

const TilePtr& Map::getOrCreateTile(const Position& pos) { return findOrCreateTile(pos, false); }

const TilePtr& Map::getTile(const Position& pos) const
{
    if (!isValidPosition(pos))
        return s_noTile;
    const auto& blocks = m_floors[pos.z].tileBlocks;
    const auto it = blocks.find(blockKey(pos.x, pos.y));
    return it == blocks.end() ? s_noTile : it->second.get(pos);
}

TileList Map::getTiles(int8_t floor) const
{
    TileList tiles;
    const auto collect = [&tiles](const MapFloor& mapFloor) {
        for (const auto& [key, block] : mapFloor.tileBlocks)
            for (const TilePtr& tile : block.getTiles())
                if (tile)
                    tiles.push_back(tile);
    };
    if (floor < 0) {
        for (const MapFloor& mapFloor : m_floors)
            collect(mapFloor);
    } else if (const MapFloor* mapFloor = floorOf(uint8_t(floor))) {
        collect(*mapFloor);
    }
    return tiles;
}

void Map::releaseTileFromViews(const Position& pos)
{
    for (const MapViewPtr& view : m_mapViews) {
        if (const TilePtr& highlighted = view->getLastHighlightTile(); highlighted && highlighted->getPosition() == pos)
            view->forgetHighlightTile();
        view->requestVisibleTilesUpdate();
    }
}

void Map::cleanTile(const Position&) {}
void Map::addThing(const ThingPtr&, const Position&, int16_t) {}

ThingPtr Map::getThing(const Position& pos, int16_t stackPos) const
{
    if (const TilePtr& tile = getTile(pos))
        return tile->getThing(stackPos);
    return nullptr;
}

bool Map::removeThing(const ThingPtr&) { return false; }

bool Map::removeThingByPos(const Position& pos, int16_t stackPos)
{
    const TilePtr& tile = getTile(pos);
    if (!tile || stackPos < 0 || stackPos >= tile->getThingCount())
        return false;
    return removeThing(tile->getThing(stackPos));
}

const std::vector<MissilePtr>& Map::getFloorMissiles(uint8_t z) const
{
    const MapFloor* floor = floorOf(z);
    return floor ? floor->missiles : s_noMissiles;
}

void Map::notifyTileUpdate(const Position&, const ThingPtr&, TileUpdate) {}
void Map::refreshMapViews() {}

void Map::addMapView(const MapViewPtr& view)
{
    if (view && std::find(m_mapViews.begin(), m_mapViews.end(), view) == m_mapViews.end())
        m_mapViews.push_back(view);
}

void Map::removeMapView(const MapViewPtr& view)
{
    const auto it = std::find(m_mapViews.begin(), m_mapViews.end(), view);
    if (it != m_mapViews.end())
        m_mapViews.erase(it);
}

void Map::setCentralPosition(const Position& pos)
{
    if (pos == m_centralPosition)
        return;
    m_centralPosition = pos;
    removeUnawareThings();
    for (const MapViewPtr& view : m_mapViews)
        view->requestVisibleTilesUpdate();
}

bool Map::isAwareOfPosition(const Position& pos, const AwareRange& range) const
{
    const Position& c = m_centralPosition;
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();

    if (range == m_awareRange) {
        uint8_t first, last;
        if (c.z > g_gameConfig.getMapSeaFloor()) {
            const uint8_t spread = g_gameConfig.getMapAwareUndergroundFloorRange();
            first = uint8_t(c.z - spread);
            last = std::min(maxZ, uint8_t(c.z + spread));
        } else {
            first = 0;
            last = g_gameConfig.getMapSeaFloor();
        }
        if (pos.z < first || pos.z > last)
            return false;
    }

    // Projected onto the central floor, one tile diagonally per floor.
    int64_t x = pos.x, y = pos.y;
    int z = pos.z;
    while (z != c.z) {
        if (z > c.z) {
            if (x == 65535 || y == 65535)
                return false;
            ++x, ++y, --z;
        } else {
            if (x == 0 || y == 0)
                return false;
            --x, --y, ++z;
        }
        if (x < 0 || x > 65535 || y < 0 || y > 65535 || z < 0 || z > maxZ)
            return false;
    }
    return c.x - int64_t(range.left) <= x && x <= c.x + int64_t(range.right) && c.y - int64_t(range.top) <= y &&
           y <= c.y + int64_t(range.bottom);
}

void Map::removeUnawareThings() { sweepTiles(); }

void Map::sweepTiles()
{
    const AwareRange range = m_awareRange;
    for (MapFloor& floor : m_floors) {
        for (auto it = floor.tileBlocks.begin(); it != floor.tileBlocks.end();) {
            bool blockAware = false;
            for (TilePtr& slot : it->second.getTiles()) {
                if (!slot)
                    continue;
                if (isAwareOfPosition(slot->getPosition(), range)) {
                    blockAware = true;
                    continue;
                }
                const TilePtr tile = std::move(slot);
                if (isValidPosition(tile->getPosition()))
                    releaseTileFromViews(tile->getPosition());
            }
            if (blockAware)
                ++it;
            else
                floor.tileBlocks.erase(it++);
        }
    }
}
