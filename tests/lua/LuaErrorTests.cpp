// Lua exceptions, protected calls, handler tables and bound-function errors.

#include <stdexcept>

#include "support/LuaTestSupport.h"
#include "stdext/exception.h"

using namespace luatest;

// Exercises errors that cross between Lua and C++: how exception texts are built, how protected
// calls and handler tables settle their result counts, and how an exception thrown in a bound
// function reaches a script. The tests share g_luaInterface and the raw state L, so a value left
// on the stack would be counted by a later check; hence the lua_settop(L, 0) between steps. Log
// output is read through a LogCapture, which must exist before the failing call whose lines are
// wanted.
class LuaErrors : public LuaTest {};

TEST_F(LuaErrors, LuaExceptionTextsAndTheirStackRule)
{
    // Two values go in and the stack must come out empty: building the exception discards whatever
    // lies on the Lua stack.
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    const LuaException plain("x", -1);
    EXPECT_STREQ(plain.what(), "LUA ERROR:\nx");
    EXPECT_EQ(g_luaInterface.stackSize(), 0);

    lua_pushinteger(L, 1);
    // Level 0 adds a traceback, and the message then follows the prefix on the same line instead
    // of starting a new one.
    const LuaException traced("x", 0);
    // rfind from position 0 can match only at the start, so a result of 0 means the text begins
    // with this prefix.
    EXPECT_EQ(std::string(traced.what()).rfind("LUA ERROR: x", 0), 0u);
    EXPECT_TRUE(contains(traced.what(), "stack traceback:"));
    EXPECT_EQ(g_luaInterface.stackSize(), 0);

    lua_newtable(L);
    const LuaBadValueCastException cast("table", "int");
    EXPECT_EQ(std::string(cast.what()).rfind("LUA ERROR: attempt to cast a 'table' lua value to 'int'", 0), 0u) << cast.what();
    // Unlike LuaException, the cast error leaves the stack alone, so the pushed table is still
    // there.
    EXPECT_EQ(g_luaInterface.stackSize(), 1);
    lua_settop(L, 0);
}

TEST_F(LuaErrors, MessageHandlerTracesOnce)
{
    lua_pushcfunction(L, &LuaInterface::tracebackHandler);
    lua_pushstring(L, "short");
    lua_call(L, 1, 1);
    const std::string traced = g_luaInterface.popAsString();
    EXPECT_EQ(traced.rfind("short", 0), 0u);
    EXPECT_TRUE(contains(traced, "stack traceback:"));

    lua_pushcfunction(L, &LuaInterface::tracebackHandler);
    // A text that already holds a traceback must come back unchanged, or an error passing through
    // nested protected calls would gain one at each level.
    lua_pushstring(L, traced.c_str());
    lua_call(L, 1, 1);
    EXPECT_EQ(g_luaInterface.popAsString(), traced);
}

TEST_F(LuaErrors, ProtectedCallPadsOrTrimsResults)
{
    ASSERT_TRUE(run("function three() return 1, 2, 3 end function none() end"));
    lua_getglobal(L, "three");
    // Three results are trimmed to the first two, so the top is 2 and not 3.
    EXPECT_EQ(g_luaInterface.protectedCall(0, 2), 2);
    EXPECT_EQ(g_luaInterface.stackSize(), 2);
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_settop(L, 0);
    lua_getglobal(L, "none");
    // A function without results is padded with nils, so the caller can pop the number it asked
    // for.
    EXPECT_EQ(g_luaInterface.protectedCall(0, 2), 2);
    EXPECT_TRUE(lua_isnil(L, -1) && lua_isnil(L, -2));
    lua_settop(L, 0);
    lua_getglobal(L, "three");
    // With -1 nothing is trimmed or padded, and the return value is the real count.
    EXPECT_EQ(g_luaInterface.protectedCall(0, -1), 3);
    lua_settop(L, 0);
}

