#pragma once

#include "assets/GameGeneration.h"
#include "game/Game.h"
#include "support/GameMessageBuilder.h"

// g_game set for the generation a test, a benchmark or a fuzz target writes
// its messages for: the versions, then every feature the profile turns on
// and no other.
namespace testsupport {

inline void useGameProfile(const GameWireProfile& profile)
{
    g_game.setProtocolVersion(profile.protocolVersion);
    g_game.setClientVersion(profile.clientVersion);
    g_game.resetFeatures();
    for (int f = 0; f < Zan::LastGameFeature; ++f)
        if (profile.has(f))
            g_game.enableFeature(Zan::featureNumbered(static_cast<uint8_t>(f)));
}

} // namespace testsupport
