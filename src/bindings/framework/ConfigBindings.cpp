#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerConfigManagerBindings()
{
    g_luaInterface.declareSingleton("g_configs");
}

void registerConfigBindings()
{
    g_luaInterface.declareClass("Config", "LuaObject");
}
