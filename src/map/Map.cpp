// The map's tile storage, its floors and the things on them, the central
// position with the aware range, and the notifications to the views.

#include "map/Map.h"

#include <algorithm>

#include "assets/GameConfig.h"
#include "assets/ThingType.h"
#include "core/Logger.h"
#include "core/StartupOrder.h"
#include "game/Game.h"
#include "game/Item.h"
#include "game/Missile.h"
#include "game/StaticText.h"
#include "game/Thing.h"
#include "graphics/DrawPoolManager.h"
#include "lua/LuaInterface.h"
#include "map/CleanedPositions.h"
#include "map/FarthestBlocks.h"
#include "map/LightView.h"
#include "map/MapView.h"
#include "map/Minimap.h"
#include "map/Tile.h"
#include "platform/InputEvent.h"
#include "platform/PlatformWindow.h"
#include "runtime/EventDispatcher.h"
#include "stdext/format.h"
#include "ui/UIWidget.h"

// Keeps the world as one hash table of 32 by 32 tile blocks per floor, filled as things are added
// and thinned out as the centre moves. Lookups go from position to floor, then by block key to a
// slot; an additive call makes the missing block or tile, a reading one leaves the tables alone.
// Removals and cleans go on to the registered views and the minimap, so these follow the tiles.
// Moving the centre triggers a sweep measured from the new centre. init must run before tiles can
// be stored, because until then there are no floors and each position counts as invalid.
Map g_map ZANTOR_STARTUP(Map);

namespace {

// Lookups return references, so a miss needs an object that outlives the call to refer to; these
// two serve as the empty tile and the empty missile list.
const TilePtr s_noTile;
const std::vector<MissilePtr> s_noMissiles;

// A change of the Shift key re-highlights the tile under the mouse of every
// view: with Shift the top tile the viewer sees, without it the tile there.
void shiftListener(const InputEvent& event)
{
    const bool shift = (event.keyboardModifiers & Fw::KeyboardShiftModifier) != 0;
    // The flag is captured by value, since the input event may be gone by the time the dispatcher
    // runs this.
    g_dispatcher.addEvent([shift] {
        for (const MapViewPtr& view : g_map.getMapViews()) {
            // A view already in this state keeps its highlight, so only a real change of Shift
            // costs a new search for the tile under the mouse.
            if (view->isShiftPressed() == shift)
                continue;
            view->setShiftPressed(shift);
            view->clearHighlightTile();
            view->updateHighlightTile(view->getMousePosition());
        }
    });
}

} // namespace

Map::Map() = default;
Map::~Map() = default;

void Map::init()
{
    // The listener runs where the window pumps its messages; the views
    // belong to the game-logic thread, so the change is handed over there.
    // The window keeps its listeners for good: one is enough for every init.
    if (!m_keyListenerAdded) {
        m_keyListenerAdded = true;
        g_window.addKeyListener(shiftListener);
    }

    m_floors.clear();
    // One floor for each z from 0 to max-z, hence the extra one: a max-z of 15 gives 16 floors.
    // isValidPosition and floorOf take their upper bound from this count. Clearing first makes a
    // repeated init start with empty floors.
    m_floors.resize(size_t(g_gameConfig.getMapMaxZ()) + 1);
    // Things shine into the light views, which live in this layer.
    ThingType::setLightSourceAdder([](LightView& view, const Point& centre, const Light& light) { view.addLightSource(centre, light); });

    const Size viewport = g_gameConfig.getMapViewPort();
    // Right and bottom reach one tile further than left and top. A viewport of 8 by 6 gives x from
    // centre - 8 to centre + 9 and y from centre - 6 to centre + 7, an area of 18 by 14 tiles.
    m_awareRange.left = uint8_t(viewport.width());
    m_awareRange.top = uint8_t(viewport.height());
    m_awareRange.right = uint8_t(viewport.width() + 1);
    m_awareRange.bottom = uint8_t(viewport.height() + 1);

    removeUnawareThings();
}