TEST_F(LuaErrors, HandlerTablesStopAtTheFirstTrueResult)
{
    // The first handler returns nothing, which lets the walk go on; the second returns true, so
    // 'c' must not be appended.
    ASSERT_TRUE(run("calls = '' handlers = { function() calls = calls .. 'a' end, function() calls = calls .. 'b' return true end,"
                    " function() calls = calls .. 'c' end } quiet = { function() calls = calls .. 'q' end }"));
    lua_getglobal(L, "handlers");
    ASSERT_EQ(g_luaInterface.callHandlers(0, 1), 1);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);
    EXPECT_FALSE(contains(global("calls"), "c"));

    lua_getglobal(L, "quiet");
    // When no handler returns true, an open result count still gives one value, an explicit false.
    ASSERT_EQ(g_luaInterface.callHandlers(0, -1), 1);
    EXPECT_TRUE(lua_isboolean(L, -1));
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_settop(L, 0);

    lua_getglobal(L, "quiet");
    EXPECT_EQ(g_luaInterface.callHandlers(0, 0), 0);
    EXPECT_EQ(g_luaInterface.stackSize(), 0);

    // A nil in place of the handlers is no error: the single result asked for comes back as nil.
    lua_pushnil(L);
    EXPECT_EQ(g_luaInterface.callHandlers(0, 1), 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

TEST_F(LuaErrors, BadHandlersAreContainedAndLogged)
{
    struct Case
    {
        const char* setup;
        const char* expected;
    };
    const Case cases[] = {
        { "h = 5", "attempt to call a non function value" },
        { "h = { function() end, 7 }", "attempt to call a non function" },
        { "h = { function() return 1, 2 end }", "function call didn't return the expected number of results" },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run(c.setup));
        // A new capture for each case keeps the count of one failure below from including an
        // earlier case.
        LogCapture log;
        lua_getglobal(L, "h");
        // The failure does not escape as an exception; the caller still gets its one result, a
        // nil.
        EXPECT_EQ(g_luaInterface.callHandlers(0, 1), 1) << c.setup;
        EXPECT_TRUE(lua_isnil(L, -1));
        EXPECT_EQ(g_luaInterface.stackSize(), 1);
        lua_settop(L, 0);
        const auto failed = log.matching("protected lua call failed: ");
        ASSERT_EQ(failed.size(), 1u) << c.setup;
        EXPECT_TRUE(contains(failed[0], c.expected)) << failed[0];
        EXPECT_TRUE(contains(failed[0], "stack traceback:")) << failed[0];
    }
}

