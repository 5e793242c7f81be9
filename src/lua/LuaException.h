#pragma once

#include <string>
#include <string_view>

#include "stdext/exception.h"

// An error of the Lua engine. Building one empties the current Lua call frame
// (LuaBadValueCastException excepted), so code that catches it must not expect
// its own stack values to be still there.
class LuaException : public stdext::exception
{
public:
    // traceLevel < 0: the text already carries whatever trace it needs;
    // otherwise debug.traceback(error, traceLevel) is added.
    explicit LuaException(std::string_view error, int traceLevel = -1);

protected:
    struct KeepStack {};
    LuaException(KeepStack, std::string_view error, int traceLevel);
};

// A Lua value that cannot be converted to the native type a binding needs. The
// failing value stays on the stack.
class LuaBadValueCastException : public LuaException
{
public:
    LuaBadValueCastException(std::string_view luaTypeName, std::string_view cppTypeName);
};
