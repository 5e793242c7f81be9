// Conversions of framework types between Lua values and native values.

#include <functional>

#include "support/LuaTestSupport.h"
#include "zaml/ZAMLNode.h"

using namespace luatest;

// Checks conversions in both directions between Lua values and native types. For Lua to native,
// read evaluates an expression, casts the result and turns it into text, so one table of strings
// can cover many types. For native to Lua, pushed hands the value to a describing Lua function and
// returns that function's text. ZAMLNode trees are also converted both ways, including null nodes,
// nested tables and tables that contain themselves. The tests rely on one stack rule: a successful
// cast removes the value, a refused one leaves it for the caller to clear.
class LuaValueCasts : public LuaTest
{
protected:
    // Evaluates the expression and converts its value with popValue<T>; the
    // text form of the result, or "FAIL" when the cast is refused.
    template<typename T>
    std::string read(const std::string& expression, const std::function<std::string(const T&)>& show)
    {
        // The "=" prefix makes Lua show the rest of the chunk name literally in messages, without
        // treating it as a file or as source text.
        g_luaInterface.evalExpression(expression, "=expr");
        try {
            const T value = g_luaInterface.popValue<T>();
            EXPECT_EQ(g_luaInterface.stackSize(), 0) << expression;
            return show(value);
        } catch (const LuaBadValueCastException&) {
            // The refused value must still be on the stack. It is cleared afterwards, or the next
            // case would find one slot too many and fail its own size check.
            EXPECT_EQ(g_luaInterface.stackSize(), 1) << expression;
            lua_settop(L, 0);
            return "FAIL";
        }
    }

    // Pushes a value and describes it with a Lua function of one argument.
    template<typename T>
    std::string pushed(const T& value, const char* describe)
    {
        // The function has to go on the stack before its argument, because the call expects it
        // directly below the one value pushed next.
        g_luaInterface.evalExpression(describe, "=describe");
        luavalue_push(value);
        g_luaInterface.protectedCall(1, 1);
        return g_luaInterface.popAsString();
    }
};

namespace {
// For double, std::to_string prints six decimals, which is why 1.5 is expected as "1.500000".
template<typename T>
std::string number(const T& v) { return std::to_string(v); }
// Alpha comes last, so '#00ff00' gives "0 255 0 255": a colour text without alpha is opaque,
// whereas a table without a gets 0.
std::string showColor(const Color& c)
{
    return std::to_string(c.r()) + " " + std::to_string(c.g()) + " " + std::to_string(c.b()) + " " + std::to_string(c.a());
}
// Corners are inclusive, so the far one is start plus size minus 1: '1 2 3 4' has right 1 + 3 - 1
// = 3 and bottom 2 + 4 - 1 = 5. A nil value shows as "0 0 -1 -1", which is a rectangle of zero
// width and height.
std::string showRect(const TRect<int>& r)
{
    return std::to_string(r.left()) + " " + std::to_string(r.top()) + " " + std::to_string(r.right()) + " " + std::to_string(r.bottom());
}
std::string showPoint(const TPoint<int>& p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
std::string showSize(const TSize<int>& s) { return std::to_string(s.width()) + " " + std::to_string(s.height()); }
std::string showPosition(const Position& p)
{
    return std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z);
}
}

