// Random Lua values, tables nested and cyclic among them, handed to the game
// layer's Lua API: read by its argument casts (the lists, the text map and
// the records; every cast answers without touching the stack, and what it
// read pushes back; the outfit's under a random choice of the game features
// its keys follow), or passed to one of its functions, an object of each
// class that has a "create" among the values. A call answers or raises the
// error of a failed native call, and leaves the caller's stack as it was.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "LoaderFuzzing.h"
#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/client/ClientValueCasts.h"
#include "game/Game.h"
#include "game/OutfitLua.h"
#include "lua/LuaInterface.h"
#include "lua/luavaluecasts.h"
#include "map/Map.h"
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


// The functions the registration installs, as (table, name), with whether the
// table is a class (its members take an object first).
struct Installed
{
    std::string table;
    std::string name;
};
std::vector<Installed> g_functions;
std::vector<std::string> g_classes;

void registerClientApi()
{
    // As the client starts it: things made by the calls (items, the
    // creature widget's own creature) find the null type, none loaded.
    g_things.init();
    g_luaInterface.setInstallObserver([](LuaInterface::Installed what, std::string_view table, std::string_view nameOrBase) {
        if (what == LuaInterface::Installed::Function)
            g_functions.push_back({ std::string(table), std::string(nameOrBase) });
        else if (what == LuaInterface::Installed::Class)
            g_classes.emplace_back(table);
    });
    registerClientLuaFunctions();
    g_luaInterface.setInstallObserver(nullptr);
    // As the client ends: the map lets go of the widgets that the calls
    // attached to its things while Lua and the caches their destruction
    // reaches still stand, not in its own destructor after them.
    std::atexit([] { g_map.clean(); });
}

// The outfit form's keys follow four game features: a random choice of them.
void chooseOutfitFeatures(uint8_t bits)
{
    const Zan::GameFeature features[] = { Zan::GamePlayerAddons, Zan::GamePlayerMounts, Zan::GameFamiliars,
                                          Zan::GameWingsAurasEffectsShaders };
    for (int i = 0; i < 4; ++i)
        g_game.setFeature(features[i], (bits >> i) & 1);
}

void castEverything(lua_State* L, Recipe& recipe)
{
    chooseOutfitFeatures(recipe.byte());
    castAndPushBack<Outfit>(L);
    castAndPushBack<std::vector<uint8_t>>(L);
    castAndPushBack<std::vector<uint16_t>>(L);
    castAndPushBack<std::vector<Zan::Direction>>(L);
    castAndPushBack<std::map<std::string, std::string>>(L);
    castAndPushBack<Position>(L);
    castAndPushBack<Light>(L);
    castAndPushBack<Color>(L);
    castAndPushBack<TRect<int>>(L);
    castAndPushBack<TSize<int>>(L);
}

// Calls one function with an object (or a random value) and random
// arguments, through a protected call from a Lua frame of the caller.
void callOne(lua_State* L, Recipe& recipe, int tables)
{
    const Installed& function = g_functions[recipe.byte() % g_functions.size()];
    const bool isGlobal = function.table == "global";
    const int below = lua_gettop(L);
    lua_getglobal(L, isGlobal ? function.name.c_str() : function.table.c_str());
    if (!isGlobal) {
        lua_getfield(L, -1, function.name.c_str());
        lua_remove(L, -2);
    }
    const int count = recipe.byte() % 6;
    for (int i = 0; i < count; ++i) {
        // Now and then an object of one of the classes in some place.
        if (!g_classes.empty() && recipe.byte() % 3 == 0) {
            lua_getglobal(L, g_classes[recipe.byte() % g_classes.size()].c_str());
            lua_getfield(L, -1, "create");
            lua_remove(L, -2);
            if (lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) != 0) {
                lua_pop(L, 1);
                lua_pushnil(L);
            }
        } else {
            pushValue(L, recipe, tables, 0);
        }
    }
    if (lua_pcall(L, count, LUA_MULTRET, 0) != 0) {
        const char* error = lua_tostring(L, -1);
        if (!error || std::string_view(error).find("C++ call failed: ") == std::string_view::npos)
            std::abort();
    }
    lua_settop(L, below);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (fuzzing::startLua(registerClientApi), true);
    (void)started;
    lua_State* L = g_luaInterface.getLuaState();
    lua_settop(L, 0);
    lua_newtable(L);
    Recipe recipe(data, size);
    if (recipe.byte() % 2 == 0) {
        pushValue(L, recipe, 1, 0);
        castEverything(L, recipe);
    } else {
        while (!recipe.done())
            callOne(L, recipe, 1);
    }
    if (lua_gettop(L) < 1)
        std::abort();
    lua_settop(L, 0);
    // Each input starts from an empty map: the widgets, creatures and texts
    // an input's calls left there would otherwise live on into the next.
    g_map.clean();
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
