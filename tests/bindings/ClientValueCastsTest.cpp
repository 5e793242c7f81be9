// The argument conversions and the record and container forms of the game
// layer's bindings, through a probe class whose members take or return each
// kind of value.
#include "support/ClientLuaTest.h"

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bindings/client/ClientValueCasts.h"
#include "game/Game.h"
#include "game/GameConst.h"
#include "game/OutfitLua.h"
#include "map/MapView.h"

// The members whose names begin with take answer with the text of the argument they received; the
// rest return fixed records and containers for scripts to inspect. Instances must be owned by a
// shared_ptr, because several results contain the object itself.
class ClientCastProbe : public LuaObject
{
public:
    // Enums are first turned into their underlying type, so a value without an enumerator still
    // prints as its number. The unary plus promotes narrow types to int, which makes a uint8_t of
    // 44 print as 44 and an int8_t of -56 keep its sign.
    template<typename T>
    static std::string number(T value)
    {
        if constexpr (std::is_enum_v<T>)
            return std::to_string(+static_cast<std::underlying_type_t<T>>(value));
        else
            return std::to_string(+value);
    }
    // The separator depends on the text so far being empty. That works because number never
    // returns an empty text; an empty list gives "".
    template<typename List>
    static std::string joined(const List& values)
    {
        std::string text;
        for (const auto& value : values)
            text += (text.empty() ? "" : ",") + number(value);
        return text;
    }

    std::string takeUInt8(uint8_t v) { return number(v); }
    std::string takeInt8(int8_t v) { return number(v); }
    std::string takeUInt16(uint16_t v) { return number(v); }
    std::string takeInt32(int32_t v) { return number(v); }
    std::string takeUInt32(uint32_t v) { return number(v); }
    std::string takeUInt64(uint64_t v) { return number(v); }
    // Nine digits are enough to tell any two floats apart. 0.1 therefore shows as 0.100000001, its
    // nearest float, where the default six digits would print 0.1 and hide the narrowing.
    std::string takeFloat(float v)
    {
        std::ostringstream out;
        out.precision(9);
        out << v;
        return out.str();
    }
    std::string takeOs(Zan::OperatingSystem_t v) { return number(v); }
    std::string takeFeature(Zan::GameFeature v) { return number(v); }
    std::string takeMessageMode(Zan::MessageMode v) { return number(v); }
    std::string takeDirection(Zan::Direction v) { return number(v); }
    std::string takeCategory(ThingCategory v) { return number(v); }
    std::string takeFloorViewMode(MapView::FloorViewMode v) { return number(v); }
    std::string takeAntialiasingMode(MapView::AntialiasingMode v) { return number(v); }
    std::string takePosition(const Position& v)
    {
        std::ostringstream out;
        out << v;
        return out.str();
    }
    std::string takeLight(const Light& v) { return number(v.color) + " " + number(v.intensity); }
    std::string takeBytes(const std::vector<uint8_t>& v) { return joined(v); }
    std::string takeShorts(const std::vector<uint16_t>& v) { return joined(v); }
    std::string takeDirections(const std::vector<Zan::Direction>& v) { return joined(v); }
    // std::map walks its keys in sorted order, so the answer does not depend on the order in which
    // Lua visits the table: {b = 2, a = 'x', [3] = true} gives "3=;a=x;b=2;".
    std::string takeTexts(const std::map<std::string, std::string>& v)
    {
        std::string text;
        for (const auto& [key, value] : v)
            text += key + "=" + value + ";";
        return text;
    }
    std::string takeThingType(const ThingTypePtr& v) { return v ? "type" : "empty"; }
    // The look and addons read, and whether the head colour is the one the
    // palette gives its index.
    std::string takeOutfit(const Outfit& v)
    {
        return number(v.getId()) + " " + number(v.getAddons()) + " " + number(v.getHead()) +
               (v.getHeadColor() == Outfit::getColor(v.getHead()) ? " palette" : " other");
    }

