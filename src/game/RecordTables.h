#pragma once

#include "lua/luavaluecasts.h"

// What the table forms of the protocol's records share: each key set in
// order on the table on top of the stack.
namespace recordtables {

template<typename T>
void setField(lua_State* L, const char* key, const T& value)
{
    luavalue_push(value);
    lua_setfield(L, -2, key);
}

} // namespace recordtables
