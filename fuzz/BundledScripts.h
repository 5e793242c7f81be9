#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <lua.hpp>

// The bundled scripts of data/ (ZANTOR_DATA_DIR, which the targets that read
// them define) run in a target's Lua state; any failure ends the target, as
// the scripts it fuzzes must load.
namespace fuzzing {

inline std::string readBundledScript(const char* name)
{
    std::ifstream in(std::string(ZANTOR_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().empty())
        std::abort();
    return text.str();
}

inline void runChunk(lua_State* L, const std::string& chunk, const char* name)
{
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), name) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        std::abort();
}

} // namespace fuzzing
