#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/node_hash_map.h>

#include "game/declarations.h"
#include "map/PathFind.h"
#include "stdext/Color.h"
#include "stdext/Light.h"
#include "stdext/Point.h"
#include "stdext/Position.h"
#include "stdext/Size.h"

class CleanedPositions;
class UIWidget;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

// How far around the central position the client keeps the world: x from
// centre.x - left to centre.x + right, y from centre.y - top to
// centre.y + bottom, inclusive.
struct AwareRange
{
    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t right = 0;
    uint8_t bottom = 0;

    bool operator==(const AwareRange&) const = default;
};

// 32 x 32 tile slots of one floor; an empty slot holds no tile.
class TileBlock
{
public:
    static constexpr int Size = 32;
    static constexpr int SlotCount = Size * Size;

    static constexpr size_t slotOf(int x, int y) { return size_t(y % Size) * Size + size_t(x % Size); }

    const TilePtr& get(const Position& pos) const { return m_tiles[slotOf(pos.x, pos.y)]; }
    TilePtr& slot(const Position& pos) { return m_tiles[slotOf(pos.x, pos.y)]; }
    // Empties the position's slot: the block lets go of its tile, which lives
    // on while others hold it.
    void remove(const Position& pos) { m_tiles[slotOf(pos.x, pos.y)].reset(); }

    std::array<TilePtr, SlotCount>& getTiles() { return m_tiles; }
    const std::array<TilePtr, SlotCount>& getTiles() const { return m_tiles; }

private:
    std::array<TilePtr, SlotCount> m_tiles;
};

// One floor: its tile blocks by key and the missiles flying on it. A block
// is 16 KB: the table holds each in a node of its own, so growing the table
// or reusing its freed room moves pointers, not blocks (a player moved about
// without end makes and forgets blocks all the time).
struct MapFloor
{
    std::vector<MissilePtr> missiles;
    absl::node_hash_map<uint32_t, TileBlock> tileBlocks;
};

// What a tile notification tells the views and the minimap.
enum class TileUpdate : uint8_t
{
    Add = 0,
    Remove = 1,
    Clean = 2,
};

// The client's picture of the world: the tiles the server has described,
// floor by floor, with the things on them; the missiles in flight; the
// creatures known by id; the texts over the map and the widgets attached to
// map positions and things.
//
// Threads: no lock. Tiles, things, missiles and the creature table change
// only on the game-logic thread (the draw thread while the main loop runs);
// map views read tiles from pool tasks while that thread waits for them. The
// text lists change only inside g_textDispatcher events, which the draw thread
// runs before it asks which pools to record, and in cleanTexts and
// cleanDynamicThings, which run on the game-logic thread between recordings.
class Map
{
public:
    Map();
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    ~Map();

    // Run once by the client's start-up, after the game configuration is
    // read: the Shift-key listener, the floors, the aware range and a sweep.
    void init();
    // Everything that is not a tile goes, then every tile block of every floor.
    void clean();
    // Creatures, attached widgets, missiles and texts go; the tiles stay.
    void cleanDynamicThings();

    // Whether the position lies on the map: x and y 0..65534, z up to max-z.
    bool isValidPosition(const Position& pos) const;

    // The floor rule of every place a position enters from outside (server
    // messages, the camera setters): a position on a floor above max-z is
    // refused there, with a line naming that place, so no floor beyond the
    // map reaches the map, its views or the minimap.
    static bool isAboveHighestFloor(const Position& pos);
    // "<origin>: position X Y Z lies above the highest floor N".
    static std::string aboveHighestFloorText(std::string_view origin, const Position& pos);
    // For a camera setter: the invalid position (no camera) and positions on
    // the map's floors pass; any other position above the highest floor is
    // logged as an error naming the setter, and the answer is true (refused).
    static bool refusesCameraPosition(std::string_view setter, const Position& pos);

