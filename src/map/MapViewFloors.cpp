// The floors a map view shows and the tiles it draws on them: the first and
// last visible floor, the fades of floors appearing and disappearing, and
// the per-floor lists of tiles in back-to-front (diagonal) order, collected
// on the thread pool for very large views.

#include <algorithm>
#include <bitset>
#include <future>
#include <iterator>

#include "assets/GameConfig.h"
#include "core/Clock.h"
#include "core/ThreadPool.h"
#include "map/LightView.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "map/Tile.h"

namespace {

// Takes 64-bit x and y so that callers can add offsets to a coordinate near either end of the
// range and test the sum before narrowing it. The bounds are inclusive.
bool isMapCoordinate(int64_t x, int64_t y, int z)
{
    return x >= 0 && x <= 65535 && y >= 0 && y <= 65535 && z >= 0 && z <= g_gameConfig.getMapMaxZ();
}

} // namespace

void MapView::lockFirstVisibleFloor(uint8_t floor)
{
    m_lockedFirstVisibleFloor = floor;
    m_mustUpdateVisibleTiles = true;
}

void MapView::unlockFirstVisibleFloor()
{
    // 255 stands for no lock: calcFirstVisibleFloor and calcLastVisibleFloor compare against it
    // before they use the value as a floor.
    m_lockedFirstVisibleFloor = 255;
    m_mustUpdateVisibleTiles = true;
}

void MapView::setFloorViewMode(FloorViewMode mode)
{
    m_floorViewMode = mode;
    // Forgetting the last camera position makes the next rebuild see a moved camera, so
    // updateSeenFloors computes both visible floors again for the new mode and startFloorFades
    // skips the fade.
    m_lastCameraPosition = Position();
    m_mustUpdateVisibleTiles = true;
}

// Smaller z is higher up. The search starts at the highest floor in range and, with
// checkLimitsFloorsView set, pushes z down below whatever blocks the view above the camera. A lock
// overrides all of this, and an invalid camera gives the sea floor.
int MapView::calcFirstVisibleFloor(bool checkLimitsFloorsView) const
{
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int maxZ = g_gameConfig.getMapMaxZ();
    if (m_lockedFirstVisibleFloor != 255)
        return std::min<int>(m_lockedFirstVisibleFloor, maxZ);
    const Position camera = m_drawInfo.camera;
    if (!camera.isValid())
        return std::min(seaFloor, maxZ);

    int z = 0;
    // Below the sea floor the range above the camera is limited, and does not rise past the
    // underground floor. With a sea floor of 7, a range of 2 and an underground floor of 8, a
    // camera on 10 starts at 8 and one on 12 starts at 10.
    if (camera.z > seaFloor)
        z = std::max<int>(uint8_t(camera.z - g_gameConfig.getMapAwareUndergroundFloorRange()), g_gameConfig.getMapUndergroundFloor());

    if (checkLimitsFloorsView) {
        // Both loops stop once z reaches the camera's floor, since nothing above it is left to
        // hide.
        for (int ix = -1; ix <= 1 && z < camera.z; ++ix) {
            for (int iy = -1; iy <= 1 && z < camera.z; ++iy) {
                const Position pos(camera.x + ix, camera.y + iy, camera.z);
                const TilePtr& tile = g_map.getTile(pos);
                const bool lookPossible = tile && tile->isLookPossible();
                // The centre always; orthogonal neighbours the viewer can
                // look through; never the diagonals.
                if (!((ix == 0 && iy == 0) || (std::abs(ix) != std::abs(iy) && lookPossible)))
                    continue;
                // Two tiles are followed upwards per step: the one straight above, and the one
                // shifted by one more tile in x and y per floor, which transformPositionTo2D draws
                // at the same place as the starting tile.
                int64_t upperX = pos.x, upperY = pos.y, coveredX = pos.x, coveredY = pos.y;
                int upperZ = pos.z, coveredZ = pos.z;
                while (true) {
                    --upperZ;
                    ++coveredX;
                    ++coveredY;
                    --coveredZ;
                    // The upperZ < z test means a later ray can push z further down but not back
                    // up. If a blocker on floor 5 set z to 6, the remaining rays look no higher
                    // than floor 6.
                    if (!isMapCoordinate(coveredX, coveredY, coveredZ) || upperZ < 0 || upperZ > maxZ || upperZ < z)
                        break;
                    const TilePtr& upper = g_map.getTile(Position(int(upperX), int(upperY), uint8_t(upperZ)));
                    if (upper && upper->blocksFloorView(!lookPossible)) {
                        z = upperZ + 1;
                        break;
                    }
                    const TilePtr& covered = g_map.getTile(Position(int(coveredX), int(coveredY), uint8_t(coveredZ)));
                    if (covered && covered->blocksFloorView(lookPossible)) {
                        z = coveredZ + 1;
                        break;
                    }
                }
            }
        }
    }
    return std::min(z, maxZ);
}

