/*
 * Registers the QR code widget with Lua as a subclass of UIWidget, with a constructor function and
 * a getter and setter each for the code and its border.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "ui/UIQrCode.h"

void registerUIQrCodeBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass("UIQrCode", "UIWidget");
    lua.addClassStaticFunction<UIQrCode>("create", []() { return std::make_shared<UIQrCode>(); });
    lua.addClassMemberFunction<UIQrCode>("getCode", &UIQrCode::getCode);
    lua.addClassMemberFunction<UIQrCode>("getCodeBorder", &UIQrCode::getCodeBorder);
    lua.addClassMemberFunction<UIQrCode>("setCode", &UIQrCode::setCode);
    lua.addClassMemberFunction<UIQrCode>("setCodeBorder", &UIQrCode::setCodeBorder);
}
