/*
 * Gives scripts a g_sprites table over the global SpriteManager object, to load and unload its
 * sprite file and query its state.
 */
#include "bindings/client/ClientBindings.h"

#include "assets/SpriteManager.h"
#include "bindings/framework/SingletonBinder.h"

void registerSpriteManagerBindings()
{
    using M = SpriteManager;
    auto bind = singletonBinder("g_sprites", &g_sprites);

    bind("loadSpr", &M::loadSpr);
    bind("unload", &M::unload);
    bind("isLoaded", &M::isLoaded);
    bind("getSprSignature", &M::getSprSignature);
    bind("getSpritesCount", &M::getSpritesCount);
}