    Position position(int32_t x, int32_t y, uint8_t z) { return Position(x, y, z); }
    // Seven different values, so two swapped fields would show in the script's checks.
    UnjustifiedPoints unjustifiedPoints() { return { 1, 2, 3, 4, 5, 6, 7 }; }
    std::vector<NPCData> noMerchants() { return {}; }
    // The empty pointer sits in the middle on purpose: other must still arrive at index 3 and not
    // move down to 2.
    std::vector<std::shared_ptr<ClientCastProbe>> withHole() { return { self(), nullptr, other }; }
    std::map<int32_t, std::shared_ptr<ClientCastProbe>> byId() { return { { 7, other }, { 3, self() }, { 5, nullptr } }; }
    // 4000000000 is above the largest signed 32-bit value and -4 is below zero, so a column pushed
    // with the wrong signedness would show. The second entry covers the empty text and the empty
    // nested list.
    std::map<int32_t, std::tuple<std::string, uint32_t, std::string, int32_t, bool, std::vector<uint8_t>>> vips()
    {
        return { { 12, { "Ann", 4000000000u, "friend", -4, true, { 1, 2 } } }, { 9, { "Bo", 0, "", 0, false, {} } } };
    }
    // Position() is the invalid position, so of these three entries only two reach the script.
    std::unordered_map<Position, std::shared_ptr<ClientCastProbe>, Position::Hasher> byPosition()
    {
        return { { Position(1, 2, 7), self() }, { Position(3, 4, 7), other }, { Position(), self() } };
    }
    std::map<std::string, std::tuple<int32_t, int32_t, int32_t, std::string>> byKeyText()
    {
        return { { "1,2,7", { 0, 0, 8, "" } }, { "1,3,7", { 100, 1, 2, "1,2,7" } } };
    }
    // A tuple reaches the script as separate results, not as one table: first the list of steps,
    // then 3.
    std::tuple<std::vector<Zan::Direction>, uint8_t> path() { return { { Zan::East, Zan::South }, 3 }; }

    // Must be set before withHole, byId or byPosition is called, or their entry for it would be
    // one more empty pointer. Its own other stays empty, so the two objects do not keep each other
    // alive.
    std::shared_ptr<ClientCastProbe> other;

private:
    // shared_from_this throws std::bad_weak_ptr when no shared_ptr owns the object, so a probe on
    // the C++ stack cannot be used with these members. The static cast holds because the object is
    // a ClientCastProbe.
    std::shared_ptr<ClientCastProbe> self() { return std::static_pointer_cast<ClientCastProbe>(shared_from_this()); }
};

namespace {

using bindingstest::ClientLuaTest;

class ClientValueCasts : public ClientLuaTest
{
protected:
    // The base set-up registers the framework's and the game layer's API first. The probe class is
    // added to the same interface, and its two objects become globals only after their class and
    // members are declared.
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        auto& lua = g_luaInterface;
        lua.declareClass<ClientCastProbe>();
#define BIND(name) lua.addClassMemberFunction<ClientCastProbe>(#name, &ClientCastProbe::name)
        BIND(takeUInt8); BIND(takeInt8); BIND(takeUInt16); BIND(takeInt32); BIND(takeUInt32); BIND(takeUInt64);
        BIND(takeFloat); BIND(takeOs); BIND(takeFeature); BIND(takeMessageMode); BIND(takeDirection);
        BIND(takeCategory); BIND(takeFloorViewMode); BIND(takeAntialiasingMode); BIND(takePosition); BIND(takeLight); BIND(takeBytes); BIND(takeShorts);
        BIND(takeDirections); BIND(takeTexts); BIND(takeThingType); BIND(takeOutfit); BIND(position); BIND(unjustifiedPoints);
        BIND(noMerchants); BIND(withHole); BIND(byId); BIND(vips); BIND(byPosition); BIND(byKeyText); BIND(path);
#undef BIND
        probe = std::make_shared<ClientCastProbe>();
        probe->other = std::make_shared<ClientCastProbe>();
        setGlobalObject("probe", probe);
        setGlobalObject("other", probe->other);
    }
    // Undoes SetUp in reverse: the fixture gives up its own reference to the probe before the base
    // is torn down.
    void TearDown() override
    {
        probe.reset();
        ClientLuaTest::TearDown();
    }

