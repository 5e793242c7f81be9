#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerProxyBindings()
{
    g_luaInterface.declareSingleton("g_proxy");
}
