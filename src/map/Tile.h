#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/AttachableObject.h"
#include "game/declarations.h"
#include "stdext/Color.h"
#include "stdext/Point.h"
#include "stdext/Position.h"

class ThingType;

struct AwareRange;

// Bits that summarise what a tile holds, so the map, the path search, the
// map view and the minimap ask one bit instead of walking the stack.
// 0x40 and 0x80 are never set.
enum TileFlag : uint32_t
{
    TileFlagFullGround = 1 << 0,
    TileFlagNotWalkable = 1 << 1,
    TileFlagNotPathable = 1 << 2,
    TileFlagNotSingleDimension = 1 << 3,
    TileFlagBlockProjectile = 1 << 4,
    TileFlagHasDisplacement = 1 << 5,
    TileFlagIsOpaque = 1 << 8,
    TileFlagHasLight = 1 << 9,
    TileFlagHasTallThings = 1 << 10,
    TileFlagHasWideThings = 1 << 11,
    TileFlagHasTallThings2 = 1 << 12,
    TileFlagHasWideThings2 = 1 << 13,
    TileFlagHasWideAndTallItem = 1 << 14,
    TileFlagHookEast = 1 << 15,
    TileFlagHookSouth = 1 << 16,
    TileFlagHasCreature = 1 << 17,
    TileFlagHasCommonItem = 1 << 18,
    TileFlagHasTopItem = 1 << 19,
    TileFlagHasBottomItem = 1 << 20,
    TileFlagHasSmallGroundBorder = 1 << 21,
    TileFlagHasLargeGroundBorder = 1 << 22,
    TileFlagHasThingWithElevation = 1 << 23,
    TileFlagIgnoreLook = 1 << 24,
    TileFlagHasLyingCorpse = 1 << 25,
};

// How a tile is selected: 0 not at all, 1 the usual selection (filtered by
// the thing types), 2 without the filter (falling back to the top thing).
enum TileSelectType : uint8_t
{
    TileSelectNone = 0,
    TileSelectFiltered = 1,
    TileSelectNoFilter = 2,
};

// One map position with everything the client shows there: the things in
// stack order (index 0 at the bottom: ground, borders, on-bottom items,
// on-top items, creatures, common items), the creatures walking over it, the
// effects playing on it, a text, a countdown and a fill colour. The map makes
// tiles in its tile blocks and owns them.
//
// Threads: no lock; everything runs on the game-logic thread, which also
// records the map pool. Map views read tiles from pool tasks while that
// thread waits for them (prepareForView runs there for different tiles at once).
class Tile : public AttachableObject
{
public:
    explicit Tile(const Position& position);
    ~Tile() override;

    bool isTile() const override { return true; }
    bool isThing() const override { return false; }

    // Removes every thing, one by one with its events; effects, walking
    // creatures, the texts and the fill stay.
    void clean();

    // stackPos 0..254 is the wanted index (at most the count); -2 places the
    // thing by stack priority after the things of its own priority; any other
    // negative value or 255 by stack priority, where the tile's rules put it.
    void addThing(const ThingPtr& thing, int stackPos);
    bool removeThing(const ThingPtr& thing);

    void addWalkingCreature(const CreaturePtr& creature);
    void removeWalkingCreature(const CreaturePtr& creature);
    // ORs the thing's bits into the flag word and counts its elevation.
    void addThingFlags(const ThingPtr& thing);
    void rebuildFlags();

