/*
 * Finds the tile under the mouse, keeps the list of tiles whose texts are drawn, and decides
 * whether the overlays and the light have to be recorded again. That decision rests on snapshots:
 * when something is recorded, the values it was drawn from are stored with the time of its next
 * change, and later a fresh snapshot is compared with them. Changes to the tile list are made
 * under the text layer's mutex and noted with the map as overlay changes.
 */
#include "map/MapView.h"

#include <algorithm>
#include <mutex>

#include "app/GraphicalApplication.h"
#include "assets/GameConfig.h"
#include "graphics/DrawPool.h"
#include "graphics/DrawPoolManager.h"
#include "core/Clock.h"
#include "map/LightView.h"
#include "map/Map.h"
#include "map/Tile.h"

namespace {

// The text layer's pool guards the list of tiles whose texts it draws.
std::unique_lock<std::mutex> lockTextLayer()
{
    // Without a pool the lock owns no mutex, and the callers go on unlocked.
    DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND_MAP);
    return pool ? std::unique_lock<std::mutex>(pool->getMutex()) : std::unique_lock<std::mutex>();
}

// Takes wide signed values so that a shifted coordinate can be tested before it is narrowed into a
// Position, where -1 or 65536 might no longer be recognised.
bool isMapPosition(int64_t x, int64_t y, int z)
{
    return x >= 0 && x <= 65535 && y >= 0 && y <= 65535 && z >= 0 && z <= g_gameConfig.getMapMaxZ();
}

} // namespace

bool MapDrawInfo::isInRange(const Position& pos) const
{
    if (pos.z != camera.z)
        return false;
    // The bounds lie inside the aware range: a left of 8 and a right of 9 both give 7, thus 15
    // columns with the camera in the middle. A left of 0 becomes 65535 through the cast, which
    // leaves that side unbounded.
    const int left = uint16_t(awareRange.left - 1), right = uint16_t(awareRange.right - 2);
    const int top = uint16_t(awareRange.top - 1), bottom = uint16_t(awareRange.bottom - 2);
    return camera.x - left <= pos.x && pos.x <= camera.x + right && camera.y - top <= pos.y && pos.y <= camera.y + bottom;
}

MapView::MapView() : m_lightView(std::make_unique<LightView>(Size(-1, -1)))
{
    // Floors are numbered from 0 up to and including the highest, hence one more entry than that
    // number.
    m_floors.resize(size_t(g_gameConfig.getMapMaxZ()) + 1);
    m_shaderSwitchStart = g_clock.millis();
    setVisibleDimension(Size(15, 11));
}

MapView::~MapView() = default;

void MapView::updateHighlightTile(const Position& mousePos)
{
    if (!m_drawHighlightTarget)
        return;
    // Shift picks the tile seen on top across floors, otherwise the exact position counts. The
    // tile held before is not unselected here, so clearHighlightTile has to run first or its
    // selection stays.
    m_lastHighlightTile = m_shiftPressed ? getTopTile(mousePos) : g_map.getTile(mousePos);
    if (m_lastHighlightTile)
        m_lastHighlightTile->select(m_shiftPressed ? TileSelectNoFilter : TileSelectFiltered);
}

void MapView::clearHighlightTile()
{
    if (m_lastHighlightTile)
        m_lastHighlightTile->unselect();
    m_lastHighlightTile.reset();
}

TilePtr MapView::getTopTile(Position pos) const
{
    if (!pos.isValid())
        return nullptr;

    // Close to the camera in this mode the position itself is meant, so its tile is returned even
    // if that is null, and no other floor is tried.
    if (m_floorViewMode == FloorViewMode::AlwaysWithTransparency && pos.z == m_lastCameraPosition.z) {
        const int range = g_gameConfig.getTileTransparentFloorViewRange();
        if (std::abs(pos.x - m_lastCameraPosition.x) <= range && std::abs(pos.y - m_lastCameraPosition.y) <= range)
            return g_map.getTile(pos);
    }

    // Up to the first visible floor, then down floor by floor until a tile
    // of the camera floor or a clickable one.
    const int k = int(pos.z) - int(m_cachedFirstVisibleFloor);
    // Moves along the line of sight, one tile per floor. Position (100, 100, 7) with first visible
    // floor 5 has k = 2 and becomes (102, 102, 5); the loop then steps through (101, 101, 6) back
    // to (100, 100, 7). If the shifted place is off the map, the walk starts from the position as
    // given.
    if (isMapPosition(int64_t(pos.x) + k, int64_t(pos.y) + k, int(pos.z) - k))
        pos = Position(pos.x + k, pos.y + k, uint8_t(pos.z - k));
    for (int z = m_cachedFirstVisibleFloor; z <= m_floorMax; ++z) {
        // On the camera floor any existing tile ends the search; on the others it must be
        // clickable, so clicks pass through the rest to the floor below.
        if (const TilePtr& tile = g_map.getTile(pos); tile && (tile->getPosition().z == m_lastCameraPosition.z || tile->isClickable()))
            return tile;
        if (isMapPosition(int64_t(pos.x) - 1, int64_t(pos.y) - 1, pos.z + 1))
            pos = Position(pos.x - 1, pos.y - 1, uint8_t(pos.z + 1));
    }
    return nullptr;
}

