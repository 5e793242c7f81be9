#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerWindowBindings()
{
    g_luaInterface.declareSingleton("g_window");
}
