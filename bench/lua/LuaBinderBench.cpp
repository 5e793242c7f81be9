// Bound-function overhead against a hand-written lua_CFunction doing the same
// work, and the cost of global and object call-outs.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <lua.hpp>

#include "lua/LuaObject.h"
#include "lua/luabinder.h"

// Every heap allocation of the process is counted.
namespace {
// Atomic because any thread may allocate. Relaxed order is enough, as only the total matters and
// no other data is published through it.
std::atomic<long> g_allocations{ 0 };
}

// Replaces the global operator; the default array form calls it too. Memory taken straight from
// malloc, or through the aligned forms, is not counted.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p); // NOLINT: pairs with the malloc of operator new above
}
// The compiler may choose the sized form, so it has to release with free as well.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

class BenchObject : public LuaObject
{
public:
    // Small on purpose, so that the cost of the call dominates: with value 5 and "abc" it returns
    // 5 + 3 + 3 = 11.
    int work(int value, std::string_view text) { return value + static_cast<int>(text.size()) + m_base; }

private:
    int m_base = 3;
};

namespace {

constexpr int callsPerIteration = 1000000;

// The baseline: reads the object, the integer and the text straight off the
// stack, with no checks, and pushes the result.
int handWrittenWork(lua_State* L)
{
    // Trusts the caller entirely: argument 1 has to be the userdata of a BenchObject. The loops
    // below keep to that by passing only obj.
    auto* payload = static_cast<LuaInterface::ObjectUserdata*>(lua_touserdata(L, 1));
    // A raw pointer with no reference count touched; the userdata on the Lua stack keeps the
    // object alive during the call.
    auto* object = static_cast<BenchObject*>(payload->object.get());
    const int value = static_cast<int>(lua_tointeger(L, 2));
    size_t len = 0;
    const char* text = lua_tolstring(L, 3, &len);
    lua_pushinteger(L, object->work(value, std::string_view(text, len)));
    return 1;
}

// The same work written by hand with the checks a safe binding needs: the
// object must be one of ours and a BenchObject, it is held for the call, and
// the integer must be a number.
int checkedHandWrittenWork(lua_State* L)
{
    // The slot is null when the argument is not an object, and can also be there but empty, so
    // both are tested before the cast.
    LuaObjectPtr* slot = g_luaInterface.toLuaObjectSlot(1);
    if (!slot || !*slot)
        return luaL_error(L, "not an object");
    // The copied pointer is the hold on the object, and a cast to the wrong class yields null. The
    // cast and the counting are part of what this variant measures.
    const std::shared_ptr<BenchObject> object = std::dynamic_pointer_cast<BenchObject>(*slot);
    if (!object || !lua_isnumber(L, 2))
        return luaL_error(L, "bad arguments");
    const int value = static_cast<int>(lua_tonumber(L, 2));
    // Null when the argument is neither a string nor a number, which then counts as empty text.
    // Without a length, the view ends at the first zero byte, unlike in the unchecked version.
    const char* text = lua_tostring(L, 3);
    lua_pushinteger(L, object->work(value, text ? std::string_view(text) : std::string_view()));
    return 1;
}

struct LuaSetup
{
    LuaSetup()
    {
        // The order matters: the interface comes first, then the class, then the hand-written
        // functions in the class's table, and obj before the chunk that reads it.
        g_luaInterface.init();
        g_luaInterface.declareClass<BenchObject>();
        g_luaInterface.addClassMemberFunction<BenchObject>("work", &BenchObject::work);
        lua_State* L = g_luaInterface.getLuaState();
        // Puts the class's table on the stack, so both functions are found through the object just
        // like the bound one. The pop below removes it again.
        g_luaInterface.getGlobal(cpp_class_name<BenchObject>());
        lua_pushcfunction(L, handWrittenWork);
        lua_setfield(L, -2, "handWork");
        lua_pushcfunction(L, checkedHandWrittenWork);
        lua_setfield(L, -2, "checkedWork");
        lua_pop(L, 1);
        object = std::make_shared<BenchObject>();
        g_luaInterface.pushLuaObject(object);
        lua_setglobal(L, "obj");
        // The chunk runs once and leaves five closures in the global loops. The functions are
        // looked up here and kept in locals, so direct, hand and checked time the bare call, while
        // method and handMethod look the name up on the object in every round.
        g_luaInterface.loadBuffer(
            "local N = ... local o = obj local direct = o.work local hand = o.handWork local checked = o.checkedWork local s = 'abc' "
            "loops = {"
            " direct = function() local sum = 0 for i = 1, N do sum = sum + direct(o, i, s) end return sum end,"
            " hand = function() local sum = 0 for i = 1, N do sum = sum + hand(o, i, s) end return sum end,"
            " checked = function() local sum = 0 for i = 1, N do sum = sum + checked(o, i, s) end return sum end,"
            " method = function() local sum = 0 for i = 1, N do sum = sum + o:work(i, s) end return sum end,"
            " handMethod = function() local sum = 0 for i = 1, N do sum = sum + o:handWork(i, s) end return sum end,"
            "}",
            "=bench");
        // Becomes N in the chunk, which the closures keep, so the loops themselves take no
        // arguments.
        lua_pushinteger(L, callsPerIteration);
        g_luaInterface.protectedCall(1, 0);
    }

