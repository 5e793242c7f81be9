/*
 * Installs two related parts of the Lua API: the g_attachedEffects table, which registers and
 * looks up effects, and the AttachedEffect class, with which a script makes and tunes a single
 * one. They are two functions because the registration pass calls them at different points, the
 * table before the global functions and the class after the missiles.
 */
#include "bindings/client/ClientBindings.h"

#include "bindings/client/ClientValueCasts.h"
#include "bindings/framework/SingletonBinder.h"
#include "game/AttachedEffect.h"
#include "game/AttachedEffectManager.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

// The registry of effect templates.
void registerAttachedEffectManagerBindings()
{
    using M = AttachedEffectManager;
    auto bind = singletonBinder("g_attachedEffects", &g_attachedEffects);

    bind("getById", &M::getById);
    // A Lua table key holds one function, so the two ways of registering need a name each.
    bind("registerByThing", &M::registerByThing);
    bind("registerByImage", &M::registerByImage);
    bind("remove", &M::remove);
    bind("clear", &M::clear);
}

// An attached effect and every setting of its drawing.
void registerAttachedEffectBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<AttachedEffect>();
    // A static function, so a script calls it with no effect in hand; the members below need one
    // to run on.
    lua.addClassStaticFunction<AttachedEffect>("create", &AttachedEffect::create);
    const auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<AttachedEffect>(name, member); };

    using E = AttachedEffect;
    bind("clone", &E::clone);
    bind("getId", &E::getId);
    bind("getSpeed", &E::getSpeed);
    bind("setOnTop", &E::setOnTop);
    bind("setSpeed", &E::setSpeed);
    bind("setDisableWalkAnimation", &E::setDisableWalkAnimation);
    // Opacity, like size, offset and shader, can be set from a script but not read back: no getter
    // is bound for it.
    bind("setOpacity", &E::setOpacity);
    bind("setDuration", &E::setDuration);
    bind("getDuration", &E::getDuration);
    bind("setHideOwner", &E::setHideOwner);
    bind("setLoop", &E::setLoop);
    bind("setPermanent", &E::setPermanent);
    bind("isPermanent", &E::isPermanent);
    bind("setTransform", &E::setTransform);
    bind("setOffset", &E::setOffset);
    bind("setDirOffset", &E::setDirOffset);
    bind("setOnTopByDir", &E::setOnTopByDir);
    bind("setShader", &E::setShader);
    bind("setSize", &E::setSize);
    bind("canDrawOnUI", &E::canDrawOnUI);
    bind("setCanDrawOnUI", &E::setCanDrawOnUI);
    // AttachableObject has a function of this name too, in its own class table; this one runs on
    // an attached effect.
    bind("attachEffect", &E::attachEffect);
    bind("setDrawOrder", &E::setDrawOrder);
    // A light comes as a table whose two fields keep their low 8 bits: {color = 215, intensity =
    // 300} arrives as color 215 and intensity 44, and a missing field as 0.
    bind("setLight", &E::setLight);
    bind("setBounce", &E::setBounce);
    bind("setPulse", &E::setPulse);
    bind("setFade", &E::setFade);
    bind("setDirection", &E::setDirection);
    bind("getDirection", &E::getDirection);
    bind("move", &E::move);
}
