#include "bindings/client/ClientBindings.h"

#include "game/Container.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

// An open container window, read only: the game changes it.
void registerContainerBindings()
{
    g_luaInterface.declareClass<Container>();
}
