#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <lua.hpp>

#include "support/GameGenerations.h"

namespace testsupport {

// The versions of the client's own table (data/modules/client_entergame/
// versions.lua), each with its row's features and its number as both the
// protocol and the client version, as entering the world sets g_game: the
// table runs in a Lua state of its own and is read as the client reads it,
// so what is fuzzed is what the client speaks. Empty when the file does not
// run or holds no table.
inline std::vector<GameGeneration> bundledGenerations(const std::filesystem::path& dataDir)
{
    std::vector<GameGeneration> generations;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string file = (dataDir / "modules" / "client_entergame" / "versions.lua").string();
    if (luaL_dofile(L, file.c_str()) == 0) {
        lua_getglobal(L, "ClientVersions");
        const int table = lua_gettop(L);
        if (lua_istable(L, table)) {
            lua_getfield(L, table, "list");
            lua_getfield(L, table, "features");
            const int list = table + 1, features = table + 2;
            for (int i = 1; lua_istable(L, list) && lua_istable(L, features); ++i) {
                lua_rawgeti(L, list, i);
                if (!lua_isnumber(L, -1)) {
                    lua_pop(L, 1);
                    break;
                }
                const int version = static_cast<int>(lua_tointeger(L, -1));
                lua_gettable(L, features);
                GameWireProfile profile;
                profile.clientVersion = profile.protocolVersion = static_cast<uint16_t>(version);
                for (int f = 1; lua_istable(L, -1); ++f) {
                    lua_rawgeti(L, -1, f);
                    const bool more = lua_isnumber(L, -1);
                    if (more)
                        profile.with({static_cast<int>(lua_tointeger(L, -1))});
                    lua_pop(L, 1);
                    if (!more)
                        break;
                }
                lua_pop(L, 1);
                generations.push_back({std::to_string(version) + " of the client's table", profile});
            }
        }
    }
    lua_close(L);
    return generations;
}

// The generations the game protocol's fuzz targets pick from by an input's
// first byte, and that their seeds are written for: those of
// gameGenerations() first (the seeds written before keep their place), then
// the client's table, which reaches readers the other sets leave out. Made
// at the first call, from that call's data folder.
inline const std::vector<GameGeneration>& fuzzedGenerations(const std::filesystem::path& dataDir)
{
    static const std::vector<GameGeneration> list = [&dataDir] {
        std::vector<GameGeneration> all = gameGenerations();
        const std::vector<GameGeneration> bundled = bundledGenerations(dataDir);
        all.insert(all.end(), bundled.begin(), bundled.end());
        return all;
    }();
    return list;
}

} // namespace testsupport
