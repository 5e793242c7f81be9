/*
 * Writes a generated thing file and sprite file into a mounted directory, loads them through the
 * global managers, then starts the map and minimap.
 */
#include "MapWorldBench.h"

#include <cstdlib>

#include "assets/GameConfig.h"
#include "assets/SpriteManager.h"
#include "assets/ThingTypeManager.h"
#include "game/Game.h"
#include "lua/LuaInterface.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "support/MapWorld.h"

namespace benchsupport {

MapWorldBench::MapWorldBench()
{
    g_luaInterface.init();
    g_gameConfig.init();
    g_things.init();
    dir.write("things.dat", testsupport::mapWorldDat().bytes());
    dir.write("things.spr", testsupport::mapWorldSprites().bytes(1, true));
    // The version and features must be set before the loads below, because they decide how the
    // files are parsed.
    g_game.setClientVersion(1098);
    g_game.enableFeature(Zan::GameSpritesU32);
    // The world's thing file is written with its animation blocks.
    g_game.enableFeature(Zan::GameEnhancedAnimations);
    // A failed dat load skips the sprites, and either failure ends the process before anything is
    // timed.
    if (!g_things.loadDat("/things.dat") || !g_sprites.loadSpr("/things"))
        std::abort();
    g_map.init();
    g_minimap.init();
}

} // namespace benchsupport
