#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerPlatformBindings()
{
    g_luaInterface.declareSingleton("g_platform");
}
