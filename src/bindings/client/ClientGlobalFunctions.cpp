#include "bindings/client/ClientBindings.h"

#include "game/Outfit.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "stdext/Position.h"

// The game layer's global functions that need no game object.
void registerClientGlobalFunctions()
{
    auto& lua = g_luaInterface;
    lua.addGlobalFunction("getOutfitColor", &Outfit::getColor);
    lua.addGlobalFunction("getAngleFromPos", &getAngleFromPos);
    lua.addGlobalFunction("getDirectionFromPos", &getDirectionFromPos);
}
