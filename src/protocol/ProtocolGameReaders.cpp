#include "protocol/ProtocolGame.h"

#include "assets/ThingType.h"
#include "assets/ThingTypeManager.h"
#include "assets/GameConfig.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "protocol/ProtocolGameSupport.h"
#include "stdext/exception.h"

// The encodings every message naming a position, a thing, a creature, an
// item or an outfit shares, and the tile description that fills one tile.
// Each reader reads all of its fields before it looks anything up, so an
// unknown creature or item never leaves bytes unread.

using namespace protocolgame;

namespace {

// An item whose wire form breaks the rules of its type.
constexpr uint16_t SpecialItemId = 23398;

bool isValidThingId(uint16_t id, ThingCategory category)
{
    return id >= 1 && id < g_things.getThingTypes(category).size();
}

} // namespace

Position ProtocolGame::getPosition(const InputMessagePtr& msg, std::string_view parser)
{
    const uint16_t x = msg->getU16();
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    const Position position(x, y, z);
    if (Map::isAboveHighestFloor(position))
        throw stdext::exception(Map::aboveHighestFloorText(parser, position));
    return position;
}

Outfit ProtocolGame::getOutfit(const InputMessagePtr& msg, bool parseMount)
{
    Outfit outfit;
    uint16_t lookType = feature(Zan::GameLooktypeU16) ? msg->getU16() : msg->getU8();
    if (lookType != 0) {
        outfit.setCategory(ThingCategoryCreature);
        const uint8_t head = msg->getU8();
        const uint8_t body = msg->getU8();
        const uint8_t legs = msg->getU8();
        const uint8_t feet = msg->getU8();
        const uint8_t addons = feature(Zan::GamePlayerAddons) ? msg->getU8() : 0;
        if (!isValidThingId(lookType, ThingCategoryCreature)) {
            logError(__PRETTY_FUNCTION__, "invalid outfit looktype %d", lookType);
            lookType = 0;
        }
        outfit.setId(lookType);
        outfit.setHead(head);
        outfit.setBody(body);
        outfit.setLegs(legs);
        outfit.setFeet(feet);
        outfit.setAddons(addons);
    } else {
        uint16_t auxType = msg->getU16();
        if (auxType == 0) {
            outfit.setCategory(ThingCategoryEffect);
            auxType = Outfit::InvisibleAuxId;
        } else {
            outfit.setCategory(ThingCategoryItem);
            if (!isValidThingId(auxType, ThingCategoryItem)) {
                logError(__PRETTY_FUNCTION__, "invalid outfit looktypeex %d", auxType);
                auxType = 0;
            }
        }
        outfit.setAuxId(auxType);
    }

    if (feature(Zan::GamePlayerMounts) && parseMount) {
        const uint16_t mount = msg->getU16();
        if (clientVersion() >= 1281 && mount != 0)
            skip8(msg, 4); // the mount's colours
        outfit.setMount(mount);
    }
    if (feature(Zan::GameWingsAurasEffectsShaders) && parseMount) {
        outfit.setWings(msg->getU16());
        outfit.setAura(msg->getU16());
        outfit.setEffect(msg->getU16());
        outfit.setShader(msg->getString());
    }
    return outfit;
}

