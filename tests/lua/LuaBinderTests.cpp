// The binder: argument normalisation, member calls, singletons, bad input.

#include "support/LuaTestSupport.h"

using namespace luatest;

// Holds the state of the member-call tests: add gives a result, setId gives none, and id lives on
// between calls, so a value stored through one binding can be read back through another.
class BinderThing : public LuaObject
{
public:
    int add(int a, int b) { return a + b; }
    void setId(uint32_t id) { this->id = id; }
    uint32_t getId() const { return id; }
    uint32_t id = 0;
};

// An unrelated class with no members of its own. Its objects stand in where a BinderThing is
// expected, to show how a valid object of the wrong class is refused.
class BinderOther : public LuaObject {};

class BinderSingleton
{
public:
    std::string greet(std::string_view who) { return "hello " + std::string(who); }
    int calls = 0;
    void touch() { ++calls; }
};

class LuaBinder : public LuaTest
{
protected:
    // The base set-up runs first, and each class or singleton is declared before functions are
    // added to it. Keep that order when binding more.
    void SetUp() override
    {
        LuaTest::SetUp();
        g_luaInterface.declareClass<BinderThing>();
        g_luaInterface.addClassMemberFunction<BinderThing>("add", &BinderThing::add);
        g_luaInterface.addClassMemberFunction<BinderThing>("setId", &BinderThing::setId);
        g_luaInterface.addClassMemberFunction<BinderThing>("getId", &BinderThing::getId);
        g_luaInterface.addClassStaticFunction<BinderThing>("create", [] { return std::make_shared<BinderThing>(); });
        g_luaInterface.declareClass<BinderOther>();
        g_luaInterface.addClassStaticFunction<BinderOther>("create", [] { return std::make_shared<BinderOther>(); });
        g_luaInterface.declareSingleton("g_single");
        // The binding takes the address of the fixture's own member, so scripts act on the same
        // object that the test inspects, and it has to outlive their calls.
        g_luaInterface.addSingletonFunction("g_single", "greet", &BinderSingleton::greet, &single);
        g_luaInterface.addSingletonFunction("g_single", "touch", &BinderSingleton::touch, &single);
    }

    // Googletest builds a new fixture for each test, so calls starts at 0 every time.
    BinderSingleton single;
};

TEST_F(LuaBinder, ArgumentsAreNormalisedToTheDeclaredCount)
{
    std::vector<int> seen;
    // The stack size is taken inside the body. With four arguments passed, a result of 2 shows
    // that the surplus is gone before the body runs while the declared two are still on the stack.
    g_luaInterface.addGlobalFunction("two", [&seen](int a, int b) {
        seen = { a, b };
        return g_luaInterface.stackSize();
    });
    ASSERT_TRUE(run("r1 = two(1, 2, 3, 4)"));
    EXPECT_EQ(seen, (std::vector<int>{ 1, 2 }));
    EXPECT_EQ(global("r1"), "2");
    // Too few arguments are no error here: the absent b arrives as 0.
    ASSERT_TRUE(run("two(7)"));
    EXPECT_EQ(seen, (std::vector<int>{ 7, 0 }));
    // touch declares no parameters and returns nothing. Were the surplus 1 and 2 left on the stack
    // and taken for results, a and b would not be nil.
    ASSERT_TRUE(run("a, b = g_single.touch(1, 2) same = (a == nil and b == nil)"));
    EXPECT_EQ(single.calls, 1);
    EXPECT_EQ(global("same"), "true");
}

TEST_F(LuaBinder, ArgumentsAreConvertedLastToFirst)
{
    // The conversion order shows in which argument a failure is reported:
    // with two bad arguments, the last one is named.
    g_luaInterface.addGlobalFunction("ints", [](int, int) {});
    // The table is the first argument and the boolean the second. Converting first to last would
    // have named 'table' in the error.
    ASSERT_TRUE(run("ok, err = pcall(ints, {}, true)"));
    EXPECT_TRUE(contains(global("err"), "attempt to cast a 'boolean' lua value to 'int'")) << global("err");
}

TEST_F(LuaBinder, MembersRefuseAMissingObject)
{
    // The dot calls pass the object by hand: none at all, an explicit nil, a number, and an object
    // of another class. The id is read before the last setId, so it is 9 and not 1.
    ASSERT_TRUE(run("t = BinderThing.create() r = t:add(2, 3) t:setId(9) id = t:getId() "
                    "ok1, e1 = pcall(t.add) ok2, e2 = pcall(BinderThing.add, nil, 1, 2) "
                    "ok3, e3 = pcall(t.setId, 5) ok4, e4 = pcall(t.add, BinderOther.create(), 1, 2) nothing = t:setId(1)"));
    EXPECT_EQ(global("r"), "5");
    EXPECT_EQ(global("id"), "9");
    const std::string nilText = "failed to call a member function because the passed object is nil";
    EXPECT_TRUE(contains(global("e1"), nilText)) << global("e1");
    EXPECT_TRUE(contains(global("e2"), nilText));
    // An object of the wrong class ends in the nil-object text, not in a cast error.
    EXPECT_TRUE(contains(global("e4"), nilText)) << global("e4");
    // A number is no object at all, so it already fails in the conversion, with the cast text.
    EXPECT_TRUE(contains(global("e3"), "attempt to cast a 'number' lua value to 'std::shared_ptr<BinderThing>'")) << global("e3");
    EXPECT_EQ(global("nothing"), "");
}

