#include "game/BestiaryRecords.h"

#include "game/RecordTable.h"

using recordtable::set;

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
        lua_State* L = g_luaInterface.getLuaState();
        lua_createtable(L, data.combat.empty() ? 0 : data.combat.rbegin()->first + 1, 0);
        for (const auto& [element, value] : data.combat) {
            luavalue_push(value);
            lua_rawseti(L, -2, element + 1);
        }
        lua_setfield(L, -2, "combat");
        set("location", data.location);
    }
    return 1;
}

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