ItemPtr ProtocolGame::getItem(const InputMessagePtr& msg, int id)
{
    if (id == 0)
        id = msg->getU16();
    const ItemPtr item = Item::create(id);
    if (item->getId() == 0)
        throw stdext::exception("ProtocolGame::getItem: unable to create item with invalid id %d", id);
    const ThingTypePtr& type = item->getThingType();

    if (clientVersion() < 1281 && feature(Zan::GameThingMarks))
        skip8(msg); // the item's mark

    if (type->isStackable() || type->isFluidContainer() || type->isSplash() || type->isChargeable()) {
        item->setCountOrSubType(feature(Zan::GameCountU16) ? msg->getU16() : msg->getU8());
        item->updatePatterns();
    }

    if (feature(Zan::GameItemAnimationPhase) && type->getAnimationPhases() > 1)
        skip8(msg); // the animation phase

    if (type->isContainer()) {
        if (feature(Zan::GameContainerKind)) {
            // The container's kind, and the values its kind carries.
            switch (msg->getU8()) {
            case 1:
            case 2:
            case 8: skip32(msg); break; // one value
            case 3: skip32(msg, 2); break; // two values
            case 9: skip32(msg, clientVersion() >= 1332 ? 2 : 1); break; // one value, two in newer versions
            case 11: skip32(msg, clientVersion() >= 1332 ? 3 : 2); break; // two values, three in newer versions
            default: break;
            }
        } else {
            if (feature(Zan::GameContainerFirstFlag) && msg->getU8() != 0)
                skip32(msg); // the value the first flag announces
            if (feature(Zan::GameContainerSecondFlag) && msg->getU8() != 0)
                skip32(msg); // the value the second flag announces
        }
    }

    if (feature(Zan::GameItemPodium) && type->isPodium()) {
        const uint16_t lookType = msg->getU16();
        if (lookType != 0)
            skip8(msg, 5); // the podium outfit's head, body, legs, feet and addons
        else if (feature(Zan::GamePodiumItemLook))
            skip16(msg); // the look type of the item the podium shows
        if (msg->getU16() != 0)
            skip8(msg, 4); // the podium mount's colours
        skip8(msg, 2); // the podium outfit's direction and visibility
    }

    if (feature(Zan::GameItemTier) && type->getClassification() != 0)
        item->setTier(msg->getU8());

    if (feature(Zan::GameItemDuration) && (type->hasClockExpire() || type->hasExpire() || type->hasExpireStop()) &&
        id != SpecialItemId) {
        item->setDurationTime(msg->getU32());
        skip8(msg); // the byte after the duration
    }

    if (feature(Zan::GameItemCharges) && type->hasWearOut()) {
        item->setCharges(msg->getU32());
        skip8(msg); // the byte after the charges
    }

    if (feature(Zan::GameItemAttribute44) && (type->hasAttribute(ThingAttrCode44) || id == SpecialItemId))
        skip16(msg); // the value of the item's attribute 44

    if (feature(Zan::GameItemShader))
        item->setShader(msg->getString());
    if (feature(Zan::GameItemTooltip))
        item->setTooltip(msg->getString());
    return item;
}

ThingPtr ProtocolGame::getThing(const InputMessagePtr& msg)
{
    const uint16_t marker = msg->getU16();
    if (marker == 0)
        throw stdext::exception("ProtocolGame::getThing: invalid thing id");
    if (marker == 0x61 || marker == 0x62 || marker == 0x63)
        return getCreature(msg, marker);
    return getItem(msg, marker);
}

ThingPtr ProtocolGame::getMappedThing(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    if (x == 0xFFFF) {
        const uint32_t id = msg->getU32();
        CreaturePtr creature = g_map.getCreatureById(id);
        if (!creature)
            logError(__PRETTY_FUNCTION__, "ProtocolGame::getMappedThing: no creature with id %u", id);
        return creature;
    }
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    const uint8_t stackPos = msg->getU8();
    const Position position(x, y, z);
    ThingPtr thing;
    if (const TilePtr& tile = g_map.getTile(position); tile && stackPos < tile->getThingCount())
        thing = tile->getThing(stackPos);
    if (!thing)
        logError(__PRETTY_FUNCTION__, "no thing at pos:%s, stackpos:%d", positionText(position), int(stackPos));
    return thing;
}

void ProtocolGame::skipCreatureIcons(const InputMessagePtr& msg)
{
    skipRecords<1, 1, 2>(msg, msg->getU8()); // (icon, category, count) records
}

int ProtocolGame::setTileDescription(const InputMessagePtr& msg, Position position)
{
    g_map.cleanTile(position);
    const int maxThings = g_gameConfig.getTileMaxThings();
    bool environmentRead = !feature(Zan::GameEnvironmentEffect);
    for (int stackPos = 0; stackPos < 256; ++stackPos) {
        if (msg->peekU16() >= 0xFF00)
            return msg->getU16() & 0xFF;

        if (!environmentRead) {
            // The tile's environment value takes the first stack position.
            environmentRead = true;
            skip16(msg); // the environment value
            continue;
        }
        if (stackPos > maxThings)
            logError(__PRETTY_FUNCTION__, "ProtocolGame::setTileDescription: too many things, pos=%s, stackpos=%d",
                     positionText(position), stackPos);

        const ThingPtr thing = getThing(msg);
        if (thing && thing->isLocalPlayer())
            std::static_pointer_cast<LocalPlayer>(thing)->clearPreWalks();
        g_map.addThing(thing, position, static_cast<int16_t>(stackPos));
    }
    return 0;
}
