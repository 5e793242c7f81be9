/*
 * Registers two text classes for Lua, neither with a declared base. StaticText gets a create
 * function and setters, so scripts can build one themselves; AnimatedText gets neither, only three
 * getters.
 */
#include "bindings/client/ClientBindings.h"

#include "bindings/client/ClientValueCasts.h"
#include "game/AnimatedText.h"
#include "game/StaticText.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

// The speech a script places on the map.
void registerStaticTextBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<StaticText>();
    lua.addClassStaticFunction<StaticText>("create", [] { return std::make_shared<StaticText>(); });
    // lua is captured by reference, which is sound because the lambda is used only inside this
    // function.
    const auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<StaticText>(name, member); };

    using S = StaticText;
    bind("addMessage", &S::addMessage);
    bind("setText", &S::setText);
    bind("setFont", &S::setFont);
    bind("setColor", &S::setColor);
    bind("getColor", &S::getColor);
}

// The rising numbers the map hands scripts, read only.
void registerAnimatedTextBindings()
{
    auto& lua = g_luaInterface;
    // Without a create function, scripts can only work with animated texts that some other call
    // returns to them.
    lua.declareClass<AnimatedText>();
    const auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<AnimatedText>(name, member); };

    using A = AnimatedText;
    bind("getText", &A::getText);
    bind("getOffset", &A::getOffset);
    bind("getColor", &A::getColor);
}