    // A new empty tile for a valid position, replacing whatever its slot
    // held; an empty pointer elsewhere.
    const TilePtr& createTile(const Position& pos);
    // The position's tile, made when the slot is empty.
    const TilePtr& getOrCreateTile(const Position& pos);
    // The position's tile, or an empty pointer; creates no block.
    const TilePtr& getTile(const Position& pos) const;
    // The tiles of a floor; a negative floor gives every floor's, upward; a
    // floor above max-z none.
    TileList getTiles(int8_t floor) const;
    // Empties the position's tile and lets it go when nothing is left on it.
    void cleanTile(const Position& pos);
    // The same for `count` positions down the column from `first` (rising
    // y), the run a description skips: it costs the blocks of tiles the run
    // crosses, nothing for positions where the map holds none.
    void cleanTiles(const Position& first, int count);

    void addThing(const ThingPtr& thing, const Position& pos, int16_t stackPos = -1);
    ThingPtr getThing(const Position& pos, int16_t stackPos) const;
    bool removeThing(const ThingPtr& thing);
    bool removeThingByPos(const Position& pos, int16_t stackPos);

    void setCentralPosition(const Position& pos);
    const Position& getCentralPosition() const { return m_centralPosition; }
    bool isAwareOfPosition(const Position& pos) const { return isAwareOfPosition(pos, m_awareRange); }
    bool isAwareOfPosition(const Position& pos, const AwareRange& range) const;
    // The largest side of the aware area a server may set, in tiles: seven
    // times the usual area's width (a view of that many tiles is an
    // overview of a few pixels a tile).
    static constexpr uint8_t AwareAreaSideLimit = 127;
    void setAwareRange(const AwareRange& range) { m_awareRange = range; }
    const AwareRange& getAwareRange() const { return m_awareRange; }
    // Forgets creatures, texts and (unless the game keeps them) tiles outside
    // the aware range.
    void removeUnawareThings();
    // While the game keeps tiles out of sight, the map holds at most this
    // many blocks of tiles (32 x 32 positions each: a square of 1450 tiles a
    // side on one floor); beyond it the blocks farthest from the centre are
    // forgotten, with one warning until the next clean, so a server that
    // moves the player around without end cannot grow the map without bound.
    static constexpr size_t KeptTileBlockLimit = 2048;

    void notifyTileUpdate(const Position& pos, const ThingPtr& thing, TileUpdate operation);
    // Something the map views draw of the map changed: a tile's things, a
    // thing's looks, place or step. Called from the paths that change those
    // facts (tiles, things, items, creatures), from any thread; a view
    // records its map again only when this moved since its last recording
    // or an animation's next phase has come.
    void notePictureChange() { m_pictureVersion.fetch_add(1, std::memory_order_relaxed); }
    uint64_t getPictureVersion() const { return m_pictureVersion.load(std::memory_order_relaxed); }
    // Something the pools over the map draw beside the map's picture
    // changed: a creature's information (name, bars, icons, its text) or a
    // text over the map. Called from the paths that change those facts, as
    // the picture's notice is; a view records those pools again only when
    // one of the two moved since their last recording or a rising text's
    // next frame has come.
    void noteOverlayChange() { m_overlayVersion.fetch_add(1, std::memory_order_relaxed); }
    uint64_t getOverlayVersion() const { return m_overlayVersion.load(std::memory_order_relaxed); }
    // Repaints the pools over the map and refreshes every view's rectangle.
    void refreshMapViews();

    void addMapView(const MapViewPtr& view);
    void removeMapView(const MapViewPtr& view);
    const std::vector<MapViewPtr>& getMapViews() const { return m_mapViews; }

    void setWidth(uint16_t width) { m_width = width; }
    void setHeight(uint16_t height) { m_height = height; }
    Size getSize() const { return Size(m_width, m_height); }

    void setFloatingEffect(bool enable) { m_floatingEffect = enable; }
    bool isDrawingFloatingEffects() const { return m_floatingEffect; }