void Map::clean()
{
    notePictureChange();
    // Runs while the tile blocks still exist, because the creatures have to leave their tiles
    // before those are dropped.
    cleanDynamicThings();
    // Only the tables are emptied; the floors themselves stay, so positions remain valid and new
    // tiles can be stored without another init.
    for (MapFloor& floor : m_floors)
        floor.tileBlocks.clear();
    m_tileBlockLimitWarned = false;
}

void Map::cleanDynamicThings()
{
    notePictureChange();
    for (const MapViewPtr& view : m_mapViews)
        view->followCreature(nullptr);

    // Has to come before the table is cleared, as it works from the known creatures.
    takeCreaturesOffTheMap();
    m_knownCreatures.clear();
    m_creatureArrivals.clear();
    m_creatureLimitWarned = false;
    m_creatureRoundAfter = 0;

    // The walk goes over a copy that shares ownership, so it stays valid and the widgets stay
    // alive even if destroying one changes m_attachedWidgets. A widget that went down with an
    // earlier one is skipped.
    std::vector<UIWidgetPtr> widgets;
    widgets.reserve(m_attachedWidgets.size());
    for (const auto& [widget, owner] : m_attachedWidgets)
        widgets.push_back(widget);
    for (const UIWidgetPtr& widget : widgets)
        if (!widget->isDestroyed())
            widget->destroy();
    m_attachedWidgets.clear();

    for (MapFloor& floor : m_floors)
        floor.missiles.clear();

    ++m_textGeneration;
    cleanTexts();

    // The collections may end in finalisers that clean again.
    if (!m_cleaningDynamicThings) {
        // A nested call still carries out the steps above; only the collection is left out, which
        // ends the recursion.
        m_cleaningDynamicThings = true;
        if (g_luaInterface.isInitialized())
            g_luaInterface.collectGarbage();
        m_cleaningDynamicThings = false;
    }
}

bool Map::isValidPosition(const Position& pos) const
{
    // 65535 is already off the map in x and y. The z bound is the number of floors, so before init
    // no position passes.
    return pos.x >= 0 && pos.x <= 65534 && pos.y >= 0 && pos.y <= 65534 && pos.z < m_floors.size();
}

bool Map::isAboveHighestFloor(const Position& pos) { return pos.z > g_gameConfig.getMapMaxZ(); }

std::string Map::aboveHighestFloorText(std::string_view origin, const Position& pos)
{
    return stdext::format_string("%s: position %d %d %d lies above the highest floor %d", std::string(origin), pos.x, pos.y,
                                 int(pos.z), int(g_gameConfig.getMapMaxZ()));
}

bool Map::refusesCameraPosition(std::string_view setter, const Position& pos)
{
    if (!pos.isValid() || !isAboveHighestFloor(pos))
        return false;
    g_logger.logFunc(Fw::LogError, aboveHighestFloorText(setter, pos), setter);
    return true;
}

// Null stands for a floor beyond the map, and callers test for it. The pointer holds until init
// rebuilds the floors.
MapFloor* Map::floorOf(uint8_t z) { return z < m_floors.size() ? &m_floors[z] : nullptr; }
const MapFloor* Map::floorOf(uint8_t z) const { return z < m_floors.size() ? &m_floors[z] : nullptr; }

const TilePtr& Map::findOrCreateTile(const Position& pos, bool replace)
{
    if (!isValidPosition(pos))
        return s_noTile;
    // The subscript makes the block when it is missing, so merely asking for a slot here can add a
    // block of 1024 slots. The reference returned at the end points into that block: it lives
    // until the block is erased, and turns empty if the slot is emptied.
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
    // find rather than a subscript, so looking at unknown places never grows the map.
    const auto it = blocks.find(blockKey(pos.x, pos.y));
    return it == blocks.end() ? s_noTile : it->second.get(pos);
}

