/*
 * Exposes part of the global game configuration to scripts as the table g_gameConfig. Each getter
 * is a function that asks the native object when called, not a value stored in the table at
 * registration.
 */
#include "bindings/client/ClientBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "assets/GameConfig.h"

// The tuning values the scripts read; the rest are native only.
void registerGameConfigBindings()
{
    using M = GameConfig;
    auto bind = singletonBinder("g_gameConfig", &g_gameConfig);

    // The one entry here that is no query. It is bound, not run, so this registration loads no
    // fonts.
    bind("loadFonts", &M::loadFonts);
    bind("getSpriteSize", &M::getSpriteSize);
    bind("isDrawingInformationByWidget", &M::isDrawingInformationByWidget);
    bind("isAdjustCreatureInformationBasedCropSize", &M::isAdjustCreatureInformationBasedCropSize);
    bind("getShieldBlinkTicks", &M::getShieldBlinkTicks);
    bind("getCreatureNameFontName", &M::getCreatureNameFontName);
    bind("getAnimatedTextFontName", &M::getAnimatedTextFontName);
    bind("getStaticTextFontName", &M::getStaticTextFontName);
    bind("getWidgetTextFontName", &M::getWidgetTextFontName);
}
