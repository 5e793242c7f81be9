#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "assets/GameGeneration.h"
#include "game/Game.h"
#include "support/FakeGameServer.h"
#include "support/UseGameProfile.h"

// What the game session tests set up before a login: g_game for a
// generation, and a fake game server of that generation. Tests that use it
// link zantor_game.
namespace testsupport {

// A fake game server of the profile whose private key is `key` (null as in
// the server's default options) and which answers a login with onLogin
// (empty: the server's default answer).
inline std::unique_ptr<FakeGameServer> startFakeGameServer(const GameWireProfile& profile, EVP_PKEY* key,
                                                           std::function<void(FakeGameServer&, const FakeLogin&)> onLogin)
{
    FakeGameServer::Options options;
    options.profile = profile;
    options.key = key;
    options.onLogin = std::move(onLogin);
    return std::make_unique<FakeGameServer>(std::move(options));
}

} // namespace testsupport
