#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "stdext/demangle.h"

struct lua_State;

class LuaInterface;
class LuaObject;

using LuaObjectPtr = std::shared_ptr<LuaObject>;

// A native function callable from Lua: works on the stack of the current call
// frame and returns the number of results it pushed.
using LuaCppFunction = std::function<int(LuaInterface*)>;

// Full native type name of T, for cast-failure messages.
template<typename T>
std::string cpp_type_name() { return stdext::demangle_type(typeid(T)); }

// The Lua class name of T: the same text getClassName gives for an object of
// that class.
template<typename T>
std::string cpp_class_name() { return stdext::demangle_type(typeid(T)); }
