#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerInputMessageBindings()
{
    g_luaInterface.declareClass("InputMessage", "LuaObject");
}

void registerOutputMessageBindings()
{
    g_luaInterface.declareClass("OutputMessage", "LuaObject");
}
