#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerUITextEditBindings()
{
    g_luaInterface.declareClass("UITextEdit", "UIWidget");
}
