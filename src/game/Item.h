#pragma once

#include <cstdint>
#include <string>

#include "game/Thing.h"

// Every thing that is not a creature, an effect or a missile: grounds, walls,
// containers, stackable goods, fluids, corpses, inventory and container
// contents. Its type plus a count or subtype, a few values the server sends,
// and the sprite pattern chosen from them (how many coins lie in a stack,
// which fluid fills a vial, which wall a hanging item leans on, which part
// of a repeated ground a tile shows).
//
// Threads: as every thing, the draw thread.
class Item : public Thing
{
public:
    Item() = default;
    Item(const Item& other) = default;
    ~Item() override = default;

    // A new item of that client id (0 for an id that names no item type).
    static ItemPtr create(int id);
    // A new item with every field of this one and its own copies of the
    // attachment lists; it gets no share of this item's Lua field table.
    ItemPtr clone() const;

    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    void drawLight(const Point& dest, LightView* lightView) override;
    void setId(uint32_t id) override;
    void setPosition(const Position& position, uint8_t stackPos = 0, bool hasElevation = false) override;
    bool isItem() const override { return true; }
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0) override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    const ThingTypePtr& getThingType() const override { return typeOf(m_clientId, ThingCategoryItem); }

    void setCount(int count);
    void setCountOrSubType(uint16_t value)
    {
        m_countOrSubType = value;
        notePictureChange();
    }
    // The count for a stackable item, else 1.
    int getCount() const;
    // The fluid kind of a splash or fluid container; else 1 up to client
    // version 862 and 0 above.
    int getSubType() const;
    int getCountOrSubType() const { return m_countOrSubType; }

    void setTooltip(const std::string& tooltip) { m_tooltip = tooltip; }
    const std::string& getTooltip() const { return m_tooltip; }
    void setTier(uint8_t tier) { m_tier = tier; }
    uint8_t getTier() const { return m_tier; }
    void setDurationTime(uint32_t duration) { m_durationTime = duration; }
    uint32_t getDurationTime() const { return m_durationTime; }
    void setCharges(uint32_t charges) { m_charges = charges; }
    uint32_t getCharges() const { return m_charges; }

    // The colour the item is drawn with (white by default); a colour with no
    // alpha hides it.
    void setColor(const Color& color)
    {
        m_color = color;
        notePictureChange();
    }
    const Color& getColor() const { return m_color; }
    void setAsync(bool async)
    {
        m_async = async;
        notePictureChange();
    }
    bool isAsync() const { return m_async; }

    bool hasWearOut() const { return getThingType()->hasWearOut(); }
    bool hasClockExpire() const { return getThingType()->hasClockExpire(); }
    bool hasExpire() const { return getThingType()->hasExpire(); }
    bool hasExpireStop() const { return getThingType()->hasExpireStop(); }

    // Recomputes the sprite pattern from the count or subtype, the tile's
    // hooks or the position.
    void updatePatterns();
    int calculateAnimationPhase();

private:
    uint16_t m_countOrSubType = 0;
    uint32_t m_durationTime = 0;
    uint32_t m_charges = 0;
    uint8_t m_tier = 0;
    uint8_t m_phase = 0;
    Color m_color = Color::white;
    int64_t m_lastPhase = 0;
    // Synchronous items animate by the common clock, all in step.
    bool m_async = false;
    std::string m_tooltip;
};
