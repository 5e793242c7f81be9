// The game configuration "/data/setup" read at start-up into a fresh set of
// values: any document ends with every value either read or at its default,
// the sprite size one the sprites are built for and every value that later
// code divides by above zero, and the configured fonts looked up by name.
#include <cstdlib>

#include "FuzzReach.h"
#include "LoaderFuzzing.h"
#include "assets/GameConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::writeFile("data/setup.zaml", data, size);
    GameConfig config;
    config.init();
    if (config.getSpriteSize() != 32 && config.getSpriteSize() != 64)
        std::abort();
    if (config.getInvisibleTicksPerFrame() == 0 || config.getItemTicksPerFrame() == 0 ||
        config.getEffectTicksPerFrame() == 0 || config.getMissileTicksPerFrame() == 0 ||
        config.getAnimatedTextDuration() == 0)
        std::abort();
    if (config.getSpriteSize() == 64)
        fuzzing::reached("a setup naming sprites of 64 pixels");
    config.loadFonts();
    (void)config.getWidgetTextFontName();
    (void)config.getCreatureNameFontName();
    config.terminate();
    return 0;
}
