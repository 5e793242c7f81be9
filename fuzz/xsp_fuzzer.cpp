// An XSP sprite container read by the sprite manager: the entry table and
// every entry's PNG bytes. Bad input is a logged failure or an empty image.
#include "FuzzReach.h"
#include "LoaderFuzzing.h"
#include "assets/GameConfig.h"
#include "assets/SpriteManager.h"
#include "image/Image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The loaders raise their Lua callbacks.
    static const bool luaReady = (fuzzing::startLua(), true);
    (void)luaReady;
    static const bool configured = [] {
        // XSP files need sprites of 64 pixels.
        const std::string setup = "game\n  sprite-size: 64\n";
        fuzzing::writeFile("data/setup.zaml", reinterpret_cast<const uint8_t*>(setup.data()), setup.size());
        g_gameConfig.init();
        // Without the size every input stops at the loader's first check.
        if (g_gameConfig.getSpriteSize() != 64)
            std::abort();
        return true;
    }();
    (void)configured;
    fuzzing::writeFile("things.xsp", data, size);
    if (g_sprites.loadSpr("/things")) {
        fuzzing::reached("an XSP file read");
        for (int id = -1; id <= 64; ++id)
            if (g_sprites.getSpriteImage(id))
                fuzzing::reached("a sprite decoded");
    }
    g_sprites.unload();
    return 0;
}