    std::shared_ptr<BenchObject> object;
};

LuaSetup& setup()
{
    // Shared by all benchmarks and built by whichever runs first. Callers invoke it before reading
    // the allocation count, so its own allocations stay out of the results.
    static LuaSetup s;
    return s;
}

void runLoop(benchmark::State& state, const char* loop)
{
    setup();
    lua_State* L = g_luaInterface.getLuaState();
    long allocations = 0;
    for (auto _ : state) {
        lua_getglobal(L, "loops");
        lua_getfield(L, -1, loop);
        // Drops the loops table from under the function, so that only the function is left for
        // protectedCall.
        lua_remove(L, -2);
        // The count is read right around the call, so the lookups above never show up as
        // allocations of the loop.
        const long before = g_allocations.load();
        g_luaInterface.protectedCall(0, 1);
        allocations += g_allocations.load() - before;
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        // Removes the sum, which keeps the Lua stack level from one iteration to the next.
        lua_pop(L, 1);
    }
    // Total calls as an inverted rate, which gives seconds per call: an iteration of 50 ms over
    // 1,000,000 calls shows as 50 ns. The loop's own arithmetic is included, equally in each
    // variant.
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * callsPerIteration,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_call"] = static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * callsPerIteration);
}

void BM_BoundMember(benchmark::State& state) { runLoop(state, "direct"); }
void BM_HandWritten(benchmark::State& state) { runLoop(state, "hand"); }
void BM_HandWrittenChecked(benchmark::State& state) { runLoop(state, "checked"); }
void BM_BoundMemberMethodSyntax(benchmark::State& state) { runLoop(state, "method"); }
void BM_HandWrittenMethodSyntax(benchmark::State& state) { runLoop(state, "handMethod"); }

void BM_CallGlobalFieldNoHandler(benchmark::State& state)
{
    setup();
    // Replaces the global with an empty table, so onPing is missing whichever benchmark ran
    // before.
    g_luaInterface.loadBuffer("g_game = {}", "=bench");
    g_luaInterface.protectedCall(0, 0);
    // Read after the chunk has been loaded and run, so that only the call-outs are counted.
    const long before = g_allocations.load();
    for (auto _ : state)
        g_luaInterface.callGlobalField("g_game", "onPing", 7);
    state.counters["allocs_per_call"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

void BM_CallGlobalFieldOneHandler(benchmark::State& state)
{
    setup();
    // The handler adds to a local of the chunk, so its own work is tiny and the figure is mostly
    // the call-out.
    g_luaInterface.loadBuffer("local n = 0 g_game = { onPing = function(v) n = n + v end }", "=bench");
    g_luaInterface.protectedCall(0, 0);
    const long before = g_allocations.load();
    for (auto _ : state)
        g_luaInterface.callGlobalField("g_game", "onPing", 7);
    state.counters["allocs_per_call"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

// An object call-out of a name that neither the class nor the object has:
// most call-outs of a widget, which has few callbacks. One object has no
// field table, the other one holding a value under another key.
void BM_ObjectCallOutNoHandler(benchmark::State& state)
{
    setup();
    const auto bare = std::make_shared<BenchObject>();
    const auto withFields = std::make_shared<BenchObject>();
    // Gives this object a field table, so that the lookup has to search it and miss.
    withFields->storeLuaField("child", 1);
    const long before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bare->luaCallLuaField("onHoverChange", true));
        benchmark::DoNotOptimize(withFields->luaCallLuaField("onHoverChange", true));
    }
    // Each iteration makes two call-outs, hence the 2. The reported time per iteration is not
    // halved and covers both.
    state.counters["allocs_per_call"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(2 * state.iterations());
}

} // namespace

// Benchmarks run in the order they are registered, so each hand-written loop is listed ahead of
// the bound one it is compared with.
BENCHMARK(BM_HandWritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundMember)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenMethodSyntax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundMemberMethodSyntax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallGlobalFieldNoHandler);
BENCHMARK(BM_CallGlobalFieldOneHandler);
BENCHMARK(BM_ObjectCallOutNoHandler);

BENCHMARK_MAIN();
