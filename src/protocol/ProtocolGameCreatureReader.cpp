#include "protocol/ProtocolGame.h"

#include "game/AttachedEffect.h"
#include "game/AttachedEffectManager.h"
#include "game/LocalPlayer.h"
#include "game/Monster.h"
#include "game/Npc.h"
#include "game/Player.h"
#include "map/Map.h"
#include "protocol/ProtocolGameSupport.h"
#include "stdext/exception.h"

// The creature description: a creature the client is told about for the
// first time, one it already holds, or only a turn. Every field is read
// whether or not the creature is found, so the message stays in step.

using namespace protocolgame;

namespace {

constexpr uint8_t PlayerType = 0;
constexpr uint8_t NpcType = 2;
constexpr uint8_t SummonOwnType = 3;
constexpr uint8_t SummonOtherType = 4;
constexpr uint8_t LastCreatureType = 5;
constexpr uint8_t NoMark = 255;

// Before creature types were on the wire the id range told players apart.
uint8_t typeFromId(uint32_t id) { return id >= 0x10000000 && id < 0x40000000 ? PlayerType : NpcType; }

uint32_t localPlayerId()
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    return player ? player->getId() : 0;
}

// A summon of someone else's is a summon of another creature.
uint8_t summonType(uint8_t type, uint32_t masterId)
{
    return type == SummonOwnType && masterId != localPlayerId() ? SummonOtherType : type;
}

CreaturePtr makeCreature(uint8_t type)
{
    switch (type) {
    case PlayerType: return std::make_shared<Player>();
    case NpcType: return std::make_shared<Npc>();
    default: return std::make_shared<Monster>();
    }
}

void turn(const CreaturePtr& creature, uint8_t direction)
{
    // A walking creature turns once its step ends.
    const auto dir = static_cast<Zan::Direction>(direction);
    if (creature->isWalking())
        creature->setWalkTurnDirection(dir);
    else
        creature->setDirection(dir);
}

// The three forms of the description, by the 16-bit opcode that starts it.
constexpr int UnknownCreature = 0x61;
constexpr int KnownCreature = 0x62;
constexpr int CreatureTurn = 0x63;

// The fields shared by the known and unknown descriptions.
struct CommonFields
{
    uint8_t health = 0;
    uint8_t direction = 0;
    Outfit outfit;
    Light light;
    uint16_t speed = 0;
    uint8_t skull = 0;
    uint8_t shield = 0;
    uint8_t emblem = 0;
    uint8_t type = 0;
    uint32_t masterId = 0;
    uint8_t icon = 0;
    bool markRead = false;
    uint8_t mark = NoMark;
    bool passable = false;
    std::string shader;
    std::vector<uint16_t> attachedEffects;
};

// Only a turn, and whether others may walk through the creature.
CreaturePtr readTurn(const InputMessagePtr& msg, std::string_view reporter)
{
    const uint32_t id = msg->getU32();
    const uint8_t direction = msg->getU8();
    const bool readsPassable = clientVersion() >= 953;
    const bool passable = readsPassable && msg->getU8() == 0;
    CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) {
        logError(reporter, "ProtocolGame::getCreature: invalid creature");
        return nullptr;
    }
    turn(creature, direction);
    if (readsPassable)
        creature->setPassable(passable);
    return creature;
}

// The head of a creature the client already holds: its id.
CreaturePtr readKnownHead(const InputMessagePtr& msg, std::string_view reporter)
{
    const uint32_t id = msg->getU32();
    CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature)
        logError(reporter, "ProtocolGame::getCreature: server said that a creature is known, but it's not");
    return creature;
}

// The creature an unknown description names: the one the id already holds
// when the server reuses it, the local player, or a new one of its type.
CreaturePtr creatureFor(uint32_t id, const CreaturePtr& held, uint8_t type, const std::string& name,
                        std::string_view reporter)
{
    if (held)
        return held;
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (player && (id == player->getId() || (type == PlayerType && player->getId() == 0 && name == player->getName())))
        return player;
    if (type > LastCreatureType) {
        logError(reporter, "ProtocolGame::getCreature: creature type is invalid");
        return nullptr;
    }
    CreaturePtr creature = makeCreature(type);
    creature->onCreate();
    return creature;
}

// The head of a creature new to the client: the id it replaces, its own id,
// type, master and name. The creature is made and known to the map.
CreaturePtr readUnknownHead(const InputMessagePtr& msg, std::string_view reporter)
{
    const uint32_t removeId = msg->getU32();
    const uint32_t id = msg->getU32();
    CreaturePtr held;
    if (id == removeId)
        held = g_map.getCreatureById(id);
    else
        g_map.removeCreatureById(removeId);

    uint8_t type = clientVersion() >= 910 ? msg->getU8() : typeFromId(id);
    uint32_t masterId = 0;
    if (clientVersion() >= 1281 && type == SummonOwnType) {
        masterId = msg->getU32();
        type = summonType(type, masterId);
    }
    const std::string name = g_game.formatCreatureName(msg->getString());

    CreaturePtr creature = creatureFor(id, held, type, name, reporter);
    if (creature) {
        creature->setId(id);
        creature->setName(name);
        creature->setMasterId(masterId);
        g_map.addCreature(creature);
    }
    return creature;
}

