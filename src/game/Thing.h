#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/ThingType.h"
#include "core/Timer.h"
#include "game/AttachableObject.h"
#include "game/declarations.h"
#include "graphics/DrawPool.h"
#include "stdext/Color.h"
#include "stdext/Light.h"
#include "stdext/Point.h"
#include "stdext/Position.h"

// The common base of everything that stands on a tile or lies in a container
// slot: items, creatures, magic effects and missiles. A thing knows its
// position and stack position, the client id of its type, a marked and a
// highlight colour that blink, a growing draw scale, a shader and the
// draw-order pair it hands to the draw pool with every sprite.
//
// Every query of the thing's type goes through getThingType, so a creature
// answers with the type of its current look.
//
// Threads: created, changed and drawn on the draw thread (the dispatcher and
// Lua thread); the blinking colours write their alpha while drawing, which
// shares that thread with the game logic.
class Thing : public AttachableObject
{
public:
    // Positions with this x are off the map: an inventory slot (y the slot)
    // or a container slot (see Container::getSlotPosition).
    static constexpr int32_t OffMapX = 65535;

    Thing() = default;
    Thing(const Thing& other) = default;
    ~Thing() override = default;

    bool isThing() const override { return true; }

    virtual void draw(const Point& /*dest*/, bool /*drawThings*/ = true, LightView* /*lightView*/ = nullptr) {}
    virtual void drawLight(const Point& /*dest*/, LightView* /*lightView*/) {}

    virtual void setId(uint32_t /*id*/) {}
    // Stores the position and, when it changed, runs onPositionChange; the
    // stack position and the elevation flag are an item's.
    virtual void setPosition(const Position& position, uint8_t stackPos = 0, bool hasElevation = false);
    virtual uint32_t getId() const { return m_clientId; }
    virtual Position getPosition() const { return m_position; }
    // The position the thing was last placed at, whatever a local player
    // predicts: the tile that holds it.
    const Position& getStoredPosition() const { return m_position; }

    virtual bool isItem() const { return false; }
    virtual bool isEffect() const { return false; }
    virtual bool isMissile() const { return false; }
    virtual bool isCreature() const { return false; }
    virtual bool isNpc() const { return false; }
    virtual bool isMonster() const { return false; }
    virtual bool isPlayer() const { return false; }
    virtual bool isLocalPlayer() const { return false; }

