/*
 * Creates and closes the Lua state and turns script files and code strings into running chunks. A
 * file's name is resolved, checked against the downloads rule and compiled by loadBuffer, which
 * leaves the chunk on the stack for the caller to run. runScript runs it protected and logs
 * failures, while dofile and runScriptsInDirectory let errors travel on to the surrounding Lua
 * call. Relative names resolve against the directory of the innermost running Lua function. init
 * must come before any loading, and terminate resets the stored references so that init can run
 * again.
 */
#include "lua/LuaInterface.h"

#include <atomic>

#include <lua.hpp>

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "lua/LuaCallOutNames.h"
#include "lua/LuaException.h"
#include "lua/LuaObject.h"
#include "lua/LuaWatchedLibrary.h"
#include "lua/luabinder.h"
#include "stdext/format.h"
#include "stdext/thread.h"

// The state and the loading of scripts. The rest of LuaInterface is spread
// by concern: calls and call-outs of globals (LuaInterfaceCalls.cpp),
// classes, objects and bound functions (LuaInterfaceObjects.cpp), object
// call-outs (LuaInterfaceCallOuts.cpp), references and the stack helpers
// (LuaInterfaceStack.cpp).

constinit LuaInterface g_luaInterface;

namespace {

// Scripts are never run from downloaded files: the first component of the
// path, "." and empty components skipped, must not be "downloads".
bool isDownloadsPath(std::string_view path)
{
    // In "/./downloads/a.lua" the empty part and "." are passed over and "downloads" decides;
    // "/mods/downloads/a.lua" stops at "mods" and gives false.
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(pos, end - pos);
        if (!part.empty() && part != ".")
            return part == "downloads";
        pos = end + 1;
    }
    return false;
}

// Lua calls this for an error outside any protected call and ends the process if it returns. An
// error value that is neither a string nor a number has no text, hence the null test.
int luaPanic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    g_logger.fatal(stdext::format_string("unprotected lua error: %s", message ? message : ""));
    return 0;
}

// The file name argument of dofile and loadfile: the top value.
std::string fileNameArgument(lua_State* L)
{
    if (lua_gettop(L) == 0)
        return {};
    const char* s = lua_tostring(L, -1);
    return s ? s : "";
}

// Runs a native step for a Lua caller: a native exception becomes its text
// on the emptied stack, and false (the caller then raises it as a Lua error
// outside of any C++ scope).
template<typename F>
bool nativeStep(lua_State* L, const F& step, const char* prefix = "")
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        lua_settop(L, 0);
        lua_pushstring(L, (std::string(prefix) + e.what()).c_str());
        return false;
    }
}

int luaDofile(lua_State* L)
{
    const std::string fileName = fileNameArgument(L);
    if (!nativeStep(L, [&] { g_luaInterface.loadScriptFile(fileName); }))
        return lua_error(L);
    // The chunk is on top, so base is the depth beneath it. With one argument the top is 2 and
    // base 1; a chunk that returns three values leaves a top of 4, and 3 are returned.
    const int base = lua_gettop(L) - 1;
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

// A failure is raised as an error, where the standard loadfile would return nil and a message.
int luaLoadfile(lua_State* L)
{
    const std::string fileName = fileNameArgument(L);
    if (!nativeStep(L, [&] { g_luaInterface.loadScriptFile(fileName); }))
        return lua_error(L);
    return 1;
}

int luaDofiles(lua_State* L)
{
    const char* dir = lua_tostring(L, 1);
    const std::string directory = dir ? dir : "";
    const bool recursive = lua_toboolean(L, 2) != 0;
    const char* flt = lua_tostring(L, 3);
    const std::string filter = flt ? flt : "";
    if (!nativeStep(L, [&] { g_luaInterface.runScriptsInDirectory(directory, recursive, filter); }))
        return lua_error(L);
    return 0;
}

// package.loaders[5]: the module name is a file name as it is.
int luaScriptLoader(lua_State* L)
{
    const std::string name = fileNameArgument(L);
    // The result is not needed: either way one value is left to return, the chunk for require to
    // run or the text that require adds to its "not found" message.
    nativeStep(L, [&] { g_luaInterface.loadScriptFile(name); }, "\n\t");
    return 1;
}

} // namespace

// ---------------------------------------------------------------- state

