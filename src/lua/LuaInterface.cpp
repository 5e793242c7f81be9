#include "lua/LuaInterface.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <typeinfo>

#include <absl/container/flat_hash_map.h>
#include <absl/container/node_hash_map.h>
#include <lua.hpp>

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "lua/CheckedBuild.h"
#include "lua/LuaObject.h"
#include "lua/luabinder.h"
#include "stdext/format.h"
#include "stdext/thread.h"

constinit LuaInterface g_luaInterface;

namespace {

// Registry keys of values made once per state.
const char boundFunctionMetatableKey = 0;

// The registry references of the class metatables, by the address of the
// type's description: one pointer hash instead of hashing the type's name. A
// type described at two addresses (two shared objects) only gets a second
// reference to the same metatable.
absl::flat_hash_map<const std::type_info*, int>& metatableByTypeInfo()
{
    static absl::flat_hash_map<const std::type_info*, int> cache;
    return cache;
}

// In front of that map, the last type seen at each of a few slots picked by
// the description's address: a process has few classes, and building a tree
// pushes objects of the same one again and again.
struct MetatableMemoEntry
{
    const std::type_info* type = nullptr;
    int ref = -1;
};
constexpr size_t MetatableMemoSize = 16;
std::array<MetatableMemoEntry, MetatableMemoSize>& metatableMemo()
{
    static std::array<MetatableMemoEntry, MetatableMemoSize> memo;
    return memo;
}

// The key strings of the call-out lookups, kept referenced so that asking for
// a callback neither hashes a new string into the state nor leaves one for the
// collector: the field name and its "get_" accessor name. Beside them, the
// classes (by metatable reference) whose accessor and method chains were seen
// to lack the field, and in which generation of the class tables. The names
// come from native code, a small fixed set; the cap only guards against a
// caller that makes names up. The entries keep their address for the life of
// the state (the memo below points at them).
struct FieldKeyRefs
{
    int key;
    int getter;
    std::vector<std::pair<int, uint64_t>> absentIn;
};
constexpr size_t MaxFieldKeys = 512;
using FieldKeyCache = absl::node_hash_map<std::string, FieldKeyRefs>;
FieldKeyCache& fieldKeyCache()
{
    static FieldKeyCache cache;
    return cache;
}

// The kept references of a key, made on first use; null past the cap.
FieldKeyCache::value_type* fieldKeyRefs(lua_State* L, std::string_view key);

// A memo in front of the key cache. Native code asks for the same few names
// again and again, mostly from the same storage (a literal, a style's class
// name): the text's address and length, and the class of the object asked,
// pick a pair of slots, and one comparison of the text confirms an entry, so
// that a call-out hashes no text. Beside the key's references, an entry
// keeps the generation of the class tables in which that class was seen to
// lack both an accessor and a method for the key (0: not known to).
struct KeyMemoEntry
{
    // A copy of a text of up to 32 bytes, so that confirming a key (native
    // code's names are short) reads no memory but the entry's and the key's.
    static constexpr size_t InlineText = 32;

    const char* data = nullptr;
    size_t size = 0;
    const std::type_info* type = nullptr;
    FieldKeyCache::value_type* cached = nullptr;
    uint64_t lacksGeneration = 0;
    char text[InlineText] = {};

    // ShortOnly leaves a key past the inline copy unconfirmed (false), so
    // that the check calls nothing.
    template<bool ShortOnly = false>
    [[gnu::always_inline]] bool holds(std::string_view key, const std::type_info* asked) const
    {
        // The same address may hold another text by now (a reused buffer):
        // the text itself decides.
        if (!cached || data != key.data() || size != key.size() || type != asked)
            return false;
        if (size <= InlineText) {
            const bool same = sameShortText(text, key.data(), size);
            ZANTOR_CHECK(same == (cached->first == key), "a call-out name's memo compares its text as the name itself does");
            return same;
        }
        return !ShortOnly && std::memcmp(cached->first.data(), key.data(), size) == 0;
    }