    virtual Point getDisplacement() const { return getThingType()->getDisplacement(); }
    virtual int getDisplacementX() const { return getThingType()->getDisplacementX(); }
    virtual int getDisplacementY() const { return getThingType()->getDisplacementY(); }
    virtual int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0);
    virtual Light getLight() const { return getThingType()->getLight(); }
    virtual bool hasLight() const { return getThingType()->hasLight(); }
    virtual bool isContainer() const { return getThingType()->isContainer(); }

    virtual void onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/) {}
    // What the map views draw of this thing changed (its looks, place or
    // step): the setters of those facts say so to the map.
    static void notePictureChange();
    virtual void onAppear() {}
    virtual void onDisappear() {}

    // The type of this thing; the manager's null type when it has none.
    virtual const ThingTypePtr& getThingType() const;

    uint16_t getClientId() const { return m_clientId; }
    // The stack position the tile keeps; -1 while the thing lies on none.
    void setStackPos(int8_t stackPos) { m_stackPos = stackPos; }
    int8_t getStoredStackPos() const { return m_stackPos; }
    // A container or inventory slot for an item off the map; else the tile's
    // stack position (-1, with an error line, when there is none).
    int getStackPos() const;
    // The order of things on a tile: lower first.
    int getStackPriority() const;
    TilePtr getTile() const;
    ContainerPtr getParentContainer() const;

    void setShader(const std::string& name);
    uint8_t getShaderId() const { return m_shaderId; }

    void setMarked(const std::string& colorText);
    // The server's mark of a creature; white clears it.
    void setMarkedColor(const Color& color);
    void setHighlight(const std::string& colorText);
    bool isMarked() const { return m_markedColor.rgba() != Color::white.rgba(); }
    bool isHighlighted() const { return m_highlightColor.rgba() != Color::white.rgba(); }
    // The colours blink: their alpha swings between 0.1 and 0.6 once a second.
    Color getMarkedColor();
    Color getHighlightColor();

    void setAnimate(bool animate)
    {
        m_animate = animate;
        notePictureChange();
    }
    bool canAnimate() const { return m_animate; }
    // A tile clears it for an older effect that a newer, larger one covers.
    void setDrawable(bool drawable)
    {
        m_drawable = drawable;
        notePictureChange();
    }
    // Whether the thing is drawn at all: drawable, a type with opacity, and
    // (for an item) a draw colour that shows.
    bool isDrawable() const;
    // Whether a draw in this colour shows anything.
    bool canDraw(const Color& color = Color::white) const;
    // Whether the thing's type covers its whole frame (builds its first
    // atlas when that is not known yet).
    bool isOpaque() const;

    // The draw scale grows from nothing to scale over the duration.
    void setScaleFactor(float scale, uint16_t durationMs);
    float getScaleFactor() const;

    const DrawPlacement& getDrawPlacement() const { return m_placement; }
    void setDrawPlacement(bool groupByState, DrawOrder order)
    {
        m_placement = { groupByState, order };
        notePictureChange();
    }
    uint8_t getPatternX() const { return m_patternX; }
    uint8_t getPatternY() const { return m_patternY; }
    uint8_t getPatternZ() const { return m_patternZ; }

    // The thing type's data, for scripts.
    const MarketData& getMarketData() const { return getThingType()->getMarketData(); }
    const std::vector<NPCData>& getNpcSaleData() const { return getThingType()->getNpcSaleData(); }
    int getMeanPrice() const { return getThingType()->getMeanPrice(); }
    PlayerAction getDefaultAction() const { return getThingType()->getDefaultAction(); }
    uint16_t getClassification() const { return getThingType()->getClassification(); }
    int getClothSlot() const { return getThingType()->getClothSlot(); }

    // Flag predicates; the first four are false for creatures.
    bool isGround() const { return !isCreature() && getThingType()->isGround(); }
    bool isGroundBorder() const { return !isCreature() && getThingType()->isGroundBorder(); }
    bool isOnBottom() const { return !isCreature() && getThingType()->isOnBottom(); }
    bool isOnTop() const { return !isCreature() && getThingType()->isOnTop(); }
    bool isStackable() const { return getThingType()->isStackable(); }
    bool isForceUse() const { return getThingType()->isForceUse(); }
    bool isMultiUse() const { return getThingType()->isMultiUse(); }
    bool isRotateable() const { return getThingType()->isRotateable(); }
    bool isNotMoveable() const { return getThingType()->isNotMoveable(); }
    bool isPickupable() const { return getThingType()->isPickupable(); }
    bool isIgnoreLook() const { return getThingType()->isIgnoreLook(); }
    bool isHookSouth() const { return getThingType()->isHookSouth(); }
    bool isHookEast() const { return getThingType()->isHookEast(); }
    bool isHangable() const { return getThingType()->isHangable(); }
    bool isTranslucent() const { return getThingType()->isTranslucent(); }
    bool isFullGround() const { return getThingType()->isFullGround(); }
    bool isMarketable() const { return getThingType()->isMarketable(); }
    bool isUsable() const { return getThingType()->isUsable(); }
    bool isWrapable() const { return getThingType()->isWrapable(); }
    bool isUnwrapable() const { return getThingType()->isUnwrapable(); }
    bool isTopEffect() const { return getThingType()->isTopEffect(); }
    bool isLyingCorpse() const { return getThingType()->isLyingCorpse(); }
    bool isFluidContainer() const { return getThingType()->isFluidContainer(); }
    bool isSplash() const { return getThingType()->isSplash(); }
    bool isNotWalkable() const { return getThingType()->isNotWalkable(); }
    bool isNotPathable() const { return getThingType()->isNotPathable(); }
    bool blockProjectile() const { return getThingType()->blockProjectile(); }
    bool isDontHide() const { return getThingType()->isDontHide(); }
    bool hasElevation() const { return getThingType()->hasElevation(); }
    int getElevation() const { return getThingType()->getElevation(); }
    bool isAnimateAlways() const { return getThingType()->isAnimateAlways(); }
    bool isPodium() const { return getThingType()->isPodium(); }

protected:
    // Takes a thing off the map: a missile from its floor's list, any other
    // thing from its tile.
    static void removeFromMap(const ThingPtr& thing);

    // The type of a category by client id; the null type for an id outside
    // the category's list.
    static const ThingTypePtr& typeOf(uint16_t clientId, ThingCategory category);
    // Whether the whole id, before any narrowing, names a type of the
    // category: from 1 to below the category's count.
    static bool isTypeId(uint32_t id, ThingCategory category);

    // The blink of a marked or highlighted colour, written into it.
    static Color blink(Color& color);

    Color m_markedColor = Color::white;
    Color m_highlightColor = Color::white;
    Timer m_scaleTimer;
    uint16_t m_scaleDuration = 0;
    uint16_t m_scalePercent = 100;
    Position m_position;
    DrawPlacement m_placement{ false, DrawOrder::THIRD };
    uint16_t m_clientId = 0;
    int8_t m_stackPos = -1;
    uint8_t m_patternX = 0;
    uint8_t m_patternY = 0;
    uint8_t m_patternZ = 0;
    uint8_t m_shaderId = 0;
    bool m_drawable = true;
    bool m_animate = true;
};
