#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerUILayoutBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass("UILayout", "LuaObject");
    lua.declareClass("UIBoxLayout", "UILayout");
    lua.declareClass("UIVerticalLayout", "UIBoxLayout");
    lua.declareClass("UIHorizontalLayout", "UIBoxLayout");
    lua.declareClass("UIGridLayout", "UILayout");
    lua.declareClass("UIAnchorLayout", "UILayout");
}
