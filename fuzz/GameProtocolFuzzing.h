#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "LoaderFuzzing.h"
#include "assets/ThingTypeManager.h"
#include "game/Game.h"
#include "support/BundledGenerations.h"
#include "support/FakeGameTypes.h"
#include "support/GameGenerations.h"
#include "support/UseGameProfile.h"

// What the game protocol's targets share: the fake server's thing types
// loaded once, the generations an input picks from, and g_game set as a
// generation's profile says.
namespace fuzzing {

// The tests' generations, then every row of the client's own table of
// versions, read from data/ (ZANTOR_DATA_DIR) at the first call: a table
// that does not read ends the target, as its rows must be fuzzed.
inline const std::vector<testsupport::GameGeneration>& protocolGenerations()
{
    const auto& all = testsupport::fuzzedGenerations(ZANTOR_DATA_DIR);
    if (all.size() <= testsupport::gameGenerations().size())
        std::abort();
    return all;
}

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

using testsupport::useGameProfile;

} // namespace fuzzing