int MapView::calcLastVisibleFloor() const
{
    const Position camera = m_drawInfo.camera;
    int z = g_gameConfig.getMapSeaFloor();
    if (camera.isValid() && camera.z > z)
        z = camera.z + g_gameConfig.getMapAwareUndergroundFloorRange();
    // The range is widened to take in a locked floor that lies deeper than the usual last floor.
    if (m_lockedFirstVisibleFloor != 255)
        z = std::max<int>(z, m_lockedFirstVisibleFloor);
    z = std::min<int>(z, g_gameConfig.getMapMaxZ());
    // Reads m_cachedFirstVisibleFloor, so that must be computed first. The result is at least that
    // floor, which keeps the range from first to last non-empty.
    return std::max(z, m_cachedFirstVisibleFloor);
}

float MapView::getFadeLevel(uint8_t z) const
{
    if (!isFadingFloors() || z >= m_floors.size())
        return 1.0f;
    // With a fade of 500 ms begun 125 ms ago the level is 0.25. A floor above the first visible
    // one is on its way out and gets 0.75 instead.
    const float elapsed = float(g_clock.millis() - m_floors[z].fadeStartTime) / float(m_floorFading);
    const float level = std::clamp(elapsed, 0.0f, 1.0f);
    return z < m_cachedFirstVisibleFloor ? 1.0f - level : level;
}

Point MapView::transformPositionTo2D(const Position& position) const
{
    const Position& camera = m_drawInfo.camera;
    // A floor's difference in z shifts it diagonally by as many tiles. With the camera at (100,
    // 100, 7), position (101, 101, 6) has dz -1 and lands exactly on the camera's tile.
    const int dz = int8_t(position.z - camera.z);
    return Point((position.x - camera.x + dz + m_virtualCenterOffset.x) * m_tileSize,
                 (position.y - camera.y + dz + m_virtualCenterOffset.y) * m_tileSize);
}

void MapView::clearFilledFloors()
{
    // floorMin walks up past each floor the last rebuild filled (at least
    // its own), bounded by the floors there are.
    const int floorCount = int(m_floors.size());
    const int last = std::min(std::max(m_floorMin, m_floorMax), floorCount - 1);
    for (int z = std::max(m_floorMin, 0); z <= last; ++z)
        m_floors[size_t(z)].clearLists();
    // Leaves an empty range for mergeFloorRange to fill. After floors 5 to 7 of 16 are cleared,
    // floorMin is 8 and floorMax still 7, so the first filled floor from 7 up lowers floorMin
    // again.
    m_floorMin = std::min(std::max(m_floorMin, m_floorMax) + 1, floorCount);
}

