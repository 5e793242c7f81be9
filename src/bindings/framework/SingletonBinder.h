#pragma once

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

#include <string_view>

// Declares the Lua table of a singleton and returns a function that binds one
// member of the singleton under a name in that table:
//     auto bind = singletonBinder("g_clock", &g_clock);
//     bind("millis", &Clock::millis);
// `singleton` must be a literal (it is kept by the returned function).
template<typename C>
auto singletonBinder(std::string_view singleton, C* instance)
{
    g_luaInterface.declareSingleton(singleton);
    return [singleton, instance](std::string_view name, auto member) {
        g_luaInterface.addSingletonFunction<C>(singleton, name, member, instance);
    };
}
