#include "lua/LuaObject.h"

#include <lua.hpp>

#include "core/Logger.h"
#include "lua/CheckedBuild.h"

LuaObject::~LuaObject()
{
    releaseLuaFieldsTable();
}

void LuaObject::releaseLuaFieldsTable()
{
    if (fieldsTableRef == -1)
        return;
    g_luaInterface.unref(fieldsTableRef);
    fieldsTableRef = -1;
    callOutNamesStored = false;
}

void LuaObject::pushLuaFieldsTable()
{
    ZANTOR_LUA_STACK_EFFECT(effect, g_luaInterface.getLuaState(), 1, "the field table's push");
    pushOwnFieldsTable({});
    callOutNamesStored = true;
}

void LuaObject::shareLuaFieldsTable(LuaObject& other)
{
    if (&other == this || (fieldsTableRef != -1 && other.fieldsTableRef == fieldsTableRef))
        return;
    other.pushLuaFieldsTable();
    g_luaInterface.pop(1);
    releaseLuaFieldsTable();
    fieldsTableRef = other.fieldsTableRef;
    // A call-out the other object's scripts store is this one's too.
    callOutNamesStored = true;
}

void LuaObject::forgetLuaFieldsTable()
{
    fieldsTableRef = -1;
    callOutNamesStored = false;
}

void LuaObject::pushOwnFieldsTable(std::string_view key, int expectedKeys)
{
    lua_State* L = g_luaInterface.getLuaState();
    if (isCallOutName(key))
        callOutNamesStored = true;
    if (fieldsTableRef == -1) {
        lua_createtable(L, 0, expectedKeys);
        lua_pushvalue(L, -1);
        fieldsTableRef = g_luaInterface.ref();
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsTableRef);
    }
}

void LuaObject::storeLuaFieldFromStack(std::string_view key)
{
    // stack: value
    lua_State* L = g_luaInterface.getLuaState();
    ZANTOR_LUA_STACK_EFFECT(effect, L, -1, "a field's store pops its value");
    pushOwnFieldsTable(key);
    lua_pushlstring(L, key.data(), key.size());
    lua_pushvalue(L, -3);
    lua_settable(L, -3);
    lua_pop(L, 2);
}

void LuaObject::clearLuaField(std::string_view key)
{
    g_luaInterface.pushNil();
    storeLuaFieldFromStack(key);
}

void LuaObject::pushFieldMove(std::string_view oldKey, std::string_view newKey, int expectedKeys)
{
    lua_State* L = g_luaInterface.getLuaState();
    ZANTOR_LUA_STACK_EFFECT(effect, L, 3, "a field's move pushes the table and both keys");
    pushOwnFieldsTable(newKey, expectedKeys);
    lua_pushlstring(L, oldKey.data(), oldKey.size());
    lua_pushlstring(L, newKey.data(), newKey.size());
}

void LuaObject::finishFieldMove()
{
    // stack: table, old key, new key, value. Everything that allocates is
    // done: nothing below runs a collection step, so whether the table has a
    // metatable holds for both stores.
    lua_State* L = g_luaInterface.getLuaState();
    ZANTOR_LUA_STACK_EFFECT(effect, L, -4, "a field's move pops the table, both keys and the value");
    const int table = lua_gettop(L) - 3;
    if (lua_getmetatable(L, table)) {
        lua_pop(L, 1);
        lua_pushvalue(L, table + 1);
        lua_pushnil(L);
        lua_settable(L, table);
        lua_settable(L, table);
    } else {
        // A key the table lacks is left alone: a raw nil store would make
        // room for it.
        lua_pushvalue(L, table + 1);
        lua_rawget(L, table);
        const bool held = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (held) {
            lua_pushvalue(L, table + 1);
            lua_pushnil(L);
            lua_rawset(L, table);
        }
        lua_rawset(L, table);
    }
    lua_settop(L, table - 1);
}

void LuaObject::getLuaField(std::string_view key)
{
    ZANTOR_LUA_STACK_EFFECT(effect, g_luaInterface.getLuaState(), 1, "a field's read pushes its value");
    if (fieldsTableRef == -1) {
        g_luaInterface.pushNil();
        return;
    }
    g_luaInterface.getRef(fieldsTableRef);
    g_luaInterface.getField(key);
    g_luaInterface.remove(-2);
}

std::string LuaObject::getClassName() const
{
    return stdext::demangle_type(typeid(*this));
}

void LuaObject::refuseForeignThreadCall(std::string_view field)
{
    g_logger.warning("luaCallLuaField(" + std::string(field) + ") is being called outside the context of the lua call.");
}

void LuaObject::checkSharedOwnership()
{
    // Throws the standard bad weak pointer exception when the object is not
    // under shared ownership. An object once owned so stays so until it is
    // destroyed, so this is checked once; the look-up takes a share only when
    // there is something to call.
    (void)shared_from_this();
    sharedOwnershipChecked = true;
}