// Rebuilds the per-floor lists. The order matters: old lists are cleared while floorMin and
// floorMax still describe them, the seen floors are settled next, then the fades, and the tiles
// are gathered last. With an invalid camera it returns early and leaves m_mustUpdateVisibleTiles
// as it was.
void MapView::updateVisibleTiles()
{
    ++m_visibleTilesVersion;
    const Position camera = m_drawInfo.camera;
    if (!camera.isValid())
        return;
    const size_t floorCount = size_t(g_gameConfig.getMapMaxZ()) + 1;
    if (m_floors.size() != floorCount)
        m_floors.resize(floorCount);

    clearFilledFloors();
    // A camera above the highest floor (the setters refuse one; a followed
    // creature might still be put there) shows nothing: no floor of the map
    // lies around it.
    if (camera.z >= floorCount) {
        showNoFloor(camera);
        return;
    }

    // Kept before updateSeenFloors overwrites it, because startFloorFades compares old and new.
    // For the same reason m_lastCameraPosition is replaced after the fades are started.
    const int oldFirst = m_cachedFirstVisibleFloor;
    const int first = updateSeenFloors(camera);
    startFloorFades(camera, oldFirst, first);
    m_lastCameraPosition = camera;
    clearHighlightTile();

    // While the first visible floor is still fading in, the tiles beneath it show through, so
    // covered tiles are left out only once its level is full. The exact comparison works because
    // getFadeLevel clamps to 1.0f.
    const bool checkCovered = !g_gameConfig.isDrawingCoveredThings() && getFadeLevel(uint8_t(m_cachedFirstVisibleFloor)) == 1.0f;
    if (m_multithreaded)
        gatherTilesOnThreadPool(first, checkCovered);
    else
        gatherTilesOnThisThread(first, checkCovered);
    markCorpseCoveredNeighbours(first);

    m_mustUpdateVisibleTiles = false;
    // Cleared after gathering, since collectVisibleTiles hands the flag to isCompletelyCovered for
    // the tiles it checks.
    m_resetCoveredCache = false;
    updateHighlightTile(m_mousePosition);
}

void MapView::showNoFloor(const Position& camera)
{
    const int floorCount = int(m_floors.size());
    // floorMin one past floorMax is the empty range, so the next clearFilledFloors finds nothing
    // to clear.
    m_floorMin = floorCount;
    m_floorMax = floorCount - 1;
    m_lastCameraPosition = camera;
    clearHighlightTile();
    m_mustUpdateVisibleTiles = false;
    m_resetCoveredCache = false;
}

// Returns the floor from which tiles are gathered, which can lie above m_cachedFirstVisibleFloor.
// The cached first and last floors are computed again only when the camera differs from its last
// position.
int MapView::updateSeenFloors(const Position& camera)
{
    // Set before the two calculations below, which both read it. In Locked mode the camera's own
    // floor becomes the first visible one.
    m_lockedFirstVisibleFloor = m_floorViewMode == FloorViewMode::Locked ? camera.z : 255;
    if (camera != m_lastCameraPosition) {
        if (!m_lastCameraPosition.isValid() || m_lastCameraPosition.z != camera.z)
            updateLight();
        m_cachedFirstVisibleFloor = calcFirstVisibleFloor(m_floorViewMode != FloorViewMode::Always);
        m_cachedLastVisibleFloor = calcLastVisibleFloor();
        // The range restarts at the camera's floor, and mergeFloorRange widens it in both
        // directions from there.
        m_floorMin = m_floorMax = camera.z;
    }
    // Floors shown see-through or fading are drawn above the first visible
    // floor too: tiles are gathered from the highest floor in range, roofs
    // or not.
    if (m_floorViewMode == FloorViewMode::AlwaysWithTransparency || isFadingFloors())
        return calcFirstVisibleFloor(false);
    return m_cachedFirstVisibleFloor;
}

