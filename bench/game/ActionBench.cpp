// What a player action costs on its way to the wire, online against the
// fake game server on loopback.
// 1. A walk key: g_game.walk(1) from a LuaJIT loop until its framed bytes
//    are handed to the connection, beside the same one-byte request built
//    and sent through Protocol::send in C++ (the floor): us per call.
// 2. autoWalk with 127 steps from Lua, beside the same message written
//    directly and sent (the floor): us per call.
// The server reads and keeps every body; each run checks that it received
// what was sent.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "BenchSession.h"
#include "map/Map.h"
#include "net/OutputMessage.h"
#include "protocol/ProtocolGame.h"

namespace {

using benchsession::pollUntil;

constexpr int CallsPerIteration = 1000;
constexpr int PathSteps = 127;

struct OnlineFixture : benchsession::BenchSession
{
    OnlineFixture()
    {
        g_map.init();
        if (!login())
            std::abort();

        g_luaInterface.loadBuffer("local walk = g_game.walk\n"
                                  "local autoWalk = g_game.autoWalk\n"
                                  "local path = {}\n"
                                  "for i = 1, 127 do path[i] = 1 end\n"
                                  "local start = {x = 100, y = 100, z = 7}\n"
                                  "actionLoops = {\n"
                                  "  walk = function(n) for i = 1, n do walk(1) end end,\n"
                                  "  autoWalk = function(n) for i = 1, n do autoWalk(path, start) end end,\n"
                                  "}\n",
                                  "=actions");
        g_luaInterface.protectedCall(0, 0);
    }

    // A fresh session for each benchmark: the server's record of what it
    // received starts empty again.
    bool freshSession()
    {
        g_game.forceLogout();
        if (!server->waitForDisconnect() || !login())
            return false;
        sent = 1;
        return true;
    }

    // Waits until the server holds every body sent so far.
    bool drained()
    {
        // Counted without copying what the server holds.
        return pollUntil([this] { return server->waitForReceived(sent, std::chrono::milliseconds(0)); },
                         std::chrono::seconds(20));
    }

    size_t sent = 1; // the fight modes of the game start
};

OnlineFixture& fixture()
{
    static OnlineFixture f;
    return f;
}

// Outside the timing: the server holds every request of the iteration.
bool drainUntimed(benchmark::State& state, OnlineFixture& f)
{
    f.sent += CallsPerIteration;
    state.PauseTiming();
    const bool drained = f.drained();
    state.ResumeTiming();
    if (!drained)
        state.SkipWithError(("the server received " + std::to_string(f.server->received().size()) + " requests of " +
                             std::to_string(f.sent))
                                .c_str());
    return drained;
}

void countPerCall(benchmark::State& state)
{
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * CallsPerIteration,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runLuaLoop(benchmark::State& state, const char* loop)
{
    OnlineFixture& f = fixture();
    if (!f.freshSession()) {
        state.SkipWithError("no game start");
        return;
    }
    lua_State* L = g_luaInterface.getLuaState();
    for (auto _ : state) {
        lua_getglobal(L, "actionLoops");
        lua_getfield(L, -1, loop);
        lua_remove(L, -2);
        lua_pushinteger(L, CallsPerIteration);
        g_luaInterface.protectedCall(1, 0);
        if (!drainUntimed(state, f))
            break;
    }
    countPerCall(state);
}

void runNativeLoop(benchmark::State& state, const std::string& body)
{
    OnlineFixture& f = fixture();
    if (!f.freshSession()) {
        state.SkipWithError("no game start");
        return;
    }
    const ProtocolGamePtr protocol = ProtocolGame::ofSession();
    for (auto _ : state) {
        for (int i = 0; i < CallsPerIteration; ++i) {
            const auto msg = std::make_shared<OutputMessage>();
            msg->addBytes(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
            protocol->send(msg);
        }
        if (!drainUntimed(state, f))
            break;
    }
    countPerCall(state);
}

std::string autoWalkBody()
{
    std::string body{'\x64', static_cast<char>(PathSteps)};
    body.append(PathSteps, '\x01');
    return body;
}

void BM_StepRequestSentNatively(benchmark::State& state) { runNativeLoop(state, std::string(1, '\x66')); }
void BM_WalkFromLua(benchmark::State& state) { runLuaLoop(state, "walk"); }
void BM_PathRequestSentNatively(benchmark::State& state) { runNativeLoop(state, autoWalkBody()); }
void BM_AutoWalkFromLua(benchmark::State& state) { runLuaLoop(state, "autoWalk"); }

} // namespace

BENCHMARK(BM_StepRequestSentNatively)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkFromLua)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathRequestSentNatively)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AutoWalkFromLua)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
