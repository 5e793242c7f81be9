/*
 * Wraps the Lua C API for the one state this interface holds, and keeps values alive or findable
 * through references in the registry and a weak table. Most helpers work on the top of the stack:
 * setters consume the value there and getters leave one. Those that push a key first turn a
 * relative index into an absolute one, so callers count from the stack as it is before the call.
 * Raw stores by name and metatable changes also report through classTablesChanged.
 */
#include "lua/LuaInterface.h"

#include <lua.hpp>

// References into the registry and the weak table, and the stack helpers.

int LuaInterface::makeWeakRef()
{
    ++nextWeakRefId;
    // 2147483646 is the highest id given out; numbering then resumes at 0, before another
    // increment could overflow the int.
    if (nextWeakRefId == 2147483647)
        nextWeakRefId = 0;
    lua_rawgeti(luaState, LUA_REGISTRYINDEX, weakTableRef);
    // lua_rawseti takes the value from the top and needs the table below it, so the two change
    // places. The value is consumed.
    lua_insert(luaState, -2);
    lua_rawseti(luaState, -2, nextWeakRefId);
    lua_pop(luaState, 1);
    return nextWeakRefId;
}

// Leaves one value in any case: nil if the table has no entry for the id.
void LuaInterface::getWeakRef(int id)
{
    lua_rawgeti(luaState, LUA_REGISTRYINDEX, weakTableRef);
    lua_rawgeti(luaState, -1, id);
    lua_remove(luaState, -2);
}

// Pops the value. For nil, luaL_ref returns a negative constant and stores nothing, which unref
// then ignores.
int LuaInterface::ref() { return luaL_ref(luaState, LUA_REGISTRYINDEX); }

void LuaInterface::unref(int ref)
{
    if (ref >= 0 && luaState && !closing)
        luaL_unref(luaState, LUA_REGISTRYINDEX, ref);
}

void LuaInterface::getRef(int ref) { lua_rawgeti(luaState, LUA_REGISTRYINDEX, ref); }

int LuaInterface::absIndex(int index) const
{
    // Pseudo-indices such as the registry and the globals do not depend on the height and pass
    // unchanged. With 5 values on the stack, -1 becomes 5 and -2 becomes 4.
    return (index > 0 || index <= LUA_REGISTRYINDEX) ? index : lua_gettop(luaState) + index + 1;
}

