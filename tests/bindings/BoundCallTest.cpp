/*
 * Calls native member functions from Lua and checks how their arguments and results are converted.
 * The probe class turns what each member received into text. The fixture registers those members
 * on g_luaInterface, then stores a probe and an object of another class as script globals. Tests
 * evaluate Lua expressions through the call helper, which gives back either the answer or the
 * error as text. The last test also runs lua_pcall itself, because only there can it measure the
 * stack after a failure.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/FrameworkLuaTest.h"
#include "core/Logger.h"
#include "runtime/Module.h"
#include "zaml/ZAMLNode.h"

// A script-visible class with one member per parameter kind; each member
// answers with the text of what it received.
class BindingTestProbe : public LuaObject
{
public:
    template<typename T>
    static std::string text(const T& value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    std::string takeBool(bool v) { return v ? "true" : "false"; }
    std::string takeInt(int v) { return text(v); }
    // A uint8_t would stream as a character, so it is widened first: 269 arrives as 269 - 256 = 13
    // and must read "13".
    std::string takeUInt8(uint8_t v) { return text(static_cast<int>(v)); }
    std::string takeUInt16(uint16_t v) { return text(v); }
    std::string takeUInt32(uint32_t v) { return text(v); }
    std::string takeInt64(int64_t v) { return text(v); }
    std::string takeFloat(float v) { return text(v); }
    std::string takeDouble(double v) { return text(v); }
    std::string takeText(const std::string& v) { return v; }
    std::string takeView(std::string_view v) { return std::string(v); }
    std::string takeLevel(Fw::LogLevel v) { return text(static_cast<int>(v)); }
    std::string takeColor(const Color& v) { return text(v); }
    std::string takePoint(const Point& v) { return text(v); }
    std::string takeSize(const Size& v) { return text(v); }
    std::string takeRect(const Rect& v) { return text(v); }
    // The null check matters because size() is called through the pointer; only direct entries
    // count, so {a = 1, b = {c = 2}} answers 2.
    std::string takeNode(const ZAMLNodePtr& v) { return v ? text(v->size()) : "none"; }
    std::string takeObject(const std::shared_ptr<BindingTestProbe>& v) { return v ? "object" : "empty"; }
    std::string takeList(const std::vector<std::string>& v) { return text(v.size()); }
    std::string takeSet(const std::set<std::string>& v) { return text(v.size()); }
    std::string takeMap(const std::map<std::string, std::string>& v) { return text(v.size()); }
    std::string takeCallback(const LuaWeakCallback<void()>& v) { return v.function ? "function" : "empty"; }
    std::string takeTwo(int a, int b) { return text(a + b); }
    // This is 2^32 - 1, beyond the range of a signed 32-bit integer, so a result pushed through
    // one would reach the script as -1.
    uint32_t largest() { return 4294967295u; }
    void nothing() {}
};

namespace {

class BoundCalls : public bindingstest::FrameworkLuaTest
{
protected:
    void SetUp() override
    {
        FrameworkLuaTest::SetUp();
        auto& lua = g_luaInterface;
        lua.declareClass<BindingTestProbe>();
// One token supplies both the script name and the member pointer, so the two cannot drift apart;
// an overloaded member would be ambiguous here.
#define BIND(name) lua.addClassMemberFunction<BindingTestProbe>(#name, &BindingTestProbe::name)
        BIND(takeBool); BIND(takeInt); BIND(takeUInt8); BIND(takeUInt16); BIND(takeUInt32); BIND(takeInt64);
        BIND(takeFloat); BIND(takeDouble); BIND(takeText); BIND(takeView); BIND(takeLevel); BIND(takeColor);
        BIND(takePoint); BIND(takeSize); BIND(takeRect); BIND(takeNode); BIND(takeObject); BIND(takeList);
        BIND(takeSet); BIND(takeMap); BIND(takeCallback); BIND(takeTwo); BIND(largest); BIND(nothing);
#undef BIND
        // Each push leaves the object on top of the stack and lua_setglobal pops it, so set-up
        // adds nothing to the stack. The Module serves as a valid object of the wrong class.
        luavalue_push(std::make_shared<BindingTestProbe>());
        lua_setglobal(L, "probe");
        luavalue_push(std::make_shared<Module>("other"));
        lua_setglobal(L, "module");
    }

    // The expression is pasted into an assignment, so only its first value is kept. When the run
    // fails the assignment has not happened and result may still hold an earlier answer, which is
    // why lastError is returned instead.
    std::string call(const std::string& expression)
    {
        if (!run("result = " + expression))
            return "error: " + lastError;
        return global("result");
    }
};

} // namespace

// Missing arguments read as nil; nil fails only where a table is required.
TEST_F(BoundCalls, MissingArgumentsReadAsNil)
{
    const std::pair<const char*, const char*> cases[] = {
        { "takeBool", "false" }, { "takeInt", "0" }, { "takeUInt8", "0" }, { "takeUInt16", "0" }, { "takeUInt32", "0" },
        { "takeInt64", "0" }, { "takeFloat", "0" }, { "takeDouble", "0" }, { "takeText", "" }, { "takeView", "" },
        { "takeLevel", "0" }, { "takeColor", "#ffffffff" }, { "takePoint", "0 0" }, { "takeSize", "0 0" },
        { "takeRect", "0 0 0 0" }, { "takeObject", "empty" }, { "takeCallback", "empty" },
    };
    for (const auto& [member, expected] : cases)
        EXPECT_EQ(call(std::string("probe:") + member + "()"), expected) << member;
    // The comparison stops before the native type name, so it does not depend on how the container
    // types are spelled.
    for (const char* member : { "takeNode", "takeList", "takeSet", "takeMap" })
        EXPECT_TRUE(luatest::contains(call(std::string("probe:") + member + "()"), "attempt to cast a 'nil' lua value to"))
            << member;
}

TEST_F(BoundCalls, ValuesConvertByTheirKind)
{
    // Numbers are cut toward zero (-7.9 gives -7) and wrapped to the parameter's width (level 260
    // gives 260 - 256 = 4), while NaN and 1e300 read 0. Lua counts 0 as true. The view ends at the
    // zero byte, the set merges its duplicate, and an object of another class becomes an empty
    // pointer instead of an error.
    const std::pair<const char*, const char*> cases[] = {
        { "probe:takeBool(0)", "true" },
        { "probe:takeInt('42')", "42" },
        { "probe:takeInt(-7.9)", "-7" },
        { "probe:takeInt(0/0)", "0" },
        { "probe:takeInt(1e300)", "0" },
        { "probe:takeUInt8(269)", "13" },
        { "probe:takeUInt8(-1)", "255" },
        { "probe:takeUInt32(-1)", "4294967295" },
        { "probe:takeInt64(2^53)", "9007199254740992" },
        { "probe:takeLevel(260)", "4" },
        { "probe:takeText(12)", "12" },
        { "probe:takeView('a\\0b')", "a" },
        { "probe:takeColor('#ff000080')", "#ff000080" },
        { "probe:takePoint({x = 3, y = 4})", "3 4" },
        { "probe:takeSize('5 6')", "5 6" },
        { "probe:takeRect({x = 1, y = 2, width = 3, height = 4})", "1 2 3 4" },
        { "probe:takeNode({a = 1, b = {c = 2}})", "2" },
        { "probe:takeObject(probe)", "object" },
        { "probe:takeObject(module)", "empty" },
        { "probe:takeList({'a', 'b', 3})", "3" },
        { "probe:takeSet({'a', 'a', 'b'})", "2" },
        { "probe:takeMap({a = 1, [1] = 'x'})", "2" },
        { "probe:takeCallback(print)", "function" },
        { "probe:largest()", "4294967295" },
        { "select('#', probe:nothing())", "0" },
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(call(expression), expected) << expression;
}

TEST_F(BoundCalls, ExtraArgumentsAreDroppedUnconverted)
{
    // The table and the userdata would each raise an error if converted to int, so the answer 5
    // shows that surplus values are never looked at.
    EXPECT_EQ(call("probe:takeInt(5, {}, function() end, true, io.stdout)"), "5");
    EXPECT_EQ(call("probe:takeTwo(1, 2, 'not a number')"), "3");
    EXPECT_EQ(call("select('#', probe:nothing(1, 2, 3))"), "0");
}

TEST_F(BoundCalls, FailuresNameTheirCauseAndLeaveTheStackAsItWas)
{
    // Arguments are converted last first: the later bad one is named.
    EXPECT_TRUE(luatest::contains(call("probe:takeTwo({}, true)"), "attempt to cast a 'boolean' lua value to 'int'"));
    // This prefix is also what the walk script in BadInputWalk.h looks for to tell a failed native
    // call from any other error.
    EXPECT_TRUE(luatest::contains(call("probe:takeInt({})"), "C++ call failed: "));
    EXPECT_TRUE(luatest::contains(call("probe:takeInt(io.stdout)"), "attempt to cast a 'userdata' lua value to 'int'"));
    // Nil and an object of another class end in the same message, since both convert to an empty
    // object pointer.
    for (const char* expression : { "BindingTestProbe.takeInt(nil, 1)", "BindingTestProbe.takeInt(module, 1)" })
        EXPECT_TRUE(luatest::contains(call(expression), "failed to call a member function because the passed object is nil"))
            << expression;
    // A dot call: the argument lands in the object's place.
    EXPECT_TRUE(luatest::contains(call("probe.takeBool(true)"), "attempt to cast a 'boolean' lua value to"));

    // Each row is a member and two arguments. Only takeTwo reads the second one; for the others it
    // is surplus and the first argument causes the failure.
    const char* failing[][3] = {
        { "takeTwo", "{}", "true" },
        { "takeInt", "{}", "nil" },
        { "takeList", "nil", "nil" },
        { "takeCallback", "42", "nil" },
    };
    for (const auto& [member, first, second] : failing) {
        lua_settop(L, 0);
        // Two known values go below the call, so a failure that pops too much is noticed as well
        // as one that leaves something behind.
        lua_pushstring(L, "below");
        lua_pushinteger(L, 7);
        const int top = lua_gettop(L);
        ASSERT_TRUE(run(std::string("function attempt() return probe:") + member + "(" + first + ", " + second + ") end"));
        lua_getglobal(L, "attempt");
        EXPECT_NE(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << member;
        // lua_pcall replaces the function with one error message: from a height of 2 the stack
        // must end at 3, even with LUA_MULTRET.
        EXPECT_EQ(lua_gettop(L), top + 1) << member;
        lua_pop(L, 1);
        EXPECT_STREQ(lua_tostring(L, 1), "below");
        EXPECT_EQ(lua_tointeger(L, 2), 7);
    }
    lua_settop(L, 0);
}
