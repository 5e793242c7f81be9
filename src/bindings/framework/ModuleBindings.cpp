#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerModuleManagerBindings()
{
    g_luaInterface.declareSingleton("g_modules");
}

void registerModuleBindings()
{
    g_luaInterface.declareClass("Module", "LuaObject");
}
