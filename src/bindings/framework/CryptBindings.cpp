#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerCryptBindings()
{
    g_luaInterface.declareSingleton("g_crypt");
}
