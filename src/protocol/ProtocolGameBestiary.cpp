#include "protocol/ProtocolGame.h"

#include <vector>

#include "game/BestiaryRecords.h"
#include "game/GameEventRecords.h"
#include "protocol/ProtocolGameSupport.h"

// The bestiary windows: the creature classes, one class's creatures, one
// creature's page and the charms. Each message is read whole before its one
// event; the client keeps none of it.

using namespace protocolgame;

namespace {

// The animus mastery fields came with this client.
bool hasAnimusMastery() { return clientVersion() >= 1340; }

} // namespace

void ProtocolGame::parseBestiaryRaces(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<BestiaryRaceEntry> races;
    for (int i = 0; i < count; ++i) {
        BestiaryRaceEntry race;
        // The class's place in the list, not a wire field.
        race.race = static_cast<uint8_t>(i);
        race.bestClass = msg->getString();
        race.count = msg->getU16();
        race.unlockedCount = msg->getU16();
        races.push_back(std::move(race));
    }
    raise("onParseBestiaryRaces", races);
}

void ProtocolGame::parseBestiaryOverview(const InputMessagePtr& msg)
{
    const std::string className = msg->getString();
    const uint16_t count = msg->getU16();
    std::vector<BestiaryOverviewEntry> entries;
    for (int i = 0; i < count; ++i) {
        BestiaryOverviewEntry entry;
        entry.id = msg->getU16();
        entry.currentLevel = msg->getU8();
        // A creature never met has no occurrence to tell.
        if (entry.currentLevel != 0)
            entry.occurrence = msg->getU8();
        if (hasAnimusMastery())
            entry.creatureAnimusMasteryBonus = msg->getU16();
        entries.push_back(entry);
    }
    const uint16_t trailing = hasAnimusMastery() ? msg->getU16() : 0;
    raise("onParseBestiaryOverview", className, entries, trailing);
}

void ProtocolGame::parseBestiaryMonsterData(const InputMessagePtr& msg)
{
    BestiaryMonsterData data;
    data.id = msg->getU16();
    data.bestClass = msg->getString();
    data.currentLevel = msg->getU8();
    if (hasAnimusMastery()) {
        data.animusMasteryBonus = msg->getU16();
        data.animusMasteryPoints = msg->getU16();
    }
    data.killCounter = static_cast<int32_t>(msg->getU32());
    data.thirdDifficulty = msg->getU16();
    data.secondUnlock = msg->getU16();
    data.lastProgressKillCount = msg->getU16();
    data.difficulty = msg->getU8();
    data.occurrence = msg->getU8();

    const uint8_t lootCount = msg->getU8();
    for (int i = 0; i < lootCount; ++i) {
        BestiaryLootEntry loot;
        loot.itemId = msg->getU16();
        loot.difficulty = msg->getU8();
        loot.specialEvent = msg->getU8();
        // Loot not yet seen is only a slot: no name, no amount.
        if (loot.itemId != 0) {
            loot.name = msg->getString();
            loot.amount = msg->getU8();
        }
        data.loot.push_back(std::move(loot));
    }

    // What follows grows with the player's knowledge of the creature.
    if (data.currentLevel > 1) {
        data.charmValue = msg->getU16();
        data.attackMode = msg->getU8();
        skip8(msg); // the byte after the attack mode
        data.maxHealth = static_cast<int32_t>(msg->getU32());
        data.experience = static_cast<int32_t>(msg->getU32());
        data.speed = msg->getU16();
        data.armor = msg->getU16();
        data.mitigation = msg->getDouble();
    }
    if (data.currentLevel > 2) {
        const uint8_t elements = msg->getU8();
        for (int i = 0; i < elements; ++i) {
            const uint8_t element = msg->getU8();
            data.combat[element] = msg->getU16();
        }
        skip16(msg); // the value between the combat table and the location
        data.location = msg->getString();
    }
    if (data.currentLevel > 3) {
        const uint8_t flag = msg->getU8();
        skip8(msg); // the byte after the flag
        if (flag != 0)
            skip32(msg); // the value the flag announces
    }
    raise("onUpdateBestiaryMonsterData", data);
}

void ProtocolGame::parseBestiaryCharmsData(const InputMessagePtr& msg)
{
    BestiaryCharmsData data;
    data.points = static_cast<int32_t>(msg->getU32());
    const uint8_t charms = msg->getU8();
    for (int i = 0; i < charms; ++i) {
        BestiaryCharm charm;
        charm.id = msg->getU8();
        charm.name = msg->getString();
        charm.description = msg->getString();
        skip8(msg); // the byte after the description
        charm.unlockPrice = msg->getU16();
        charm.unlocked = msg->getU8() == 1;
        // The next byte is the assigned flag of an unlocked charm only.
        const uint8_t assigned = msg->getU8();
        if (charm.unlocked) {
            charm.assignedStatus = assigned != 0;
            if (charm.assignedStatus) {
                charm.raceId = msg->getU16();
                charm.removeRuneCost = static_cast<int32_t>(msg->getU32());
            }
        }
        data.charms.push_back(std::move(charm));
    }
    skip8(msg); // the byte after the charms
    const uint16_t finished = msg->getU16();
    for (int i = 0; i < finished; ++i)
        data.finishedMonsters.push_back(msg->getU16());
    raise("onUpdateBestiaryCharmsData", data);
}
