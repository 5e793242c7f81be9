/*
 * Turns the bestiary records into Lua tables, one overload for each record type. Each opens a
 * table, sets its fields under string keys and returns 1 for the one table left as the result. The
 * records that hold lists, a creature's page and the charms data, rely on the overloads for the
 * list entries.
 */
#include "game/BestiaryRecords.h"

#include "game/RecordTable.h"

using recordtable::set;

int luavalue_push(const BestiaryRaceEntry& entry)
{
    recordtable::begin(4);
    set("race", entry.race);
    set("bestClass", entry.bestClass);
    set("count", entry.count);
    set("unlockedCount", entry.unlockedCount);
    return 1;
}

int luavalue_push(const BestiaryOverviewEntry& entry)
{
    recordtable::begin(4);
    set("id", entry.id);
    set("currentLevel", entry.currentLevel);
    set("occurrence", entry.occurrence);
    set("creatureAnimusMasteryBonus", entry.creatureAnimusMasteryBonus);
    return 1;
}

int luavalue_push(const BestiaryLootEntry& loot)
{
    recordtable::begin(5);
    set("itemId", loot.itemId);
    set("diffculty", loot.difficulty);
    set("specialEvent", loot.specialEvent);
    set("name", loot.name);
    set("amount", loot.amount);
    return 1;
}

// The keys are what scripts look up, and some differ from the field names: bestClass goes out as
// "class" and occurrence as "ocorrence". Changing a key's spelling here breaks its readers.
int luavalue_push(const BestiaryMonsterData& data)
{
    recordtable::begin(22);
    set("id", data.id);
    set("class", data.bestClass);
    set("currentLevel", data.currentLevel);
    set("AnimusMasteryPoints", data.animusMasteryPoints);
    set("AnimusMasteryBonus", data.animusMasteryBonus);
    set("killCounter", data.killCounter);
    set("thirdDifficulty", data.thirdDifficulty);
    set("secondUnlock", data.secondUnlock);
    set("lastProgressKillCount", data.lastProgressKillCount);
    set("difficulty", data.difficulty);
    set("ocorrence", data.occurrence);
    set("loot", data.loot);
    // Below level 2 these keys are left out, so a script reads nil, not a misleading 0. The tests
    // add up: level 3 passes this one and the next.
    if (data.currentLevel > 1) {
        set("charmValue", data.charmValue);
        set("attackMode", data.attackMode);
        set("maxHealth", data.maxHealth);
        set("experience", data.experience);
        set("speed", data.speed);
        set("armor", data.armor);
        set("mitigation", data.mitigation);
    }
    if (data.currentLevel > 2) {
        // The map is ordered, so its last key is the highest element. Keys 0 and 3 give 3 + 1 = 4
        // elements, the value of 3 landing at index 4. An empty map has no last entry to read and
        // gives 0.
        const int elements = data.combat.empty() ? 0 : data.combat.rbegin()->first + 1;
        recordtable::setById("combat", elements, data.combat, [](uint8_t, uint16_t value) { luavalue_push(value); });
        set("location", data.location);
    }
    return 1;
}

// The key "asignedStatus" is spelled unlike its field, assignedStatus; scripts must use the key's
// form.
int luavalue_push(const BestiaryCharm& charm)
{
    recordtable::begin(8);
    set("id", charm.id);
    set("name", charm.name);
    set("description", charm.description);
    set("unlockPrice", charm.unlockPrice);
    set("unlocked", charm.unlocked);
    set("asignedStatus", charm.assignedStatus);
    set("raceId", charm.raceId);
    set("removeRuneCost", charm.removeRuneCost);
    return 1;
}

int luavalue_push(const BestiaryCharmsData& data)
{
    recordtable::begin(3);
    set("points", data.points);
    set("charms", data.charms);
    set("finishedMonsters", data.finishedMonsters);
    return 1;
}