TileList Map::getTiles(int8_t floor) const
{
    TileList tiles;
    const auto collect = [&tiles](const MapFloor& mapFloor) {
        // The order within a floor follows the hash table, so callers cannot rely on neighbouring
        // tiles coming one after another.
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
        // Compared by position, not by pointer, so it also matches after the slot has been emptied
        // or given another tile.
        if (const TilePtr& highlighted = view->getLastHighlightTile(); highlighted && highlighted->getPosition() == pos)
            view->forgetHighlightTile();
        view->requestVisibleTilesUpdate();
    }
}

void Map::cleanTile(const Position& pos) { cleanTiles(pos, 1); }

void Map::cleanTiles(const Position& first, int count)
{
    // Only the column and the floor are checked here, with 0 standing in for y: a run may start or
    // end off the map and is clipped below.
    if (count <= 0 || !isValidPosition(Position(first.x, 0, first.z)))
        return;
    const int from = std::max(0, first.y);
    // Added in 64 bits so that a huge count cannot overflow. A run of 10 from y 65530 would end at
    // 65539 and is cut to 65534, leaving five positions.
    const int to = int(std::min<int64_t>(65534, int64_t(first.y) + count - 1));
    if (from > to)
        return;
    const auto& blocks = m_floors[first.z].tileBlocks;
    for (int y = from; y <= to;) {
        // Last row of the block holding y, or of the run. For y 40 to 89 the first pass covers 40
        // to 63 and the second 64 to 89, so a missing block is skipped with one lookup.
        const int blockEnd = std::min(to, y - y % TileBlock::Size + TileBlock::Size - 1);
        if (blocks.contains(blockKey(first.x, y)))
            for (int inBlock = y; inBlock <= blockEnd; ++inBlock)
                cleanTileSlot(Position(first.x, inBlock, first.z));
        y = blockEnd + 1;
    }
    // Covers the whole clipped run, including positions without a block, since a text does not
    // need a tile beneath it.
    eraseStaticTextsAt(Position(first.x, from, first.z), to - from + 1);
}

void Map::cleanTileSlot(const Position& pos)
{
    auto& blocks = m_floors[pos.z].tileBlocks;
    if (const auto it = blocks.find(blockKey(pos.x, pos.y)); it != blocks.end()) {
        TileBlock& block = it->second;
        // A copy, not a reference: it keeps the tile alive after its slot is emptied, and the slot
        // is emptied before the views are told.
        if (const TilePtr tile = block.get(pos)) {
            tile->clean();
            if (tile->isErasable())
                block.remove(pos);
            releaseTileFromViews(pos);
        } else {
            // The block exists but the slot is empty, so there is nothing to release from the
            // views; the minimap is still told that no tile is here.
            g_minimap.updateTile(pos, nullptr);
        }
    }
}

void Map::addThing(const ThingPtr& thing, const Position& pos, int16_t stackPos)
{
    if (!thing)
        return;
    if (thing->isItem() && thing->getId() == 0)
        return;

    // Missiles belong to the floor, not to a tile: no tile is made for them and stackPos plays no
    // part. The position is set before onAppear so that it is already known there.
    if (thing->isMissile()) {
        MapFloor* floor = floorOf(pos.z);
        if (!floor)
            return;
        floor->missiles.push_back(std::static_pointer_cast<Missile>(thing));
        thing->setPosition(pos);
        thing->onAppear();
        return;
    }

    // Empty only for a position off the map, in which case the thing is dropped silently.
    const TilePtr& tile = getOrCreateTile(pos);
    if (!tile)
        return;
    // With floating effects switched off, an effect needs ground beneath it and is otherwise not
    // added.
    if (!m_floatingEffect && thing->isEffect() && !tile->getGround())
        return;

    tile->addThing(thing, stackPos);
    // Additions change nothing in the views; the minimap mirrors the items.
    if (thing->isItem())
        g_minimap.updateTile(pos, tile);
}

ThingPtr Map::getThing(const Position& pos, int16_t stackPos) const
{
    if (const TilePtr& tile = getTile(pos))
        return tile->getThing(stackPos);
    return nullptr;
}

