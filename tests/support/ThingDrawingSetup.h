#pragma once

#include <cstdlib>

#include "assets/GameConfig.h"
#include "assets/SpriteManager.h"
#include "assets/ThingTypeManager.h"
#include "game/Game.h"
#include "graphics/DrawPoolManager.h"
#include "lua/LuaInterface.h"
#include "support/DatWriter.h"
#include "support/ManualClock.h"
#include "support/MountedDir.h"
#include "support/SpriteFileWriter.h"

namespace testsupport {

// What a benchmark that draws things starts from: Lua, a game configuration
// of 32-pixel sprites and a clock of its own; then the thing types and
// sprites it wrote, loaded from a folder of its own at their file's client
// version with 32-bit sprite ids, and the draw pools. A file that does not
// load ends the program: no figure is made of nothing drawn.
struct ThingDrawingSetup
{
    // The thing-type layout the files are written in.
    static constexpr DatLayout Layout{ .clientVersion = 1098, .enhancedAnimations = false };

    ThingDrawingSetup()
    {
        g_luaInterface.init();
        dir.write("data/setup.zaml", "game\n  sprite-size: 32\n");
        g_gameConfig.init();
        g_things.init();
    }

    void load(const DatWriter& dat, const SprWriter& spr)
    {
        dir.write("things.dat", dat.bytes());
        dir.write("things.spr", spr.bytes(1, true));
        g_game.setClientVersion(dat.layout().clientVersion);
        g_game.enableFeature(Zan::GameSpritesU32);
        if (!g_things.loadDat("/things.dat") || !g_sprites.loadSpr("/things"))
            std::abort();
        g_drawPool.init(32);
    }

    MountedDir dir;
    ManualClock clock;
};

} // namespace testsupport
