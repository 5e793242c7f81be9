#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerUIQrCodeBindings()
{
    g_luaInterface.declareClass("UIQrCode", "UIWidget");
}