bool Map::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;

    if (thing->isMissile()) {
        MapFloor* floor = floorOf(thing->getStoredPosition().z);
        if (!floor)
            return false;
        const auto it = std::find(floor->missiles.begin(), floor->missiles.end(), thing);
        if (it == floor->missiles.end())
            return false;
        floor->missiles.erase(it);
        // This path returns without notifyTileUpdate, so the views learn of the change through the
        // picture version alone.
        notePictureChange();
        return true;
    }

    // A pre-walking local player answers getPosition with its predicted
    // destination; the tile holding it is still the one it was placed on.
    const Position pos = thing->getStoredPosition();
    const TilePtr tile = getTile(pos);
    if (!tile || !tile->removeThing(thing))
        return false;
    // Told only after the removal, because the minimap is handed the tile as it stands now and
    // must not see the removed item.
    notifyTileUpdate(pos, thing, TileUpdate::Remove);
    return true;
}

bool Map::removeThingByPos(const Position& pos, int16_t stackPos)
{
    const TilePtr& tile = getTile(pos);
    // Bounds the index to 0 up to count - 1, so the default -1 of addThing names no thing here.
    if (!tile || stackPos < 0 || stackPos >= tile->getThingCount())
        return false;
    return removeThing(tile->getThing(stackPos));
}

const std::vector<MissilePtr>& Map::getFloorMissiles(uint8_t z) const
{
    const MapFloor* floor = floorOf(z);
    return floor ? floor->missiles : s_noMissiles;
}

void Map::notifyTileUpdate(const Position& pos, const ThingPtr& thing, TileUpdate operation)
{
    if (!isValidPosition(pos))
        return;

    for (const MapViewPtr& view : m_mapViews) {
        // Taking away an opaque thing may uncover what lay behind it, so cover has to be worked
        // out again. An Add asks nothing of the views.
        if (operation == TileUpdate::Remove && thing && thing->isOpaque())
            view->requestCoveredCacheReset();
        else if (operation == TileUpdate::Clean) {
            if (const TilePtr& highlighted = view->getLastHighlightTile(); highlighted && highlighted->getPosition() == pos)
                view->forgetHighlightTile();
            view->requestVisibleTilesUpdate();
        }
    }

    if (thing && thing->isItem())
        g_minimap.updateTile(pos, getTile(pos));
}

void Map::refreshMapViews()
{
    // The layers over the map are recorded again from what they are made of,
    // the view's camera and the part of its buffer it shows, and then
    // redrawn only where their draws moved; a repaint forced here would
    // redraw their window-sized buffers whole on every pixel of a step.
    for (const MapViewPtr& view : m_mapViews) {
        view->requestRectRefresh();
        view->updateViewport();
    }
}

void Map::addMapView(const MapViewPtr& view)
{
    // Null and repeated views are ignored, so a view gets each notice once.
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
    // An unchanged centre ends here, which spares the sweep and the rebuild of the visible tiles.
    if (pos == m_centralPosition || refusesCameraPosition("Map::setCentralPosition", pos))
        return;
    // Set before the sweep, since isAwareOfPosition measures from this field.
    m_centralPosition = pos;
    removeUnawareThings();

    // The local player may have been left behind on a tile the server no
    // longer describes: it is put where the map's centre now is.
    g_dispatcher.addEvent([] { g_map.placeLocalPlayerAtCentre(); });

    for (const MapViewPtr& view : m_mapViews)
        view->requestVisibleTilesUpdate();
}