    const std::vector<ThingPtr>& getThings() const { return m_things; }
    int getThingCount() const { return int(m_things.size()); }
    bool isEmpty() const { return m_things.empty(); }
    ThingPtr getThing(int stackPos) const;
    int getThingStackPos(const ThingPtr& thing) const;
    ItemPtr getGround() const;
    std::vector<ItemPtr> getItems() const;
    std::vector<CreaturePtr> getCreatures() const;
    const std::vector<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }
    // The effects playing on the tile, top effects first.
    const std::vector<EffectPtr>& getEffects() const;

    ThingPtr getTopThing() const;
    ThingPtr getTopLookThing() const;
    ThingPtr getTopUseThing() const;
    ThingPtr getTopMoveThing() const;
    ThingPtr getTopMultiUseThing() const;
    CreaturePtr getTopCreature(bool checkAround = false) const;

    // The ground's speed, 100 without a ground.
    uint16_t getGroundSpeed() const;
    // The colour the minimap shows for the tile; 255 for none.
    uint8_t getMinimapColor() const;

    bool isWalkable(bool ignoreCreatures = false) const;
    bool isPathable() const { return !hasFlag(TileFlagNotPathable); }
    bool isFullGround() const { return hasFlag(TileFlagFullGround); }
    bool isFullyOpaque() const { return hasFlag(TileFlagIsOpaque); }
    bool isLookPossible() const { return !hasFlag(TileFlagBlockProjectile); }
    bool hasCreatures() const { return hasFlag(TileFlagHasCreature); }
    bool hasElevation(int elevation = 1) const { return int(m_elevationCount) >= elevation; }
    bool hasLargeGround() const;
    bool isClickable() const;
    bool blocksFloorView(bool anyBottomItem) const;
    // Whether the floors above, from the first floor on, hide the tile partly
    // (isCovered) or wholly (isCompletelyCovered). The answers are cached per
    // first floor until isCompletelyCovered is asked with resetCache; a tile
    // with a creature, a light or a walking creature is never wholly covered
    // and never cached as such.
    bool isCovered(int8_t firstFloor);
    bool isCompletelyCovered(uint8_t firstFloor, bool resetCache);
    // Whether the local player can shoot at the tile: within the distance
    // (0: any) and with a clear line of sight.
    bool canShoot(int distance) const;
    // Nothing left on the tile at all: the map may let it go.
    bool isErasable() const;

    uint32_t getFlags() const { return m_flags; }
    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }

    const Position& getPosition() const { return m_position; }
    uint8_t getDrawElevation() const { return m_drawElevation; }
    uint8_t getElevationCount() const { return m_elevationCount; }

    // Selection: the chosen thing shows yellow while the tile is selected.
    void select(TileSelectType selectType);
    void unselect();
    bool isSelected() const { return m_selectType != TileSelectNone; }
    void updateSelectedThing(TileSelectType mode);
    int8_t getHighlightIndex() const { return m_highlightIndex; }

    // The text and the countdown drawn over the tile, and its fill colour.
    void setText(const std::string& text, const Color& color);
    std::string getText() const;
    // More than 300000 ms is refused with a warning.
    void setTimer(int milliseconds, const Color& color);
    int getTimer() const;
    void setFill(const Color& color);
    const Color& getFillColor() const { return m_fillColor; }
    const StaticTextPtr& getTextObject() const { return m_text; }
    const StaticTextPtr& getTimerText() const { return m_timerText; }

    // Drawing for the map view: the tile's stack in its order at a frame
    // point (draw flags: bit 0 sprites, 2 lights only), its creatures and
    // top, its lights, and whether a tile at the view's edge is drawn.
    void draw(const Point& dest, int drawFlags, LightView* lightView = nullptr);
    void drawCreature(const Point& dest, int drawFlags, bool force, uint8_t elevation, LightView* lightView = nullptr);
    void drawTop(const Point& dest, int drawFlags, bool force, uint8_t elevation);
    void drawLight(const Point& dest, LightView* lightView);
    bool canRender(uint32_t& drawFlags, const Position& camera, const AwareRange& viewport) const;
    // Neither a creature nor a ground, border, on-top or on-bottom thing:
    // what the stack order calls a common item.
    static bool isCommonItem(const ThingPtr& thing);

    // Drawing support for the map view.
    void drawThing(const ThingPtr& thing, const Point& dest, int drawFlags, uint8_t& elevation, LightView* lightView = nullptr);
    void drawTexts(Point dest);
    // Resets what the view's last rebuild left on the tile; then, once every
    // chunk of a rebuild has joined, a lying corpse takes its neighbours'
    // creatures and tops (it writes other tiles, so never concurrently).
    void prepareForView();
    void markCoveredNeighbours();
    bool drawsOwnTop() const { return m_drawsOwnTop; }
    const std::vector<TilePtr>& getCoveredNeighbours() const;
    void setLastDrawPoint(const Point& point) { m_lastDrawPoint = point; }
    const Point& getLastDrawPoint() const { return m_lastDrawPoint; }

private:
    // Adds a thing's elevation to a running elevation, capped at max-elevation.
    static void accumulateElevation(const ThingPtr& thing, uint8_t& elevation);
    static void unmark(const ThingPtr& thing);
    static void markSelected(const ThingPtr& thing);
    // The creature getTopCreature answers, as the thing it is.
    ThingPtr findTopCreature(bool checkAround) const;
    // Whether a creature that blocks the way stands on the tile.
    bool hasBlockingCreature() const;
    // The type of the ground, null without one. The path searches and the
    // view's cover checks ask for the ground of every position they meet, so
    // no pointer is copied.
    const ThingType* groundType() const;
    void removeHighlightColor();
    void applyHighlightColor();
    void renumberStack();
    void addEffect(const EffectPtr& effect);
    // Asks the game map's view, one server beat later, to draw or to stop
    // drawing this tile's texts.
    void scheduleTextTileUpdate(bool add);

    std::vector<CreaturePtr> m_walkingCreatures;
    std::vector<ThingPtr> m_things;
    std::unique_ptr<std::vector<EffectPtr>> m_effects;
    std::unique_ptr<std::vector<TilePtr>> m_coveredNeighbours;
    StaticTextPtr m_timerText;
    StaticTextPtr m_text;
    Color m_fillColor{ 0, 0, 0, 0 };
    int64_t m_timerEnd = 0;
    uint32_t m_flags = 0;
    // Two bits per first floor b: 1 << b says the answer is known, 1 << (b + max-z) holds it.
    uint32_t m_completelyCoveredCache = 0;
    uint32_t m_coveredCache = 0;
    const Position m_position;
    Point m_lastDrawPoint;
    uint8_t m_drawElevation = 0;
    uint8_t m_elevationCount = 0;
    int8_t m_highlightIndex = -1;
    TileSelectType m_selectType = TileSelectNone;
    bool m_drawsOwnTop = true;
};
