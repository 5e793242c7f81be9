#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerUIManagerBindings()
{
    g_luaInterface.declareSingleton("g_ui");
}