    // Only the first value of the expression is kept. A failure comes back as text starting with
    // "error: ", so a test that expects an answer prints the cause when it does not match.
    std::string call(const std::string& expression)
    {
        if (!run("result = " + expression))
            return "error: " + lastError;
        return global("result");
    }

    std::shared_ptr<ClientCastProbe> probe;
};

} // namespace

TEST_F(ClientValueCasts, ArgumentsConvertByTheirTypesWidth)
{
    // Whole numbers wrap to the parameter's width: 200 as int8_t is 200 - 256 = -56, and 70000 in
    // 16 bits is 70000 - 65536 = 4464. Enums follow the same rule with no check for a known
    // enumerator, so direction 9 passes and 265 becomes 9. FloorViewMode keeps 32 bits, so 70000
    // survives there. 2^63 + 2^11 is the next double after 2^63 and must arrive exactly. In lists
    // an element that does not convert is skipped, not zeroed: {258, '7', true, {}, -1} gives
    // 2,7,255.
    const std::pair<const char*, const char*> cases[] = {
        { "probe:takeUInt8(256)", "0" },
        { "probe:takeUInt8(-1)", "255" },
        { "probe:takeUInt8(3.9)", "3" },
        { "probe:takeUInt8('12')", "12" },
        { "probe:takeUInt8()", "0" },
        { "probe:takeInt8(200)", "-56" },
        { "probe:takeUInt16(-1)", "65535" },
        { "probe:takeInt32(-3.9)", "-3" },
        { "probe:takeUInt32(-1)", "4294967295" },
        { "probe:takeUInt32(4294967296)", "0" },
        { "probe:takeUInt64(-1)", "18446744073709551615" },
        { "probe:takeUInt64(2^63)", "9223372036854775808" },
        { "probe:takeUInt64(2^63 + 2^11)", "9223372036854777856" },
        { "probe:takeFloat(0.1)", "0.100000001" },
        { "probe:takeOs(70000)", "4464" },
        { "probe:takeFeature(300)", "44" },
        { "probe:takeMessageMode(-1)", "255" },
        { "probe:takeDirection(9)", "9" },
        { "probe:takeDirection(265)", "9" },
        { "probe:takeCategory(260)", "4" },
        { "probe:takeFloorViewMode(2^32 + 3)", "3" },
        { "probe:takeFloorViewMode(-1)", "4294967295" },
        { "probe:takeFloorViewMode(70000)", "70000" },
        { "probe:takeAntialiasingMode(258)", "2" },
        { "probe:takePosition({x = 100, y = 200})", "100 200 0" },
        { "probe:takePosition({x = 'abc', y = '5', z = 300})", "0 5 44" },
        { "probe:takePosition({x = -1, y = 2^32 + 3, z = -1})", "-1 3 255" },
        { "probe:takeLight({color = 300, intensity = 7})", "44 7" },
        { "probe:takeLight({})", "0 0" },
        { "probe:takeBytes({1, 'x', 3})", "1,3" },
        { "probe:takeShorts({1, 'x', 3})", "1,3" },
        { "probe:takeDirections({1, 'x', 3})", "1,3" },
        { "probe:takeBytes({258, '7', true, {}, -1})", "2,7,255" },
        { "probe:takeShorts({70000})", "4464" },
        { "probe:takeBytes({})", "" },
        { "probe:takeTexts({b = 2, a = 'x', [3] = true})", "3=;a=x;b=2;" },
        { "probe:takeThingType(ThingType.create())", "type" },
        { "probe:takeThingType(probe)", "empty" },
        { "probe:takeThingType(nil)", "empty" },
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(call(expression), expected) << expression;
}

// A value that does not fit names its Lua type and the native type: the
// container's, or the object's shared pointer.
TEST_F(ClientValueCasts, AValueThatDoesNotFitNamesBothTypes)
{
    // Nil is refused for records and containers, though it reads as 0 for a plain number. A number
    // or a userdata in an object's place raises an error, while an object of another class only
    // gives an empty pointer. The container names are cut off after the element type or earlier,
    // so the remaining template arguments do not matter; 'unsigned long' is how the platform names
    // uint64_t.
    const std::pair<const char*, const char*> cases[] = {
        { "probe:takeUInt8('abc')", "attempt to cast a 'string' lua value to 'unsigned char'" },
        { "probe:takeUInt8(true)", "attempt to cast a 'boolean' lua value to 'unsigned char'" },
        { "probe:takeUInt8({})", "attempt to cast a 'table' lua value to 'unsigned char'" },
        { "probe:takeUInt64(print)", "attempt to cast a 'function' lua value to 'unsigned long'" },
        { "probe:takeMessageMode('abc')", "attempt to cast a 'string' lua value to 'Zan::MessageMode'" },
        { "probe:takeOs(true)", "attempt to cast a 'boolean' lua value to 'Zan::OperatingSystem_t'" },
        { "probe:takeFloorViewMode('abc')", "attempt to cast a 'string' lua value to 'MapView::FloorViewMode'" },
        { "probe:takePosition()", "attempt to cast a 'nil' lua value to 'Position'" },
        { "probe:takePosition('1 2 3')", "attempt to cast a 'string' lua value to 'Position'" },
        { "probe:takeLight()", "attempt to cast a 'nil' lua value to 'Light'" },
        { "probe:takeLight(5)", "attempt to cast a 'number' lua value to 'Light'" },
        { "probe:takeBytes()", "attempt to cast a 'nil' lua value to 'std::vector<unsigned char" },
        { "probe:takeDirections('1 2')", "attempt to cast a 'string' lua value to 'std::vector<Zan::Direction" },
        { "probe:takeTexts(5)", "attempt to cast a 'number' lua value to 'std::map<std::" },
        { "probe:takeThingType(5)", "attempt to cast a 'number' lua value to 'std::shared_ptr<ThingType>'" },
        { "probe:takeThingType(io.stdout)", "attempt to cast a 'userdata' lua value to 'std::shared_ptr<ThingType>'" },
    };
    for (const auto& [expression, error] : cases) {
        // If the call wrongly succeeds, result holds its answer; neither text is found in it and
        // the answer appears in the failure message.
        const std::string result = call(expression);
        EXPECT_TRUE(luatest::contains(result, "C++ call failed: ")) << expression << ": " << result;
        EXPECT_TRUE(luatest::contains(result, error)) << expression << ": " << result;
    }
}

// An outfit argument is read into a default outfit, only the keys the
// features allow, each at its field's width.
TEST_F(ClientValueCasts, AnOutfitArgumentIsReadIntoADefaultOutfit)
{
    // The addons key is read only while this feature is on, so it has to be enabled before the
    // first outfit is converted. With it on, 259 becomes 259 - 256 = 3, the look type 70000 wraps
    // to 4464, and a head that is no number leaves 0.
    g_game.enableFeature(Zan::GamePlayerAddons);
    const std::pair<const char*, const char*> cases[] = {
        { "probe:takeOutfit({type = 128})", "128 0 0 palette" },
        { "probe:takeOutfit({type = 128, addons = 259, head = 94})", "128 3 94 palette" },
        { "probe:takeOutfit({type = 70000, head = 'x'})", "4464 0 0 palette" },
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(call(expression), expected) << expression;
    // The feature belongs to the global g_game, not to the Lua state, so it is switched off
    // explicitly. The same kind of argument now loses its addons: 3 is ignored and the default 0
    // remains.
    g_game.disableFeature(Zan::GamePlayerAddons);
    EXPECT_EQ(call("probe:takeOutfit({type = 1, addons = 3})"), "1 0 0 palette");
    // A missing outfit is an error too; the default outfit only fills in keys absent from a table
    // that was given.
    for (const char* bad : { "probe:takeOutfit('outfit')", "probe:takeOutfit()" }) {
        const std::string result = call(bad);
        EXPECT_TRUE(luatest::contains(result, "C++ call failed: ")) << bad << ": " << result;
        EXPECT_TRUE(luatest::contains(result, "lua value to 'Outfit'")) << bad << ": " << result;
    }
}

TEST_F(ClientValueCasts, RecordsAndContainersReachScriptsAsNewTables)
{
    // Each row pairs a label for the failure message with a script that does its own asserts. Only
    // a position with all three invalid coordinates becomes nil; with z = 7 it is a table. An
    // empty pointer leaves a gap in a list and no key in a map, so byId yields two of its three
    // entries. Position keys are tables, which Lua compares by identity, so the script rebuilds
    // them as text such as '1,2,7' before looking anything up.
    const std::pair<const char*, const char*> cases[] = {
        { "the invalid position", "assert(probe:position(65535, 65535, 255) == nil)" },
        { "a position invalid in one coordinate only",
          "local p = probe:position(65535, 65535, 7) assert(p.x == 65535 and p.y == 65535 and p.z == 7)" },
        { "unjustified points",
          R"(local p, n = probe:unjustifiedPoints(), 0 for _ in pairs(p) do n = n + 1 end
             assert(n == 7 and p.killsDay == 1 and p.killsDayRemaining == 2 and p.killsWeek == 3)
             assert(p.killsWeekRemaining == 4 and p.killsMonth == 5 and p.killsMonthRemaining == 6 and p.skullTime == 7))" },
        { "an empty list", "local t = probe:noMerchants() assert(type(t) == 'table' and next(t) == nil)" },
        { "an empty handle in a list", "local t = probe:withHole() assert(t[1] == probe and t[2] == nil and t[3] == other)" },
        { "containers by id",
          R"(local t, n = probe:byId(), 0 for _ in pairs(t) do n = n + 1 end
             assert(n == 2 and t[3] == probe and t[7] == other and t[5] == nil))" },
        { "VIP entries by id",
          R"(local t = probe:vips() local ann = t[12]
             assert(ann[1] == 'Ann' and ann[2] == 4000000000 and ann[3] == 'friend' and ann[4] == -4 and ann[5] == true)
             assert(#ann[6] == 2 and ann[6][1] == 1 and ann[6][2] == 2)
             assert(t[9][5] == false and next(t[9][6]) == nil))" },
        { "items by position, the invalid one left out",
          R"(local seen = {}
             for key, item in pairs(probe:byPosition()) do seen[key.x .. ',' .. key.y .. ',' .. key.z] = item end
             local n = 0 for _ in pairs(seen) do n = n + 1 end
             assert(n == 2 and seen['1,2,7'] == probe and seen['3,4,7'] == other))" },
        { "a new key table each time",
          R"(local a, b = next(probe:byPosition()), next(probe:byPosition())
             assert(type(a) == 'table' and a ~= b))" },
        { "paths by key text",
          R"(local t = probe:byKeyText()
             assert(t['1,3,7'][1] == 100 and t['1,3,7'][3] == 2 and t['1,3,7'][4] == '1,2,7' and t['1,2,7'][4] == ''))" },
        { "a pair result gives two results",
          R"(assert(select('#', probe:path()) == 2)
             local steps, result = probe:path()
             assert(#steps == 2 and steps[1] == 1 and steps[2] == 2 and result == 3))" },
        { "a changed result changes nothing native",
          "local t = probe:unjustifiedPoints() t.killsDay = 99 assert(probe:unjustifiedPoints().killsDay == 1)" },
    };
    // The scripts run in one Lua state, so their variables are declared local to keep one row from
    // affecting the next.
    for (const auto& [what, code] : cases)
        EXPECT_TRUE(run(code)) << what << ": " << lastError;
}