TEST_F(LuaBinder, StringViewsEndAtTheFirstZeroByteAndStayValid)
{
    std::string viewSeen;
    std::string fullSeen;
    g_luaInterface.addGlobalFunction("view", [&viewSeen](std::string_view v) {
        // Call back into Lua (which allocates and collects) while holding the view.
        g_luaInterface.loadBuffer("local t = {} for i = 1, 1000 do t[i] = tostring(i) .. 'x' end collectgarbage()", "=gc");
        // No arguments and no results, so the call leaves nothing on the stack above the argument
        // that v points into.
        g_luaInterface.protectedCall(0, 0);
        viewSeen = std::string(v);
    });
    g_luaInterface.addGlobalFunction("full", [&fullSeen](const std::string& s) {
        fullSeen = s;
        return s;
    });
    // The argument is joined at run time, so it is not a constant that the running chunk keeps
    // alive. Of its eight characters the view sees only the two before the zero byte, while the
    // std::string parameter takes all five of its own argument.
    ASSERT_TRUE(run("view('ab\\0cd' .. string.rep('z', 3)) back = full('ab\\0cd') n = #back"));
    EXPECT_EQ(viewSeen, "ab");
    // The length is given because construction from a plain literal would stop at the zero byte.
    EXPECT_EQ(fullSeen, std::string("ab\0cd", 5));
    EXPECT_EQ(global("n"), "5");
    ASSERT_TRUE(run("r = g_single.greet('you', 'extra') r2 = g_single.greet(12)"));
    EXPECT_EQ(global("r"), "hello you");
    EXPECT_EQ(global("r2"), "hello 12");
}

TEST_F(LuaBinder, TupleResultsReturnSeveralValues)
{
    g_luaInterface.addGlobalFunction("pair", [] { return std::make_tuple(std::string("dirs"), 3); });
    ASSERT_TRUE(run("a, b = pair()"));
    EXPECT_EQ(global("a"), "dirs");
    EXPECT_EQ(global("b"), "3");
}

// Every kind of Lua value against every kind of parameter: either a result or
// a Lua error with the cast text, never a crash, and the stack balanced.
TEST_F(LuaBinder, WrongTypedArgumentsGiveLuaErrorsAndABalancedStack)
{
    g_luaInterface.addGlobalFunction("fInt", [](int v) { return v; });
    g_luaInterface.addGlobalFunction("fU8", [](uint8_t v) { return v; });
    g_luaInterface.addGlobalFunction("fU32", [](uint32_t v) { return v; });
    g_luaInterface.addGlobalFunction("fU64", [](uint64_t v) { return v; });
    g_luaInterface.addGlobalFunction("fFloat", [](float v) { return v; });
    g_luaInterface.addGlobalFunction("fBool", [](bool v) { return v; });
    g_luaInterface.addGlobalFunction("fString", [](const std::string& v) { return v; });
    g_luaInterface.addGlobalFunction("fView", [](std::string_view v) { return std::string(v); });
    g_luaInterface.addGlobalFunction("fColor", [](const Color& v) { return v; });
    g_luaInterface.addGlobalFunction("fRect", [](const TRect<int>& v) { return v; });
    g_luaInterface.addGlobalFunction("fPoint", [](const TPoint<int>& v) { return v; });
    g_luaInterface.addGlobalFunction("fSize", [](const TSize<int>& v) { return v; });
    g_luaInterface.addGlobalFunction("fNode", [](const std::shared_ptr<ZAMLNode>& v) { return v; });
    g_luaInterface.addGlobalFunction("fObject", [](const std::shared_ptr<BinderThing>& v) { return v; });
    g_luaInterface.addGlobalFunction("fBase", [](const LuaObjectPtr& v) { return v; });
    // Starts from an empty stack, so that the size check at the end measures only what the calls
    // left behind.
    lua_settop(L, 0);

    // Calls 21 functions with 22 values each, 462 protected calls in all. The count is written out
    // because the list begins with nil, where ipairs would stop at once; change it together with
    // the list. The searches are plain ones, since the plus signs in "C++" are special in Lua
    // patterns.
    const std::string script = R"(
        local values = { nil, true, false, 0, 1.5, -7, 2^60, 0/0, 1/0, "", "12", "abc", "1 2 3 4", "#ff0000",
                         {}, {1, 2}, {x = 1, y = 2, width = 3, height = 4}, print, coroutine.create(print),
                         io.stdout, BinderThing.create(), BinderOther.create() }
        local count = 22
        local mt = BinderThing_mt
        local fns = { fInt, fU8, fU32, fU64, fFloat, fBool, fString, fView, fColor, fRect, fPoint, fSize, fNode, fObject, fBase,
                      mt.__index, mt.__newindex, mt.__eq, LuaObject.getFieldsTable, LuaObject.getClassName, mt.__gc }
        results = { ok = 0, failed = 0, badText = 0 }
        for _, f in ipairs(fns) do
            for i = 1, count do
                local ok, err = pcall(f, values[i])
                if ok then
                    results.ok = results.ok + 1
                else
                    results.failed = results.failed + 1
                    if not (string.find(err, "C++ call failed: ", 1, true) == 1 and
                            (string.find(err, "attempt to cast a '", 1, true) or
                             string.find(err, "failed to call a member function because the passed object is nil", 1, true))) then
                        results.badText = results.badText + 1
                        print(err)
                    end
                end
            end
        end
        okCount, failedCount, badText = results.ok, results.failed, results.badText
    )";
    ASSERT_TRUE(run(script)) << lastError;
    EXPECT_EQ(global("badText"), "0");
    // Both outcomes must occur, otherwise a binder that refused or accepted everything would pass.
    EXPECT_NE(global("failedCount"), "0");
    EXPECT_NE(global("okCount"), "0");
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
    // The depth has to return to zero even though many of the calls were left through a Lua error.
    EXPECT_EQ(g_luaInterface.getNativeCallDepth(), 0);
}

