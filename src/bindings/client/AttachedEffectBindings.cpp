#include "bindings/client/ClientBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "game/AttachedEffect.h"
#include "game/AttachedEffectManager.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

// The registry of effect templates.
void registerAttachedEffectManagerBindings()
{
    g_luaInterface.declareSingleton("g_attachedEffects");
}

// An attached effect and every setting of its drawing.
void registerAttachedEffectBindings()
{
    g_luaInterface.declareClass<AttachedEffect>();
}
