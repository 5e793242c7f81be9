/*
 * Reports a failed check on standard error and aborts, and supplies the two readings from Lua that
 * a stack check compares.
 */
#include "lua/CheckedBuild.h"

#include <cstdio>
#include <cstdlib>

#include <lua.hpp>

#include "lua/LuaInterface.h"

namespace checked {

void fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "checking build: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

int luaTop(lua_State* L) { return L ? lua_gettop(L) : 0; }

uint64_t luaFrameResets() { return g_luaInterface.getFrameResets(); }

} // namespace checked
