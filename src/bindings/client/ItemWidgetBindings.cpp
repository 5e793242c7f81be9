/*
 * Makes four widget classes known to Lua: UIItem, UIEffect, UIMissile and UISprite, each declared
 * with UIWidget as its base. The four blocks share one order: declare the class, add a static
 * create, then add the member functions under the names scripts call. Everything goes into
 * g_luaInterface and nothing is kept here, so the function only has to run once before scripts use
 * these classes.
 */
#include "bindings/client/ClientBindings.h"

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "game/Effect.h"
#include "game/Item.h"
#include "game/Missile.h"
#include "map/UIEffect.h"
#include "map/UIItem.h"
#include "map/UIMissile.h"
#include "map/UISprite.h"
#include "ui/UIWidget.h"

// The widgets that show one thing or one sprite inside a window.
void registerItemWidgetBindings()
{
    auto& lua = g_luaInterface;

    lua.declareClass<UIItem, UIWidget>();
    // create is a class function, called without an instance. Each call makes a new widget and
    // returns it in a shared_ptr, so the object lives as long as some holder keeps that pointer.
    lua.addClassStaticFunction<UIItem>("create", [] { return std::make_shared<UIItem>(); });
    // The string is the name scripts see and the member pointer is the code that runs. The
    // compiler checks the pointer but not that the two agree, so renaming the C++ method leaves
    // scripts working, while changing the string breaks their calls at run time only.
    lua.addClassMemberFunction<UIItem>("setItemId", &UIItem::setItemId);
    lua.addClassMemberFunction<UIItem>("setItemCount", &UIItem::setItemCount);
    lua.addClassMemberFunction<UIItem>("setItemSubType", &UIItem::setItemSubType);
    lua.addClassMemberFunction<UIItem>("setItemVisible", &UIItem::setItemVisible);
    lua.addClassMemberFunction<UIItem>("setItem", &UIItem::setItem);
    lua.addClassMemberFunction<UIItem>("setVirtual", &UIItem::setVirtual);
    lua.addClassMemberFunction<UIItem>("setShowCount", &UIItem::setShowCount);
    lua.addClassMemberFunction<UIItem>("clearItem", &UIItem::clearItem);
    lua.addClassMemberFunction<UIItem>("getItemId", &UIItem::getItemId);
    lua.addClassMemberFunction<UIItem>("getItemCount", &UIItem::getItemCount);
    lua.addClassMemberFunction<UIItem>("getItemSubType", &UIItem::getItemSubType);
    lua.addClassMemberFunction<UIItem>("getItemCountOrSubType", &UIItem::getItemCountOrSubType);
    lua.addClassMemberFunction<UIItem>("getItem", &UIItem::getItem);
    lua.addClassMemberFunction<UIItem>("isVirtual", &UIItem::isVirtual);
    lua.addClassMemberFunction<UIItem>("isItemVisible", &UIItem::isItemVisible);

    lua.declareClass<UIEffect, UIWidget>();
    lua.addClassStaticFunction<UIEffect>("create", [] { return std::make_shared<UIEffect>(); });
    lua.addClassMemberFunction<UIEffect>("setEffectId", &UIEffect::setEffectId);
    lua.addClassMemberFunction<UIEffect>("setEffectVisible", &UIEffect::setEffectVisible);
    lua.addClassMemberFunction<UIEffect>("setEffect", &UIEffect::setEffect);
    // setVirtual and isVirtual are also bound for UIItem and UIMissile. The template argument says
    // which class a name belongs to, so a block copied for a new widget must change it on every
    // line.
    lua.addClassMemberFunction<UIEffect>("setVirtual", &UIEffect::setVirtual);
    lua.addClassMemberFunction<UIEffect>("clearEffect", &UIEffect::clearEffect);
    lua.addClassMemberFunction<UIEffect>("getEffectId", &UIEffect::getEffectId);
    lua.addClassMemberFunction<UIEffect>("getEffect", &UIEffect::getEffect);
    lua.addClassMemberFunction<UIEffect>("isVirtual", &UIEffect::isVirtual);
    lua.addClassMemberFunction<UIEffect>("isEffectVisible", &UIEffect::isEffectVisible);

    lua.declareClass<UIMissile, UIWidget>();
    lua.addClassStaticFunction<UIMissile>("create", [] { return std::make_shared<UIMissile>(); });
    lua.addClassMemberFunction<UIMissile>("setMissileId", &UIMissile::setMissileId);
    lua.addClassMemberFunction<UIMissile>("setMissileVisible", &UIMissile::setMissileVisible);
    lua.addClassMemberFunction<UIMissile>("setMissile", &UIMissile::setMissile);
    lua.addClassMemberFunction<UIMissile>("setVirtual", &UIMissile::setVirtual);
    lua.addClassMemberFunction<UIMissile>("clearMissile", &UIMissile::clearMissile);
    lua.addClassMemberFunction<UIMissile>("getMissileId", &UIMissile::getMissileId);
    lua.addClassMemberFunction<UIMissile>("getMissile", &UIMissile::getMissile);
    lua.addClassMemberFunction<UIMissile>("isVirtual", &UIMissile::isVirtual);
    lua.addClassMemberFunction<UIMissile>("isMissileVisible", &UIMissile::isMissileVisible);
    // The direction pair has no counterpart in the other three blocks.
    lua.addClassMemberFunction<UIMissile>("setDirection", &UIMissile::setDirection);
    lua.addClassMemberFunction<UIMissile>("getDirection", &UIMissile::getDirection);

    // Unlike the three classes above, this one offers scripts no object setter or getter and no
    // virtual flag: they work by sprite id and colour, and ask hasSprite.
    lua.declareClass<UISprite, UIWidget>();
    lua.addClassStaticFunction<UISprite>("create", [] { return std::make_shared<UISprite>(); });
    lua.addClassMemberFunction<UISprite>("setSpriteId", &UISprite::setSpriteId);
    lua.addClassMemberFunction<UISprite>("clearSprite", &UISprite::clearSprite);
    lua.addClassMemberFunction<UISprite>("getSpriteId", &UISprite::getSpriteId);
    lua.addClassMemberFunction<UISprite>("setSpriteColor", &UISprite::setSpriteColor);
    lua.addClassMemberFunction<UISprite>("hasSprite", &UISprite::hasSprite);
}
