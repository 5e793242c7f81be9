#pragma once

#include <cstdlib>
#include <string>

#include "LoaderFuzzing.h"
#include "assets/ThingTypeManager.h"
#include "game/Game.h"
#include "support/FakeGameTypes.h"
#include "support/GameGenerations.h"

// What the game protocol's targets share: the fake server's thing types
// loaded once, and g_game set as a generation's profile says.
namespace fuzzing {

inline void loadFakeThingTypes()
{
    const std::string dat = testsupport::FakeGameTypes::dat().bytes();
    writeFile("things.dat", reinterpret_cast<const uint8_t*>(dat.data()), dat.size());
    // The layout the writer uses: 32-bit sprite ids, animation blocks.
    g_game.setClientVersion(1098);
    g_game.enableFeature(Zan::GameSpritesU32);
    g_game.enableFeature(Zan::GameEnhancedAnimations);
    g_things.init();
    if (!g_things.loadDat("/things.dat"))
        std::abort();
}

inline void useGameProfile(const testsupport::GameWireProfile& profile)
{
    g_game.setProtocolVersion(profile.protocolVersion);
    g_game.setClientVersion(profile.clientVersion);
    g_game.resetFeatures();
    for (int feature = 0; feature < 126; ++feature)
        if (profile.has(feature))
            g_game.enableFeature(Zan::featureNumbered(feature));
}

} // namespace fuzzing
