#pragma once

#include <cstdint>

#include "game/GameConst.h"
#include "game/Outfit.h"
#include "game/declarations.h"
#include "ui/UIWidget.h"

// One creature inside a window: a creature of the game shared with the map,
// or one of the widget's own that wears an outfit (an outfit preview).
// Lua thread only, like every widget; drawSelf runs in the user-interface
// recording while that thread waits.
class UICreature : public UIWidget
{
public:
    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode) override;

    // Shares the creature (null empties the widget); no event.
    void setCreature(const CreaturePtr& creature) { m_creature = creature; }
    const CreaturePtr& getCreature() const { return m_creature; }
    // Makes a creature of the widget's own when there is none, turns the
    // creature south and dresses it in the outfit.
    void setOutfit(const Outfit& outfit);
    // A copy of the creature's outfit; a widget without a creature first
    // makes one in the default outfit.
    Outfit getOutfit();

    // A percentage of the outfit's size to draw it at (0: its exact size).
    void setCreatureSize(uint8_t size) { m_creatureSize = size; }
    uint8_t getCreatureSize() const { return m_creatureSize; }
    void setCenter(bool centered) { m_centered = centered; }
    bool isCentered() const { return m_centered; }
    // The creature's facing direction; the invalid direction without one.
    Zan::Direction getDirection() const;

private:
    CreaturePtr m_creature;
    uint8_t m_creatureSize = 0;
    bool m_centered = false;
};