void LuaInterface::init()
{
    if (luaState)
        return;
    luaState = luaL_newstate();
    if (!luaState) {
        g_logger.fatal("Unable to create lua state");
        return;
    }
    lua_State* L = luaState;
    lua_atpanic(L, luaPanic);
    luaL_openlibs(L);

    // the weak table
    lua_newtable(L);
    // Mode "v" means that an entry does not keep its value alive; the collector clears it.
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    weakTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    nextWeakRefId = 0;

    // values kept once per state
    lua_pushcfunction(L, &LuaInterface::tracebackHandler);
    tracebackHandlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // A light userdata key cannot collide with the integer keys that luaL_ref hands out in the
    // same registry.
    lua_pushlightuserdata(L, const_cast<char*>(&boundFunctionMetatableKey));
    lua_newtable(L);
    lua_pushcfunction(L, &LuaInterface::collectBoundFunction);
    lua_setfield(L, -2, "__gc");
    lua_rawset(L, LUA_REGISTRYINDEX);

    // the module loader after the four standard ones, and the file functions
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    lua_pushcfunction(L, luaScriptLoader);
    // require walks the loaders from 1 up to the first nil, so this slot must directly follow the
    // standard ones.
    lua_rawseti(L, -2, 5);
    lua_pop(L, 2);
    lua_pushcfunction(L, luaDofile);
    lua_setglobal(L, "dofile");
    lua_pushcfunction(L, luaDofiles);
    lua_setglobal(L, "dofiles");
    lua_pushcfunction(L, luaLoadfile);
    lua_setglobal(L, "loadfile");
    luaengine::installWatchedLibrary(L);
    fieldTablesReachable = false;
    lua_pushliteral(L, "__index");
    indexKeyRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // Kept so that resetThreadEnvironment can put the original global table back.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    globalEnvironmentRef = luaL_ref(L, LUA_REGISTRYINDEX);

    declareClass<LuaObject>();
    addClassMemberFunction<LuaObject>("getClassName", &LuaObject::getClassName);
    addClassFunction<LuaObject>("getFieldsTable", &LuaInterface::getFieldsTable);

    g_logger.setTracebackProvider([] {
        if (!g_luaInterface.isInitialized() || !g_luaInterface.isInCppCallback() || !isLuaThread())
            return std::string();
        return g_luaInterface.traceback("", 1);
    });
    // Relative resource paths resolve against the running script; other
    // threads (loaders on pool workers) resolve against the root.
    g_resources.setSourcePathProvider([] {
        // Tested here as well, because getCurrentSourcePath logs a warning when another thread
        // calls it.
        if (!isLuaThread())
            return std::string();
        return g_luaInterface.getCurrentSourcePath();
    });
}

void LuaInterface::terminate()
{
    if (!luaState)
        return;
    // Both providers read the state, so they are detached before it closes.
    g_logger.setTracebackProvider(nullptr);
    g_resources.setSourcePathProvider(nullptr);
    // Objects collected while the state closes release nothing.
    closing = true;
    // lua_close runs the remaining __gc handlers, so luaState stays set until it returns.
    lua_close(luaState);
    closing = false;
    luaState = nullptr;
    // The kept references are registry indexes of the closed state; in a new state the same
    // numbers may stand for other values.
    forgetClassMetatableRefs();
    luaengine::forgetCallOutNames();
    luaengine::forgetClassMetatables();
    weakTableRef = 0;
    tracebackHandlerRef = 0;
    globalEnvironmentRef = 0;
    nextWeakRefId = 0;
    nativeCallDepth = 0;
    indexKeyRef = 0;
    fieldTablesReachable = false;
    liveObjects = 0;
    liveBoundFunctions = 0;
}

void LuaInterface::collectGarbage()
{
    // exchange returns the old value, so a call that arrives during a collection, say from a __gc
    // handler, returns at once.
    static std::atomic<bool> collecting{ false };
    if (!luaState || collecting.exchange(true))
        return;
    // The first cycle runs the finalizers of dead userdata; their memory can only be freed by the
    // next one.
    lua_gc(luaState, LUA_GCCOLLECT, 0);
    lua_gc(luaState, LUA_GCCOLLECT, 0);
    collecting = false;
}

// ---------------------------------------------------------------- scripts

std::string LuaInterface::resolveScriptPath(std::string_view fileName)
{
    std::string path;
    // From a script in "/mods/a" the name "b" becomes "/mods/a/b"; with no script running the path
    // is empty and "b" becomes "/b".
    if (fileName.empty() || fileName.front() != '/')
        path = getCurrentSourcePath() + "/" + std::string(fileName);
    else
        path = std::string(fileName);
    return g_resources.guessFilePath(path, "lua");
}

void LuaInterface::loadScriptFile(std::string_view fileName)
{
    const std::string path = resolveScriptPath(fileName);
    // The resolved path is tested, since a relative name does not show its first component.
    if (isDownloadsPath(path)) {
        const std::string error = stdext::format_string("refusing to run the downloaded script '%s'", path);
        g_logger.error("LuaInterface::loadScriptFile: " + error);
        throw stdext::exception(error);
    }
    const std::string buffer = g_resources.readFileContents(path);
    // The "@" marks the chunk name as a file name, and sourcePathOfFunction relies on it to find
    // the directory.
    loadBuffer(buffer, "@" + path);
}

void LuaInterface::loadBuffer(std::string_view buffer, std::string_view chunkName)
{
    const std::string chunk(chunkName);
    if (luaL_loadbuffer(luaState, buffer.data(), buffer.size(), chunk.c_str()) != 0) {
        // The message is copied off the stack before LuaException empties the frame.
        const std::string error = popAsString();
        throw LuaException(error, 0);
    }
}