// Each row runs through read, so besides the text it also checks the stack size after success or
// refusal. A row expecting "FAIL" is met by LuaBadValueCastException; another exception type would
// escape read.
TEST_F(LuaValueCasts, ReadingLuaValues)
{
    struct Case
    {
        const char* type;
        const char* expression;
        const char* expected;
    };
    // Narrow integers keep their low bits: 300 - 256 = 44 for uint8, -1 becomes 255, and 40000 -
    // 65536 = -25536 for int16. NaN and infinity read as 0. For rectangles, x = -2^31 with width 0
    // puts the right edge one below the smallest int, and '0 2147483647 1 2' puts the bottom at
    // 2^31, one above the largest, so both are refused. With width and height 1 the far corner
    // equals the near one and still fits.
    const Case cases[] = {
        // integers: truncation toward zero, numeric strings, nil as 0, width cut
        { "int", "true", "FAIL" }, { "int", "nil", "0" }, { "int", "'12'", "12" }, { "int", "'0'", "0" },
        { "int", "3.9", "3" }, { "int", "-3.9", "-3" }, { "int", "{}", "FAIL" }, { "int", "'abc'", "FAIL" },
        { "int", "0/0", "0" }, { "int", "1/0", "0" }, { "int", "2^32 + 5", "5" },
        { "uint8", "300", "44" }, { "uint8", "256", "0" }, { "uint8", "-1", "255" }, { "uint8", "'x'", "FAIL" },
        { "uint16", "65537", "1" }, { "int16", "40000", "-25536" },
        { "uint32", "4294967295", "4294967295" }, { "uint32", "2^32 + 1", "1" }, { "uint32", "false", "FAIL" },
        { "uint64", "2^63", "9223372036854775808" }, { "uint64", "nil", "0" }, { "int64", "-2^40", "-1099511627776" },
        { "double", "1.5", "1.500000" }, { "double", "'2.5'", "2.500000" }, { "double", "{}", "FAIL" },
        // text and booleans never fail
        { "string", "12", "12" }, { "string", "{}", "" }, { "string", "nil", "" }, { "bool", "0", "1" },
        { "bool", "nil", "0" }, { "bool", "false", "0" },
        // colours: tables of 8-bit components (missing ones 0), colour texts, nil as white
        { "color", "{r = 255, g = 0, b = 0}", "255 0 0 0" }, { "color", "{r = 255, g = 0, b = 0, a = 255}", "255 0 0 255" },
        { "color", "{r = 256}", "0 0 0 0" }, { "color", "nil", "255 255 255 255" }, { "color", "'#00ff00'", "0 255 0 255" },
        { "color", "'#00ff00 '", "FAIL" }, { "color", "'nonsense'", "FAIL" }, { "color", "'#zz0000'", "FAIL" }, { "color", "true", "FAIL" },
        // rectangles: corners from x, y, width, height
        { "rect", "{x = 10, y = 20, width = 10, height = 10}", "10 20 19 29" }, { "rect", "'1 2 3 4'", "1 2 3 5" },
        { "rect", "'1 2 3 4 '", "FAIL" }, { "rect", "'1 2 3'", "FAIL" }, { "rect", "nil", "0 0 -1 -1" }, { "rect", "5 > 4", "FAIL" },
        // a far corner outside the integer range is refused, one at its edge kept
        { "rect", "{x = -2^31, y = 0, width = 0, height = 1}", "FAIL" }, { "rect", "'0 2147483647 1 2'", "FAIL" },
        { "rect", "{x = 2147483647, y = -2^31, width = 1, height = 1}", "2147483647 -2147483648 2147483647 -2147483648" },
        { "point", "{x = 3}", "3 0" }, { "point", "'4 5'", "4 5" }, { "point", "nil", "0 0" }, { "point", "'4 5 6'", "FAIL" },
        { "size", "{width = 7, height = 8}", "7 8" }, { "size", "'7 8'", "7 8" }, { "size", "nil", "0 0" }, { "size", "print", "FAIL" },
        // positions: tables only, fields that do not read as numbers are 0, z keeps 8 bits
        { "position", "{x = 100, y = 200}", "100 200 0" }, { "position", "{x = 'abc', y = '5', z = 300}", "0 5 44" },
        { "position", "{x = -1.5, y = 2^31, z = 7}", "-1 -2147483648 7" }, { "position", "nil", "FAIL" },
        { "position", "'1 2 3'", "FAIL" }, { "position", "3", "FAIL" },
    };
    for (const Case& c : cases) {
        const std::string type = c.type;
        const std::string e = c.expression;
        std::string got;
        // The type passed to popValue is fixed at compile time, so each type name in the table
        // needs its own branch. A name without one leaves got empty, which fails against any row
        // expecting some text.
        if (type == "int") got = read<int>(e, number<int>);
        else if (type == "uint8") got = read<uint8_t>(e, [](const uint8_t& v) { return std::to_string(v); });
        else if (type == "uint16") got = read<uint16_t>(e, [](const uint16_t& v) { return std::to_string(v); });
        else if (type == "int16") got = read<int16_t>(e, [](const int16_t& v) { return std::to_string(v); });
        else if (type == "uint32") got = read<uint32_t>(e, number<uint32_t>);
        else if (type == "uint64") got = read<uint64_t>(e, number<uint64_t>);
        else if (type == "int64") got = read<int64_t>(e, number<int64_t>);
        else if (type == "double") got = read<double>(e, number<double>);
        else if (type == "string") got = read<std::string>(e, [](const std::string& v) { return v; });
        else if (type == "bool") got = read<bool>(e, [](const bool& v) { return std::string(v ? "1" : "0"); });
        else if (type == "color") got = read<Color>(e, showColor);
        else if (type == "rect") got = read<TRect<int>>(e, showRect);
        else if (type == "point") got = read<TPoint<int>>(e, showPoint);
        else if (type == "size") got = read<TSize<int>>(e, showSize);
        else if (type == "position") got = read<Position>(e, showPosition);
        EXPECT_EQ(got, c.expected) << c.type << " from " << c.expression;
    }
}

