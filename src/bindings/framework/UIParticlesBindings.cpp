#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerUIParticlesBindings()
{
    g_luaInterface.declareClass("UIParticles", "UIWidget");
}
