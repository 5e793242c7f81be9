#include "bindings/client/ClientBindings.h"

#include "game/Effect.h"
#include "game/Item.h"
#include "game/Missile.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

// Items, magic effects and missiles: each a factory and its own members on
// top of Thing.
void registerItemBindings()
{
    g_luaInterface.declareClass<Item, Thing>();
}

void registerEffectBindings()
{
    g_luaInterface.declareClass<Effect, Thing>();
}

void registerMissileBindings()
{
    g_luaInterface.declareClass<Missile, Thing>();
}
