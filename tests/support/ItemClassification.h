#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "assets/ThingType.h"
#include "assets/ThingTypeManager.h"
#include "assets/schemas/appearances.pb.h"

namespace testsupport {

// Gives the loaded item type an upgrade classification, as the appearance
// catalog would (the legacy thing-type file has none).
inline void classifyItemType(uint16_t id, uint32_t classification = 1)
{
    zantor::protobuf::appearances::Appearance appearance;
    appearance.set_id(id);
    appearance.mutable_flags()->mutable_upgradeclassification()->set_upgrade_classification(classification);
    auto type = std::make_shared<ThingType>();
    type->unserializeAppearance(id, ThingCategoryItem, appearance);
    std::array<ThingTypeList, ThingLastCategory> lists;
    lists[ThingCategoryItem] = g_things.getThingTypes(ThingCategoryItem);
    lists[ThingCategoryItem][id] = type;
    g_things.publish(lists, {true, false, false, false});
}

} // namespace testsupport
