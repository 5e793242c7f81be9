/*
 * Turns the event records into Lua tables with named keys. Each luavalue_push overload pairs an
 * entry's members with their keys through field, and pushRecord sets them one by one on a new
 * table, which it leaves on top of the stack, reporting one value.
 */
#include "game/GameEventRecords.h"

#include "lua/luavaluecasts.h"

namespace {

// A table sized for its keys, each value set under its key in turn.
template<typename... Fields>
int pushRecord(const Fields&... fields)
{
    lua_State* L = g_luaInterface.getLuaState();
    // The size is a preallocation hint for the hash part: three fields for a RecentKillEntry
    // reserve three slots. Each value's push must add exactly one stack slot, since lua_setfield
    // looks for the table at -2.
    lua_createtable(L, 0, static_cast<int>(sizeof...(Fields)));
    ((luavalue_push(fields.second), lua_setfield(L, -2, fields.first)), ...);
    return 1;
}

// Holds the value by reference, so it must outlive the pair.
template<typename T>
std::pair<const char*, const T&> field(const char* key, const T& value)
{
    return {key, value};
}

} // namespace

int luavalue_push(const RecentDeathEntry& entry)
{
    return pushRecord(field("timestamp", entry.timestamp), field("cause", entry.cause));
}

int luavalue_push(const RecentKillEntry& entry)
{
    return pushRecord(field("timestamp", entry.timestamp), field("description", entry.description),
                      field("status", entry.status));
}

int luavalue_push(const BestiaryRaceEntry& entry)
{
    return pushRecord(field("race", entry.race), field("bestClass", entry.bestClass), field("count", entry.count),
                      field("unlockedCount", entry.unlockedCount));
}

int luavalue_push(const BestiaryOverviewEntry& entry)
{
    return pushRecord(field("id", entry.id), field("currentLevel", entry.currentLevel),
                      field("occurrence", entry.occurrence),
                      field("creatureAnimusMasteryBonus", entry.creatureAnimusMasteryBonus));
}

int luavalue_push(const BosstiaryEntry& entry)
{
    return pushRecord(field("raceId", entry.raceId), field("category", entry.category), field("kills", entry.kills),
                      field("isTrackerActived", entry.isTrackerActived));
}
