#include "bindings/client/ClientBindings.h"

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "map/UISprite.h"
#include "ui/UIWidget.h"

// The widgets that show one thing or one sprite inside a window.
void registerItemWidgetBindings()
{
    auto& lua = g_luaInterface;

    lua.declareClass<UISprite, UIWidget>();
    lua.addClassStaticFunction<UISprite>("create", [] { return std::make_shared<UISprite>(); });
    lua.addClassMemberFunction<UISprite>("setSpriteId", &UISprite::setSpriteId);
    lua.addClassMemberFunction<UISprite>("clearSprite", &UISprite::clearSprite);
    lua.addClassMemberFunction<UISprite>("getSpriteId", &UISprite::getSpriteId);
    lua.addClassMemberFunction<UISprite>("setSpriteColor", &UISprite::setSpriteColor);
    lua.addClassMemberFunction<UISprite>("hasSprite", &UISprite::hasSprite);
}