    // Compares n <= 32 bytes as words that may overlap, read within the
    // texts.
    [[gnu::always_inline]] static bool sameShortText(const char* a, const char* b, size_t n)
    {
        const auto word64 = [](const char* p) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            return w;
        };
        const auto word32 = [](const char* p) {
            uint32_t w;
            std::memcpy(&w, p, sizeof w);
            return w;
        };
        if (n >= 16)
            return word64(a) == word64(b) && word64(a + 8) == word64(b + 8) && word64(a + n - 16) == word64(b + n - 16) &&
                word64(a + n - 8) == word64(b + n - 8);
        if (n >= 8)
            return word64(a) == word64(b) && word64(a + n - 8) == word64(b + n - 8);
        if (n >= 4)
            return word32(a) == word32(b) && word32(a + n - 4) == word32(b + n - 4);
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
};
constexpr int KeyMemoBits = 7;
std::array<KeyMemoEntry, size_t(1) << KeyMemoBits>& keyMemo()
{
    static std::array<KeyMemoEntry, size_t(1) << KeyMemoBits> memo;
    return memo;
}

// Fills the first slot of the pair with the key from the key cache, the
// older entry moving to the second; null past the cap.
[[gnu::noinline]] KeyMemoEntry* learnKeyMemoEntry(lua_State* L, KeyMemoEntry* pair, std::string_view key, const std::type_info* type)
{
    FieldKeyCache::value_type* cached = fieldKeyRefs(L, key);
    if (!cached)
        return nullptr;
    pair[1] = pair[0];
    pair[0] = KeyMemoEntry{ key.data(), key.size(), type, cached, 0, {} };
    std::memcpy(pair[0].text, key.data(), std::min(key.size(), KeyMemoEntry::InlineText));
    return &pair[0];
}

// The pair of memo slots of a key asked for objects of the given class (null
// for a global's fields).
[[gnu::always_inline]] inline KeyMemoEntry* keyMemoPair(std::string_view key, const std::type_info* type)
{
    const uintptr_t mixed = reinterpret_cast<uintptr_t>(key.data()) ^ (reinterpret_cast<uintptr_t>(type) >> 3) ^ key.size();
    const size_t slot = ((mixed * 0x9E3779B97F4A7C15ull) >> (64 - KeyMemoBits)) & ~size_t(1);
    return &keyMemo()[slot];
}

// The memo entry of the key when its pair holds it, else null.
template<bool ShortOnly = false>
[[gnu::always_inline]] inline KeyMemoEntry* knownKeyMemoEntry(std::string_view key, const std::type_info* type)
{
    KeyMemoEntry* pair = keyMemoPair(key, type);
    if (pair[0].holds<ShortOnly>(key, type)) [[likely]]
        return &pair[0];
    if (pair[1].holds<ShortOnly>(key, type))
        return &pair[1];
    return nullptr;
}

// The memo entry of the key, made from the key cache when neither slot of
// its pair holds it; null past the cap.
[[gnu::always_inline]] inline KeyMemoEntry* keyMemoEntry(lua_State* L, std::string_view key, const std::type_info* type)
{
    if (KeyMemoEntry* known = knownKeyMemoEntry(key, type)) [[likely]]
        return known;
    return learnKeyMemoEntry(L, keyMemoPair(key, type), key, type);
}

// Pushes the key's kept string (a new one past the cap) and returns its
// references.
[[gnu::always_inline]] inline FieldKeyRefs* pushFieldKey(lua_State* L, std::string_view key)
{
    KeyMemoEntry* entry = keyMemoEntry(L, key, nullptr);
    if (!entry) {
        lua_pushlstring(L, key.data(), key.size());
        return nullptr;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, entry->cached->second.key);
    ZANTOR_CHECK(lua_type(L, -1) == LUA_TSTRING && std::string_view(lua_tostring(L, -1), lua_objlen(L, -1)) == key,
                 "a kept key string is the key's text");
    return &entry->cached->second;
}

// The metatables of the classes' method and accessor tables, by address
// (each kept referenced for the life of the state, so no other table takes
// its address), and whether a script was handed one: a script that holds it
// may change the chain in place (its __index) without anything telling the
// lookups, so a chain through it is never taken as known.
absl::flat_hash_map<const void*, bool>& classMetatables()
{
    static absl::flat_hash_map<const void*, bool> metatables;
    return metatables;
}

// The __newindex of every class's method and accessor tables: a new key
// changes what the call-out lookups may have learnt.
int classTableNewIndex(lua_State* L)
{
    g_luaInterface.classTablesChanged();
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// The call-outs' result: a nil on top is popped (false), any other value
// stays (true).
bool keepUnlessNil(lua_State* L)
{
    if (!lua_isnil(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

// [-0, +0] The class metatable entry of the table on top of the stack, or
// null when it is none.
std::pair<const void* const, bool>* classMetatableEntry(lua_State* L)
{
    auto& metatables = classMetatables();
    const auto it = metatables.find(lua_topointer(L, -1));
    return it == metatables.end() ? nullptr : &*it;
}

// [-0, +0] True when the value at index is a class's method or accessor
// table: one whose metatable is a class metatable.
bool isClassTable(lua_State* L, int index)
{
    if (!lua_istable(L, index) || !lua_getmetatable(L, index))
        return false;
    const bool marked = classMetatableEntry(L) != nullptr;
    lua_pop(L, 1);
    return marked;
}

// rawset and setmetatable as the base library has them, telling the lookups
// when they change a class table.
int luaRawset(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    if (isClassTable(L, 1))
        g_luaInterface.classTablesChanged();
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

int luaSetmetatable(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    const int type = lua_type(L, 2);
    luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable"))
        return luaL_error(L, "cannot change a protected metatable");
    if (isClassTable(L, 1))
        g_luaInterface.classTablesChanged();
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// [-0, +0] With the metatable of the argument on top: when it is a class
// metatable, the script now holds it.
void handOutMetatable(lua_State* L)
{
    if (auto* entry = classMetatableEntry(L); entry && !entry->second) {
        entry->second = true;
        g_luaInterface.classTablesChanged();
    }
}

// getmetatable as the base library has it, and debug.getmetatable and
// debug.setmetatable as the debug library has them, telling the lookups when
// a script is handed a class table's metatable or gives a class table
// another one.
int luaGetmetatable(lua_State* L)
{
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    if (luaL_getmetafield(L, 1, "__metatable"))
        return 1;
    handOutMetatable(L);
    return 1;
}

int luaDebugGetmetatable(lua_State* L)
{
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    handOutMetatable(L);
    return 1;
}

int luaDebugSetmetatable(lua_State* L)
{
    const int type = lua_type(L, 2);
    luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    if (isClassTable(L, 1))
        g_luaInterface.classTablesChanged();
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    lua_pushboolean(L, 1);
    return 1;
}

// debug.getregistry and debug.getlocal as the debug library has them, except
// that they tell the call-out lookups that a script may now reach any
// object's field table: in the registry, or as a slot of a native frame's
// stack (from a finaliser that runs while native code holds one there).
int luaGetregistry(lua_State* L)
{
    g_luaInterface.fieldTablesReached();
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    return 1;
}

int luaGetlocal(lua_State* L)
{
    g_luaInterface.fieldTablesReached();
    int arg = 0;
    lua_State* L1 = L;
    if (lua_type(L, 1) == LUA_TTHREAD) {
        L1 = lua_tothread(L, 1);
        arg = 1;
    }
    const int slot = luaL_checkint(L, arg + 2);
    if (lua_isfunction(L, arg + 1)) {
        // A function's parameter names.
        lua_settop(L, arg + 1);
        lua_pushstring(L, lua_getlocal(L, nullptr, slot));
        return 1;
    }
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar))
        return luaL_argerror(L, arg + 1, "level out of range");
    const char* name = lua_getlocal(L1, &ar, slot);
    if (!name) {
        lua_pushnil(L);
        return 1;
    }
    lua_xmove(L1, L, 1);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    return 2;
}

// Scripts are never run from downloaded files: the first component of the
// path, "." and empty components skipped, must not be "downloads".
bool isDownloadsPath(std::string_view path)
{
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
    const int base = lua_gettop(L) - 1;
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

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
    nativeStep(L, [&] { g_luaInterface.loadScriptFile(name); }, "\n\t");
    return 1;
}

// Builds prefix + key in buf when it fits; the view points into buf or into
// the fallback string.
std::string_view joinKey(char (&buf)[128], std::string& fallback, std::string_view prefix, std::string_view key)
{
    if (prefix.size() + key.size() <= sizeof(buf)) {
        std::memcpy(buf, prefix.data(), prefix.size());
        // An empty key's view may hold no address at all.
        if (!key.empty())
            std::memcpy(buf + prefix.size(), key.data(), key.size());
        return { buf, prefix.size() + key.size() };
    }
    fallback.assign(prefix);
    fallback.append(key);
    return fallback;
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
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    weakTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    nextWeakRefId = 0;

    // values kept once per state
    lua_pushcfunction(L, &LuaInterface::tracebackHandler);
    tracebackHandlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, const_cast<char*>(&boundFunctionMetatableKey));
    lua_newtable(L);
    lua_pushcfunction(L, &LuaInterface::collectBoundFunction);
    lua_setfield(L, -2, "__gc");
    lua_rawset(L, LUA_REGISTRYINDEX);

    // the module loader after the four standard ones, and the file functions
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    lua_pushcfunction(L, luaScriptLoader);
    lua_rawseti(L, -2, 5);
    lua_pop(L, 2);
    lua_pushcfunction(L, luaDofile);
    lua_setglobal(L, "dofile");
    lua_pushcfunction(L, luaDofiles);
    lua_setglobal(L, "dofiles");
    lua_pushcfunction(L, luaLoadfile);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, luaRawset);
    lua_setglobal(L, "rawset");
    lua_pushcfunction(L, luaSetmetatable);
    lua_setglobal(L, "setmetatable");
    lua_pushcfunction(L, luaGetmetatable);
    lua_setglobal(L, "getmetatable");
    lua_getglobal(L, "debug");
    lua_pushcfunction(L, luaDebugGetmetatable);
    lua_setfield(L, -2, "getmetatable");
    lua_pushcfunction(L, luaDebugSetmetatable);
    lua_setfield(L, -2, "setmetatable");
    lua_pushcfunction(L, luaGetregistry);
    lua_setfield(L, -2, "getregistry");
    lua_pushcfunction(L, luaGetlocal);
    lua_setfield(L, -2, "getlocal");
    lua_pop(L, 1);
    fieldTablesReachable = false;
    lua_pushliteral(L, "__index");
    indexKeyRef = luaL_ref(L, LUA_REGISTRYINDEX);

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
        if (!isLuaThread())
            return std::string();
        return g_luaInterface.getCurrentSourcePath();
    });
}

void LuaInterface::terminate()
{
    if (!luaState)
        return;
    g_logger.setTracebackProvider(nullptr);
    g_resources.setSourcePathProvider(nullptr);
    // Objects collected while the state closes release nothing.
    closing = true;
    lua_close(luaState);
    closing = false;
    luaState = nullptr;
    metatableByTypeInfo().clear();
    metatableMemo().fill({});
    keyMemo().fill({});
    fieldKeyCache().clear();
    classMetatables().clear();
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
    static std::atomic<bool> collecting{ false };
    if (!luaState || collecting.exchange(true))
        return;
    lua_gc(luaState, LUA_GCCOLLECT, 0);
    lua_gc(luaState, LUA_GCCOLLECT, 0);
    collecting = false;
}

// ---------------------------------------------------------------- scripts

std::string LuaInterface::resolveScriptPath(std::string_view fileName)
{
    std::string path;
    if (fileName.empty() || fileName.front() != '/')
        path = getCurrentSourcePath() + "/" + std::string(fileName);
    else
        path = std::string(fileName);
    return g_resources.guessFilePath(path, "lua");
}

void LuaInterface::loadScriptFile(std::string_view fileName)
{
    const std::string path = resolveScriptPath(fileName);
    if (isDownloadsPath(path)) {
        const std::string error = stdext::format_string("refusing to run the downloaded script '%s'", path);
        g_logger.error("LuaInterface::loadScriptFile: " + error);
        throw stdext::exception(error);
    }
    const std::string buffer = g_resources.readFileContents(path);
    loadBuffer(buffer, "@" + path);
}

void LuaInterface::loadBuffer(std::string_view buffer, std::string_view chunkName)
{
    const std::string chunk(chunkName);
    if (luaL_loadbuffer(luaState, buffer.data(), buffer.size(), chunk.c_str()) != 0) {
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
        if (!filter.empty() && name.find(filter) == std::string::npos)
            continue;
        loadScriptFile(path);
        lua_call(luaState, 0, 0);
    }
}

void LuaInterface::compileFunction(std::string_view code, std::string_view chunkName)
{
    if (code.empty()) {
        pushNil();
        return;
    }
    std::string buffer;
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
    lua_getinfo(luaState, ">Sn", &ar);
    if (!ar.source || ar.source[0] != '@')
        return {};
    std::string path(ar.source + 1);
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
    if (lua_getstack(luaState, level, &ar) != 1)
        return ":0";
    lua_getinfo(luaState, "Sl", &ar);
    return std::string(ar.short_src) + ":" + std::to_string(ar.currentline);
}

void LuaInterface::setThreadEnvironment(int ref)
{
    lua_rawgeti(luaState, LUA_REGISTRYINDEX, ref);
    lua_replace(luaState, LUA_GLOBALSINDEX);
}

void LuaInterface::resetThreadEnvironment()
{
    setThreadEnvironment(globalEnvironmentRef);
}

// ---------------------------------------------------------------- errors and calls

std::string LuaInterface::traceback(std::string_view message, int level)
{
    lua_State* L = luaState;
    if (!L)
        return std::string(message);
    lua_getglobal(L, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return std::string(message);
    }
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return std::string(message);
    }
    lua_pushlstring(L, message.data(), message.size());
    lua_pushinteger(L, level);
    lua_call(L, 2, 1);
    return popAsString();
}

