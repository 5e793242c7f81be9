#include "lua/LuaObject.h"

#include <cstring>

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

uint64_t LuaObject::luaFieldKeyBit(std::string_view key)
{
    // Keys are short: a word-wise multiply mix whose top six bits depend on
    // every byte picks the bit.
    constexpr uint64_t mul = 0xff51afd7ed558ccdull;
    uint64_t h = 0x9E3779B97F4A7C15ull * (key.size() + 1);
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, key.data() + i, sizeof word);
        h = (h ^ word) * mul;
    }
    // The last 0-7 bytes in at most two loads that may overlap (which loses
    // nothing: the length is mixed in already).
    const char* rest = key.data() + i;
    const size_t restSize = key.size() - i;
    uint64_t tail = 0;
    if (restSize >= 4) {
        uint32_t low, high;
        std::memcpy(&low, rest, sizeof low);
        std::memcpy(&high, rest + restSize - 4, sizeof high);
        tail = low | uint64_t(high) << 32;
    } else if (restSize > 0) {
        const auto byte = [rest](size_t n) { return uint64_t(static_cast<unsigned char>(rest[n])); };
        tail = byte(0) | byte(restSize / 2) << 8 | byte(restSize - 1) << 16;
    }
    h = (h ^ tail) * mul;
    return uint64_t(1) << (h >> 58);
}

void LuaObject::pushOwnFieldsTable(int expectedKeys)
{
    lua_State* L = g_luaInterface.getLuaState();
    if (fieldsTableRef == -1) {
        lua_createtable(L, 0, expectedKeys);
        lua_pushvalue(L, -1);
        fieldsTableRef = g_luaInterface.ref();
        g_luaInterface.newFieldsTable(fieldsTableRef);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsTableRef);
    }
}

void LuaObject::pushLuaFieldsTableFor(std::string_view key)
{
    pushOwnFieldsTable();
    g_luaInterface.markFieldKeys(fieldsTableRef, luaFieldKeyBit(key));
}

void LuaObject::storeLuaFieldFromStack(std::string_view key)
{
    // stack: value
    lua_State* L = g_luaInterface.getLuaState();
    pushLuaFieldsTableFor(key);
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

bool LuaObject::pushFieldsTableClearing(std::string_view key, int expectedKeys)
{
    lua_State* L = g_luaInterface.getLuaState();
    // A new table holds no key and has no metatable.
    const bool made = fieldsTableRef == -1;
    pushOwnFieldsTable(expectedKeys);
    if (made)
        return true;
    // Only a script can give the table a metatable, and no script has held a
    // table whose keys are still known (one handed out, or reachable through
    // the registry, may hold any key).
    const uint64_t keys = g_luaInterface.fieldKeyBits(fieldsTableRef);
    if (keys == ~uint64_t(0) && lua_getmetatable(L, -1)) {
        lua_pop(L, 2);
        clearLuaField(key);
        return false;
    }
    // A key the table cannot hold needs neither its string nor a look-up.
    if ((keys & luaFieldKeyBit(key)) == 0)
        return true;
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

void LuaObject::pushRawFieldKey(std::string_view key)
{
    g_luaInterface.markFieldKeys(fieldsTableRef, luaFieldKeyBit(key));
    lua_pushlstring(g_luaInterface.getLuaState(), key.data(), key.size());
}

void LuaObject::storeRawFieldFromStack()
{
    // stack: table, key, value
    lua_State* L = g_luaInterface.getLuaState();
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