TEST_F(LuaValueCasts, PushingNativeValues)
{
    // pairs visits keys in no fixed order, so the entries are sorted before joining. Since all
    // fields are listed, an extra or missing one changes the text as well.
    const char* kv = "function(v) local t = {} for k, x in pairs(v) do t[#t + 1] = k .. '=' .. tostring(x) end "
                     "table.sort(t) return table.concat(t, ',') end";
    const char* typeAndValue = "function(v) return type(v) .. ':' .. tostring(v) end";
    // The inclusive corners turn back into a size: 19 - 10 + 1 = 10 wide and 29 - 20 + 1 = 10
    // high.
    EXPECT_EQ(pushed(TRect<int>(TPoint<int>(10, 20), TPoint<int>(19, 29)), kv), "height=10,width=10,x=10,y=20");
    EXPECT_EQ(pushed(Color(255, 0, 0, 128), kv), "a=128,b=0,g=0,r=255");
    EXPECT_EQ(pushed(TPoint<int>(1, 2), kv), "x=1,y=2");
    EXPECT_EQ(pushed(TSize<int>(3, 4), kv), "height=4,width=3");
    EXPECT_EQ(pushed(Light{ 7, 215 }, kv), "color=215,intensity=7");
    // The explicit length keeps the embedded zero byte in the std::string, and a push that stopped
    // at that byte would report 1 instead of 3.
    EXPECT_EQ(pushed(std::string("a\0b", 3), "function(v) return #v end"), "3");
    // The value is above the signed 32-bit maximum, so passing it through an int would turn it
    // negative.
    EXPECT_EQ(pushed(uint32_t(4000000000u), typeAndValue), "number:4000000000");
    EXPECT_EQ(pushed(true, typeAndValue), "boolean:true");
    // Elements are stored from Lua index 1, so v[3] is the last of the three.
    EXPECT_EQ(pushed(std::vector<int>{ 5, 6, 7 }, "function(v) return #v .. ':' .. v[3] end"), "3:7");
    EXPECT_EQ(pushed(LuaObjectPtr(), typeAndValue), "nil:nil");
}

