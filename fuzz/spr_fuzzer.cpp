// A legacy spr sprite file read by the sprite manager: the header, the
// address table and every sprite's runs, with the 4-byte count and the alpha
// channel switched by the first input byte. Bad input is an empty image.
#include "LoaderFuzzing.h"
#include "assets/SpriteManager.h"
#include "game/Game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The loaders raise their Lua callbacks.
    static const bool luaReady = (fuzzing::startLua(), true);
    (void)luaReady;
    if (size < 1)
        return 0;
    g_game.setFeature(Zan::GameSpritesU32, data[0] & 1);
    g_game.setFeature(Zan::GameSpritesAlphaChannel, data[0] & 2);
    fuzzing::writeFile("things.spr", data + 1, size - 1);
    try {
        if (g_sprites.loadSpr("/things"))
            for (int id = -1; id <= 64; ++id)
                (void)g_sprites.getSpriteImage(id);
    } catch (const std::exception&) {
        // A header cut short is the loader's error for its caller.
    }
    g_sprites.unload();
    return 0;
}
