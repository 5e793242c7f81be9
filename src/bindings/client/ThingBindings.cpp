#include "bindings/client/ClientBindings.h"

#include "game/Thing.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

// Every thing on the map: identity and place, type tests, the thing type's
// flags and market data, and the presentation kept on the thing.
void registerThingBindings()
{
    g_luaInterface.declareClass<Thing, AttachableObject>();
}