void LuaInterface::clearStack()
{
    if (luaState && lua_gettop(luaState) > keptArguments) {
        lua_settop(luaState, keptArguments);
        ++frameResets;
    }
}

int LuaInterface::tracebackHandler(lua_State* L)
{
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    std::string_view message = s ? std::string_view(s, len) : std::string_view();
    if (message.size() >= 16 && message.find("stack traceback:") != std::string_view::npos) {
        lua_pushlstring(L, message.data(), message.size());
        lua_remove(L, -2);
        return 1;
    }
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_pushlstring(L, message.data(), message.size());
            lua_pushinteger(L, 1);
            lua_call(L, 2, 1);
            if (!lua_isstring(L, -1)) {
                lua_pop(L, 1);
                lua_pushlstring(L, message.data(), message.size());
            }
            return 1;
        }
    }
    lua_pop(L, 1);
    lua_pushlstring(L, message.data(), message.size());
    return 1;
}

void LuaInterface::throwCallError()
{
    const std::string error = popAsString();
    g_logger.error("Lua exception: " + error);
    throw LuaException(error, -1);
}

int LuaInterface::protectedCall(int numArgs, int numRets, int handlerIndex)
{
    lua_State* L = luaState;
    const int previousTop = lua_gettop(L);
    const int functionIndex = previousTop - numArgs;
    if (handlerIndex == 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, tracebackHandlerRef);
        lua_insert(L, functionIndex);
    }
    ++protectedCalls;
    const int status = lua_pcall(L, numArgs, LUA_MULTRET, handlerIndex == 0 ? functionIndex : handlerIndex);
    if (handlerIndex == 0)
        lua_remove(L, functionIndex);
    if (status != 0)
        throwCallError();
    int results = lua_gettop(L) - previousTop + numArgs + 1;
    if (numRets != -1) {
        for (; results < numRets; ++results)
            lua_pushnil(L);
        if (results > numRets) {
            lua_pop(L, results - numRets);
            results = numRets;
        }
    }
    ZANTOR_CHECK(results >= 0 && lua_gettop(L) == functionIndex - 1 + results,
                 "a protected call leaves its results in place of the function and its arguments");
    return results;
}

void LuaInterface::dropFailedCall(int valueIndex, const std::exception& e)
{
    lua_State* L = luaState;
    if (lua_gettop(L) > valueIndex - 1)
        lua_settop(L, std::max(0, valueIndex - 1));
    g_logger.error(stdext::format_string("protected lua call failed: %s", e.what()));
}

