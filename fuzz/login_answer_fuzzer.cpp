// A login service's answer as the client reads it: the HTTP login's parse
// into the session, worlds and characters texts, the masked trace of the
// body, and the bundled scripts' own JSON reader and character rows on the
// same bytes. Nothing raises past its reader; a parsed answer hands the
// scripts valid JSON; the trace stays within its size.
#include <cstdlib>
#include <string>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "BundledScripts.h"
#include "FuzzReach.h"
#include "core/Logger.h"
#include "net/LoginHttp.h"

namespace {

lua_State* s_lua = nullptr;

void run(const std::string& chunk, const char* name) { fuzzing::runChunk(s_lua, chunk, name); }

bool isJson(const std::string& text)
{
    return nlohmann::json::accept(text);
}

// Calls a global function of the scripts with the given texts; its own
// contract is that it never raises.
void callReader(const char* table, const char* function, const std::string& first, const std::string* second)
{
    lua_getglobal(s_lua, table);
    lua_getfield(s_lua, -1, function);
    lua_remove(s_lua, -2);
    lua_pushlstring(s_lua, first.data(), first.size());
    int arguments = 1;
    if (second) {
        lua_pushlstring(s_lua, second->data(), second->size());
        ++arguments;
    }
    if (lua_pcall(s_lua, arguments, 1, 0) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogFatal);
    s_lua = luaL_newstate();
    luaL_openlibs(s_lua);
    // The rows' reader logs a list it cannot read through the client's
    // logger; here the line goes nowhere.
    run("g_logger = { warning = function() end }", "=logger");
    run(fuzzing::readBundledScript("modules/client_ui/json.lua"), "=json.lua");
    // The rows judge each world's host as the login window does.
    run(fuzzing::readBundledScript("modules/client_entergame/entergame.lua"), "=entergame.lua");
    run(fuzzing::readBundledScript("modules/client_entergame/characterlist.lua"), "=characterlist.lua");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);

    LoginHttp login;
    if (login.parseLoginResponse(body)) {
        fuzzing::reached("an answer with a session");
        const LoginHttp::Answer answer = login.lastAnswer();
        if (!isJson(answer.session) || !isJson(answer.worlds) || !isJson(answer.characters))
            std::abort();
        // The scripts read the lists the answer hands them.
        callReader("CharacterList", "entries", answer.worlds, &answer.characters);
        if (!lua_istable(s_lua, -1))
            std::abort();
        lua_pop(s_lua, 1);
    }

    // The trace: JSON is shown masked (still JSON), anything else as it
    // came; either is cut after its first 4 KiB with a note of the rest.
    const std::string masked = LoginHttp::maskSecrets(body);
    if (isJson(body) && !isJson(masked))
        std::abort();
    const std::string trace = LoginHttp::traceBody(body);
    if (trace.size() > 4096 + 64)
        std::abort();

    // The bundled reader: a value, or nil and a text.
    callReader("json", "decode", body, nullptr);
    if (!lua_isnil(s_lua, -1))
        fuzzing::reached("a text the scripts' reader read");
    lua_pop(s_lua, 1);
    callReader("CharacterList", "entries", body, &body);
    if (!lua_istable(s_lua, -1))
        std::abort();
    lua_pop(s_lua, 1);
    // The state's garbage is collected before the next input.
    lua_gc(s_lua, LUA_GCCOLLECT, 0);
    return 0;
}