void MapView::startFloorFades(const Position& camera, int oldFirst, int first)
{
    const int64_t now = g_clock.millis();
    const auto restartFades = [this, now](int from, int to) {
        for (int z = from; z < to; ++z) {
            FloorViewData& floor = m_floors[size_t(z)];
            // A fade under way goes on from the level it reached.
            const int32_t remaining = int32_t(floor.fadeStartTime + m_floorFading - now);
            // Taking the remaining time as already elapsed lets a fade turn round without a jump.
            // After 200 of 500 ms an appearing floor is at 0.4; the new start is 300 ms ago, and
            // disappearing gives 1 - 0.6, again 0.4. A finished fade starts from now.
            floor.fadeStartTime = now - std::max<int32_t>(0, remaining);
        }
    };
    const int dx = camera.x - m_lastCameraPosition.x, dy = camera.y - m_lastCameraPosition.y;
    if (!m_lastCameraPosition.isValid() || m_lastCameraPosition.z != camera.z || int64_t(dx) * dx + int64_t(dy) * dy >= 9) {
        // A new floor or a jump of three tiles or more: every floor shows at
        // its final level at once.
        m_fadeState = FloorFade::None;
        // A start one full fade ago gives level 1 from the first visible floor down and 0 above
        // it.
        for (int z = m_cachedLastVisibleFloor; z >= first; --z)
            m_floors[size_t(z)].fadeStartTime = now - m_floorFading;
    } else if (oldFirst < m_cachedFirstVisibleFloor) {
        m_fadeState = FloorFade::Disappearing;
        // The first visible floor moved down, so the floors from the old one up to but not
        // including the new one fade out. When both are equal, neither branch runs and fades under
        // way continue.
        restartFades(oldFirst, m_cachedFirstVisibleFloor);
    } else if (m_cachedFirstVisibleFloor < oldFirst) {
        m_fadeState = FloorFade::Appearing;
        m_fadeFinished = false;
        restartFades(m_cachedFirstVisibleFloor, oldFirst);
    }
}

void MapView::gatherTilesOnThisThread(int first, bool checkCovered)
{
    if (m_chunks.empty())
        m_chunks.resize(1);
    ChunkResult& whole = m_chunks[0];
    // Swapping lets collectVisibleTiles write straight into the view's own lists, already emptied
    // by clearFilledFloors, and carries the fade start times along. The second swap brings both
    // back without copying.
    whole.floors.swap(m_floors);
    whole.filledFloors.reset();
    collectVisibleTiles(0, drawnDiagonals(), first, checkCovered, whole);
    whole.floors.swap(m_floors);
    mergeFloorRange(whole.filledFloors);
}