int LuaInterface::callHandlers(int numArgs, int numRets, int handlerIndex)
{
    lua_State* L = luaState;
    const int valueIndex = lua_gettop(L) - numArgs;
    [[maybe_unused]] const uint64_t resets = frameResets;
    int results = 0;
    try {
        if (lua_isfunction(L, valueIndex)) {
            results = protectedCall(numArgs, -1, handlerIndex);
            if (numRets != -1 && results != numRets)
                throw LuaException("function call didn't return the expected number of results", 0);
        } else if (lua_istable(L, valueIndex)) {
            bool handled = false;
            lua_checkstack(L, numArgs + 8);
            lua_pushnil(L);
            while (lua_next(L, valueIndex)) {
                if (!lua_isfunction(L, -1))
                    throw LuaException("attempt to call a non function", 0);
                for (int i = 1; i <= numArgs; ++i)
                    lua_pushvalue(L, valueIndex + i);
                const int rets = protectedCall(numArgs, -1, handlerIndex);
                if (rets == 1) {
                    const bool stop = lua_toboolean(L, -1) != 0;
                    lua_pop(L, 1);
                    if (stop) {
                        handled = true;
                        lua_pop(L, 1); // the key
                        break;
                    }
                } else if (rets > 1) {
                    throw LuaException("function call didn't return the expected number of results", 0);
                }
            }
            lua_settop(L, valueIndex - 1);
            if (numRets == -1 || numRets == 1) {
                lua_pushboolean(L, handled);
                results = 1;
            }
        } else if (lua_isnil(L, valueIndex)) {
            lua_settop(L, valueIndex - 1);
        } else {
            throw LuaException("attempt to call a non function value", 0);
        }
    } catch (const std::exception& e) {
        results = 0;
        dropFailedCall(valueIndex, e);
    }
    if (numRets != -1) {
        for (; results < numRets; ++results)
            lua_pushnil(L);
    }
    // A failure may have emptied the frame below the value (the Lua exception rule).
    ZANTOR_CHECK(frameResets != resets || lua_gettop(L) == valueIndex - 1 + results,
                 "handlers leave their results in place of the value called and its arguments");
    return results;
}

namespace {

// Indexes the table at index (relative to the key) with the kept string of
// key pushed on top, as indexing does: the raw value, and its metatable's
// __index only where that is nil. Most lookups find a value and so skip the
// metatable test. Returns the type of the value left.
[[gnu::always_inline]] inline int indexTable(lua_State* L, int index, std::string_view key)
{
    lua_rawget(L, index);
    const int type = lua_type(L, -1);
    if (type != LUA_TNIL) [[likely]]
        return type;
    lua_pop(L, 1);
    pushFieldKey(L, key);
    lua_gettable(L, index);
    return lua_type(L, -1);
}

} // namespace

[[gnu::always_inline]] inline bool LuaInterface::lookUpGlobalField(std::string_view global, std::string_view field)
{
    lua_State* L = luaState;
    // The names are native code's own: their strings are kept, not hashed again.
    pushFieldKey(L, global);
    const int type = indexTable(L, LUA_GLOBALSINDEX, global);
    if (type == LUA_TNIL) {
        lua_pop(L, 1);
        return false;
    }
    // Only tables and objects can be indexed; indexing anything else would
    // raise a Lua error outside any protected call.
    bool indexable = type == LUA_TTABLE;
    if (type == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
        lua_getfield(L, -1, "__index");
        indexable = !lua_isnil(L, -1);
        lua_pop(L, 2);
    }
    if (!indexable) {
        g_logger.warning(stdext::format_string("callGlobalField(%s, %s): the global '%s' holds a %s, not a table",
                                               global, field, global, lua_typename(L, type)));
        lua_pop(L, 1);
        return false;
    }
    pushFieldKey(L, field);
    int fieldType;
    if (type == LUA_TTABLE) {
        fieldType = indexTable(L, -2, field);
    } else {
        lua_gettable(L, -2);
        fieldType = lua_type(L, -1);
    }
    if (fieldType != LUA_TNIL)
        return true;
    lua_pop(L, 2);
    return false;
}

[[gnu::cold, gnu::noinline]] void LuaInterface::refuseForeignCallOut(std::string_view global, std::string_view field)
{
    g_logger.warning("callGlobalField(" + std::string(global) + ", " + std::string(field) +
                     ") is being called outside the context of the lua call.");
}

bool LuaInterface::pushGlobalField(std::string_view global, std::string_view field)
{
    if (!isLuaThread()) [[unlikely]] {
        refuseForeignCallOut(global, field);
        return false;
    }
    ZANTOR_LUA_STACK_EFFECT(effect, luaState, 0, "a global call-out's look-up pushes the value or nothing");
    effect.orEffect(1);
    if (!lookUpGlobalField(global, field))
        return false;
    lua_replace(luaState, -2);
    return true;
}

[[gnu::always_inline]] inline int LuaInterface::pushHandlerAndGlobalField(std::string_view global, std::string_view field)
{
    if (!isLuaThread()) [[unlikely]] {
        refuseForeignCallOut(global, field);
        return 0;
    }
    lua_State* L = luaState;
    lua_rawgeti(L, LUA_REGISTRYINDEX, tracebackHandlerRef);
    const int handlerIndex = lua_gettop(L);
    if (lookUpGlobalField(global, field))
        return handlerIndex;
    lua_pop(L, 1);
    return 0;
}

int LuaInterface::pushGlobalFieldWithHandler(std::string_view global, std::string_view field)
{
    ZANTOR_LUA_STACK_EFFECT_IF(effect, isLuaThread(), luaState, 0,
                               "a global call-out's look-up pushes its handler, global and value, or nothing");
    effect.orEffect(3);
    return pushHandlerAndGlobalField(global, field);
}

// ---------------------------------------------------------------- references

int LuaInterface::makeWeakRef()
{
    ++nextWeakRefId;
    if (nextWeakRefId == 2147483647)
        nextWeakRefId = 0;
    lua_rawgeti(luaState, LUA_REGISTRYINDEX, weakTableRef);
    lua_insert(luaState, -2);
    lua_rawseti(luaState, -2, nextWeakRefId);
    lua_pop(luaState, 1);
    return nextWeakRefId;
}

void LuaInterface::getWeakRef(int id)
{
    lua_rawgeti(luaState, LUA_REGISTRYINDEX, weakTableRef);
    lua_rawgeti(luaState, -1, id);
    lua_remove(luaState, -2);
}

int LuaInterface::ref() { return luaL_ref(luaState, LUA_REGISTRYINDEX); }

void LuaInterface::unref(int ref)
{
    if (ref >= 0 && luaState && !closing)
        luaL_unref(luaState, LUA_REGISTRYINDEX, ref);
}

void LuaInterface::getRef(int ref) { lua_rawgeti(luaState, LUA_REGISTRYINDEX, ref); }

// ---------------------------------------------------------------- classes and objects