int LuaInterface::stackSize() const { return lua_gettop(luaState); }
void LuaInterface::setStackSize(int size) { lua_settop(luaState, size); }
void LuaInterface::pop(int n)
{
    // lua_pop with a negative count would set the height instead: -1 would empty the frame.
    if (n > 0)
        lua_pop(luaState, n);
}
void LuaInterface::insert(int index) { lua_insert(luaState, index); }
void LuaInterface::remove(int index) { lua_remove(luaState, index); }
void LuaInterface::pushValue(int index) { lua_pushvalue(luaState, index); }
void LuaInterface::pushNil() { lua_pushnil(luaState); }
void LuaInterface::pushBoolean(bool value) { lua_pushboolean(luaState, value); }
void LuaInterface::pushInteger(long value) { lua_pushinteger(luaState, value); }
void LuaInterface::pushNumber(double value) { lua_pushnumber(luaState, value); }
void LuaInterface::pushString(std::string_view value) { lua_pushlstring(luaState, value.data(), value.size()); }
// Stops at the first zero byte, where pushString keeps the whole length given.
void LuaInterface::pushCString(const char* value) { lua_pushstring(luaState, value); }
void LuaInterface::pushLightUserdata(void* pointer) { lua_pushlightuserdata(luaState, pointer); }
void LuaInterface::newTable() { lua_newtable(luaState); }
void LuaInterface::createTable(int arraySize, int recordSize) { lua_createtable(luaState, arraySize, recordSize); }
void LuaInterface::getField(std::string_view key, int index)
{
    // Resolved before the key is pushed; afterwards -1 would name the key and not the table.
    index = absIndex(index);
    pushString(key);
    lua_gettable(luaState, index);
}
void LuaInterface::setField(std::string_view key, int index)
{
    index = absIndex(index);
    pushString(key);
    // lua_settable expects the key below the value, which was already on top.
    lua_insert(luaState, -2);
    lua_settable(luaState, index);
}
void LuaInterface::rawGet(std::string_view key, int index)
{
    index = absIndex(index);
    pushString(key);
    lua_rawget(luaState, index);
}
void LuaInterface::rawSet(std::string_view key, int index)
{
    // A raw store bypasses __newindex, the route by which keys added to class tables are otherwise
    // noticed.
    classTablesChanged();
    index = absIndex(index);
    pushString(key);
    lua_insert(luaState, -2);
    lua_rawset(luaState, index);
}
// The number comes before the index here, the reverse of the order in lua_rawgeti.
void LuaInterface::rawGeti(int n, int index) { lua_rawgeti(luaState, index, n); }
void LuaInterface::rawSeti(int n, int index) { lua_rawseti(luaState, index, n); }
void LuaInterface::getTable(int index) { lua_gettable(luaState, index); }
void LuaInterface::setTable(int index) { lua_settable(luaState, index); }
void LuaInterface::getGlobal(std::string_view key)
{
    // No index needs resolving, since the globals pseudo-index does not shift with the push. The
    // look-up honours a metatable on the globals table.
    pushString(key);
    lua_gettable(luaState, LUA_GLOBALSINDEX);
}
void LuaInterface::setGlobal(std::string_view key)
{
    pushString(key);
    lua_insert(luaState, -2);
    lua_settable(luaState, LUA_GLOBALSINDEX);
}
// Replaces the key on top with the next key and its value; at the end it pops the key and pushes
// nothing.
bool LuaInterface::next(int index) { return lua_next(luaState, index) != 0; }
bool LuaInterface::getMetatable(int index) { return lua_getmetatable(luaState, index) != 0; }
void LuaInterface::setMetatable(int index)
{
    classTablesChanged();
    lua_setmetatable(luaState, index);
}
void LuaInterface::getEnv(int index) { lua_getfenv(luaState, index); }
// Pops the environment table even when it returns false for a value that can have none.
bool LuaInterface::setEnv(int index) { return lua_setfenv(luaState, index) != 0; }

bool LuaInterface::isNil(int index) const { return lua_isnil(luaState, index); }
bool LuaInterface::isBoolean(int index) const { return lua_isboolean(luaState, index); }
// Tests the actual type: the text "10" is no number here, though lua_isnumber would accept it.
// isString likewise refuses numbers.
bool LuaInterface::isNumber(int index) const { return lua_type(luaState, index) == LUA_TNUMBER; }
bool LuaInterface::isString(int index) const { return lua_type(luaState, index) == LUA_TSTRING; }
bool LuaInterface::isTable(int index) const { return lua_istable(luaState, index); }
bool LuaInterface::isFunction(int index) const { return lua_isfunction(luaState, index); }
bool LuaInterface::isCFunction(int index) const { return lua_iscfunction(luaState, index); }
bool LuaInterface::isLuaFunction(int index) const { return lua_isfunction(luaState, index) && !lua_iscfunction(luaState, index); }
bool LuaInterface::isUserdata(int index) const { return lua_isuserdata(luaState, index); }
// Only nil and false give false; 0 and the empty string count as true.
bool LuaInterface::toBoolean(int index) const { return lua_toboolean(luaState, index) != 0; }
double LuaInterface::toNumber(int index) const { return lua_tonumber(luaState, index); }
const char* LuaInterface::luaTypeName(int index) const { return lua_typename(luaState, lua_type(luaState, index)); }

std::string LuaInterface::readString(int index)
{
    size_t len = 0;
    // Turns a number on the stack into text in place, which would confuse lua_next if done to its
    // key.
    const char* s = lua_tolstring(luaState, index, &len);
    return s ? std::string(s, len) : std::string();
}

std::string LuaInterface::popAsString()
{
    // Copied before the pop, after which Lua may free the string.
    std::string value = readString(-1);
    pop();
    return value;
}

// The view points into Lua's own string, so it holds only while the value stays on the stack or is
// referenced elsewhere.
std::string_view LuaInterface::toStringView(int index)
{
    size_t len = 0;
    const char* s = lua_tolstring(luaState, index, &len);
    return s ? std::string_view(s, len) : std::string_view();
}

