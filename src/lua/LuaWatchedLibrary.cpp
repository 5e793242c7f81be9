#include "lua/LuaWatchedLibrary.h"

#include <absl/container/flat_hash_map.h>
#include <lua.hpp>

#include "lua/LuaInterface.h"

namespace luaengine {

namespace {

// The metatables of the classes' method and accessor tables, by address
// (each kept referenced for the life of the state, so no other table takes
// its address), and whether a script was handed one: a script that holds it
// may change the chain in place (its __index) without anything telling the
// lookups, so a chain through it is never taken as known.
absl::flat_hash_map<const void*, bool>& classMetatables()
{
    static absl::flat_hash_map<const void*, bool> metatables;
    return metatables;
}

// The __newindex of every class's method and accessor tables: a new key
// changes what the call-out lookups may have learnt.
int classTableNewIndex(lua_State* L)
{
    g_luaInterface.classTablesChanged();
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// [-0, +0] True when the value at index is a class's method or accessor
// table: one whose metatable is a class metatable.
bool isClassTable(lua_State* L, int index)
{
    if (!lua_istable(L, index) || !lua_getmetatable(L, index))
        return false;
    const bool marked = classMetatableEntry(L) != nullptr;
    lua_pop(L, 1);
    return marked;
}

// rawset and setmetatable as the base library has them, telling the lookups
// when they change a class table.
int luaRawset(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    if (isClassTable(L, 1))
        g_luaInterface.classTablesChanged();
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

int luaSetmetatable(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    const int type = lua_type(L, 2);
    luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable"))
        return luaL_error(L, "cannot change a protected metatable");
    if (isClassTable(L, 1))
        g_luaInterface.classTablesChanged();
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// [-0, +0] With the metatable of the argument on top: when it is a class
// metatable, the script now holds it.
void handOutMetatable(lua_State* L)
{
    if (auto* entry = classMetatableEntry(L); entry && !entry->second) {
        entry->second = true;
        g_luaInterface.classTablesChanged();
    }
}

// getmetatable as the base library has it, and debug.getmetatable and
// debug.setmetatable as the debug library has them, telling the lookups when
// a script is handed a class table's metatable or gives a class table
// another one.
int luaGetmetatable(lua_State* L)
{
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    if (luaL_getmetafield(L, 1, "__metatable"))
        return 1;
    handOutMetatable(L);
    return 1;
}

int luaDebugGetmetatable(lua_State* L)
{
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    handOutMetatable(L);
    return 1;
}

int luaDebugSetmetatable(lua_State* L)
{
    const int type = lua_type(L, 2);
    luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    if (isClassTable(L, 1))
        g_luaInterface.classTablesChanged();
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    lua_pushboolean(L, 1);
    return 1;
}

// debug.getregistry and debug.getlocal as the debug library has them, except
// that they tell the call-out lookups that a script may now reach any
// object's field table: in the registry, or as a slot of a native frame's
// stack (from a finaliser that runs while native code holds one there).
// The registry also keeps every class table's metatable, so a script that
// has it holds them all, as if each had been handed to it.
int luaGetregistry(lua_State* L)
{
    g_luaInterface.fieldTablesReached();
    bool handedOut = false;
    for (auto& [metatable, held] : classMetatables()) {
        handedOut = handedOut || !held;
        held = true;
    }
    if (handedOut)
        g_luaInterface.classTablesChanged();
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    return 1;
}

int luaGetlocal(lua_State* L)
{
    g_luaInterface.fieldTablesReached();
    int arg = 0;
    lua_State* L1 = L;
    if (lua_type(L, 1) == LUA_TTHREAD) {
        L1 = lua_tothread(L, 1);
        arg = 1;
    }
    const int slot = luaL_checkint(L, arg + 2);
    if (lua_isfunction(L, arg + 1)) {
        // A function's parameter names.
        lua_settop(L, arg + 1);
        lua_pushstring(L, lua_getlocal(L, nullptr, slot));
        return 1;
    }
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar))
        return luaL_argerror(L, arg + 1, "level out of range");
    const char* name = lua_getlocal(L1, &ar, slot);
    if (!name) {
        lua_pushnil(L);
        return 1;
    }
    lua_xmove(L1, L, 1);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    return 2;
}

} // namespace

std::pair<const void* const, bool>* classMetatableEntry(lua_State* L)
{
    auto& metatables = classMetatables();
    const auto it = metatables.find(lua_topointer(L, -1));
    return it == metatables.end() ? nullptr : &*it;
}

void watchClassMetatable(lua_State* L)
{
    lua_pushcfunction(L, &classTableNewIndex);
    lua_setfield(L, -2, "__newindex");
    classMetatables().emplace(lua_topointer(L, -1), false);
    lua_pushvalue(L, -1);
    luaL_ref(L, LUA_REGISTRYINDEX);
}

void installWatchedLibrary(lua_State* L)
{
    lua_pushcfunction(L, luaRawset);
    lua_setglobal(L, "rawset");
    lua_pushcfunction(L, luaSetmetatable);
    lua_setglobal(L, "setmetatable");
    lua_pushcfunction(L, luaGetmetatable);
    lua_setglobal(L, "getmetatable");
    lua_getglobal(L, "debug");
    lua_pushcfunction(L, luaDebugGetmetatable);
    lua_setfield(L, -2, "getmetatable");
    lua_pushcfunction(L, luaDebugSetmetatable);
    lua_setfield(L, -2, "setmetatable");
    lua_pushcfunction(L, luaGetregistry);
    lua_setfield(L, -2, "getregistry");
    lua_pushcfunction(L, luaGetlocal);
    lua_setfield(L, -2, "getlocal");
    lua_pop(L, 1);
}

bool classChainLacks(lua_State* L, int mt, int slot, int keyRef, int indexKeyRef)
{
    lua_rawgeti(L, mt, slot);
    // The lookup skips a slot that holds no table.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return true;
    }
    for (int depth = 0; depth < 16; ++depth) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, keyRef);
        lua_rawget(L, -2);
        const bool found = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (found || !lua_getmetatable(L, -1))
            break;
        // table, metatable
        const auto* entry = classMetatableEntry(L);
        if (!entry || entry->second) {
            lua_pop(L, 1);
            break;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, indexKeyRef);
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 3);
            return true;
        }
        if (!lua_istable(L, -1)) {
            lua_pop(L, 2);
            break;
        }
        // table, metatable, next: go on with next
        lua_replace(L, -3);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return false;
}


void forgetClassMetatables() { classMetatables().clear(); }

} // namespace luaengine
