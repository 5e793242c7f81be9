#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerServerBindings()
{
    g_luaInterface.declareClass("Server", "LuaObject");
}

void registerConnectionBindings()
{
    g_luaInterface.declareClass("Connection", "LuaObject");
}

void registerProtocolBindings()
{
    g_luaInterface.declareClass("Protocol", "LuaObject");
}
