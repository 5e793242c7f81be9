// The checking build aborts where a fast path and its general twin disagree
// or a call leaves the Lua stack other than it states. These cases run in the
// checked variant of the engine; elsewhere they are skipped.

#include "support/LuaTestSupport.h"

#include "lua/CheckedBuild.h"

using namespace luatest;

namespace checkedtest {

class Checked : public LuaObject {};

// A value that pushes two Lua values and says it pushed one.
struct MiscountedValue
{
};
int luavalue_push(const MiscountedValue&)
{
    lua_pushinteger(g_luaInterface.getLuaState(), 1);
    lua_pushinteger(g_luaInterface.getLuaState(), 2);
    return 1;
}

class CheckedBuild : public LuaTest
{
protected:
    void SetUp() override
    {
        if (!checked::enabled)
            GTEST_SKIP() << "not the checking build";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        LuaTest::SetUp();
        g_luaInterface.declareClass<Checked>();
    }
};

TEST_F(CheckedBuild, AbortsWhereACallLeavesTheStackOtherThanItStates)
{
    const struct
    {
        const char* call;
        std::function<void()> run;
        const char* message;
    } cases[] = {
        { "a bound function returning more results than it pushed",
          [this] {
              g_luaInterface.addGlobalFunction("miscount", LuaCppFunction([](LuaInterface*) { return 3; }));
              run("miscount()");
          },
          "a bound function returns no more results than its frame holds" },
        { "a call-out whose argument push miscounts",
          [this] {
              const auto object = std::make_shared<Checked>();
              g_luaInterface.pushLuaObject(object);
              lua_setglobal(L, "w");
              run("w.onCount = function() end");
              object->luaCallLuaField("onCount", MiscountedValue{});
          },
          "the arguments of a call-out push as many values as they say" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_DEATH(c.run(), c.message);
    }
}

// The object metatable's class slots are the engine's: a script that
// replaces one makes the remembered answer of a call-out disagree with the
// general look-up, which the checking build reports.
TEST_F(CheckedBuild, AbortsWhereARememberedCallOutAnswerDisagreesWithTheLookUp)
{
    const auto object = std::make_shared<Checked>();
    EXPECT_EQ(object->luaCallLuaField("onSlot"), 0);
    EXPECT_EQ(object->luaCallLuaField("onSlot"), 0);
    const std::string mt = cpp_class_name<Checked>() + "_mt";
    ASSERT_TRUE(run("_G['" + mt + "'][1] = { onSlot = function() end }"));
    EXPECT_DEATH(object->luaCallLuaField("onSlot"), "fast look-up finds missing is missing for the general look-up");
}

} // namespace checkedtest