    // The world light; every view recomputes its global light.
    void setLight(const Light& light);
    const Light& getLight() const { return m_light; }

    const std::vector<MissilePtr>& getFloorMissiles(uint8_t z) const;

    // Known creatures. Servers tell the client to forget a creature once it
    // knows about 1,300; beyond this many the creature known longest that
    // stands on no tile and is not the local player is forgotten for each
    // new one, with one warning a session, so a server that never says so
    // cannot grow the table (and each frame's walk over it) without bound.
    static constexpr size_t KnownCreatureLimit = 4096;
    void addCreature(const CreaturePtr& creature);
    CreaturePtr getCreatureById(uint32_t id) const;
    void removeCreatureById(uint32_t id);
    const absl::flat_hash_map<uint32_t, CreaturePtr>& getCreatures() const { return m_knownCreatures; }

    // Texts over the map.
    void addStaticText(const StaticTextPtr& text, const Position& pos);
    void addAnimatedText(const AnimatedTextPtr& text, const Position& pos);
    // Takes the text out of its list; the texts' own expiry runs this inside
    // a g_textDispatcher event.
    void removeStaticText(const StaticTextPtr& text);
    void removeAnimatedText(const AnimatedTextPtr& text);
    void cleanTexts();
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }

    void beginGhostMode(float opacity);
    void endGhostMode();

    void colorizeThing(const ThingPtr& thing, const Color& color);
    void removeThingColor(const ThingPtr& thing);

    // Positions holding an item of the id, the first such item of each; the
    // search stops once `max` items were counted, so 0 still finds one.
    absl::flat_hash_map<Position, ItemPtr, Position::Hasher> findItemsById(uint16_t id, uint32_t max) const;

    int getMinimapColor(const Position& pos) const;

    // Spectators: the creatures of the tiles of a rectangle around a centre,
    // row by row from the top-left, on the centre's floor or on every floor
    // of the central position's floor window.
    CreatureVector getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int32_t minXRange, int32_t maxXRange,
                                          int32_t minYRange, int32_t maxYRange) const;
    CreatureVector getSpectatorsInRange(const Position& centre, bool multiFloor, int32_t xRange, int32_t yRange) const;
    CreatureVector getSpectators(const Position& centre, bool multiFloor) const;
    // The creatures of the cells a text pattern marks, laid over the centre;
    // an invalid pattern logs its error and gives none.
    CreatureVector getSpectatorsByPattern(const Position& centre, const std::string& pattern, Zan::Direction direction) const;

    // Sight and cover.
    bool isSightClear(const Position& from, const Position& to) const;
    bool isLookPossible(const Position& pos) const;
    bool isCovered(const Position& pos, uint8_t firstFloor) const;
    bool isCompletelyCovered(const Position& pos, uint8_t firstFloor) const;

    // Path search: the step directions from start to goal on one floor, with
    // the outcome; flags are PathFindFlag bits.
    std::tuple<std::vector<Zan::Direction>, Zan::PathFindResult> findPath(const Position& start, const Position& goal,
                                                                          int32_t maxComplexity, int32_t flags) const;
    // The same question answered on a worker of the thread pool over a
    // snapshot of the start's floor; the callback runs once on the game-logic
    // thread, as an event of g_dispatcher.
    void findPathAsync(const Position& start, const Position& goal,
                       std::function<void(const std::shared_ptr<PathFindResult>&)> callback) const;

    // Every position the flood from the start reaches within maxDistance
    // steps, keyed by its key text: (cost, steps, direction of the last step
    // or -1, key text of the previous position or "").
    using PathMap = std::map<std::string, std::tuple<int, int, int, std::string>>;
    PathMap findEveryPath(const Position& start, int32_t maxDistance, const std::map<std::string, std::string>& options) const;
    // The flood stops, with a warning, once it holds this many positions.
    static constexpr size_t EveryPathPositionLimit = 1000000;

    // Widgets attached to map positions or things, with their owners.
    void addAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner);
    bool isWidgetAttached(const UIWidgetPtr& widget) const;
    bool removeAttachedWidget(const UIWidgetPtr& widget);
    void updateAttachedWidgets(const MapViewPtr& view);
    const absl::flat_hash_map<UIWidgetPtr, AttachableObjectPtr>& getAttachedWidgets() const { return m_attachedWidgets; }