void LuaInterface::declareClass(std::string_view className, std::string_view baseClass)
{
    lua_State* L = luaState;
    const std::string name(className);
    const bool isRoot = name == "LuaObject";

    lua_newtable(L);
    lua_pushvalue(L, -1);
    setGlobal(name);
    const int methods = lua_gettop(L);

    lua_newtable(L);
    lua_pushvalue(L, -1);
    setGlobal(name + "_fieldmethods");
    const int fieldmethods = lua_gettop(L);

    lua_newtable(L);
    lua_pushvalue(L, -1);
    setGlobal(name + "_mt");
    pushBoundFunction(&LuaInterface::objectIndexMetamethod);
    lua_setfield(L, -2, "__index");
    pushBoundFunction(&LuaInterface::objectNewIndexMetamethod);
    lua_setfield(L, -2, "__newindex");
    pushBoundFunction(&LuaInterface::objectEqMetamethod);
    lua_setfield(L, -2, "__eq");
    pushBoundFunction(&LuaInterface::objectGcMetamethod);
    lua_setfield(L, -2, "__gc");
    lua_pushvalue(L, methods);
    lua_setfield(L, -2, "methods");
    lua_pushvalue(L, fieldmethods);
    lua_setfield(L, -2, "fieldmethods");
    // The same two tables at fixed integer slots, for the metamethods.
    lua_pushvalue(L, methods);
    lua_rawseti(L, -2, methodsSlot);
    lua_pushvalue(L, fieldmethods);
    lua_rawseti(L, -2, fieldMethodsSlot);
    lua_pop(L, 1);

    // A class's methods and accessors include its base class's; a key added
    // to either table later goes through classTableNewIndex.
    const auto chainClassTable = [&](int table, const std::string& baseTable) {
        lua_newtable(L);
        if (!isRoot) {
            getGlobal(baseTable);
            lua_setfield(L, -2, "__index");
        }
        lua_pushcfunction(L, &classTableNewIndex);
        lua_setfield(L, -2, "__newindex");
        classMetatables().emplace(lua_topointer(L, -1), false);
        lua_pushvalue(L, -1);
        luaL_ref(L, LUA_REGISTRYINDEX);
        lua_setmetatable(L, table);
    };
    const std::string base(baseClass);
    chainClassTable(methods, base);
    chainClassTable(fieldmethods, base + "_fieldmethods");
    classTablesChanged();
    lua_pop(L, 2);
    if (installObserver)
        installObserver(Installed::Class, className, baseClass);
}

void LuaInterface::declareSingleton(std::string_view name)
{
    lua_newtable(luaState);
    setGlobal(name);
    if (installObserver)
        installObserver(Installed::Singleton, name, {});
}

int LuaInterface::classMetatableRef(const LuaObject& object)
{
    const std::type_info& info = typeid(object);
    MetatableMemoEntry& memo = metatableMemo()[(reinterpret_cast<uintptr_t>(&info) >> 4) % MetatableMemoSize];
    auto& cache = metatableByTypeInfo();
    if (memo.type == &info) [[likely]] {
        ZANTOR_CHECK(cache.contains(&info) && cache.at(&info) == memo.ref, "the metatable memo names its type's metatable");
        return memo.ref;
    }
    if (const auto it = cache.find(&info); it != cache.end()) {
        memo = { &info, it->second };
        return it->second;
    }
    getGlobal(object.getClassName() + "_mt");
    if (lua_isnil(luaState, -1)) {
        lua_pop(luaState, 1);
        return -1;
    }
    const int ref = luaL_ref(luaState, LUA_REGISTRYINDEX);
    cache.emplace(&info, ref);
    memo = { &info, ref };
    return ref;
}

void LuaInterface::pushClassMetatable(const LuaObject& object)
{
    const int ref = classMetatableRef(object);
    if (ref < 0)
        lua_pushnil(luaState);
    else
        lua_rawgeti(luaState, LUA_REGISTRYINDEX, ref);
}

void LuaInterface::pushLuaObject(const LuaObjectPtr& object)
{
    pushLuaObject(LuaObjectPtr(object));
}

void LuaInterface::pushLuaObject(LuaObjectPtr&& object)
{
    // The pointer moves in once the memory is there: finalisers that a
    // collection step runs while it is allocated find the object still owned
    // by the caller.
    void* memory = lua_newuserdata(luaState, sizeof(ObjectUserdata));
    LuaObject& pushed = *object;
    pushed.sharedOwnershipChecked = true;
    new (memory) ObjectUserdata{ std::move(object), &objectUserdataTag };
    ++liveObjects;
    const int metatableRef = classMetatableRef(pushed);
    if (metatableRef < 0) {
        reportUndeclaredClass(pushed);
        return;
    }
    lua_rawgeti(luaState, LUA_REGISTRYINDEX, metatableRef);
    lua_setmetatable(luaState, -2);
}

void LuaInterface::reportUndeclaredClass(const LuaObject& object)
{
    g_logger.fatal(stdext::format_string("metatable for class '%s' not found, did you bind the C++ class?", object.getClassName()));
}

void LuaInterface::handOverObjectResult(ObjectResult& out, LuaObjectPtr&& object)
{
    if (object) {
        object->sharedOwnershipChecked = true;
        if (classMetatableRef(*object) < 0)
            reportUndeclaredClass(*object);
    }
    out.object = std::move(object);
    out.taken = true;
}

[[gnu::always_inline]] inline int LuaInterface::callTakingObject(int numArgs, ObjectResult& out, int handlerIndex)
{
    // A script's call hook runs before the function called is entered, at
    // its depth: the bound calls it makes would claim the result.
    if (lua_tocfunction(luaState, -numArgs - 1) != &LuaInterface::callBoundFunction ||
        (lua_gethookmask(luaState) & LUA_MASKCALL) != 0)
        return callHandlers(numArgs, -1, handlerIndex);
    // Armed only from here to the call: nothing between runs a script or
    // allocates (so no finaliser runs), and no call hook is set, so the first
    // bound function entered is the one called. A call-out made meanwhile
    // arms its own and puts this one back.
    struct Arm
    {
        ObjectResult*& armed;
        ObjectResult* outer;
        Arm(ObjectResult*& a, ObjectResult& out) : armed(a), outer(a) { armed = &out; }
        ~Arm() { armed = outer; }
    } arm(objectResult, out);
    // The value is a function: what callHandlers does with one, without
    // asking its type again, and with the handler below it what
    // protectedCall does for every result.
    lua_State* L = luaState;
    const int valueIndex = lua_gettop(L) - numArgs;
    try {
        if (handlerIndex == 0)
            return protectedCall(numArgs, -1, 0);
        ++protectedCalls;
        if (lua_pcall(L, numArgs, LUA_MULTRET, handlerIndex) != 0) [[unlikely]]
            throwCallError();
        return lua_gettop(L) - valueIndex + 1;
    } catch (const std::exception& e) {
        dropFailedCall(valueIndex, e);
        return 0;
    }
}

int LuaInterface::callHandlersTakingObject(int numArgs, ObjectResult& out, int handlerIndex)
{
    return callTakingObject(numArgs, out, handlerIndex);
}

