#pragma once

#include <cstdint>
#include <string>

#include "assets/ThingAttr.h"
#include "stdext/Color.h"

// The look of a creature: the thing type it wears (a creature look, or an
// item or effect look for disguises and invisibility), its addons, its four
// colour indexes into the outfit palette with their resolved colours, and the
// optional mount, familiar, wings, aura, effect and shader. A plain value:
// copied and compared.
class Outfit
{
public:
    // The palette has 7 shades of 19 hues; an index of 133 or more counts as 0.
    static constexpr int PaletteSize = 133;

    // The palette colour of a colour index. Column 0 of each row of 19 is a
    // grey, the other columns are hues whose value and saturation the row sets.
    static Color getColor(int index);

    // Category invalid until a creature puts the outfit on (see resolveCategory).
    ThingCategory getCategory() const { return m_category; }
    void setCategory(ThingCategory category) { m_category = category; }
    // An unset category becomes creature when there is no auxiliary type and
    // item otherwise.
    void resolveCategory();

    bool isTemporary() const { return m_temporary; }
    void setTemporary(bool temporary) { m_temporary = temporary; }

    // The creature thing type id (Lua "type").
    uint16_t getId() const { return m_id; }
    void setId(uint16_t id) { m_id = id; }
    // The item or effect thing type id of a non-creature look (Lua "auxType").
    uint16_t getAuxId() const { return m_auxId; }
    void setAuxId(uint16_t id) { m_auxId = id; }
    // The thing type id the category names: the look type for a creature
    // look, the auxiliary type otherwise.
    uint16_t getThingTypeId() const { return m_category == ThingCategoryCreature ? m_id : m_auxId; }

    uint16_t getMount() const { return m_mount; }
    void setMount(uint16_t mount) { m_mount = mount; }
    uint16_t getFamiliar() const { return m_familiar; }
    void setFamiliar(uint16_t familiar) { m_familiar = familiar; }
    uint16_t getWings() const { return m_wings; }
    void setWings(uint16_t wings) { m_wings = wings; }
    uint16_t getAura() const { return m_aura; }
    void setAura(uint16_t aura) { m_aura = aura; }
    uint16_t getEffect() const { return m_effect; }
    void setEffect(uint16_t effect) { m_effect = effect; }
    const std::string& getShader() const { return m_shader; }
    void setShader(const std::string& shader) { m_shader = shader; }

    // Bit i - 1 set: addon row i is worn.
    uint8_t getAddons() const { return m_addons; }
    void setAddons(uint8_t addons) { m_addons = addons; }

    // Setting an index recomputes its colour only when the index changes.
    uint8_t getHead() const { return m_head; }
    uint8_t getBody() const { return m_body; }
    uint8_t getLegs() const { return m_legs; }
    uint8_t getFeet() const { return m_feet; }
    void setHead(uint8_t index) { setIndex(m_head, m_headColor, index); }
    void setBody(uint8_t index) { setIndex(m_body, m_bodyColor, index); }
    void setLegs(uint8_t index) { setIndex(m_legs, m_legsColor, index); }
    void setFeet(uint8_t index) { setIndex(m_feet, m_feetColor, index); }

    const Color& getHeadColor() const { return m_headColor; }
    const Color& getBodyColor() const { return m_bodyColor; }
    const Color& getLegsColor() const { return m_legsColor; }
    const Color& getFeetColor() const { return m_feetColor; }

    // The invisible look: an effect look of auxiliary type 13.
    static constexpr uint16_t InvisibleAuxId = 13;
    bool isInvisible() const { return m_category == ThingCategoryEffect && m_auxId == InvisibleAuxId; }

    // Equal in what the look shows: the resolved colours follow the indexes
    // and the temporary mark is bookkeeping, so neither is compared.
    bool operator==(const Outfit& other) const;
    bool operator!=(const Outfit& other) const { return !(*this == other); }

private:
    static void setIndex(uint8_t& slot, Color& color, uint8_t index)
    {
        if (slot == index)
            return;
        slot = index;
        color = getColor(index);
    }

    ThingCategory m_category = ThingCategoryInvalid;
    bool m_temporary = false;
    uint16_t m_id = 0;
    uint16_t m_auxId = 0;
    uint16_t m_mount = 0;
    uint16_t m_familiar = 0;
    uint16_t m_wings = 0;
    uint16_t m_aura = 0;
    uint16_t m_effect = 0;
    std::string m_shader;
    uint8_t m_head = 0;
    uint8_t m_body = 0;
    uint8_t m_legs = 0;
    uint8_t m_feet = 0;
    uint8_t m_addons = 0;
    Color m_headColor;
    Color m_bodyColor;
    Color m_legsColor;
    Color m_feetColor;
};
