#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerLoginHttpBindings()
{
    g_luaInterface.declareClass("LoginHttp", "LuaObject");
}

void registerHttpBindings()
{
    g_luaInterface.declareSingleton("g_http");
}
