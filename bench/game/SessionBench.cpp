// What the game session costs where a player feels it.
// 1. A login on loopback: g_game.loginWorld until the game has started (the
//    fake game server reads the login packet and answers with the enter-game
//    message; the client sends the fight modes at game start), beside a
//    plain loopback connect through the same connection class that writes
//    and reads the same byte counts in the same order (the floor).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "core/Crypt.h"
#include "core/ResourceManager.h"
#include "game/Game.h"
#include "lua/LuaInterface.h"
#include "net/Connection.h"
#include "support/FakeGameServer.h"
#include "support/NetFixtures.h"
#include "support/RawTcpServer.h"
#include "support/RsaTestKey.h"

namespace {

using Clock = std::chrono::steady_clock;

testsupport::GameWireProfile loginProfile()
{
    testsupport::GameWireProfile profile;
    profile.protocolVersion = 1098;
    profile.clientVersion = 1098;
    profile.with({2});
    return profile;
}

// Polls the game I/O context and the dispatcher, as the draw thread does,
// until done holds; false after 10 s.
template<typename Done>
bool pollUntil(Done done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        testsupport::pollNetworkOnce();
    }
    return true;
}

struct LoginFixture
{
    LoginFixture()
    {
        g_resources.init(nullptr);
        g_luaInterface.init();
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        g_things.init();
        const testsupport::GameWireProfile profile = loginProfile();
        g_game.setProtocolVersion(profile.protocolVersion);
        g_game.setClientVersion(profile.clientVersion);
        g_game.enableFeature(static_cast<Zan::GameFeature>(2));
        key = testsupport::RsaTestKey::generate(1024);
        g_crypt.rsaSetPublicKey(key.n, key.e);

        testsupport::FakeGameServer::Options options;
        options.profile = profile;
        options.key = key.key.get();
        options.onLogin = [](testsupport::FakeGameServer& s, const testsupport::FakeLogin&) {
            s.send(s.builder().enterGame().take());
        };
        server = std::make_unique<testsupport::FakeGameServer>(std::move(options));

        // One login to learn the byte counts of the floor.
        if (!login() || !server->waitForReceived(1))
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

    bool login()
    {
        g_game.loginWorld("account", "secret", "World", "127.0.0.1", static_cast<uint16_t>(server->port()), "Player",
                          "", "", "");
        return pollUntil([] { return g_game.isOnline(); });
    }

    testsupport::RsaTestKey key;
    std::unique_ptr<testsupport::FakeGameServer> server;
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

} // namespace

BENCHMARK(BM_PlainLoopbackRoundTripsOfTheSameBytes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginWorldUntilGameStart)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
