#include "bindings/client/ClientBindings.h"

#include "lua/LuaInterface.h"

// g_game: the table of the game session, also the one on which the session
// raises its script events ("onProtocolVersionChange" ...).
void registerGameBindings()
{
    g_luaInterface.declareSingleton("g_game");
}
