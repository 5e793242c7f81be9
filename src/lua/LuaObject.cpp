#include "lua/LuaObject.h"

#include <lua.hpp>

#include "core/Logger.h"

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
}

void LuaObject::pushLuaFieldsTable()
{
    if (fieldsTableRef == -1) {
        g_luaInterface.newTable();
        g_luaInterface.pushValue(-1);
        fieldsTableRef = g_luaInterface.ref();
    } else {
        g_luaInterface.getRef(fieldsTableRef);
    }
}

void LuaObject::storeLuaFieldFromStack(std::string_view key)
{
    // stack: value
    pushLuaFieldsTable();
    g_luaInterface.pushString(key);
    g_luaInterface.pushValue(-3);
    g_luaInterface.setTable(-3);
    g_luaInterface.pop(2);
}

void LuaObject::clearLuaField(std::string_view key)
{
    g_luaInterface.pushNil();
    storeLuaFieldFromStack(key);
}

bool LuaObject::pushFieldsTableClearing(std::string_view key)
{
    lua_State* L = g_luaInterface.getLuaState();
    if (fieldsTableRef == -1) {
        // A new table holds no key and has no metatable.
        pushLuaFieldsTable();
        return true;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsTableRef);
    if (lua_getmetatable(L, -1)) {
        lua_pop(L, 2);
        clearLuaField(key);
        return false;
    }
    lua_pushlstring(L, key.data(), key.size());
    lua_pushvalue(L, -1);
    lua_rawget(L, -3);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
    } else {
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    return true;
}

void LuaObject::storeRawFieldFromStack(std::string_view key)
{
    // stack: table, value
    lua_State* L = g_luaInterface.getLuaState();
    lua_pushlstring(L, key.data(), key.size());
    lua_insert(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void LuaObject::getLuaField(std::string_view key)
{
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

bool LuaObject::pushLuaCallField(std::string_view field)
{
    if (!LuaInterface::isLuaThread()) {
        g_logger.warning("luaCallLuaField(" + std::string(field) + ") is being called outside the context of the lua call.");
        return false;
    }
    // Throws the standard bad weak pointer exception when the object is not
    // under shared ownership. An object once owned so stays so until it is
    // destroyed, so this is checked once; the look-up takes a share only when
    // there is something to call.
    if (!sharedOwnershipChecked) {
        (void)shared_from_this();
        sharedOwnershipChecked = true;
    }
    return g_luaInterface.pushObjectCallField(*this, field);
}
