#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerUIWidgetBindings()
{
    g_luaInterface.declareClass("UIWidget", "LuaObject");
}