int LuaInterface::callGlobalFieldTakingObject(std::string_view global, std::string_view field, ObjectResult& out,
                                              int& handlerIndex)
{
    handlerIndex = pushHandlerAndGlobalField(global, field);
    return handlerIndex == 0 ? 0 : callTakingObject(0, out, handlerIndex);
}

LuaObjectPtr* LuaInterface::toLuaObjectSlot(int index) { return luaimpl::objectSlot(luaState, index); }

void LuaInterface::pushBoundFunction(const LuaCppFunction& function)
{
    lua_State* L = luaState;
    auto** slot = static_cast<LuaCppFunction**>(lua_newuserdata(L, sizeof(LuaCppFunction*)));
    *slot = new LuaCppFunction(function);
    ++liveBoundFunctions;
    lua_pushlightuserdata(L, const_cast<char*>(&boundFunctionMetatableKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, &LuaInterface::callBoundFunction, 1);
}

int LuaInterface::callBoundFunction(lua_State* L)
{
    auto* function = *static_cast<LuaCppFunction**>(lua_touserdata(L, lua_upvalueindex(1)));
    // Only while the state closes can a closure run after its function was
    // collected: the finaliser of a userdata made before it (io.stdout given
    // an object metatable by a script) calls it then. Nothing is left to run.
    if (!function) [[unlikely]]
        return 0;
    LuaInterface& lua = g_luaInterface;
    int results = 0;
    bool failed = false;
    {
        // The depth is restored also when a Lua error unwinds through here.
        struct DepthGuard
        {
            int& depth;
            explicit DepthGuard(int& d) : depth(d) { ++depth; }
            ~DepthGuard() { --depth; }
        } guard(lua.nativeCallDepth);
        if (lua.objectResult && lua.objectResult->depth == 0) [[unlikely]]
            lua.objectResult->depth = lua.nativeCallDepth;
        // A new frame: nothing in it belongs to an outer call body.
        const ArgumentsGuard arguments(lua, 0);
        try {
            results = (*function)(&lua);
        } catch (const std::exception& e) {
            lua_settop(L, 0);
            const std::string trace = lua.traceback(e.what(), 0);
            const std::string error = "C++ call failed: " + trace;
            lua_pushlstring(L, error.data(), error.size());
            failed = true;
        }
    }
    if (failed)
        return lua_error(L);
    ZANTOR_CHECK(results >= 0 && results <= lua_gettop(L), "a bound function returns no more results than its frame holds");
    return results;
}

int LuaInterface::collectBoundFunction(lua_State* L)
{
    auto** slot = static_cast<LuaCppFunction**>(lua_touserdata(L, 1));
    if (slot) {
        LuaCppFunction* function = *slot;
        *slot = nullptr;
        if (function) {
            delete function;
            --g_luaInterface.liveBoundFunctions;
        }
    }
    return 0;
}

namespace {

// The key of a metamethod call as text: a number becomes its text in place,
// anything else but a string the empty text.
std::string_view keyText(lua_State* L)
{
    size_t len = 0;
    const char* k = lua_tolstring(L, 2, &len);
    if (!k) {
        lua_pushliteral(L, "");
        lua_replace(L, 2);
        return {};
    }
    return { k, len };
}

}

int LuaInterface::objectIndexMetamethod(LuaInterface* lua)
{
    lua_State* L = lua->luaState;
    lua_settop(L, 2);
    keyText(L);

    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    const int mt = lua_gettop(L);
    lua->pushIndexedValue(mt, 2, 1, lua->toLuaObjectSlot(1));
    return 1;
}

void LuaInterface::pushIndexedValue(int mt, int key, int selfIndex, const LuaObjectPtr* object, int getterRef)
{
    lua_State* L = luaState;
    ZANTOR_LUA_STACK_EFFECT(effect, L, 1, "an object's look-up pushes one value");
    const int top = lua_gettop(L);
    // Leaves the value found where the lookup started.
    auto found = [L, top] {
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
    };

    // However and whenever an accessor was stored (a plain assignment or
    // rawset), it is found: the lookup is made every time.
    lua_rawgeti(L, mt, fieldMethodsSlot);
    if (lua_istable(L, -1)) {
        if (getterRef >= 0) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, getterRef);
        } else {
            size_t keyLength = 0;
            const char* keyData = lua_tolstring(L, key, &keyLength);
            char buf[128];
            std::string fallback;
            const std::string_view getter = joinKey(buf, fallback, "get_", { keyData, keyLength });
            lua_pushlstring(L, getter.data(), getter.size());
        }
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1)) {
            if (selfIndex != 0)
                lua_pushvalue(L, selfIndex);
            else
                pushLuaObject(*object);
            callHandlers(1, 1);
            found();
            return;
        }
    }
    lua_settop(L, top);

    // Read only now: the accessor's look-up above may have run a finaliser
    // that released the table.
    const int fieldsRef = object && *object ? (*object)->getFieldsTableRef() : -1;
    if (fieldsRef >= 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsRef);
        lua_pushvalue(L, key);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            found();
            return;
        }
        lua_settop(L, top);
    }

    lua_rawgeti(L, mt, methodsSlot);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        lua_pushnil(L);
        return;
    }
    lua_pushvalue(L, key);
    lua_gettable(L, -2);
    found();
}

namespace {

FieldKeyCache::value_type* fieldKeyRefs(lua_State* L, std::string_view key)
{
    auto& keys = fieldKeyCache();
    auto cached = keys.find(absl::string_view(key.data(), key.size()));
    if (cached != keys.end())
        return &*cached;
    if (keys.size() >= MaxFieldKeys)
        return nullptr;
    lua_pushlstring(L, key.data(), key.size());
    const int keyRef = luaL_ref(L, LUA_REGISTRYINDEX);
    char buf[128];
    std::string fallback;
    const std::string_view getter = joinKey(buf, fallback, "get_", key);
    lua_pushlstring(L, getter.data(), getter.size());
    const int getterRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return &*keys.emplace(std::string(key), FieldKeyRefs{ keyRef, getterRef, {} }).first;
}

// [-0, +0] Whether looking the key (a registry reference) up in the table
// found at slot of the class metatable at mt finds nothing, through a chain
// of class tables whose metatables no script holds: every change to such a
// chain tells classTablesChanged, so the answer holds until that is called.
// False when a value is found or the chain holds anything else (an __index
// function, a table of a script's own, a metatable handed out). Nothing here
// allocates, so no collection step runs finalisers in the middle of it.
bool classChainLacks(lua_State* L, int mt, int slot, int keyRef, int indexKeyRef)
{
    lua_rawgeti(L, mt, slot);
    // The lookup skips a slot that holds no table.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return true;
    }
    for (int depth = 0; depth < 16; ++depth) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, keyRef);
        lua_rawget(L, -2);
        const bool found = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (found || !lua_getmetatable(L, -1))
            break;
        // table, metatable
        const auto* entry = classMetatableEntry(L);
        if (!entry || entry->second) {
            lua_pop(L, 1);
            break;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, indexKeyRef);
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 3);
            return true;
        }
        if (!lua_istable(L, -1)) {
            lua_pop(L, 2);
            break;
        }
        // table, metatable, next: go on with next
        lua_replace(L, -3);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return false;
}

} // namespace

