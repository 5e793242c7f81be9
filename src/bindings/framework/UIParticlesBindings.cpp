/*
 * Registers the particle widget with Lua as a subclass of UIWidget, adding a constructor function
 * and one method for attaching effects.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "ui/UIParticles.h"

void registerUIParticlesBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass("UIParticles", "UIWidget");
    lua.addClassStaticFunction<UIParticles>("create", []() { return std::make_shared<UIParticles>(); });
    lua.addClassMemberFunction<UIParticles>("addEffect", &UIParticles::addEffect);
}