void MapView::addForegroundTile(const TilePtr& tile)
{
    const auto lock = lockTextLayer();
    // Keeps a tile from being listed twice, which lets removeForegroundTile stop at the first
    // match.
    if (std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile) == m_foregroundTiles.end())
        m_foregroundTiles.push_back(tile);
    g_map.noteOverlayChange();
}

void MapView::removeForegroundTile(const TilePtr& tile)
{
    const auto lock = lockTextLayer();
    const auto it = std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile);
    if (it != m_foregroundTiles.end())
        m_foregroundTiles.erase(it);
    g_map.noteOverlayChange();
}

void MapView::clearForegroundTiles()
{
    const auto lock = lockTextLayer();
    m_foregroundTiles.clear();
    g_map.noteOverlayChange();
}

std::vector<TilePtr> MapView::getForegroundTiles() const
{
    const auto lock = lockTextLayer();
    // The copy is made while the lock is held, so the caller can walk it without the lock while
    // the list changes.
    return m_foregroundTiles;
}

MapView::FloorPlacement MapView::floorPlacement() const
{
    FloorPlacement floors;
    floors.virtualCenterOffset = m_virtualCenterOffset;
    floors.tileSize = m_tileSize;
    floors.floorMin = m_floorMin;
    floors.floorMax = m_floorMax;
    floors.firstVisibleFloor = m_cachedFirstVisibleFloor;
    floors.floorViewMode = m_floorViewMode;
    return floors;
}

// Gathers what an overlay's picture depends on. A new setting that alters the picture must be
// added here too, or overlayChange keeps reporting None for it until the recorded time runs out.
MapView::OverlaySources MapView::overlaySources(const Rect& textRect) const
{
    OverlaySources sources;
    sources.mapVersion = g_map.getPictureVersion();
    sources.overlayVersion = g_map.getOverlayVersion();
    sources.drawInfo = m_drawInfo;
    sources.floors = floorPlacement();
    sources.drawNames = m_drawNames;
    sources.drawHealthBars = m_drawHealthBars;
    sources.drawManaBar = m_drawManaBar;
    sources.informationScale = g_app.getCreatureInformationScale();
    sources.staticTextScale = g_app.getStaticTextScale();
    sources.animatedTextScale = g_app.getAnimatedTextScale();
    sources.textRect = textRect;
    return sources;
}

bool MapView::isOverlayUnchanged(DrawPoolType pool, const Rect& textRect, int64_t now) const
{
    return overlayChange(pool, textRect, now) == OverlayChange::None;
}

MapView::OverlayChange MapView::overlayChange(DrawPoolType pool, const Rect& textRect, int64_t now) const
{
    // Widgets drawn as creature information show whatever they are.
    if (pool == DrawPoolType::CREATURE_INFORMATION && g_gameConfig.isDrawingInformationByWidget())
        return OverlayChange::Time;
    // Sources are compared before the time, so when both have changed the answer is Sources.
    const RecordedFrom<OverlaySources>& recorded = m_overlayRecords[overlayIndex(pool)];
    if (!recorded.sameSources([&] { return overlaySources(textRect); }))
        return OverlayChange::Sources;
    // The recorded time itself already counts as due: with a nextChange of 5000, 4999 gives None
    // and 5000 gives Time.
    return now < recorded.nextChange ? OverlayChange::None : OverlayChange::Time;
}

void MapView::noteOverlayRecorded(DrawPoolType pool, const OverlaySources& sources, int64_t nextChange)
{
    // The snapshot comes from the caller and is not taken anew here. If it was made before drawing
    // began, a change during the drawing still shows up as a difference at the next check.
    m_overlayRecords[overlayIndex(pool)].note(sources, nextChange);
}

MapView::LightSources MapView::lightSources() const
{
    LightSources sources;
    sources.picture = pictureSources();
    // Without a light view these fields keep their defaults, and only the picture's sources can
    // differ.
    if (const LightView* light = m_lightView.get()) {
        sources.globalColor = light->getGlobalColor().rgba();
        sources.dark = light->isDark();
        sources.mapSize = light->getMapSize();
        sources.lightTileSize = light->getTileSize();
    }
    return sources;
}

bool MapView::isLightUnchanged(int64_t now) const
{
    // Follows the same rule as the overlays, with a single record and no distinction between
    // changed sources and elapsed time.
    return m_recordedLight.unchanged(now, [this] { return lightSources(); });
}

void MapView::noteLightRecorded(const LightSources& sources, int64_t nextChange) { m_recordedLight.note(sources, nextChange); }
