// What the game session costs where a player feels it.
// 1. A login on loopback: g_game.loginWorld until the game has started (the
//    fake game server reads the login packet and answers with the enter-game
//    message; the client sends the fight modes at game start), beside a
//    plain loopback connect through the same connection class that writes
//    and reads the same byte counts in the same order (the floor).
// 2. The getters UI scripts poll every frame (isOnline, getLocalPlayer,
//    getPing, isConnectionOk) called from a LuaJIT loop while online, beside
//    bare lua_CFunctions pushing the same fields (the floor): ns per call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchSession.h"
#include "game/LocalPlayer.h"
#include "net/Connection.h"
#include "support/RawTcpServer.h"

namespace {

using benchsession::Clock;
using benchsession::pollUntil;

struct LoginFixture : benchsession::BenchSession
{
    LoginFixture()
    {
        // One login to learn the byte counts of the floor. The fight modes
        // go out on a later turn of the I/O context than the one the game
        // started on: polled for, not waited for.
        if (!login() || !pollUntil([this] { return !server->received().empty(); }))
            std::abort();
        const auto frames = server->rawFrames();
        if (frames.size() < 2)
            std::abort();
        loginBytes = frames[0].size();
        fightModeBytes = frames[1].size();
        answerBytes = server->frame(server->builder().enterGame().take()).size();
        g_game.forceLogout();
        if (!server->waitForDisconnect())
            std::abort();
    }

    size_t loginBytes = 0, answerBytes = 0, fightModeBytes = 0;
};

LoginFixture& loginFixture()
{
    static LoginFixture fixture;
    return fixture;
}

void BM_LoginWorldUntilGameStart(benchmark::State& state)
{
    LoginFixture& f = loginFixture();
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!f.login()) {
            state.SkipWithError("no game start");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        g_game.forceLogout();
        if (!f.server->waitForDisconnect()) {
            state.SkipWithError("no disconnect");
            break;
        }
    }
}

// The floor: connect, write the login's bytes, read the answer's, write the
// fight modes' bytes, against a server that reads and answers the same
// counts.
void BM_PlainLoopbackRoundTripsOfTheSameBytes(benchmark::State& state)
{
    LoginFixture& f = loginFixture();
    const size_t loginBytes = f.loginBytes, answerBytes = f.answerBytes, fightModeBytes = f.fightModeBytes;
    testsupport::RawTcpServer server([=](testsupport::RawConnection& peer) {
        if (peer.readExactly(loginBytes).size() != loginBytes)
            return;
        peer.write(std::string(answerBytes, '\x01'));
        peer.readExactly(fightModeBytes);
        peer.readToEnd();
    });
    const std::string login(loginBytes, '\x02'), fightModes(fightModeBytes, '\x03');
    int handled = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto connection = std::make_shared<Connection>();
        bool answered = false;
        connection->connect("127.0.0.1", static_cast<uint16_t>(server.port()), [&] {
            connection->write(reinterpret_cast<const uint8_t*>(login.data()), login.size());
            connection->read(static_cast<uint16_t>(answerBytes), [&](const uint8_t*, uint16_t) {
                connection->write(reinterpret_cast<const uint8_t*>(fightModes.data()), fightModes.size());
                answered = true;
            });
        });
        if (!pollUntil([&] { return answered; })) {
            state.SkipWithError("no answer");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        connection->close();
        if (!server.waitHandled(++handled)) {
            state.SkipWithError("the server did not end");
            break;
        }
    }
}

// The floor of the getters: each pushes its field and nothing else.
int handIsOnline(lua_State* L)
{
    lua_pushboolean(L, g_game.isOnline());
    return 1;
}
int handGetLocalPlayer(lua_State* L)
{
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        g_luaInterface.pushLuaObject(player);
    else
        lua_pushnil(L);
    return 1;
}
int handGetPing(lua_State* L)
{
    lua_pushinteger(L, static_cast<int32_t>(g_game.getPing()));
    return 1;
}
int handIsConnectionOk(lua_State* L)
{
    lua_pushboolean(L, g_game.isConnectionOk());
    return 1;
}

constexpr int getterRounds = 10000;
constexpr int gettersPerRound = 4;

// The two loops, one over g_game and one over the hand-written table, each
// answering 2 a round while online with no ping measured (1 + 1 - 1 + 1).
void loadGetterLoops()
{
    lua_State* L = g_luaInterface.getLuaState();
    lua_newtable(L);
    const std::pair<const char*, lua_CFunction> hand[] = {{"isOnline", handIsOnline},
                                                          {"getLocalPlayer", handGetLocalPlayer},
                                                          {"getPing", handGetPing},
                                                          {"isConnectionOk", handIsConnectionOk}};
    for (const auto& [name, function] : hand) {
        lua_pushcfunction(L, function);
        lua_setfield(L, -2, name);
    }
    lua_setglobal(L, "handGame");
    g_luaInterface.loadBuffer("local function poll(game, n)\n"
                              "  local c = 0\n"
                              "  for i = 1, n do\n"
                              "    if game.isOnline() then c = c + 1 end\n"
                              "    if game.getLocalPlayer() then c = c + 1 end\n"
                              "    c = c + game.getPing()\n"
                              "    if game.isConnectionOk() then c = c + 1 end\n"
                              "  end\n"
                              "  return c\n"
                              "end\n"
                              "getterLoops = {\n"
                              "  bound = function(n) return poll(g_game, n) end,\n"
                              "  hand = function(n) return poll(handGame, n) end,\n"
                              "}\n",
                              "=getters");
    g_luaInterface.protectedCall(0, 0);
}

void runGetterLoop(benchmark::State& state, const char* loop)
{
    LoginFixture& f = loginFixture();
    static const bool loaded = (loadGetterLoops(), true);
    (void)loaded;
    if (!f.login()) {
        state.SkipWithError("no game start");
        return;
    }
    lua_State* L = g_luaInterface.getLuaState();
    for (auto _ : state) {
        lua_getglobal(L, "getterLoops");
        lua_getfield(L, -1, loop);
        lua_remove(L, -2);
        lua_pushinteger(L, getterRounds);
        g_luaInterface.protectedCall(1, 1);
        if (lua_tointeger(L, -1) != 2 * getterRounds)
            state.SkipWithError("wrong answer");
        lua_pop(L, 1);
    }
    state.counters["per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * getterRounds * gettersPerRound,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    g_game.forceLogout();
    if (!f.server->waitForDisconnect())
        state.SkipWithError("no disconnect");
}

void BM_HandWrittenSessionGetters(benchmark::State& state) { runGetterLoop(state, "hand"); }
void BM_BoundSessionGetters(benchmark::State& state) { runGetterLoop(state, "bound"); }

} // namespace

BENCHMARK(BM_HandWrittenSessionGetters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundSessionGetters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoopbackRoundTripsOfTheSameBytes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginWorldUntilGameStart)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
