/*
 * Builds the text of Lua errors, with a traceback unless the level is negative. The public
 * constructor empties the Lua frame, the KeepStack one does not.
 */
#include "lua/LuaException.h"

#include "lua/LuaInterface.h"
#include "stdext/format.h"

namespace {

std::string buildMessage(std::string_view error, int traceLevel)
{
    if (traceLevel < 0)
        return "LUA ERROR:\n" + std::string(error);
    return "LUA ERROR: " + g_luaInterface.traceback(error, traceLevel);
}

}

// The comma operator empties the frame before buildMessage runs, as the base class needs its text
// first.
LuaException::LuaException(std::string_view error, int traceLevel)
    : stdext::exception((g_luaInterface.clearStack(), buildMessage(error, traceLevel)))
{
}

LuaException::LuaException(KeepStack, std::string_view error, int traceLevel)
    : stdext::exception(buildMessage(error, traceLevel))
{
}

LuaBadValueCastException::LuaBadValueCastException(std::string_view luaTypeName, std::string_view cppTypeName)
    : LuaException(KeepStack{},
                   "attempt to cast a '" + std::string(luaTypeName) + "' lua value to '" + std::string(cppTypeName) + "'",
                   0)
{
}
