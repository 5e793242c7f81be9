#pragma once

// What the session benchmarks share: the scripts' state with both
// registrations, g_things started, g_game at the login profile's versions,
// and a fake game server on loopback that answers a login with the
// enter-game message.
#include <chrono>
#include <memory>

#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "core/Crypt.h"
#include "core/ResourceManager.h"
#include "game/Game.h"
#include "lua/LuaInterface.h"
#include "protocol/ProtocolGame.h"
#include "support/FakeGameServer.h"
#include "support/NetFixtures.h"
#include "support/RsaTestKey.h"

namespace benchsession {

using Clock = std::chrono::steady_clock;

// Polls the game I/O context and the dispatcher, as the draw thread does,
// until done holds; false after the limit.
template<typename Done>
bool pollUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        testsupport::pollNetworkOnce();
    }
    return true;
}

struct BenchSession
{
    BenchSession()
    {
        g_resources.init(nullptr);
        g_luaInterface.init();
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        // What the program's start-up hands the game layer.
        g_game.setSessionMaker(&ProtocolGame::makeSession);
        g_things.init();
        testsupport::GameWireProfile profile;
        profile.protocolVersion = 1098;
        profile.clientVersion = 1098;
        profile.with({2});
        g_game.setProtocolVersion(profile.protocolVersion);
        g_game.setClientVersion(profile.clientVersion);
        g_game.enableFeature(Zan::GameAccountNames);
        key = testsupport::RsaTestKey::generate(1024);
        g_crypt.rsaSetPublicKey(key.n, key.e);

        testsupport::FakeGameServer::Options options;
        options.profile = profile;
        options.key = key.key.get();
        options.onLogin = [](testsupport::FakeGameServer& s, const testsupport::FakeLogin&) {
            s.send(s.builder().enterGame().take());
        };
        server = std::make_unique<testsupport::FakeGameServer>(std::move(options));
    }

    // Logs in and polls until the game has started.
    bool login()
    {
        g_game.loginWorld("account", "secret", "World", "127.0.0.1", static_cast<uint16_t>(server->port()), "Player",
                          "", "", "");
        return pollUntil([] { return g_game.isOnline(); });
    }

    testsupport::RsaTestKey key;
    std::unique_ptr<testsupport::FakeGameServer> server;
};

} // namespace benchsession