private:
    // Posts a change of the text lists to g_textDispatcher; the overlay's
    // notice follows the change when the event runs. It closes the batch of
    // cleaned positions, so the changes run in the order of the calls.
    void postTextChange(std::function<void()> change);
    // Cleaned positions (a run down a column) lose their static texts of
    // mode 0: in the batch of positions cleaned since the last other text
    // change, erased by one event posted with the batch's first run.
    void eraseStaticTextsAt(const Position& first, int count);
    // cleanTile without the static texts, for a valid position.
    void cleanTileSlot(const Position& pos);
    MapFloor* floorOf(uint8_t z);
    const MapFloor* floorOf(uint8_t z) const;
    const TilePtr& findOrCreateTile(const Position& pos, bool replace);
    // A view's highlighted tile at the position is forgotten and every view
    // rebuilds its visible tiles.
    void releaseTileFromViews(const Position& pos);
    void sweepTiles();
    void forgetFarthestTileBlocks();
    // Lets go of the slot's tile as a sweep does: emptied, and out of the views.
    void forgetTile(TilePtr& slot);
    // The floors every spectator search over several floors visits.
    std::pair<int, int> floorWindow() const;
    // The known creatures leave their tiles (their information widgets
    // leave the map first); the table keeps them.
    void takeCreaturesOffTheMap();
    // Forgets the longest known creatures on no tile while the table holds
    // more than its limit.
    void forgetOldCreatures();
    bool isOnATile(const CreaturePtr& creature) const;
    void removeUnawareCreatures();
    // Puts the local player at the central position when it was left on a
    // tile that no longer holds it.
    void placeLocalPlayerAtCentre();
    // Where an attached widget follows a creature's drawing, in pixels.
    static Point creatureWidgetOffset(const ThingPtr& creature, float scale);

    static uint32_t blockKey(int x, int y) { return uint32_t(y / TileBlock::Size) * 2048 + uint32_t(x / TileBlock::Size); }

    std::vector<MapFloor> m_floors;
    std::vector<AnimatedTextPtr> m_animatedTexts;
    std::vector<StaticTextPtr> m_staticTexts;
    // Counts the cleans of the dynamic things: a text queued for the text
    // dispatcher before a clean belongs to a map that is gone and is
    // dropped when its event runs.
    std::atomic<uint32_t> m_textGeneration{ 0 };
    std::shared_ptr<CleanedPositions> m_cleanedPositions;
    std::vector<MapViewPtr> m_mapViews;
    std::atomic<uint64_t> m_pictureVersion{0};
    std::atomic<uint64_t> m_overlayVersion{0};
    absl::flat_hash_map<uint32_t, CreaturePtr> m_knownCreatures;
    // The known creatures in the order they became known, oldest first;
    // an entry whose id now holds another creature, or none, is stale and
    // dropped when met.
    std::deque<std::pair<uint32_t, const Creature*>> m_creatureArrivals;
    bool m_creatureLimitWarned = false;
    bool m_tileBlockLimitWarned = false;
    size_t m_creatureRoundAfter = 0;
    absl::flat_hash_map<UIWidgetPtr, AttachableObjectPtr> m_attachedWidgets;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    Light m_light{ 0, 215 };
    Position m_centralPosition;
    AwareRange m_awareRange;
    bool m_floatingEffect = true;
    bool m_cleaningDynamicThings = false;
    bool m_keyListenerAdded = false;
};

extern Map g_map;