TEST_F(LuaValueCasts, ZamlNodesBecomeTables)
{
    const auto node = ZAMLNode::create();
    node->writeAt("name", std::string("x"));
    // Children written without a name are reached by position, as v[1] and v[2] below, while named
    // ones are reached by key.
    node->writeIn(std::string("a"));
    node->writeIn(std::string("b"));
    const auto nullChild = ZAMLNode::create("gone", true);
    nullChild->setNull(true);
    node->addChild(nullChild);
    // Node values are text, so the push must choose the Lua type: "007" becomes the number 7,
    // "1-2" and "1." stay strings, and plus and minus 3000000000 must survive although they exceed
    // 32 bits.
    const char* values[] = { "true", "42", "-7", "1.5", "1-2", "3000000000", "-3000000000", "007", "1.", "-" };
    const auto scalars = ZAMLNode::create("scalars", true);
    for (const char* v : values) {
        const auto child = ZAMLNode::create();
        child->setValue(v);
        scalars->addChild(child);
    }
    node->addChild(scalars);

    // tostring turns the missing gone field into text, as table.concat rejects nil. ipairs stops
    // at the first nil, so a scalar pushed as nil would also drop the ones after it.
    const std::string got = pushed(node, R"(function(v)
        local parts = { v.name, v[1], v[2], tostring(v.gone) }
        for i, x in ipairs(v.scalars) do parts[#parts + 1] = type(x) .. ':' .. tostring(x) end
        return table.concat(parts, ' ')
    end)");
    EXPECT_EQ(got, "x a b nil boolean:true number:42 number:-7 number:1.5 string:1-2 number:3000000000 "
                   "number:-3000000000 number:7 string:1. number:0");
    EXPECT_EQ(pushed(std::shared_ptr<ZAMLNode>(), "function(v) return type(v) end"), "nil");
}

TEST_F(LuaValueCasts, TablesBecomeZamlNodes)
{
    g_luaInterface.evalExpression("{a = 1, b = {c = true}}", "=expr");
    const auto node = g_luaInterface.popValue<std::shared_ptr<ZAMLNode>>();
    ASSERT_TRUE(node);
    // The ASSERT form ends the test on a null node, so the dereferences after it are not reached.
    ASSERT_TRUE(node->get("a"));
    EXPECT_EQ(node->get("a")->value(), "1");
    EXPECT_TRUE(node->get("a")->isUnique());
    ASSERT_TRUE(node->get("b"));
    ASSERT_TRUE(node->get("b")->get("c"));
    EXPECT_EQ(node->get("b")->get("c")->value(), "true");

    g_luaInterface.evalExpression("{'one', 'two'}", "=expr");
    const auto list = g_luaInterface.popValue<std::shared_ptr<ZAMLNode>>();
    ASSERT_EQ(list->children().size(), 2u);
    // Array items get their Lua index as a text tag, so the first is found under "1".
    EXPECT_EQ(list->get("1")->value(), "one");
    EXPECT_EQ(list->get("2")->value(), "two");

    g_luaInterface.evalExpression("5", "=expr");
    // A number is refused instead of becoming a node holding "5", and it stays on the stack until
    // settop removes it.
    EXPECT_THROW(g_luaInterface.popValue<std::shared_ptr<ZAMLNode>>(), LuaBadValueCastException);
    lua_settop(L, 0);
}

TEST_F(LuaValueCasts, ATableThatContainsItselfFailsTheCast)
{
    // loop refers to itself directly, while deep closes its cycle further down, through a, b and
    // back. In twice, the shared table is no ancestor of itself, so having been seen before must
    // not be enough to refuse a table.
    ASSERT_TRUE(run("loop = { name = 'x' } loop.self = loop deep = { a = { b = {} } } deep.a.b.back = deep "
                    "shared = {} twice = { one = shared, two = shared }"));
    for (const char* name : { "loop", "deep" }) {
        lua_getglobal(L, name);
        EXPECT_THROW(g_luaInterface.popValue<std::shared_ptr<ZAMLNode>>(), LuaBadValueCastException) << name;
        lua_settop(L, 0);
    }
    // The same table reached twice, without a cycle, is fine.
    lua_getglobal(L, "twice");
    EXPECT_NO_THROW(g_luaInterface.popValue<std::shared_ptr<ZAMLNode>>());
    lua_settop(L, 0);
}
