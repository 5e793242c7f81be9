#pragma once

#include "lua/CheckedBuild.h"
#include "lua/luavaluecasts.h"

// The one way a record of the game layer reaches the scripts as a table of
// named keys. A record's luavalue_push, defined beside the record's other
// pushes and declared with the record (where a comment lists its keys), opens
// the table with room for its keys, sets each key from its native value and
// returns 1. The value's own push decides what the key holds: an integer, a
// number, a string, a boolean, a list (an array table), another record (a
// table of its own keys), an object. Only the keys that are set exist.
namespace recordtable {

// [-0, +1] A new table with room for keys named keys.
inline void begin(int keys) { lua_createtable(luaimpl::L(), 0, keys); }

// [-0, +0] The key of the table on top holds the value's push.
template<typename T>
void set(const char* key, const T& value)
{
    ZANTOR_LUA_STACK_EFFECT(effect, luaimpl::L(), 0, "a record key's store leaves the table on top");
    luavalue_push(value);
    lua_setfield(luaimpl::L(), -2, key);
}

// [-0, +0] The key of the table on top holds a new table with room for keys
// named keys, which fill sets (through set) while it is on top.
template<typename Fill>
void setTable(const char* key, int keys, Fill&& fill)
{
    ZANTOR_LUA_STACK_EFFECT(effect, luaimpl::L(), 0, "a record key's table leaves the table on top");
    begin(keys);
    fill();
    lua_setfield(luaimpl::L(), -2, key);
}

// [-0, +0] The key of the table on top holds an array table with room for
// size entries, each entry of entries (a map by a small id) at its id + 1;
// push(id, value) pushes the entry's value, one value.
template<typename Map, typename Push>
void setById(const char* key, int size, const Map& entries, Push&& push)
{
    ZANTOR_LUA_STACK_EFFECT(effect, luaimpl::L(), 0, "a record key's array leaves the table on top");
    lua_State* L = luaimpl::L();
    lua_createtable(L, size, 0);
    for (const auto& [id, value] : entries) {
        push(id, value);
        lua_rawseti(L, -2, static_cast<int>(id) + 1);
    }
    lua_setfield(L, -2, key);
}

} // namespace recordtable