bool Map::isAwareOfPosition(const Position& pos, const AwareRange& range) const
{
    const Position& c = m_centralPosition;
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();

    // The floor window applies only when the map's own range is asked about; a wider one, such as
    // sweepTiles may pass, is judged by the projection alone.
    if (range == m_awareRange) {
        uint8_t first, last;
        // A larger z lies deeper. With sea floor 7, max-z 15 and spread 2, a centre on floor 10
        // sees floors 8 to 12 and one on 15 sees 13 to 15, while a centre on floor 7 or less sees
        // 0 to 7.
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
    // With the centre on floor 7, a position 100, 100, 5 becomes 98, 98, 7 and 100, 100, 9 becomes
    // 102, 102, 7. One that would leave 0 to 65535 on the way counts as out of range.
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

void Map::removeUnawareThings()
{
    removeUnawareCreatures();

    // The test runs when the event does, so it uses the centre of that moment. Texts of modes
    // other than 0 stay wherever the centre moves.
    postTextChange([] {
        std::erase_if(g_map.m_staticTexts, [](const StaticTextPtr& text) {
            return text->getMessageMode() == 0 && !g_map.isAwareOfPosition(text->getPosition());
        });
    });

    // When tiles are kept, distance alone removes none: blocks go only once their number passes
    // the limit.
    if (g_game.getFeature(Zan::GameKeepUnawareTiles)) {
        forgetFarthestTileBlocks();
        return;
    }
    sweepTiles();
}

// The slot must hold a tile, as it is used without a test; both callers skip empty slots. Moving
// it out first means a lookup made during the clean finds the slot empty.
void Map::forgetTile(TilePtr& slot)
{
    // Held here: the slot lets go of it before the views do.
    const TilePtr tile = std::move(slot);
    if (!tile->isEmpty())
        tile->clean();
    if (isValidPosition(tile->getPosition()))
        releaseTileFromViews(tile->getPosition());
}

// The limit counts blocks over all floors together. The 2048 passed to farthestBlocks equals the
// row factor in blockKey, not the block limit, so it has to change along with that key.
void Map::forgetFarthestTileBlocks()
{
    size_t count = 0;
    for (const MapFloor& floor : m_floors)
        count += floor.tileBlocks.size();
    if (count <= KeptTileBlockLimit)
        return;
    if (!m_tileBlockLimitWarned) {
        m_tileBlockLimitWarned = true;
        g_logger.warning(stdext::format_string("Map: %d blocks of tiles out of sight are kept, more than the map holds "
                                               "(%d); the blocks farthest from the centre are forgotten",
                                               int(count), int(KeptTileBlockLimit)));
    }
    // Down to seven eighths of the limit, so that this runs once in a few
    // hundred new blocks.
    const auto chosen = farthestBlocks(
        m_floors.size(), [this](size_t floor) -> const auto& { return m_floors[floor].tileBlocks; }, 2048,
        m_centralPosition.x / TileBlock::Size, m_centralPosition.y / TileBlock::Size, m_centralPosition.z,
        count - KeptTileBlockLimit * 7 / 8);
    // With 2049 blocks, 2049 - 1792 = 257 are chosen and 1792 stay. The keys come from these same
    // tables, so the find below is not tested.
    for (const FloorBlock& block : chosen) {
        auto& table = m_floors[block.floor].tileBlocks;
        const auto it = table.find(block.key);
        for (TilePtr& slot : it->second.getTiles())
            if (slot)
                forgetTile(slot);
        table.erase(it);
    }
}

void Map::sweepTiles()
{
    // A copy, so widening it leaves the map's own range as it was. A left of 8 becomes 32, and as
    // the result then differs from m_awareRange, the floor window no longer limits the sweep.
    AwareRange range = m_awareRange;
    if (g_game.getFeature(Zan::GameWideTileSweep)) {
        range.left = uint8_t(range.left * 4);
        range.top = uint8_t(range.top * 4);
        range.right = uint8_t(range.right * 4);
        range.bottom = uint8_t(range.bottom * 4);
    }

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
                forgetTile(slot);
            }
            // One tile in range keeps the block, though its other tiles are already gone; a block
            // with no tiles left goes too. The iterator steps on before the erase, which
            // invalidates only the erased entry.
            if (blockAware)
                ++it;
            else
                floor.tileBlocks.erase(it++);
        }
    }
}
