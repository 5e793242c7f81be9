// The call bodies of the game layer's bindings: factories, members on a base
// and a derived class, results, and what a failed call leaves behind.
#include "support/ClientLuaTest.h"

#include <string>
#include <utility>
#include <vector>

// Has one virtual and one plain member, so the tests can tell dispatch on the real object from
// simple inheritance of a binding.
class BoundCallBase : public LuaObject
{
public:
    virtual std::string kind() { return "base"; }
    std::string baseOnly() { return "base only"; }
    // Gives no result but needs an int, so it serves both the test of empty results and the
    // failing argument conversion.
    void nothing(int) {}
};

class BoundCallDerived : public BoundCallBase
{
public:
    std::string kind() override { return "derived"; }
    std::string derivedOnly() { return "derived only"; }
};

namespace {

using bindingstest::ClientLuaTest;

class ClientBoundCalls : public ClientLuaTest
{
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        auto& lua = g_luaInterface;
        lua.declareClass<BoundCallBase>();
        lua.addClassStaticFunction<BoundCallBase>("create", [] { return std::make_shared<BoundCallBase>(); });
        lua.addClassMemberFunction<BoundCallBase>("kind", &BoundCallBase::kind);
        lua.addClassMemberFunction<BoundCallBase>("baseOnly", &BoundCallBase::baseOnly);
        lua.addClassMemberFunction<BoundCallBase>("nothing", &BoundCallBase::nothing);
        // The derived class is declared after the base it names. It binds neither kind nor
        // baseOnly, so derived objects reach both through the base's registration.
        lua.declareClass<BoundCallDerived, BoundCallBase>();
        lua.addClassStaticFunction<BoundCallDerived>("create", [] { return std::make_shared<BoundCallDerived>(); });
        lua.addClassMemberFunction<BoundCallDerived>("derivedOnly", &BoundCallDerived::derivedOnly);
    }
};

} // namespace

TEST_F(ClientBoundCalls, AVirtualMemberBoundOnTheBaseRunsTheOverride)
{
    expectRuns(R"(
        local base, derived = BoundCallBase.create(), BoundCallDerived.create()
        assert(base:kind() == "base" and derived:kind() == "derived")
        assert(BoundCallBase.kind(derived) == "derived")
        assert(derived:baseOnly() == "base only" and derived:derivedOnly() == "derived only")
        assert(derived:getClassName() == "BoundCallDerived")
    )");
    // The object's place accepts the bound class or one derived from it. A base object handed to a
    // derived member, or an unrelated ThingType, counts as nil there.
    expectLuaErrors({
        { "BoundCallDerived.derivedOnly(BoundCallBase.create())", "failed to call a member function because the passed object is nil" },
        { "BoundCallBase.kind(ThingType.create())", "failed to call a member function because the passed object is nil" },
    });
}

TEST_F(ClientBoundCalls, FactoriesDropTheirArgumentsAndMakeANewObjectEachCall)
{
    // The id stays 0 although 1 was passed, and the string and table raise nothing, so the
    // factory's arguments are not converted at all.
    expectRuns(R"(
        local a, b = ThingType.create(1, 2), ThingType.create("x", {})
        assert(a ~= b and a:getId() == 0 and b:getCategory() == 4)
        assert(select('#', ThingType.create(1, 2)) == 1)
        assert(BoundCallDerived.create(5):kind() == "derived")
    )");
}

TEST_F(ClientBoundCalls, AMemberWithoutAResultGivesNoValue)
{
    // select('#') tells no value from a nil value: a member that returned nil would count as 1
    // here.
    expectRuns(R"(
        assert(select('#', BoundCallBase.create():nothing(1, 2, 3)) == 0)
        assert(select('#', ThingType.create():setPathable(true)) == 0)
    )");
}

// Whatever fails (the object, an argument, the member itself), the values
// below the call stay as they were and the call leaves nothing of its own.
TEST_F(ClientBoundCalls, AFailedCallLeavesNothingOnTheStack)
{
    // The rows fail at successive stages: no object, an object of another class, a value that is
    // no object, a bad argument, and an error raised by the member itself. The second reads as
    // nil, whereas the number in the third fails its cast and names both types.
    const std::pair<const char*, const char*> cases[] = {
        { "ThingType.getId()", "failed to call a member function because the passed object is nil" },
        { "ThingType.getId(BoundCallBase.create())", "failed to call a member function because the passed object is nil" },
        { "ThingType.getId(5)", "attempt to cast a 'number' lua value to 'std::shared_ptr<ThingType>'" },
        { "BoundCallBase.create():nothing({})", "attempt to cast a 'table' lua value to 'int'" },
        { "g_things.getThingTypes(4)", "invalid thing type category 4" },
    };
    for (const auto& [call, error] : cases) {
        // Each case starts from an empty stack with one marker, so the height after the failure is
        // always 2: the marker and the error message.
        lua_settop(L, 0);
        lua_pushstring(L, "below");
        ASSERT_TRUE(run(std::string("function attempt() local a, b = 1, 2 return ") + call + " end")) << lastError;
        lua_getglobal(L, "attempt");
        EXPECT_NE(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << call;
        ASSERT_EQ(lua_gettop(L), 2) << call;
        // The text is copied because the pointer from lua_tostring is only good while the message
        // stays on the stack.
        const std::string message = lua_tostring(L, -1);
        EXPECT_TRUE(luatest::contains(message, "C++ call failed: ")) << message;
        EXPECT_TRUE(luatest::contains(message, error)) << message;
        EXPECT_STREQ(lua_tostring(L, 1), "below");
    }
    lua_settop(L, 0);
}
