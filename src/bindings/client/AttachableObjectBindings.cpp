/*
 * Declares the AttachableObject Lua class and then fills its table through a small local helper.
 * The functions fall into three groups, for effects, particles and widgets, and each runs on the
 * object the script calls it on.
 */
#include "bindings/client/ClientBindings.h"

#include "game/AttachableObject.h"
#include "game/AttachedEffect.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "ui/UIWidget.h"

// What things and tiles carry: attached effects, particles and widgets.
void registerAttachableObjectBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<AttachableObject>();
    // The generic parameter keeps the exact type of each member pointer, from which the binder
    // works out arguments and result. An overloaded name could not be deduced here.
    const auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<AttachableObject>(name, member); };

    using A = AttachableObject;
    bind("getAttachedEffects", &A::getAttachedEffects);
    bind("attachEffect", &A::attachEffect);
    bind("detachEffect", &A::detachEffect);
    bind("detachEffectById", &A::detachEffectById);
    bind("getAttachedEffectById", &A::getAttachedEffectById);
    bind("clearAttachedEffects", &A::clearAttachedEffects);
    // No list or lookup is bound for particles, so a script has to remember the name it needs for
    // detaching.
    bind("attachParticleEffect", &A::attachParticleEffect);
    bind("detachParticleEffectByName", &A::detachParticleEffectByName);
    bind("clearAttachedParticlesEffect", &A::clearAttachedParticlesEffect);
    // Unlike effects and particles, widgets have no clear function bound.
    bind("getAttachedWidgets", &A::getAttachedWidgets);
    bind("attachWidget", &A::attachWidget);
    bind("detachWidget", &A::detachWidget);
    bind("detachWidgetById", &A::detachWidgetById);
    bind("getAttachedWidgetById", &A::getAttachedWidgetById);
}
