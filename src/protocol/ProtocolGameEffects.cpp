#include "protocol/ProtocolGame.h"

#include "assets/ThingTypeManager.h"
#include "game/AnimatedText.h"
#include "game/Effect.h"
#include "game/Missile.h"
#include "map/Map.h"
#include "protocol/ProtocolGameSupport.h"

// Effects, missiles and animated texts the server only announces: the
// client makes them, places them and lets them expire by themselves.

using namespace protocolgame;

namespace {

enum EffectRecord : uint8_t
{
    EndOfRecords = 0,
    DroppedByte = 1,
    DroppedByteToo = 2,
    MagicEffect = 3,
    MissileFromHere = 4,
    MissileToHere = 5,
    DroppedPair = 6,
    DroppedTriple = 7,
};

bool isValid(uint16_t id, ThingCategory category) { return id >= 1 && id < g_things.getThingTypes(category).size(); }

void placeEffect(uint16_t id, const Position& position, std::string_view function)
{
    if (!isValid(id, ThingCategoryEffect)) {
        logError(function, "invalid effect id %d", int(id));
        return;
    }
    const auto effect = std::make_shared<Effect>();
    effect->setId(id);
    g_map.addThing(effect, position, -1);
}

void placeMissile(uint16_t id, const Position& from, const Position& to, std::string_view function)
{
    if (!isValid(id, ThingCategoryMissile)) {
        logError(function, "invalid missile id %d", int(id));
        return;
    }
    const auto missile = std::make_shared<Missile>();
    missile->setId(id);
    missile->setPath(from, to);
    g_map.addThing(missile, from, -1);
}

} // namespace

void ProtocolGame::parseMagicEffect(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg, "ProtocolGame::parseMagicEffect");
    if (g_game.getProtocolVersion() < 1203) {
        uint16_t id = feature(Zan::GameMagicEffectU16) ? msg->getU16() : msg->getU8();
        if (clientVersion() <= 750)
            ++id;
        placeEffect(id, position, __PRETTY_FUNCTION__);
        return;
    }

    // After an invalid id the list goes on with its next record type, so
    // the rest of the list is never read as opcodes.
    const auto effectId = [&msg] { return feature(Zan::GameEffectU16) ? msg->getU16() : msg->getU8(); };
    for (uint8_t type = msg->getU8(); type != EndOfRecords; type = msg->getU8()) {
        switch (type) {
        case DroppedByte:
        case DroppedByteToo: skip8(msg); break; // the record's one byte
        case MagicEffect: placeEffect(effectId(), position, __PRETTY_FUNCTION__); break;
        case MissileFromHere:
        case MissileToHere: {
            const uint16_t id = effectId();
            const int8_t dx = static_cast<int8_t>(msg->getU8());
            const int8_t dy = static_cast<int8_t>(msg->getU8());
            const Position other(position.x + dx, position.y + dy, position.z);
            if (type == MissileFromHere)
                placeMissile(id, position, other, __PRETTY_FUNCTION__);
            else
                placeMissile(id, other, position, __PRETTY_FUNCTION__);
            break;
        }
        case DroppedPair:
            skip8(msg); // the record's byte
            skip16(msg); // and its value
            break;
        case DroppedTriple:
            skip8(msg, 2); // the record's two bytes
            skip16(msg); // and its value
            break;
        default: break; // no fields
        }
    }
}

void ProtocolGame::parseRemoveMagicEffect(const InputMessagePtr& msg)
{
    getPosition(msg, "ProtocolGame::parseRemoveMagicEffect");
    const uint16_t id = feature(Zan::GameEffectU16) ? msg->getU16() : msg->getU8();
    if (!isValid(id, ThingCategoryEffect))
        g_logger.warning(stdext::format_string("[ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type %d", int(id)));
}

void ProtocolGame::parseAnimatedText(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg, "ProtocolGame::parseAnimatedText");
    const uint8_t color = msg->getU8();
    const std::string text = msg->getString();
    g_map.addAnimatedText(std::make_shared<AnimatedText>(text, color), position);
}

void ProtocolGame::parseDistanceMissile(const InputMessagePtr& msg)
{
    const Position from = getPosition(msg, "ProtocolGame::parseDistanceMissile");
    const Position to = getPosition(msg, "ProtocolGame::parseDistanceMissile");
    const uint16_t id = feature(Zan::GameDistanceEffectU16) ? msg->getU16() : msg->getU8();
    placeMissile(id, from, to, __PRETTY_FUNCTION__);
}

void ProtocolGame::parseDroppedCombatStats(const InputMessagePtr& msg)
{
    const uint8_t groups = msg->getU8();
    for (int i = 0; i < groups; ++i) {
        skip8(msg); // the group's first byte
        skipRecords<1, 8>(msg, msg->getU8()); // the group's (uint8, uint64) pairs
    }
    const bool extra = feature(Zan::GameCombatStatsExtra);
    const bool from1316 = clientVersion() >= 1316;
    if (!feature(Zan::GameCombatStatsList)) {
        msg->skipBytes((from1316 ? 13u : 11u) + (extra ? 2u : 0u)); // the block of bytes that ends the short form
        return;
    }
    skipRecords<1, 1>(msg, msg->getU8()); // the counted (uint8, uint8) pairs
    if (extra) {
        skipRecords<1, 8>(msg, msg->getU8()); // a first counted list of (uint8, uint64) pairs
        skipRecords<1, 8>(msg, msg->getU8()); // and a second
    }
    skip8(msg, 4); // four bytes after the lists
    if (from1316)
        skip16(msg, 2); // two values, wide in newer versions
    else
        skip8(msg, 2); // narrow in older ones
    skip8(msg, 5 + (extra ? 2 : 0)); // the bytes that end the long form
}
