// A login server's answer to the account login over the game's own
// protocol, read by the bundled scripts' reader (AccountLogin.readAnswer in
// data/modules/client_entergame/accountlogin.lua) through the real Lua
// engine and the scripts' InputMessage class. The first byte picks the
// protocol version the answer is read for; the rest is the answer's body.
// The reader never raises: it answers a table (an error, the authenticator
// round, or the account's lists, each well formed), or nil and a reason.
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "BundledScripts.h"
#include "FuzzReach.h"
#include "LoaderFuzzing.h"
#include "bindings/framework/FrameworkBindings.h"
#include "lua/LuaInterface.h"

namespace {

void declare()
{
    registerInputMessageBindings();
    lua_State* L = g_luaInterface.getLuaState();
    fuzzing::runChunk(L, "g_logger = { warning = function() end, info = function() end }", "=logger");
    fuzzing::runChunk(L, fuzzing::readBundledScript("modules/client_entergame/accountlogin.lua"), "=accountlogin.lua");
    // Checks what the reader answered: a table of one of its forms, or nil
    // and a text; "ok" names what it was.
    fuzzing::runChunk(L, R"(
function checkAnswer(answer, problem)
  if answer == nil then return type(problem) == 'string' and 'refused' or 'bad' end
  if type(answer) ~= 'table' then return 'bad' end
  if answer.error ~= nil then return type(answer.error) == 'string' and 'error' or 'bad' end
  if answer.tokenNeeded then return 'token' end
  if type(answer.worlds) ~= 'table' or type(answer.characters) ~= 'table' then return 'bad' end
  for _, w in ipairs(answer.worlds) do
    if type(w.name) ~= 'string' or type(w.host) ~= 'string' or type(w.port) ~= 'number' then return 'bad' end
  end
  for _, c in ipairs(answer.characters) do
    if type(c.name) ~= 'string' or type(c.worldId) ~= 'number' then return 'bad' end
  end
  return 'list'
end
function readOne(bytes, version)
  local msg = InputMessage.create()
  msg:setBuffer(bytes)
  return checkAnswer(AccountLogin.readAnswer(msg, version))
end
)", "=check");
}

const int Versions[] = {1098, 1310, 760, 1076};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (fuzzing::startLua(declare), true);
    (void)started;
    if (size < 1)
        return 0;
    lua_State* L = g_luaInterface.getLuaState();
    lua_settop(L, 0);
    lua_getglobal(L, "readOne");
    lua_pushlstring(L, reinterpret_cast<const char*>(data + 1), size - 1);
    lua_pushinteger(L, Versions[data[0] % 4]);
    if (lua_pcall(L, 2, 1, 0) != 0)
        std::abort();
    const std::string outcome = lua_tostring(L, -1) ? lua_tostring(L, -1) : "bad";
    if (outcome == "bad")
        std::abort();
    if (outcome == "list")
        fuzzing::reached("an answer's lists read");
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