TEST_F(LuaBinder, HandWrittenMemberReadsTheRestOfTheStack)
{
    struct Reader : public LuaObject
    {
        int read(LuaInterface* lua)
        {
            // The size is read before the push, so it counts just the three script arguments: the
            // object has already been taken off the stack. The returned 1 is the number of results
            // pushed.
            lua->pushInteger(lua->stackSize());
            return 1;
        }
    };
    g_luaInterface.declareClass<Reader>();
    g_luaInterface.addClassMemberFunction<Reader>("read", &Reader::read);
    g_luaInterface.pushLuaObject(std::make_shared<Reader>());
    lua_setglobal(L, "reader");
    ASSERT_TRUE(run("n = reader:read(1, 2, 3) ok, err = pcall(reader.read, nil)"));
    EXPECT_EQ(global("n"), "3");
    EXPECT_TRUE(contains(global("err"), "failed to call a member function because the passed object is nil"));
}

TEST_F(LuaBinder, LuaFunctionsBecomeNativeCallables)
{
    std::function<int(int, const std::string&)> kept;
    g_luaInterface.addGlobalFunction("keep", [&kept](const std::function<int(int, const std::string&)>& f) { kept = f; });
    // The second call fails while converting 5, so the body never runs and kept still holds the
    // first function.
    ASSERT_TRUE(run("keep(function(n, s) return n + #s end) ok, err = pcall(keep, 5)"));
    EXPECT_EQ(global("ok"), "false");
    // No Lua variable refers to the function any more, so it survives this collection only if the
    // native callable holds a reference to it.
    g_luaInterface.collectGarbage();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept(2, "abc"), 5);

    // A failing callback is logged and gives the default result.
    ASSERT_TRUE(run("keep(function() error('callback broke') end)"));
    LogCapture log;
    EXPECT_EQ(kept(1, ""), 0);
    EXPECT_EQ(log.matching("ERROR: lua function callback failed: ").size(), 1u);

    // A result that does not convert is logged, gives the default result and
    // leaves the caller's stack as it was.
    ASSERT_TRUE(run("keep(function() return {} end)"));
    // Two marker values lie below the call. A table left behind would make the size 3, and one pop
    // too many would remove the 12.
    lua_pushinteger(L, 11);
    lua_pushinteger(L, 12);
    const LogCapture castLog;
    EXPECT_EQ(kept(1, ""), 0);
    EXPECT_EQ(castLog.matching("attempt to cast a 'table' lua value to 'int'").size(), 1u);
    ASSERT_EQ(g_luaInterface.stackSize(), 2);
    EXPECT_EQ(lua_tointeger(L, 1), 11);
    EXPECT_EQ(lua_tointeger(L, 2), 12);
    lua_settop(L, 0);

    // The weak form expires once the scripts drop the function.
    ASSERT_TRUE(run("weakFn = function() return 7 end"));
    lua_getglobal(L, "weakFn");
    // Index -1 is the function just pushed, true selects the weak form, and the type_identity
    // argument carries only the signature.
    const auto weak = luaimpl::makeLuaCallback(-1, true, std::type_identity<int()>{});
    // Without this pop the stack would still refer to the function, and the collection below could
    // not free it.
    lua_pop(L, 1);
    EXPECT_EQ(weak(), 7);
    ASSERT_TRUE(run("weakFn = nil"));
    g_luaInterface.collectGarbage();
    LogCapture expired;
    EXPECT_EQ(weak(), 0);
    EXPECT_EQ(expired.matching("attempt to call an expired lua function from C++,did you forget to hold a reference for that function?").size(), 1u);
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}