bool LuaInterface::runScript(std::string_view fileName)
{
    try {
        loadScriptFile(fileName);
        protectedCall(0, 0);
        return true;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to load script '%s': %s", fileName, e.what()));
        return false;
    }
}

void LuaInterface::runScriptsInDirectory(std::string_view directory, bool recursive, std::string_view filter)
{
    for (const std::string& name : g_resources.listDirectoryFiles(std::string(directory), false, false, false)) {
        std::string path(directory);
        if (path.empty() || path.back() != '/')
            path += '/';
        path += name;
        if (recursive) {
            // Downloaded files are data, never scripts: no descent there.
            if (isDownloadsPath(path))
                continue;
            if (g_resources.directoryExists(path)) {
                runScriptsInDirectory(path, true, filter);
                continue;
            }
        }
        if (!g_resources.isFileType(name, "lua"))
            continue;
        // A plain substring test on the file's own name, not a pattern: "ui" also accepts
        // "build.lua". Directories are entered above without it.
        if (!filter.empty() && name.find(filter) == std::string::npos)
            continue;
        loadScriptFile(path);
        // Nothing is caught here, so an error in one script goes up to the nearest protected call
        // and the remaining files do not run.
        lua_call(luaState, 0, 0);
    }
}

// Leaves the function, or nil for empty code, on the stack. The code is run as an assignment to a
// global, which is read back and then cleared.
void LuaInterface::compileFunction(std::string_view code, std::string_view chunkName)
{
    if (code.empty()) {
        pushNil();
        return;
    }
    std::string buffer;
    // "function(a) return a end" is assigned as it stands, while "return 1" becomes the body of a
    // function with the parameter self. The line break before "end" keeps a trailing "--" comment
    // from swallowing it.
    if (code.size() >= 8 && code.substr(0, 8) == "function")
        buffer = "__func = " + std::string(code);
    else
        buffer = "__func = function(self)\n" + std::string(code) + "\nend";
    loadBuffer(buffer, chunkName);
    const int results = protectedCall(0, -1);
    pop(results);
    getGlobal("__func");
    pushNil();
    setGlobal("__func");
}

void LuaInterface::evalExpression(std::string_view expression, std::string_view chunkName)
{
    if (expression.empty()) {
        pushNil();
        return;
    }
    // The parentheses admit a single expression: "1 + 2" leaves 3, while "a, b" or a statement
    // fails to compile.
    const std::string buffer = "__exp = (" + std::string(expression) + ")";
    loadBuffer(buffer, chunkName);
    const int results = protectedCall(0, -1);
    pop(results);
    getGlobal("__exp");
    pushNil();
    setGlobal("__exp");
}

std::string LuaInterface::getCurrentSourcePath()
{
    if (!luaState)
        return {};
    if (!isLuaThread()) {
        g_logger.warning("getCurrentSourcePath is being called outside the context of the lua call.");
        return {};
    }
    lua_Debug ar;
    // Goes outward from the running function, past native ones, to the first Lua function. Option
    // "f" pushes each function: a native one is popped below, a Lua one is left for
    // sourcePathOfFunction.
    for (int level = 0;; ++level) {
        if (lua_getstack(luaState, level, &ar) != 1)
            return {};
        lua_getinfo(luaState, "f", &ar);
        if (lua_isfunction(luaState, -1) && !lua_iscfunction(luaState, -1))
            return sourcePathOfFunction();
        lua_pop(luaState, 1);
    }
}

std::string LuaInterface::sourcePathOfFunction()
{
    lua_Debug ar;
    // The ">" takes the function from the top of the stack and pops it, which balances the push in
    // getCurrentSourcePath.
    lua_getinfo(luaState, ">Sn", &ar);
    if (!ar.source || ar.source[0] != '@')
        return {};
    std::string path(ar.source + 1);
    // "@/mods/a/init.lua" gives "/mods/a".
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        path.resize(slash);
    const size_t colon = path.rfind(':');
    if (colon != std::string::npos)
        path.resize(colon);
    return path;
}

std::string LuaInterface::sourceLocation(int level)
{
    lua_Debug ar;
    // A level beyond the call stack gives ":0"; a native function has no current line and shows
    // -1.
    if (lua_getstack(luaState, level, &ar) != 1)
        return ":0";
    lua_getinfo(luaState, "Sl", &ar);
    return std::string(ar.short_src) + ":" + std::to_string(ar.currentline);
}

void LuaInterface::setThreadEnvironment(int ref)
{
    lua_rawgeti(luaState, LUA_REGISTRYINDEX, ref);
    // Pops the table and makes it the thread's global table. Chunks loaded from now on use it,
    // while Lua functions that already exist keep their own environment.
    lua_replace(luaState, LUA_GLOBALSINDEX);
}

void LuaInterface::resetThreadEnvironment()
{
    setThreadEnvironment(globalEnvironmentRef);
}