void LuaInterface::pushObjectField(const LuaObjectPtr& object, std::string_view key)
{
    lua_State* L = luaState;
    ZANTOR_LUA_STACK_EFFECT(effect, L, 1, "an object's field look-up pushes one value");
    pushClassMetatable(*object);
    if (lua_isnil(L, -1)) {
        // No class: the userdata's own path reports it.
        lua_pop(L, 1);
        pushLuaObject(object);
        getField(key);
        lua_remove(L, -2);
        return;
    }
    const int mt = lua_gettop(L);
    const FieldKeyRefs* refs = pushFieldKey(L, key);
    pushIndexedValue(mt, mt + 1, 0, &object, refs ? refs->getter : -1);
    // mt, key, value: the value alone stays.
    lua_replace(L, mt);
    lua_pop(L, 1);
}

bool LuaInterface::pushObjectCallField(LuaObject& object, std::string_view key)
{
    // The common answer, kept small (it calls nothing, so it saves no
    // registers): a class known to lack the key, and an object whose field
    // table cannot hold it. A long key is confirmed past it.
    const KeyMemoEntry* memo = knownKeyMemoEntry<true>(key, &typeid(object));
    if (memo && memo->lacksGeneration == classTablesGeneration && !object.fieldsMayHold(key)) [[likely]] {
        ZANTOR_CHECK(memo->cached->first == key, "the call-out name memo holds the name asked for");
        if constexpr (checked::enabled)
            checkCallFieldMissing(object, key);
        return false;
    }
    ZANTOR_LUA_STACK_EFFECT(effect, luaState, 0, "a call-out's look-up pushes the value and the object, or nothing");
    effect.orEffect(2);
    return lookUpObjectCallField(object, key);
}

void LuaInterface::checkCallFieldMissing(LuaObject& object, std::string_view key)
{
    // An object whose destruction has begun can no longer be pushed; its
    // look-up fails as the fast answer's caller would have.
    const LuaObjectPtr self = object.weak_from_this().lock();
    if (!self)
        return;
    pushObjectField(self, key);
    const bool missing = lua_isnil(luaState, -1);
    lua_pop(luaState, 1);
    ZANTOR_CHECK(missing, "a call-out that its fast look-up finds missing is missing for the general look-up");
}

bool LuaInterface::lookUpObjectCallField(LuaObject& object, std::string_view key)
{
    lua_State* L = luaState;
    // Finding the class metatable the first time, and learning a key, push
    // strings, which may run a collection step whose finalisers make
    // call-outs of their own (and so take memo slots): the memo entry is
    // read after both, and nothing allocates from there until it is used.
    const int mtRef = classMetatableRef(object);
    KeyMemoEntry* memo = keyMemoEntry(L, key, &typeid(object));
    // Whether the class has neither an accessor nor a method for the key,
    // asked of Lua once per generation of the class tables.
    const auto classLacks = [this, L, mtRef, memo] {
        if (memo->lacksGeneration == classTablesGeneration) [[likely]]
            return true;
        if (mtRef < 0)
            return false;
        FieldKeyRefs& refs = memo->cached->second;
        auto entry = std::find_if(refs.absentIn.begin(), refs.absentIn.end(), [mtRef](const auto& e) { return e.first == mtRef; });
        if (entry == refs.absentIn.end() || entry->second != classTablesGeneration) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, mtRef);
            const int mt = lua_gettop(L);
            const bool lacks = classChainLacks(L, mt, fieldMethodsSlot, refs.getter, indexKeyRef) &&
                               classChainLacks(L, mt, methodsSlot, refs.key, indexKeyRef);
            lua_pop(L, 1);
            if (!lacks)
                return false;
            if (entry != refs.absentIn.end())
                entry->second = classTablesGeneration;
            else
                refs.absentIn.emplace_back(mtRef, classTablesGeneration);
        }
        memo->lacksGeneration = classTablesGeneration;
        return true;
    };
    // With neither an accessor nor a method, only the object's own field
    // table can hold the field, and a raw look-up there with the key's kept
    // string runs no script and allocates nothing: the object is taken
    // under shared ownership only once something was found to call with it.
    if (memo && classLacks()) {
        if (!object.fieldsMayHold(key)) {
            if constexpr (checked::enabled)
                checkCallFieldMissing(object, key);
            return false;
        }
        const int fieldsRef = object.getFieldsTableRef();
        lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, memo->cached->second.key);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TNIL) {
            lua_pop(L, 2);
            if constexpr (checked::enabled)
                checkCallFieldMissing(object, key);
            return false;
        }
        lua_remove(L, -2);
        // An object whose destruction has begun cannot be shared any more:
        // the value found goes again, and the call-out fails as it would
        // have before looking.
        LuaObjectPtr self = object.weak_from_this().lock();
        if (!self) {
            lua_pop(L, 1);
            throw std::bad_weak_ptr();
        }
        pushLuaObject(std::move(self));
        return true;
    }
    // An accessor runs a script, which may drop every other owner: the
    // object is kept from here on.
    LuaObjectPtr self = object.shared_from_this();
    pushObjectField(self, key);
    if (!keepUnlessNil(L))
        return false;
    pushLuaObject(std::move(self));
    return true;
}

