#pragma once

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

#include <string_view>
#include <type_traits>

// Returns a function that binds one member of a singleton under a name in the
// singleton's Lua table, which must already be declared:
//     auto bind = singletonFunctionBinder("g_app", &g_app);
//     bind("getFps", &GraphicalApplication::getFps);
// A callable that is not a member is bound as it is (no object involved).
// `singleton` must be a literal (it is kept by the returned function).
template<typename C>
auto singletonFunctionBinder(std::string_view singleton, C* instance)
{
    return [singleton, instance](std::string_view name, auto member) {
        if constexpr (std::is_member_function_pointer_v<decltype(member)>) {
            g_luaInterface.addSingletonFunction<C>(singleton, name, member, instance);
        } else {
            // A callable of the binding's own (a body that is not a member).
            g_luaInterface.addSingletonFunction(singleton, name, luabinder::bind_fun(member));
        }
    };
}

// Declares the Lua table of a singleton, then binds as singletonFunctionBinder.
template<typename C>
auto singletonBinder(std::string_view singleton, C* instance)
{
    g_luaInterface.declareSingleton(singleton);
    return singletonFunctionBinder(singleton, instance);
}
