#pragma once

#include <cstdint>
#include <memory>

#include "game/Creature.h"
#include "game/Outfit.h"

namespace testsupport {

// A creature of the id, dressed in a creature look of the loaded thing types.
inline CreaturePtr dressedCreature(uint32_t id, uint16_t look)
{
    auto made = std::make_shared<Creature>();
    made->setId(id);
    Outfit outfit;
    outfit.setCategory(ThingCategoryCreature);
    outfit.setId(look);
    made->setOutfit(outfit);
    return made;
}

} // namespace testsupport