int LuaInterface::objectNewIndexMetamethod(LuaInterface* lua)
{
    lua_State* L = lua->luaState;
    lua_settop(L, 3);
    const std::string_view key = keyText(L);

    if (lua_getmetatable(L, 1)) {
        lua_rawgeti(L, -1, fieldMethodsSlot);
        if (lua_istable(L, -1)) {
            char buf[128];
            std::string fallback;
            const std::string_view setter = joinKey(buf, fallback, "set_", key);
            lua_pushlstring(L, setter.data(), setter.size());
            lua_gettable(L, -2);
            if (!lua_isnil(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 3);
                lua->callHandlers(2, 0);
                return 0;
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
    }

    LuaObjectPtr* slot = lua->toLuaObjectSlot(1);
    if (!slot || !*slot)
        return 0;
    (*slot)->pushOwnFieldsTable(key);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return 0;
}

int LuaInterface::objectEqMetamethod(LuaInterface* lua)
{
    LuaObjectPtr* a = lua->toLuaObjectSlot(1);
    LuaObjectPtr* b = lua->toLuaObjectSlot(2);
    lua_pushboolean(lua->luaState, a && b && a->get() == b->get());
    return 1;
}

int LuaInterface::objectGcMetamethod(LuaInterface* lua)
{
    // Called once per userdata by the collector; scripts may call it again.
    if (LuaObjectPtr* slot = lua->toLuaObjectSlot(1); slot && *slot) {
        BorrowedObject* outermost = nullptr;
        for (BorrowedObject* b = lua->borrowedObjects; b; b = b->m_outer)
            if (b->m_slot == slot)
                outermost = b;
        if (outermost)
            outermost->m_released = std::move(*slot);
        slot->reset();
        --lua->liveObjects;
    }
    return 0;
}

int LuaInterface::getFieldsTable(LuaInterface* lua)
{
    LuaObjectPtr* slot = lua->toLuaObjectSlot(1);
    if (slot && *slot && (*slot)->getFieldsTableRef() >= 0) {
        lua_rawgeti(lua->luaState, LUA_REGISTRYINDEX, (*slot)->getFieldsTableRef());
        // Handed out whole: the script may store any key in it.
        (*slot)->callOutNamesStored = true;
    } else
        lua_pushnil(lua->luaState);
    return 1;
}

void LuaInterface::addClassFunction(std::string_view className, std::string_view name, const LuaCppFunction& function)
{
    getGlobal(className);
    if (!lua_istable(luaState, -1)) {
        lua_pop(luaState, 1);
        g_logger.error(stdext::format_string("LuaInterface::addClassFunction: class '%s' is not declared", className));
        return;
    }
    pushBoundFunction(function);
    setField(name);
    lua_pop(luaState, 1);
    if (installObserver)
        installObserver(Installed::Function, className, name);
}

void LuaInterface::addGlobalFunction(std::string_view name, const LuaCppFunction& function)
{
    pushBoundFunction(function);
    setGlobal(name);
    if (installObserver)
        installObserver(Installed::Function, "global", name);
}

void LuaInterface::addSingletonFunction(std::string_view singleton, std::string_view name, const LuaCppFunction& function)
{
    getGlobal(singleton);
    pushBoundFunction(function);
    setField(name);
    lua_pop(luaState, 1);
    if (installObserver)
        installObserver(Installed::Function, singleton, name);
}

// ---------------------------------------------------------------- stack helpers

int LuaInterface::absIndex(int index) const
{
    return (index > 0 || index <= LUA_REGISTRYINDEX) ? index : lua_gettop(luaState) + index + 1;
}

int LuaInterface::stackSize() const { return lua_gettop(luaState); }
void LuaInterface::setStackSize(int size) { lua_settop(luaState, size); }
void LuaInterface::pop(int n)
{
    if (n > 0)
        lua_pop(luaState, n);
}
void LuaInterface::insert(int index) { lua_insert(luaState, index); }
void LuaInterface::remove(int index) { lua_remove(luaState, index); }
void LuaInterface::pushValue(int index) { lua_pushvalue(luaState, index); }
void LuaInterface::pushNil() { lua_pushnil(luaState); }
void LuaInterface::pushBoolean(bool value) { lua_pushboolean(luaState, value); }
void LuaInterface::pushInteger(long value) { lua_pushinteger(luaState, value); }
void LuaInterface::pushNumber(double value) { lua_pushnumber(luaState, value); }
void LuaInterface::pushString(std::string_view value) { lua_pushlstring(luaState, value.data(), value.size()); }
void LuaInterface::pushCString(const char* value) { lua_pushstring(luaState, value); }
void LuaInterface::pushLightUserdata(void* pointer) { lua_pushlightuserdata(luaState, pointer); }
void LuaInterface::newTable() { lua_newtable(luaState); }
void LuaInterface::createTable(int arraySize, int recordSize) { lua_createtable(luaState, arraySize, recordSize); }
void LuaInterface::getField(std::string_view key, int index)
{
    index = absIndex(index);
    pushString(key);
    lua_gettable(luaState, index);
}
void LuaInterface::setField(std::string_view key, int index)
{
    index = absIndex(index);
    pushString(key);
    lua_insert(luaState, -2);
    lua_settable(luaState, index);
}
void LuaInterface::rawGet(std::string_view key, int index)
{
    index = absIndex(index);
    pushString(key);
    lua_rawget(luaState, index);
}
void LuaInterface::rawSet(std::string_view key, int index)
{
    classTablesChanged();
    index = absIndex(index);
    pushString(key);
    lua_insert(luaState, -2);
    lua_rawset(luaState, index);
}
void LuaInterface::rawGeti(int n, int index) { lua_rawgeti(luaState, index, n); }
void LuaInterface::rawSeti(int n, int index) { lua_rawseti(luaState, index, n); }
void LuaInterface::getTable(int index) { lua_gettable(luaState, index); }
void LuaInterface::setTable(int index) { lua_settable(luaState, index); }
void LuaInterface::getGlobal(std::string_view key)
{
    pushString(key);
    lua_gettable(luaState, LUA_GLOBALSINDEX);
}
void LuaInterface::setGlobal(std::string_view key)
{
    pushString(key);
    lua_insert(luaState, -2);
    lua_settable(luaState, LUA_GLOBALSINDEX);
}
bool LuaInterface::next(int index) { return lua_next(luaState, index) != 0; }
bool LuaInterface::getMetatable(int index) { return lua_getmetatable(luaState, index) != 0; }
void LuaInterface::setMetatable(int index)
{
    classTablesChanged();
    lua_setmetatable(luaState, index);
}
void LuaInterface::getEnv(int index) { lua_getfenv(luaState, index); }
bool LuaInterface::setEnv(int index) { return lua_setfenv(luaState, index) != 0; }

bool LuaInterface::isNil(int index) const { return lua_isnil(luaState, index); }
bool LuaInterface::isBoolean(int index) const { return lua_isboolean(luaState, index); }
bool LuaInterface::isNumber(int index) const { return lua_type(luaState, index) == LUA_TNUMBER; }
bool LuaInterface::isString(int index) const { return lua_type(luaState, index) == LUA_TSTRING; }
bool LuaInterface::isTable(int index) const { return lua_istable(luaState, index); }
bool LuaInterface::isFunction(int index) const { return lua_isfunction(luaState, index); }
bool LuaInterface::isCFunction(int index) const { return lua_iscfunction(luaState, index); }
bool LuaInterface::isLuaFunction(int index) const { return lua_isfunction(luaState, index) && !lua_iscfunction(luaState, index); }
bool LuaInterface::isUserdata(int index) const { return lua_isuserdata(luaState, index); }
bool LuaInterface::toBoolean(int index) const { return lua_toboolean(luaState, index) != 0; }
double LuaInterface::toNumber(int index) const { return lua_tonumber(luaState, index); }
const char* LuaInterface::luaTypeName(int index) const { return lua_typename(luaState, lua_type(luaState, index)); }

std::string LuaInterface::readString(int index)
{
    size_t len = 0;
    const char* s = lua_tolstring(luaState, index, &len);
    return s ? std::string(s, len) : std::string();
}

std::string LuaInterface::popAsString()
{
    std::string value = readString(-1);
    pop();
    return value;
}

std::string_view LuaInterface::toStringView(int index)
{
    size_t len = 0;
    const char* s = lua_tolstring(luaState, index, &len);
    return s ? std::string_view(s, len) : std::string_view();
}
