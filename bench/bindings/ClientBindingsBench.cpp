// The game layer's bound calls that scripts make in loops over thing types,
// beside hand-written lua_CFunctions doing the same look-ups and pushes (the
// floors): one type at a time with a flag test, and the whole item list.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "assets/ThingType.h"
#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientBindings.h"
#include "core/ResourceManager.h"
#include "game/Game.h"
#include "lua/LuaInterface.h"
#include "lua/LuaObject.h"
#include "support/DatWriter.h"
#include "support/TempDir.h"

namespace {

constexpr int itemCount = 10000;
// The generated items take the ids 100 to 10099. Lists indexed by id therefore hold 10100 entries,
// the first hundred included.
constexpr int firstItemId = 100;

// getThingType(id, category) as a floor: the look-up and the push, no checks.
int handGetThingType(lua_State* L)
{
    const auto id = static_cast<uint16_t>(lua_tointeger(L, 1));
    const auto category = static_cast<ThingCategory>(lua_tointeger(L, 2));
    g_luaInterface.pushLuaObject(g_things.getThingType(id, category));
    return 1;
}

// isGround on the object at index 1: the bit test.
int handIsGround(lua_State* L)
{
    // The argument is used unchecked: it must be the userdata of a ThingType, since a wrong object
    // would be cast all the same.
    auto* payload = static_cast<LuaInterface::ObjectUserdata*>(lua_touserdata(L, 1));
    lua_pushboolean(L, static_cast<ThingType*>(payload->object.get())->isGround());
    return 1;
}

// getThingTypes(category) as a floor: the list pushed into a new table.
int handGetThingTypes(lua_State* L)
{
    const auto category = static_cast<ThingCategory>(lua_tointeger(L, 1));
    const ThingTypeList& types = g_things.getThingTypes(category);
    // Sized up front, so the table doesn't grow while it is filled.
    lua_createtable(L, static_cast<int>(types.size()), 0);
    int i = 0;
    for (const ThingTypePtr& type : types) {
        g_luaInterface.pushLuaObject(type);
        // The object is on top and the table below it. The call pops the object, and the increment
        // comes first because Lua lists start at 1.
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

// Every other item a ground.
std::string generateDat()
{
    testsupport::DatWriter dat({ .clientVersion = 1098 });
    for (int i = 0; i < itemCount; ++i) {
        testsupport::DatThing& item = dat.addItem();
        // Half of the items, those with even ids, carry the attribute; this is the 5000 that the
        // counting loops must return.
        if (i % 2 == 0)
            item.withU16(0, 150);
    }
    return dat.bytes();
}

struct Fixture
{
    Fixture()
    {
        g_resources.init(nullptr);
        dir.write("things.dat", generateDat());
        if (!g_resources.addSearchPath(dir.path().string(), true))
            std::abort();
        g_game.setClientVersion(1098);
        g_game.enableFeature(Zan::GameSpritesU32);
        g_game.enableFeature(Zan::GameEnhancedAnimations);
        g_things.init();
        // The size check ties the ids used by the loops to what the loader really produced.
        if (!g_things.loadDat("/things.dat") || g_things.getThingTypes(ThingCategoryItem).size() != firstItemId + itemCount)
            std::abort();

        g_luaInterface.init();
        // Has to come before the ThingType table is fetched below to receive handIsGround.
        registerClientLuaFunctions();
        lua_State* L = g_luaInterface.getLuaState();
        lua_newtable(L);
        lua_pushcfunction(L, handGetThingType);
        lua_setfield(L, -2, "getThingType");
        lua_pushcfunction(L, handGetThingTypes);
        lua_setfield(L, -2, "getThingTypes");
        lua_setglobal(L, "hand");
        // The hand-written method goes into the bound class's own table, so both loops find their
        // method through the same kind of look-up on the object.
        g_luaInterface.getGlobal("ThingType");
        lua_pushcfunction(L, handIsGround);
        lua_setfield(L, -2, "handIsGround");
        lua_pop(L, 1);
        // The pieces join into a single line of Lua, so a line comment in one of them would
        // swallow all that follows. The range arrives as the chunk's arguments, and the loops keep
        // it as upvalues.
        g_luaInterface.loadBuffer(
            "local first, last = ... "
            "loops = {"
            " bound = function() local n, things = 0, g_things"
            "   for id = first, last do if things.getThingType(id, 0):isGround() then n = n + 1 end end return n end,"
            " hand = function() local n, hand = 0, hand"
            "   for id = first, last do if hand.getThingType(id, 0):handIsGround() then n = n + 1 end end return n end,"
            " boundList = function() return #g_things.getThingTypes(0) end,"
            " handList = function() return #hand.getThingTypes(0) end,"
            "}",
            "=bench");
        lua_pushinteger(L, firstItemId);
        // The last id is inclusive, as in Lua's for loop: 10099.
        lua_pushinteger(L, firstItemId + itemCount - 1);
        g_luaInterface.protectedCall(2, 0);
    }

    testsupport::TempDir dir;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Runs one of the loops; expected is its answer (a check that both sides do
// the same work).
void runLoop(benchmark::State& state, const char* loop, long expected, int callsPerRun)
{
    // Called for its effect alone: the Lua state and the loops table exist only after it.
    fixture();
    lua_State* L = g_luaInterface.getLuaState();
    for (auto _ : state) {
        lua_getglobal(L, "loops");
        lua_getfield(L, -1, loop);
        // Takes the loops table out from under the function. With the result popped at the end,
        // each pass leaves the stack as it found it.
        lua_remove(L, -2);
        g_luaInterface.protectedCall(0, 1);
        if (lua_tointeger(L, -1) != expected)
            state.SkipWithError("wrong answer");
        lua_pop(L, 1);
    }
    // Inverting the rate gives seconds per call: a pass of 2 ms with 10000 calls shows as 200 ns.
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * callsPerRun,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HandWrittenGetThingTypeIsGround(benchmark::State& state) { runLoop(state, "hand", itemCount / 2, itemCount); }
void BM_BoundGetThingTypeIsGround(benchmark::State& state) { runLoop(state, "bound", itemCount / 2, itemCount); }
// The answer is the list's length, 10100, and a pass makes one call, so per_call is the cost of a
// whole list.
void BM_HandWrittenGetThingTypes(benchmark::State& state) { runLoop(state, "handList", firstItemId + itemCount, 1); }
void BM_BoundGetThingTypes(benchmark::State& state) { runLoop(state, "boundList", firstItemId + itemCount, 1); }

} // namespace

BENCHMARK(BM_HandWrittenGetThingTypeIsGround)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundGetThingTypeIsGround)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandWrittenGetThingTypes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundGetThingTypes)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
