// Lua state, script loading, snippets, environments and references.

#include "support/LuaTestSupport.h"

using namespace luatest;

// Exercises g_luaInterface by running small Lua scripts against it. A test writes scripts under
// virtual paths, starts them with runScript or passes an inline chunk to run, and reads the
// outcome from Lua globals through global, which gives text and yields an empty string for an
// unset name. Where a global cannot show the answer, the script calls a native lambda registered
// with addGlobalFunction, which stores what it saw in a captured local. Code that handles the Lua
// stack directly clears it between steps, since leftover values would shift later indexes or stay
// reachable.
class LuaScripts : public LuaTest {};

TEST_F(LuaScripts, DofileResolvesAgainstTheRunningScriptAndAddsLuaOnce)
{
    // The three calls cover a relative name without extension, an absolute path and a relative
    // name with extension. x appends its own letter after they return, so the order is y, t, z, x.
    write("modules/a/x.lua", "dofile('y') dofile('/top.lua') dofile('z.lua') order = (order or '') .. 'x'");
    write("modules/a/y.lua", "order = (order or '') .. 'y'");
    write("modules/a/z.lua", "order = (order or '') .. 'z'");
    write("top.lua", "order = (order or '') .. 't'");
    ASSERT_TRUE(g_luaInterface.runScript("/modules/a/x.lua"));
    EXPECT_EQ(global("order"), "ytzx");
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(LuaScripts, ChunkNamesCarryTheVirtualPath)
{
    // Level 1 is the chunk calling getinfo, and the leading "@" is Lua's mark for a source that is
    // a file name. The script is started without ".lua", so the expected text is the resolved
    // path, not the argument.
    write("modules/a/x.lua", "local info = debug.getinfo(1, 'S') src = info.source");
    ASSERT_TRUE(g_luaInterface.runScript("/modules/a/x"));
    EXPECT_EQ(global("src"), "@/modules/a/x.lua");
}

TEST_F(LuaScripts, RequireLoadsFilesNextToTheRunningScript)
{
    // The dot in 'a.b' stays part of the file name: the module comes from a.b.lua, not from a
    // folder named a.
    write("modules/a/x.lua", "m = require('mod') d = require('a.b') ok, err = pcall(require, 'missing')");
    write("modules/a/mod.lua", "return 'mod-value'");
    write("modules/a/a.b.lua", "return 'dotted'");
    ASSERT_TRUE(g_luaInterface.runScript("/modules/a/x.lua"));
    EXPECT_EQ(global("m"), "mod-value");
    EXPECT_EQ(global("d"), "dotted");
    EXPECT_EQ(global("ok"), "false");
    const std::string err = global("err");
    EXPECT_TRUE(contains(err, "\n\t")) << err;
    EXPECT_TRUE(contains(err, "missing")) << err;
}

TEST_F(LuaScripts, LoadfileOfABrokenFileRaisesInsteadOfReturningNil)
{
    write("broken.lua", "this is not lua");
    write("good.lua", "return 42");
    // Stock loadfile returns nil and a message on a syntax error. Here pcall must report false, so
    // a caller that ignores return values still stops.
    ASSERT_TRUE(run("ok, err = pcall(loadfile, '/broken.lua') f = loadfile('/good.lua') v = f()"));
    EXPECT_EQ(global("ok"), "false");
    EXPECT_EQ(global("err").rfind("LUA ERROR: ", 0), 0u) << global("err");
    EXPECT_EQ(global("v"), "42");
}

TEST_F(LuaScripts, DofilesDescendsAndFiltersByName)
{
    write("mods/a/b_test.lua", "ran = (ran or '') .. 'b_test;'");
    write("mods/a/b.lua", "ran = (ran or '') .. 'b;'");
    write("mods/c_test.lua", "ran = (ran or '') .. 'c_test;'");
    ASSERT_TRUE(run("dofiles('/mods', true, '_test')"));
    const std::string ran = global("ran");
    EXPECT_TRUE(contains(ran, "b_test;"));
    EXPECT_TRUE(contains(ran, "c_test;"));
    // "b_test;" does not contain "b;", because an underscore follows its b, so a match here could
    // come from b.lua alone.
    EXPECT_FALSE(contains(ran, "b;"));
}

TEST_F(LuaScripts, AFailingScriptStopsTheWalkWithALuaError)
{
    write("walk/a.lua", "error('boom')");
    write("walk/b.lua", "reached = true");
    ASSERT_TRUE(run("ok, err = pcall(dofiles, '/walk')"));
    EXPECT_EQ(global("ok"), "false");
    EXPECT_TRUE(contains(global("err"), "boom"));
    // This holds if a.lua is visited before b.lua and its error ends the walk, so the test depends
    // on the visiting order too.
    EXPECT_EQ(global("reached"), "");
}

TEST_F(LuaScripts, ScriptsAreNeverRunFromDownloads)
{
    write("downloads/evil.lua", "evil = true");
    write("walkroot/downloads_not.lua", "fine = true");
    LogCapture log;
    EXPECT_FALSE(g_luaInterface.runScript("/downloads/evil.lua"));
    // The doubled slash and "/./" are other spellings of the same folder. dofiles has no pcall
    // around it, so the walk from the root must pass over downloads without raising and still
    // reach downloads_not.lua, whose name merely begins with the same word.
    ASSERT_TRUE(run("ok1 = pcall(dofile, '/downloads/evil.lua') ok2 = pcall(loadfile, '//downloads/evil') "
                    "ok3 = pcall(require, '/./downloads/evil') dofiles('/', true)"));
    EXPECT_EQ(global("evil"), "");
    EXPECT_EQ(global("ok1"), "false");
    EXPECT_EQ(global("ok2"), "false");
    EXPECT_EQ(global("fine"), "true");
    EXPECT_FALSE(log.matching("/downloads/evil.lua").empty());
}

TEST_F(LuaScripts, RunScriptLogsTheFailureAndLeavesTheStateUsable)
{
    write("bad.lua", "local x = nil; x.y = 1");
    LogCapture log;
    EXPECT_FALSE(g_luaInterface.runScript("bad"));
    EXPECT_FALSE(g_luaInterface.runScript("/nothing-here.lua"));
    // Two runs fail but one such line is expected, while "Failed to load script" appears once for
    // each and quotes the name as passed, so 'bad' keeps its missing extension.
    EXPECT_EQ(log.matching("Lua exception: ").size(), 1u);
    EXPECT_EQ(log.matching("Failed to load script 'bad': ").size(), 1u);
    EXPECT_EQ(log.matching("Failed to load script '/nothing-here.lua': ").size(), 1u);
    EXPECT_TRUE(run("alive = 1"));
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(LuaScripts, CompileFunctionAndEvalExpression)
{
    g_luaInterface.compileFunction("self.hidden = true", "@snippet");
    ASSERT_TRUE(g_luaInterface.isLuaFunction());
    lua_newtable(L);
    lua_pushvalue(L, -1);
    // The call consumes the function and the table above it. The reference moved underneath
    // survives, and hidden is read from that one.
    lua_insert(L, -3); // table, function, table
    g_luaInterface.protectedCall(1, 0);
    lua_getfield(L, -1, "hidden");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);

    // Text that is itself a function expression yields that function, not a wrapper returning it,
    // so 21 comes back as 42.
    g_luaInterface.compileFunction("function(a) return a * 2 end", "@snippet");
    lua_pushinteger(L, 21);
    g_luaInterface.protectedCall(1, 1);
    EXPECT_EQ(lua_tointeger(L, -1), 42);
    lua_settop(L, 0);

    g_luaInterface.compileFunction("", "@snippet");
    EXPECT_TRUE(g_luaInterface.isNil());
    lua_settop(L, 0);

    g_luaInterface.evalExpression("1 + 2", "@expr");
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    // The nil lands on top of the 3 from the previous call; settop then clears both.
    g_luaInterface.evalExpression("", "@expr");
    EXPECT_TRUE(g_luaInterface.isNil());
    lua_settop(L, 0);
    EXPECT_EQ(global("__func"), "");
    EXPECT_EQ(global("__exp"), "");

    EXPECT_THROW(g_luaInterface.compileFunction("this is )", "@bad"), LuaException);
}

TEST_F(LuaScripts, CurrentSourcePathIsTheDirectoryOfTheRunningScript)
{
    EXPECT_EQ(g_luaInterface.getCurrentSourcePath(), "");
    std::string seen;
    g_luaInterface.addGlobalFunction("where", [&seen] { seen = g_luaInterface.getCurrentSourcePath(); });
    write("m/x.lua", "where()");
    ASSERT_TRUE(g_luaInterface.runScript("/m/x.lua"));
    EXPECT_EQ(seen, "/m");
    write("rootscript.lua", "where()");
    ASSERT_TRUE(g_luaInterface.runScript("/rootscript.lua"));
    // A script in the root gives an empty string rather than "/", the same result as when no
    // script is running.
    EXPECT_EQ(seen, "");
}

TEST_F(LuaScripts, ResourcePathsResolveAgainstTheRunningScript)
{
    std::string resolved;
    g_luaInterface.addGlobalFunction("resolve", [&resolved](const std::string& p) { resolved = g_resources.resolvePath(p); });
    write("m/r.lua", "resolve('img.png')");
    ASSERT_TRUE(g_luaInterface.runScript("/m/r.lua"));
    EXPECT_EQ(resolved, "/m/img.png");
    EXPECT_EQ(g_resources.resolvePath("img.png"), "/img.png");
}

TEST_F(LuaScripts, ThreadEnvironmentIsSeenByChunksLoadedAfterwards)
{
    ASSERT_TRUE(run("shared = 'global'"));
    lua_newtable(L);
    // This second table becomes the metatable. Its __index is the global table, so names missing
    // from the sandbox are read from the globals while assignments stay in the sandbox.
    lua_newtable(L);
    g_luaInterface.getRef(g_luaInterface.getGlobalEnvironmentRef());
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    const int sandbox = g_luaInterface.ref();
    g_luaInterface.setThreadEnvironment(sandbox);
    ASSERT_TRUE(run("inside = shared .. '-seen'"));
    g_luaInterface.resetThreadEnvironment();
    EXPECT_EQ(global("inside"), "");
    g_luaInterface.getRef(sandbox);
    lua_getfield(L, -1, "inside");
    EXPECT_EQ(g_luaInterface.popAsString(), "global-seen");
    lua_settop(L, 0);
}

TEST_F(LuaScripts, WeakReferencesDoNotKeepValuesAlive)
{
    lua_newtable(L);
    // makeWeakRef has to take the table off the stack, since a slot still holding it would keep it
    // alive through the collection below.
    const int id = g_luaInterface.makeWeakRef();
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "kept");
    const int keptId = g_luaInterface.makeWeakRef();
    EXPECT_EQ(id, 1);
    EXPECT_EQ(keptId, 2);
    g_luaInterface.collectGarbage();
    g_luaInterface.getWeakRef(id);
    EXPECT_TRUE(g_luaInterface.isNil());
    g_luaInterface.getWeakRef(keptId);
    EXPECT_TRUE(g_luaInterface.isTable());
    lua_settop(L, 0);
}

TEST_F(LuaScripts, RegistryReferencesRoundTrip)
{
    lua_pushstring(L, "held");
    const int r = g_luaInterface.ref();
    g_luaInterface.getRef(r);
    EXPECT_EQ(g_luaInterface.popAsString(), "held");
    g_luaInterface.unref(r);
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(LuaScripts, SourceLocationNamesFileAndLine)
{
    std::string where;
    g_luaInterface.addGlobalFunction("here", [&where] { where = g_luaInterface.sourceLocation(1); });
    write("loc/a.lua", "\n\nhere()");
    ASSERT_TRUE(g_luaInterface.runScript("/loc/a.lua"));
    EXPECT_TRUE(contains(where, "a.lua:3")) << where;
    EXPECT_EQ(g_luaInterface.sourceLocation(50), ":0");
}

TEST(LuaState, TerminateTwiceDoesNothingTheSecondTime)
{
    g_luaInterface.init();
    EXPECT_TRUE(g_luaInterface.isInitialized());
    g_luaInterface.terminate();
    EXPECT_FALSE(g_luaInterface.isInitialized());
    g_luaInterface.terminate();
    EXPECT_FALSE(g_luaInterface.isInitialized());
}