void MapView::gatherTilesOnThreadPool(int first, bool checkCovered)
{
    if (m_threadCount == 0)
        m_threadCount = std::max(1u, g_threadPool.getThreadCount());
    const int threads = int(m_threadCount);
    const int diagonals = drawnDiagonals();
    // Rounded up so that no diagonal is left over: 130 diagonals on 8 threads give chunks of 17,
    // the last holding 119 to 129. With few diagonals the later chunks are empty and get no task.
    const int chunk = (diagonals + threads - 1) / threads;
    m_chunks.resize(size_t(threads));
    std::vector<std::future<void>> futures;
    futures.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i) {
        ChunkResult& result = m_chunks[size_t(i)];
        result.floors.resize(m_floors.size());
        // Done for chunks without a task as well, because mergeChunks appends from all of them.
        for (FloorViewData& floor : result.floors)
            floor.clearLists();
        result.filledFloors.reset();
        const int start = i * chunk, end = std::min((i + 1) * chunk, diagonals);
        if (start >= end)
            continue;
        // The task keeps a reference into m_chunks, so the vector must not be resized until the
        // futures have been awaited.
        futures.push_back(g_threadPool.submitTask(
            [this, start, end, first, checkCovered, &result] { collectVisibleTiles(start, end, first, checkCovered, result); }));
    }
    // Every chunk is awaited before the first failure is passed on: the
    // tasks write this view's lists.
    std::exception_ptr failure;
    for (std::future<void>& future : futures) {
        try {
            future.get();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    mergeChunks();
}

void MapView::mergeChunks()
{
    // Moved, not copied: a copy would reach every tile's count again on
    // this thread, and once more when the chunk's lists are emptied.
    const auto append = [](std::vector<TilePtr>& to, std::vector<TilePtr>& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
        from.clear();
    };
    for (size_t z = 0; z < m_floors.size(); ++z) {
        FloorViewData& floor = m_floors[z];
        floor.clearLists();
        // Chunks hold ascending runs of diagonals, so appending them in index order gives the same
        // back-to-front order as a single thread.
        for (ChunkResult& result : m_chunks) {
            append(floor.shadeTiles, result.floors[z].shadeTiles);
            append(floor.visibleTiles, result.floors[z].visibleTiles);
            append(floor.corpseTiles, result.floors[z].corpseTiles);
        }
    }
    std::bitset<256> filled;
    for (const ChunkResult& result : m_chunks)
        filled |= result.filledFloors;
    mergeFloorRange(filled);
}

void MapView::markCorpseCoveredNeighbours(int first)
{
    // A lying corpse takes over its neighbours' tops only now, in drawing
    // order: it writes other tiles, which the chunks must not do at once.
    for (int z = m_cachedLastVisibleFloor; z >= first; --z)
        for (const TilePtr& tile : m_floors[size_t(z)].corpseTiles)
            tile->markCoveredNeighbours();
}

// With the range reset to camera floor 7 and floors 5 to 8 filled, 8 raises floorMax, 7 changes
// nothing, and 6 and then 5 lower floorMin, giving 5 to 8.
void MapView::mergeFloorRange(const std::bitset<256>& filledFloors)
{
    // One thread's updates replayed, floors from the bottom up: a floor with
    // content lowers floorMin or, failing that, raises floorMax.
    for (int z = int(filledFloors.size()) - 1; z >= 0; --z) {
        if (!filledFloors.test(size_t(z)))
            continue;
        if (z < m_floorMin)
            m_floorMin = z;
        else if (z > m_floorMax)
            m_floorMax = z;
    }
}

// Gathers diagonals start to end - 1 of the floors from the last visible up to firstFloor. Lists
// and filled bits go to out alone, so several chunks can be collected at once and merged later.
void MapView::collectVisibleTiles(int start, int end, int firstFloor, bool checkCovered, ChunkResult& out)
{
    const Position camera = m_drawInfo.camera;
    const int width = m_drawDimension.width(), height = m_drawDimension.height();
    const bool transparent = m_floorViewMode == FloorViewMode::AlwaysWithTransparency;
    const bool collectShades = m_drawLights && m_lightView && m_lightView->isDark();
    for (int z = m_cachedLastVisibleFloor; z >= firstFloor; --z) {
        FloorViewData& floor = out.floors[size_t(z)];
        const int k = int(camera.z) - z;
        for (int d = start; d < end; ++d) {
            // Along a diagonal ix + iy stays equal to d: for d = 2 the order is (0, 2), (1, 1),
            // (2, 0). Rising d moves towards the lower right, so nearer tiles come later in the
            // list.
            for (int ix = std::max(0, d - height), iy = d - ix; iy >= 0 && ix < width; ++ix, --iy) {
                int64_t x = int64_t(camera.x) + ix - m_virtualCenterOffset.x;
                int64_t y = int64_t(camera.y) + iy - m_virtualCenterOffset.y;
                int pz = camera.z;
                // Undoes the diagonal shift of transformPositionTo2D: with the camera on 7, floor
                // 5 is read two tiles further in x and y. If that falls off the map, the unshifted
                // position on the camera's floor is kept.
                if (isMapCoordinate(x + k, y + k, z)) {
                    x += k;
                    y += k;
                    pz = z;
                }
                if (x < 0 || y < 0 || x > 65535 || y > 65535)
                    continue;
                const TilePtr& tile = g_map.getTile(Position(int(x), int(y), uint8_t(pz)));
                if (!tile || tile->isErasable())
                    continue;

                bool addTile = true;
                // A completely covered tile is dropped, except in the transparent mode, where it
                // stays if it is on the camera's floor or below, or if isCovered denies that the
                // first visible floor covers it.
                if (checkCovered && tile->isCompletelyCovered(m_cachedFirstVisibleFloor, m_resetCoveredCache))
                    addTile = transparent && (pz >= camera.z || !tile->isCovered(int8_t(m_cachedFirstVisibleFloor)));
                if (addTile) {
                    floor.visibleTiles.push_back(tile);
                    tile->prepareForView();
                    if (tile->hasFlag(TileFlagHasLyingCorpse))
                        floor.corpseTiles.push_back(tile);
                }
                // Independent of addTile: a tile left out of drawing because it is covered still
                // counts as a shade in the dark.
                if (collectShades && (tile->isFullyOpaque() || tile->hasLargeGround() || tile->isFullGround()))
                    floor.shadeTiles.push_back(tile);

                if (addTile || !floor.shadeTiles.empty())
                    out.filledFloors.set(size_t(z));
            }
        }
    }
}
