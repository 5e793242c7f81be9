/*
 * Gives scripts two ways to write sprite images to files, through a g_spriteAppearances table over
 * the global SpriteAppearances object.
 */
#include "bindings/client/ClientBindings.h"

#include "assets/SpriteAppearances.h"
#include "bindings/framework/SingletonBinder.h"

void registerSpriteAppearancesBindings()
{
    using M = SpriteAppearances;
    auto bind = singletonBinder("g_spriteAppearances", &g_spriteAppearances);

    bind("saveSpriteToFile", &M::saveSpriteToFile);
    bind("saveSheetToFileBySprite", &M::saveSheetToFileBySprite);
}