// The creature's type, and what the newer layouts carry with it: a summon's
// master, a player's vocation.
void readTypeAndMaster(const InputMessagePtr& msg, CommonFields& f)
{
    if (feature(Zan::GameThingMarks))
        f.type = msg->getU8();
    if (clientVersion() < 1281)
        return;
    if (f.type == SummonOwnType) {
        f.masterId = msg->getU32();
        f.type = summonType(f.type, f.masterId);
    } else if (f.type == PlayerType) {
        skip8(msg); // the player's vocation
    }
}

// The mark's colour, and the count of helpers that came with it before the
// inspection byte replaced it.
void readMark(const InputMessagePtr& msg, CommonFields& f)
{
    if (feature(Zan::GameThingMarks)) {
        f.markRead = true;
        f.mark = msg->getU8();
        if (clientVersion() < 1281)
            skip16(msg); // the helpers
    }
    if (clientVersion() >= 1281)
        skip8(msg); // how the player may inspect the creature
}

std::vector<uint16_t> readAttachedEffects(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    if (count > msg->getUnreadSize() / 2)
        throw stdext::exception("ProtocolGame::getCreature: %d attached effects beyond the message", int(count));
    std::vector<uint16_t> ids;
    ids.reserve(count);
    for (int i = 0; i < count; ++i)
        ids.push_back(msg->getU16());
    return ids;
}

// The fields of both descriptions, in wire order; read whether or not the
// creature was found.
CommonFields readCommonFields(ProtocolGame& protocol, const InputMessagePtr& msg, bool unknown)
{
    CommonFields f;
    f.health = msg->getU8();
    f.direction = msg->getU8();
    f.outfit = protocol.getOutfit(msg, true);
    f.light.intensity = msg->getU8();
    f.light.color = msg->getU8();
    f.speed = msg->getU16();
    if (clientVersion() >= 1281)
        protocol.skipCreatureIcons(msg);
    f.skull = msg->getU8();
    f.shield = msg->getU8();
    if (feature(Zan::GameCreatureEmblems) && unknown)
        f.emblem = msg->getU8();
    readTypeAndMaster(msg, f);
    if (feature(Zan::GameCreatureIcons))
        f.icon = msg->getU8();
    readMark(msg, f);
    if (clientVersion() >= 854)
        f.passable = msg->getU8() == 0;
    if (feature(Zan::GameCreatureShader))
        f.shader = msg->getString();
    if (feature(Zan::GameCreatureAttachedEffects))
        f.attachedEffects = readAttachedEffects(msg);
    return f;
}

// The server's temporary effects replace those the creature wore; one it
// already wears stays as it is.
void attachEffects(const CreaturePtr& creature, const std::vector<uint16_t>& ids)
{
    creature->clearTemporaryAttachedEffects();
    for (const uint16_t id : ids) {
        if (creature->getAttachedEffectById(id))
            continue;
        if (const AttachedEffectPtr effect = g_attachedEffects.getById(id)) {
            effect->setPermanent(false);
            creature->attachEffect(effect);
        }
    }
}

void applyCommonFields(const CreaturePtr& creature, const CommonFields& f)
{
    creature->setHealthPercent(f.health);
    turn(creature, f.direction);
    creature->setOutfit(f.outfit);
    creature->setSpeed(f.speed);
    changeCreatureValue(creature, f.skull, &Creature::getSkull, &Creature::setSkull, "onSkullChange");
    changeCreatureValue(creature, f.shield, &Creature::getShield, &Creature::setShield, "onShieldChange");
    creature->setPassable(f.passable);
    creature->setLight(f.light);
    creature->setMasterId(f.masterId);
    creature->setShader(f.shader);
    attachEffects(creature, f.attachedEffects);
    if (f.markRead)
        creature->setMarkedColor(f.mark == NoMark ? Color::white : Color::from8bit(f.mark));
    // 0 on the wire keeps the stored emblem, type and icon.
    if (f.emblem != 0)
        changeCreatureValue(creature, f.emblem, &Creature::getEmblem, &Creature::setEmblem, "onEmblemChange");
    if (f.type != 0)
        changeCreatureValue(creature, f.type, &Creature::getType, &Creature::setType, "onTypeChange");
    if (f.icon != 0)
        changeCreatureValue(creature, f.icon, &Creature::getIcon, &Creature::setIcon, "onIconChange");
    if (creature->isLocalPlayer()) {
        const auto player = std::static_pointer_cast<LocalPlayer>(creature);
        if (!player->isKnown())
            player->setKnown(true);
    }
}

} // namespace

CreaturePtr ProtocolGame::getCreature(const InputMessagePtr& msg, int type)
{
    if (type == 0)
        type = msg->getU16();
    // The error lines of every step name this function, the reader's entry.
    const std::string_view reporter = __PRETTY_FUNCTION__;
    if (type == CreatureTurn)
        return readTurn(msg, reporter);
    if (type != UnknownCreature && type != KnownCreature)
        throw stdext::exception("ProtocolGame::getCreature: invalid creature opcode");

    const bool unknown = type == UnknownCreature;
    CreaturePtr creature = unknown ? readUnknownHead(msg, reporter) : readKnownHead(msg, reporter);
    const CommonFields fields = readCommonFields(*this, msg, unknown);
    if (creature)
        applyCommonFields(creature, fields);
    return creature;
}
