#pragma once

#include "lua/LuaInterface.h"
#include "lua/luavaluecasts.h"

// Raises a script event of the game session on the global table g_game.
// Before the Lua state exists (start-up, native tests) there is nobody to
// tell, so nothing is called.
template<typename... Args>
void raiseGameEvent(const char* event, const Args&... args)
{
    if (g_luaInterface.isInitialized())
        g_luaInterface.callGlobalField("g_game", event, args...);
}
