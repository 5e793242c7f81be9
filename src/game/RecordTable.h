#pragma once

#include "lua/luavaluecasts.h"

// Building the scripts' table form of a record: a new table with room for
// its keys, then each key set in turn from its native value (the value's own
// push decides integer, number, string, boolean or table).
namespace recordtable {

inline void begin(int keys) { lua_createtable(g_luaInterface.getLuaState(), 0, keys); }

template<typename T>
void set(const char* key, const T& value)
{
    luavalue_push(value);
    lua_setfield(g_luaInterface.getLuaState(), -2, key);
}

} // namespace recordtable
