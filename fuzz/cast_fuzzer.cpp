// Random Lua values, tables nested and cyclic among them, read by the
// argument casts of the game layer's bindings: the lists, the text map and
// the records. Every cast answers without touching the stack, and what it
// read pushes back.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <lua.hpp>

#include "LoaderFuzzing.h"
#include "bindings/client/ClientValueCasts.h"
#include "lua/LuaInterface.h"
#include "lua/luavaluecasts.h"
#include "stdext/Position.h"

namespace {

// Reads the input as a recipe of Lua values.
class Recipe
{
public:
    Recipe(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool done() const { return m_pos >= m_size; }

    double number()
    {
        double value = 0;
        uint8_t bytes[sizeof value] = {};
        for (uint8_t& b : bytes)
            b = byte();
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

constexpr int maxDepth = 5;

// Pushes one value; tables made so far stay in the registry table at index
// tables (1-based), so that a later value can name an earlier table.
void pushValue(lua_State* L, Recipe& recipe, int tables, int depth)
{
    static const double special[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(), 9223372036854775808.0,
                                      18446744073709551616.0, -0.0, 4294967296.0, 65536.0, 256.0, -1.0 };
    switch (recipe.byte() % 9) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, recipe.byte() & 1); break;
    case 2: lua_pushinteger(L, static_cast<int8_t>(recipe.byte()) * 37); break;
    case 3: lua_pushnumber(L, recipe.number()); break;
    case 4: lua_pushnumber(L, special[recipe.byte() % (sizeof special / sizeof special[0])]); break;
    case 5: {
        std::string text(recipe.byte() % 24, '\0');
        for (char& c : text)
            c = static_cast<char>(recipe.byte());
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    case 6: {
        const int made = static_cast<int>(lua_objlen(L, tables));
        if (made > 0) {
            lua_rawgeti(L, tables, 1 + recipe.byte() % made);
            break;
        }
        [[fallthrough]];
    }
    case 7: {
        if (depth >= maxDepth) {
            lua_pushnil(L);
            break;
        }
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawseti(L, tables, static_cast<int>(lua_objlen(L, tables)) + 1);
        const int count = recipe.byte() % 8;
        for (int i = 0; i < count && !recipe.done(); ++i) {
            pushValue(L, recipe, tables, depth + 1);
            // Lua has no nil or NaN keys.
            if (lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -1)))) {
                lua_pop(L, 1);
                lua_pushinteger(L, i + 1);
            }
            pushValue(L, recipe, tables, depth + 1);
            lua_rawset(L, -3);
        }
        break;
    }
    default: {
        // A record-like table: the keys the casts read.
        static const char* const keys[] = { "x", "y", "z", "color", "intensity", "type", "auxType", "addons", "head",
                                            "body", "legs", "feet", "mount", "familiar", "wings", "effects", "auras",
                                            "shaders", "r", "g", "b", "a", "width", "height" };
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawseti(L, tables, static_cast<int>(lua_objlen(L, tables)) + 1);
        const int count = recipe.byte() % 12;
        for (int i = 0; i < count && !recipe.done(); ++i) {
            lua_pushstring(L, keys[recipe.byte() % (sizeof keys / sizeof keys[0])]);
            if (depth >= maxDepth)
                lua_pushinteger(L, recipe.byte());
            else
                pushValue(L, recipe, tables, depth + 1);
            lua_rawset(L, -3);
        }
        break;
    }
    }
}

// Casts the value on top into T and pushes what was read; the stack must be
// as it was afterwards.
template<typename T>
void castAndPushBack(lua_State* L)
{
    const int top = lua_gettop(L);
    T value{};
    if (luavalue_cast(-1, value)) {
        luavalue_push(value);
        lua_pop(L, 1);
    }
    if (lua_gettop(L) != top)
        std::abort();
}

template<typename T>
void castOnly(lua_State* L)
{
    const int top = lua_gettop(L);
    T value{};
    (void)luavalue_cast(-1, value);
    if (lua_gettop(L) != top)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (fuzzing::startLua(), true);
    (void)started;
    lua_State* L = g_luaInterface.getLuaState();
    lua_settop(L, 0);
    lua_newtable(L);
    Recipe recipe(data, size);
    pushValue(L, recipe, 1, 0);

    castAndPushBack<std::vector<uint8_t>>(L);
    castAndPushBack<std::vector<uint16_t>>(L);
    castAndPushBack<std::vector<Zan::Direction>>(L);
    castAndPushBack<std::map<std::string, std::string>>(L);
    castAndPushBack<Position>(L);
    castAndPushBack<Light>(L);
    castAndPushBack<Color>(L);
    castAndPushBack<TRect<int>>(L);
    castAndPushBack<TSize<int>>(L);

    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