TEST_F(LuaErrors, AFailingCallbackGivesTwoErrorLines)
{
    ASSERT_TRUE(run("g_app = { onClose = function() error('handler broke') end }"));
    LogCapture log;
    EXPECT_FALSE(g_luaInterface.callGlobalField<bool>("g_app", "onClose"));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The first line carries the Lua message. The second is the protected call's own report, with
    // its text on a new line as LuaException gives it for level -1.
    EXPECT_EQ(lines[0].rfind("ERROR: Lua exception: ", 0), 0u) << lines[0];
    EXPECT_TRUE(contains(lines[0], "handler broke"));
    EXPECT_EQ(lines[1].rfind("ERROR: protected lua call failed: LUA ERROR:\n", 0), 0u) << lines[1];
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(LuaErrors, NativeExceptionsBecomeLuaErrorsAndRestoreTheDepth)
{
    g_luaInterface.addGlobalFunction("failStd", []() -> int { throw std::runtime_error("standard failure"); });
    g_luaInterface.addGlobalFunction("failOwn", [] { throw stdext::exception("own failure"); });
    // loose is a local that no shared_ptr owns, so asking it for a shared pointer to itself has to
    // throw.
    g_luaInterface.addGlobalFunction("failWeak", [] {
        LuaObject loose;
        loose.asLuaObject();
    });
    ASSERT_TRUE(run("ok1, e1 = pcall(failStd) ok2, e2 = pcall(failOwn, 1, 2, 3) ok3, e3 = pcall(failWeak)"));
    for (const char* err : { "e1", "e2", "e3" }) {
        const std::string text = global(err);
        EXPECT_EQ(text.rfind("C++ call failed: ", 0), 0u) << text;
        EXPECT_TRUE(contains(text, "stack traceback:")) << text;
    }
    EXPECT_TRUE(contains(global("e1"), "standard failure"));
    EXPECT_TRUE(contains(global("e2"), "own failure"));
    // All three functions were left by throwing, so the depth must be lowered on that path too and
    // not just on a normal return.
    EXPECT_EQ(g_luaInterface.getNativeCallDepth(), 0);

    // Raised through a protected call, the error is traced once only.
    LogCapture log;
    EXPECT_FALSE(run("failOwn()"));
    const auto lines = log.matching("Lua exception: ");
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // The first and last occurrence share one position when the text holds no second traceback.
    EXPECT_EQ(line.find("stack traceback:"), line.rfind("stack traceback:")) << line;
    EXPECT_EQ(g_luaInterface.getNativeCallDepth(), 0);
}

TEST_F(LuaErrors, NestedBoundCallsCountTheDepth)
{
    std::vector<int> depths;
    // depths is captured by reference, so neither function may be called once this test has
    // returned.
    g_luaInterface.addGlobalFunction("inner", [&depths] { depths.push_back(g_luaInterface.getNativeCallDepth()); });
    g_luaInterface.addGlobalFunction("outer", [&depths] {
        depths.push_back(g_luaInterface.getNativeCallDepth());
        g_luaInterface.getGlobal("inner");
        // inner runs through Lua while outer is still active, so the depth reads 1 before, 2
        // inside and 1 again afterwards.
        g_luaInterface.protectedCall(0, 0);
        depths.push_back(g_luaInterface.getNativeCallDepth());
    });
    ASSERT_TRUE(run("outer()"));
    EXPECT_EQ(depths, (std::vector<int>{ 1, 2, 1 }));
    EXPECT_EQ(g_luaInterface.getNativeCallDepth(), 0);
}

TEST_F(LuaErrors, LogFuncAppendsTheLuaTracebackOnlyInsideCallsFromLua)
{
    g_luaInterface.addGlobalFunction("complain", [] { g_logger.logFunc(Fw::LogError, "Thing::complain: bad", "void Thing::complain()"); });
    write("comp/c.lua", "complain()");
    LogCapture log;
    ASSERT_TRUE(g_luaInterface.runScript("/comp/c.lua"));
    // Logged straight from C++ with no Lua call active, so there is no Lua traceback to append.
    g_logger.logFunc(Fw::LogError, "Thing::complain: outside", "void Thing::complain()");
    const auto inside = log.matching("Thing::complain: bad");
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_TRUE(contains(inside[0], "stack traceback:")) << inside[0];
    EXPECT_TRUE(contains(inside[0], "/comp/c.lua")) << inside[0];
    EXPECT_TRUE(contains(inside[0], "\nat:\n\t[C++]: Thing::complain")) << inside[0];
    const auto outside = log.matching("Thing::complain: outside");
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_FALSE(contains(outside[0], "stack traceback:")) << outside[0];
}

TEST_F(LuaErrors, CollectingABoundFunctionDestroysItOnce)
{
    auto destroyed = std::make_shared<int>(0);
    const int liveBefore = g_luaInterface.getLiveBoundFunctionCount();
    {
        // Destroyed with the last copy of the function object that holds it.
        std::shared_ptr<void> token(nullptr, [destroyed](void*) { ++*destroyed; });
        // The token holds a null pointer, yet its deleter still runs when the last owner goes.
        // After this block that owner is the function Lua keeps under temp.
        g_luaInterface.pushBoundFunction([token](LuaInterface*) { return 0; });
        lua_setglobal(L, "temp");
    }
    EXPECT_EQ(*destroyed, 0);
    EXPECT_EQ(g_luaInterface.getLiveBoundFunctionCount(), liveBefore + 1);
    ASSERT_TRUE(run("temp = nil"));
    g_luaInterface.collectGarbage();
    EXPECT_EQ(*destroyed, 1);
    EXPECT_EQ(g_luaInterface.getLiveBoundFunctionCount(), liveBefore);
}

TEST_F(LuaErrors, AFailingCallOutInsideABoundFunctionKeepsItsArguments)
{
    ASSERT_TRUE(run("g_game = { onTalk = function() error('handler broke') end }"));
    int stackAfter = -1;
    std::string textAfter;
    g_luaInterface.addGlobalFunction("talk", [&](std::string_view text, int) {
        g_luaInterface.callGlobalField("g_game", "onTalk");
        // If the failed call had cleared talk's arguments off the stack, this collection could
        // free the string that text views.
        g_luaInterface.collectGarbage();
        stackAfter = g_luaInterface.stackSize();
        textAfter = std::string(text);
    });
    // The string is built at run time, so no constant of the chunk keeps it alive in place of the
    // argument.
    ASSERT_TRUE(run("talk(string.rep('spoken ', 3) .. tostring(os.time()), 1)"));
    EXPECT_EQ(stackAfter, 2);
    EXPECT_EQ(textAfter.rfind("spoken spoken spoken ", 0), 0u);
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}
