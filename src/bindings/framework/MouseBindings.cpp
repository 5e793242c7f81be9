#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerMouseBindings()
{
    g_luaInterface.declareSingleton("g_mouse");
}
