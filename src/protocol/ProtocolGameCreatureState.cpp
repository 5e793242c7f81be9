/*
 * Applies server updates to single creatures: health, light, outfit, speed, skull, shield,
 * passability, mark and type. Most handlers read the id and the new value, resolve the id through
 * knownCreature and hand the value to the creature. Skull, shield and type go through
 * changeCreatureValue, which also gets the name of an event. parseCreatureData differs: a kind
 * byte decides what else it reads, and one kind leads into the full creature description.
 */
#include "protocol/ProtocolGame.h"

#include "game/Creature.h"
#include "map/Map.h"
#include "protocol/ProtocolGameSupport.h"

// Messages that change one property of a creature the client knows. Each
// reads all of its fields before it looks the creature up, so an unknown id
// is logged and the next message still starts at its opcode.

using namespace protocolgame;

namespace {

// The 8-bit colour of a square: index 0 shows as 1.
uint8_t squareColor(uint8_t mark) { return mark == 0 ? 1 : mark; }

// Compared with the raw mark before squareColor runs, and only for a mark that is not timed.
constexpr uint8_t HiddenSquare = 255;

} // namespace

void ProtocolGame::parseCreatureData(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t kind = msg->getU8();
    if (!g_map.getCreatureById(id))
        logError(__PRETTY_FUNCTION__, "ProtocolGame::parseCreatureData: could not get creature with id %d", id);
    // Runs even when the id was not found, because the payload must still be consumed.
    switch (kind) {
    // Passing 0 makes getCreature read the 16-bit opcode from the message itself, so the wire
    // picks the form of the description.
    case 0: getCreature(msg, 0); break;
    case 11:
    case 12:
    case 13: skip8(msg); break; // the kind's one byte
    // The count byte is read first; a count of 3 gives 1 + 3 * 4 = 13 bytes in all.
    case 14: skipRecords<1, 1, 2>(msg, msg->getU8()); break; // (uint8, uint8, uint16) records
    default: break;
    }
}

void ProtocolGame::parseCreatureHealth(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t health = msg->getU8();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureHealth", __PRETTY_FUNCTION__))
        creature->setHealthPercent(health);
}

void ProtocolGame::parseCreatureLight(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureLight", __PRETTY_FUNCTION__))
        creature->setLight(light);
}

void ProtocolGame::parseCreatureOutfit(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const Outfit outfit = getOutfit(msg, true);
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureOutfit", __PRETTY_FUNCTION__))
        creature->setOutfit(outfit);
}

void ProtocolGame::parseCreatureSpeed(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // From 1059 on the base speed precedes the speed, so the two reads cannot be swapped.
    const uint16_t baseSpeed = clientVersion() >= 1059 ? msg->getU16() : 0;
    const uint16_t speed = msg->getU16();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureSpeed", __PRETTY_FUNCTION__)) {
        creature->setSpeed(speed);
        // 0: the message carries no base speed.
        if (baseSpeed != 0)
            creature->setBaseSpeed(baseSpeed);
    }
}

void ProtocolGame::parseCreatureSkulls(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t skull = msg->getU8();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureSkulls", __PRETTY_FUNCTION__))
        changeCreatureValue(creature, skull, &Creature::getSkull, &Creature::setSkull, "onSkullChange");
}

void ProtocolGame::parseCreatureShields(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t shield = msg->getU8();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureShields", __PRETTY_FUNCTION__))
        changeCreatureValue(creature, shield, &Creature::getShield, &Creature::setShield, "onShieldChange");
}

void ProtocolGame::parseCreatureUnpass(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t unpassable = msg->getU8();
    // The wire flag says the opposite of the setter: 0 lets others walk through.
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureUnpass", __PRETTY_FUNCTION__))
        creature->setPassable(unpassable == 0);
}

void ProtocolGame::parseCreaturesMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Below 1076 the test stops early, so no flag byte is read and the mark counts as timed.
    const bool timed = clientVersion() < 1076 || msg->getU8() != 0;
    const uint8_t mark = msg->getU8();
    const CreaturePtr creature = knownCreature(id, "parseCreaturesMark", __PRETTY_FUNCTION__);
    if (!creature)
        return;
    // A timed mark is passed on raw; otherwise 255 hides the square, 0 shows colour 1 and 5 shows
    // colour 5.
    if (timed)
        creature->addTimedSquare(mark);
    else if (mark == HiddenSquare)
        creature->hideStaticSquare();
    else
        creature->showStaticSquare(Color::from8bit(squareColor(mark)));
}

void ProtocolGame::parseCreatureType(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t type = msg->getU8();
    // A type of 0 is applied here too, whereas the common fields of a creature description treat 0
    // as no change.
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureType", __PRETTY_FUNCTION__))
        changeCreatureValue(creature, type, &Creature::getType, &Creature::setType, "onTypeChange");
}
