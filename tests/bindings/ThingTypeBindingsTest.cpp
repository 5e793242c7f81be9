// The ThingType class as the scripts use it: the factory, the value getters
// on generated thing-type files, the flag predicates and the bad calls.
#include "support/ClientLuaTest.h"

#include <string>
#include <utility>
#include <vector>

using bindingstest::ClientLuaTest;
using testsupport::DatLayout;
using testsupport::DatWriter;

namespace {

// Checks what Lua gets back from ThingType by evaluating small expressions in the script state and
// comparing their tostring text. Where loaded types are needed, a test writes a thing-type file
// with DatWriter, loads it, and only then publishes the types as Lua globals. Items in such a file
// get ids from 100 upwards and creatures from 1, in the order they were added. expectReads leaves
// its answer in the global result, and the value tables read the global t, so t has to be set
// before they run. The helpers text and count exist only after TableText has been run.
class ThingTypeBindings : public ClientLuaTest
{
protected:
    // Client version 860 reads attribute bytes as they are written.
    static constexpr DatLayout Layout{ .clientVersion = 860, .spritesU32 = false, .enhancedAnimations = true,
                                       .frameGroups = true };

    // The Lua expressions read on the global t, with their expected text.
    void expectReads(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        // The chunk must run before result is read, since a failed chunk would leave the text of
        // the previous case there. ASSERT_TRUE therefore ends this helper at the first Lua error,
        // though only the helper: the calling test goes on. A mere mismatch is recorded and the
        // remaining cases are still tried.
        for (const auto& [expression, expected] : cases) {
            ASSERT_TRUE(run("result = tostring(" + expression + ")")) << expression << ": " << lastError;
            EXPECT_EQ(global("result"), expected) << expression;
        }
    }
};

// Reads a value table in a fixed key order, so that a case states it as text.
constexpr const char* TableText = R"(
    function text(t, keys)
        local parts = {}
        for _, k in ipairs(keys) do parts[#parts + 1] = k .. "=" .. tostring(t[k]) end
        return table.concat(parts, ",")
    end
    function count(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end
)";

// Expected text for a type that was never filled from a file. The size is -1 by -1 rather than 0
// by 0, while the light starts with colour 215 at intensity 0. The rows that use text or count
// fail with a Lua error unless TableText was run in the same state.
const std::vector<std::pair<std::string, std::string>> NewTypeValues{
    { "t:getId()", "0" },
    { "t:getCategory()", "4" },
    { "text(t:getSize(), {'width', 'height'})", "width=-1,height=-1" },
    { "t:getWidth()", "-1" },
    { "t:getHeight()", "-1" },
    { "text(t:getDisplacement(), {'x', 'y'})", "x=0,y=0" },
    { "t:getDisplacementX()", "0" },
    { "text(t:getLight(), {'color', 'intensity'})", "color=215,intensity=0" },
    { "t:getName()", "" },
    { "t:getDescription()", "" },
    { "count(t:getSprites())", "0" },
    { "t:getAnimationPhases()", "0" },
    { "t:getMeanPrice()", "0" },
    { "text(t:getMarketData(), {'name', 'category', 'requiredLevel', 'restrictVocation', 'showAs', 'tradeAs'})",
      "name=,category=0,requiredLevel=0,restrictVocation=0,showAs=0,tradeAs=0" },
    { "count(t:getNpcSaleData())", "0" },
    { "t:getClassification()", "0" },
    { "t:getDefaultAction()", "0" },
    { "t:getGroundSpeed()", "0" },
    { "t:getClassName()", "ThingType" },
};

// Each predicate, with the attribute code whose bit it reads.
const std::vector<std::pair<std::string, int>> Predicates{
    { "isGround", 0 },         { "isGroundBorder", 1 },   { "isOnBottom", 2 },       { "isOnTop", 3 },
    { "isContainer", 4 },      { "isStackable", 5 },      { "isForceUse", 6 },       { "isMultiUse", 7 },
    { "isWritable", 8 },       { "isChargeable", 254 },   { "isWritableOnce", 9 },   { "isFluidContainer", 10 },
    { "isSplash", 11 },        { "isNotWalkable", 12 },   { "isNotMoveable", 13 },   { "blockProjectile", 14 },
    { "isNotPathable", 15 },   { "isPickupable", 16 },    { "isHangable", 17 },      { "isHookSouth", 18 },
    { "isHookEast", 19 },      { "isRotateable", 20 },    { "hasLight", 21 },        { "isDontHide", 22 },
    { "isTranslucent", 23 },   { "hasDisplacement", 24 }, { "hasElevation", 25 },    { "isLyingCorpse", 26 },
    { "isAnimateAlways", 27 }, { "hasMiniMapColor", 28 }, { "hasLensHelp", 29 },     { "isFullGround", 30 },
    { "isIgnoreLook", 31 },    { "isCloth", 32 },         { "isMarketable", 33 },    { "isUsable", 34 },
    { "isWrapable", 35 },      { "isUnwrapable", 36 },    { "isTopEffect", 37 },     { "hasWearOut", 39 },
    { "hasClockExpire", 40 },  { "hasExpire", 41 },       { "hasExpireStop", 42 },   { "isPodium", 43 },
};

// The predicate names as a Lua list.
std::string predicateList()
{
    // Builds a Lua table constructor such as {'isGround','isGroundBorder',}. The comma after the
    // last name needs no trimming because Lua accepts a trailing one. The names keep the order of
    // Predicates, so the entry at C++ index i is number i + 1 in Lua.
    std::string list = "{";
    for (const auto& [name, code] : Predicates)
        list += "'" + name + "',";
    return list + "}";
}

} // namespace

// The same value table is applied to created types and to the shared null type, so a changed
// default has to hold for both.
TEST_F(ThingTypeBindings, CreateMakesANewTypeAndTheSharedNullTypeAnswersTheSame)
{
    ASSERT_TRUE(run(TableText)) << lastError;
    // The second form passes two arguments that the factory takes no notice of: the id stays 0 and
    // the category 4, as without them.
    for (const char* made : { "ThingType.create()", "ThingType.create(1, 2)" }) {
        SCOPED_TRACE(made);
        ASSERT_TRUE(run(std::string("t = ") + made)) << lastError;
        expectReads(NewTypeValues);
    }
    // Two calls must give two objects. If the factory handed out one shared type, a script
    // changing its own would change everyone's.
    expectRuns("assert(ThingType.create() ~= ThingType.create())");

    // Puts the null type in place of the last created one under the name t, which lets the same
    // expressions be reused unchanged.
    setGlobalObject("t", g_things.getNullThingType());
    SCOPED_TRACE("null type");
    expectReads(NewTypeValues);
}

// The values written are mostly different from one another, so a getter that reads a neighbouring
// field gives a visibly wrong text.
TEST_F(ThingTypeBindings, GettersReadTheValuesOfAGeneratedFile)
{
    DatWriter dat(Layout);
    auto& item = dat.addItem();
    // The light pair is intensity first, then colour. The colour 300 does not fit in 8 bits and
    // reads back as 300 - 256 = 44, while intensity 7 is unchanged.
    item.withU16(0, 150).withU16s(21, { 7, 300 }).withU16s(24, { 8, 4 }).withU16(25, 16).withU16(28, 200);
    // The lens help value 1100 reads back as 1100 - 4 * 256 = 76. The market arguments after the
    // attribute code are category 5, trade-as 3001, show-as 3002, the name, vocation 6 and level
    // 20; the last two are easily swapped.
    item.withU16(29, 1100).withU16(32, 9).withU16(8, 120).market(33, 5, 3001, 3002, "sword", 6, 20);
    // Width, height, layers and the three patterns multiply to the sprite count: 2 * 2 * 2 * 3 * 2
    // * 1 = 48, with a single phase. Changing one of them also changes the expected length and
    // last sprite below.
    item.group().width = 2;
    item.group().height = 2;
    item.group().realSize = 64;
    item.group().layers = 2;
    item.group().patternX = 3;
    item.group().patternY = 2;
    item.group().patternZ = 1;
    // A creature with an idle group of 4 phases and a moving one of 8.
    auto& creature = dat.addCreature();
    // With a second group of type 1, getAnimationPhases answers that group's 8 phases alone and
    // leaves out the 4 idle ones.
    creature.group().phases = 4;
    creature.addGroup().type = 1;
    creature.group(1).phases = 8;
    // The same groups as idle and initial: no moving animator.
    auto& still = dat.addCreature();
    // With a second group of type 2 the phases of both groups are added instead: 4 + 8 = 12. The
    // phase counts match those of the creature before, so only the group type makes the
    // difference.
    still.group().phases = 4;
    still.addGroup().type = 2;
    still.group(1).phases = 8;
    ASSERT_TRUE(load(dat));
    // The first item has id 100, and the two creatures have ids 1 and 2 in the order they were
    // added. The lookups have to follow the load, which is what creates these types.
    setGlobalObject("t", g_things.getThingType(100, ThingCategoryItem));
    setGlobalObject("moving", g_things.getThingType(1, ThingCategoryCreature));
    setGlobalObject("still", g_things.getThingType(2, ThingCategoryCreature));

    ASSERT_TRUE(run(TableText)) << lastError;
    // Number getters joined with .. are compared as one text. The patterns 3, 2 and 1 give "321",
    // so mixing up two axes would show.
    expectReads({
        { "t:getId()", "100" },
        { "t:getCategory()", "0" },
        { "t:getGroundSpeed()", "150" },
        { "text(t:getLight(), {'color', 'intensity'})", "color=44,intensity=7" },
        { "text(t:getDisplacement(), {'x', 'y'})", "x=8,y=4" },
        { "t:getDisplacementX() .. ' ' .. t:getDisplacementY()", "8 4" },
        { "t:getElevation()", "16" },
        // 8-bit fields are never negative: 200 stays 200, 1100 keeps its low byte.
        { "t:getMinimapColor()", "200" },
        { "t:getLensHelp()", "76" },
        { "t:getClothSlot()", "9" },
        { "t:getMaxTextLength()", "120" },
        { "text(t:getMarketData(), {'name', 'category', 'requiredLevel', 'restrictVocation', 'showAs', 'tradeAs'})",
          "name=sword,category=5,requiredLevel=20,restrictVocation=6,showAs=3002,tradeAs=3001" },
        { "text(t:getSize(), {'width', 'height'})", "width=2,height=2" },
        { "t:getWidth() .. 'x' .. t:getHeight()", "2x2" },
        { "t:getRealSize()", "64" },
        { "t:getLayers()", "2" },
        { "t:getNumPatternX() .. t:getNumPatternY() .. t:getNumPatternZ()", "321" },
        { "t:getAnimationPhases()", "1" },
        // 2 x 2 cells, 2 layers, 3 x 2 patterns: sprites 1 to 48.
        { "#t:getSprites() .. ' ' .. t:getSprites()[1] .. ' ' .. t:getSprites()[48]", "48 1 48" },
        { "moving:getAnimationPhases()", "8" },
        { "still:getAnimationPhases()", "12" },
        { "moving:getCategory()", "1" },
    });

    // Returned tables are new on every call: changing one changes nothing.
    expectRuns(R"(
        local sprites = t:getSprites()
        sprites[1] = 999
        assert(t:getSprites()[1] == 1)
        local market = t:getMarketData()
        market.name = "changed"
        assert(t:getMarketData().name == "sword")
        assert(t:getSprites() ~= t:getSprites())
    )");
}

// Gives one item to each predicate and then asks all predicates about each item, so a predicate
// tied to a wrong bit fails on two items: its own and the one it wrongly answers for.
TEST_F(ThingTypeBindings, EachPredicateReadsTheBitOfItsAttribute)
{
    // Entry i of Predicates becomes item 100 + i, so the 44 entries take ids 100 to 143. The
    // script at the end of the test picks types by position, such as types[10] for isChargeable
    // and types[39] for isTopEffect. A new entry in the middle of the list shifts those numbers.
    DatWriter dat(Layout);
    for (const auto& [name, code] : Predicates) {
        auto& item = dat.addItem();
        // These attributes are followed by a 16-bit value in the file, codes 21 and 24 by two, and
        // code 33 by a whole market record. The rest are a bare code. Writing a code with the
        // wrong payload would make the reader take the bytes after it for something else.
        if (code == 0 || code == 8 || code == 9 || code == 25 || code == 28 || code == 29 || code == 32)
            item.withU16(static_cast<uint8_t>(code), 1);
        else if (code == 21 || code == 24)
            item.withU16s(static_cast<uint8_t>(code), { 1, 1 });
        else if (code == 33)
            item.market(33, 1, 1, 1, "m", 0, 0);
        else
            item.flag(static_cast<uint8_t>(code));
    }
    ASSERT_TRUE(load(dat));
    std::string types = "types = {";
    for (size_t i = 0; i < Predicates.size(); ++i) {
        // Publishes the types one by one as type0, type1 and so on, because the helper sets a
        // single global. The chunk being built then gathers them into one Lua table.
        setGlobalObject(("type" + std::to_string(i)).c_str(), g_things.getThingType(uint16_t(100 + i), ThingCategoryItem));
        types += "type" + std::to_string(i) + ",";
    }
    // One chunk makes two assignments, types and predicates. Both are globals because the chunks
    // that follow run separately and could not see locals.
    ASSERT_TRUE(run(types + "} predicates = " + predicateList())) << lastError;

    for (size_t i = 0; i < Predicates.size(); ++i) {
        const auto& [name, code] = Predicates[i];
        SCOPED_TRACE(name);
        // Lua counts from 1, hence i + 1. The chunk collects the names of the predicates that
        // answer true, then adds what hasAttribute says for the written code.
        ASSERT_TRUE(run("local t = types[" + std::to_string(i + 1) + "]\n"
                        "local set = {}\n"
                        "for _, p in ipairs(predicates) do if t[p](t) then set[#set + 1] = p end end\n"
                        "result = table.concat(set, ',') .. ' ' .. tostring(t:hasAttribute(" + std::to_string(code) + "))"))
            << lastError;
        // For the first item the text must be exactly "isGround true". A second predicate
        // answering for the same item would give a list with a comma, and a silent one an empty
        // list.
        EXPECT_EQ(global("result"), name + " true");
    }

    // Codes that ask for another bit than their number, or for none.
    expectRuns(R"(
        local chargeable, writableOnce, topEffect, ground = types[10], types[11], types[39], types[1]
        assert(chargeable:hasAttribute(254) and not chargeable:hasAttribute(9))
        assert(writableOnce:hasAttribute(9) and not writableOnce:isChargeable())
        assert(topEffect:hasAttribute(37) and topEffect:isTopEffect())
        for _, t in ipairs(types) do assert(not t:hasAttribute(38)) end
        assert(ground:hasAttribute(256) and ground:hasAttribute(nil) and ground:hasAttribute("0"))
        assert(not ThingType.create():hasAttribute(0))
    )");
}

// Covers attribute codes that can be asked for only by number, and setPathable, which changes a
// type after it was loaded.
TEST_F(ThingTypeBindings, CodesWithoutAPredicateAndSetPathable)
{
    DatWriter dat(Layout);
    // Items 100, 101 and 102. The value 2 stored with code 251 is what getDefaultAction returns,
    // and code 12 makes the third item not walkable.
    dat.addItem().withU16(251, 2);
    dat.addItem().flag(44);
    dat.addItem().flag(12);
    ASSERT_TRUE(load(dat));
    setGlobalObject("action", g_things.getThingType(100, ThingCategoryItem));
    setGlobalObject("code44", g_things.getThingType(101, ThingCategoryItem));
    setGlobalObject("wall", g_things.getThingType(102, ThingCategoryItem));
    ASSERT_TRUE(run("predicates = " + predicateList())) << lastError;

    // Neither code 251 nor 44 may make any named predicate true. setPathable touches bit 15 alone,
    // so the wall stays not walkable throughout. Called without an argument it acts like
    // setPathable(false).
    expectRuns(R"(
        assert(action:hasAttribute(251) and not action:hasAttribute(44))
        assert(action:getDefaultAction() == 2)
        assert(code44:hasAttribute(44) and not code44:hasAttribute(251))
        for _, p in ipairs(predicates) do
            assert(not action[p](action), p)
            assert(not code44[p](code44), p)
        end

        wall:setPathable(false)
        assert(wall:isNotPathable() and wall:hasAttribute(15) and wall:isNotWalkable())
        wall:setPathable(true)
        assert(not wall:isNotPathable() and not wall:hasAttribute(15) and wall:isNotWalkable())
        wall:setPathable()
        assert(wall:isNotPathable())
    )");
    // The script changed the shared type itself.
    EXPECT_TRUE(g_things.getThingType(102, ThingCategoryItem)->isNotPathable());
}

// The mean price comes from the buy prices of the merchants, except for ids that have a fixed
// price.
TEST_F(ThingTypeBindings, MeanPriceAndMerchantTables)
{
    DatWriter dat(Layout);
    // Adds 2944 items because ids are handed out in sequence, and the highest one needed is 3043.
    for (int id = 100; id <= 3043; ++id)
        dat.addItem();
    ASSERT_TRUE(load(dat));
    // The buy price is passed signed and stored unsigned: -3 becomes 4294967293, and the script
    // still reads -3.
    auto sale = [](const char* name, int32_t buy) {
        return NPCData{ name, "harbour", 7, static_cast<uint32_t>(buy), 3031, "shells" };
    };
    // Id 3043 answers 10000 although its merchant pays 5, and 3031 and 3035 answer 50 with no
    // merchant at all. The others are integer means cut towards zero: 33 / 3 = 11, 3 / 2 = 1 and
    // -3 / 2 = -1, where rounding down would give -2.
    const std::vector<std::pair<uint16_t, std::vector<int32_t>>> merchants{
        { 3043, { 5 } }, { 3031, {} }, { 3035, {} }, { 200, { 10, 11, 12 } }, { 201, { 1, 2 } }, { 202, { -3, 0 } },
    };
    for (const auto& [id, prices] : merchants) {
        const ThingTypePtr& type = item(id);
        for (int32_t price : prices)
            type->addNpcSaleData(sale("trader", price));
        setGlobalObject(("t" + std::to_string(id)).c_str(), type);
    }
    ASSERT_TRUE(run(TableText)) << lastError;
    expectReads({
        { "t3043:getMeanPrice()", "10000" },
        { "t3031:getMeanPrice()", "50" },
        { "t3035:getMeanPrice()", "50" },
        { "t200:getMeanPrice()", "11" },
        { "t201:getMeanPrice()", "1" },
        { "t202:getMeanPrice()", "-1" },
        { "#t200:getNpcSaleData()", "3" },
        { "text(t202:getNpcSaleData()[1], {'name', 'location', 'salePrice', 'buyPrice', 'currencyObjectTypeId', "
          "'currencyQuestFlagDisplayName'})",
          "name=trader,location=harbour,salePrice=7,buyPrice=-3,currencyObjectTypeId=3031,"
          "currencyQuestFlagDisplayName=shells" },
    });
    // The script gets copies, both of the list and of its entries. Changing a price and removing
    // an entry leave the type with 10 and three sales.
    expectRuns(R"(
        local sales = t200:getNpcSaleData()
        sales[1].buyPrice = 1000
        sales[2] = nil
        assert(t200:getNpcSaleData()[1].buyPrice == 10 and #t200:getNpcSaleData() == 3)
    )");
}

// A wrong receiver or argument must surface as a Lua error with a telling message, and must not
// stop the state from running later chunks.
TEST_F(ThingTypeBindings, BadCallsAreLuaErrors)
{
    // A real object, but of another class. As a receiver it is turned into nil, so it gives the
    // nil message and not the cast message that a table or a number gives.
    setGlobalObject("other", std::make_shared<LuaObject>());
    // Calling t.getId() with a dot passes no receiver, which counts as nil. For the attribute
    // argument only 'abc' is refused among strings: the text "0" is accepted as a number in the
    // predicate test above.
    expectLuaErrors({
        { "ThingType.getId(nil)", "failed to call a member function because the passed object is nil" },
        { "local t = ThingType.create() t.getId()", "failed to call a member function because the passed object is nil" },
        { "ThingType.isGround(other)", "failed to call a member function because the passed object is nil" },
        { "ThingType.getId({})", "attempt to cast a 'table' lua value to" },
        { "ThingType.getId(5)", "attempt to cast a 'number' lua value to" },
        { "ThingType.create():hasAttribute('abc')", "attempt to cast a 'string' lua value to 'ThingAttr'" },
        { "ThingType.create():hasAttribute(true)", "attempt to cast a 'boolean' lua value to 'ThingAttr'" },
        { "ThingType.create():hasAttribute({})", "attempt to cast a 'table' lua value to 'ThingAttr'" },
    });
    // The state goes on working.
    expectRuns("assert(ThingType.create():getId() == 0)");
}

// The types of a load carry no weak self-reference: everything a script does
// with one (its own fields, script methods, passing it back) goes through the
// userdata's pointer.
TEST_F(ThingTypeBindings, ScriptsKeepFieldsOnALoadedTypeAndPassItBack)
{
    // A single item with ground speed 150, so the search for attribute 0 among the items must find
    // exactly one type.
    DatWriter dat(Layout);
    dat.addItem().withU16(0, 150);
    ASSERT_TRUE(load(dat));
    setGlobalObject("t", g_things.getThingType(100, ThingCategoryItem));

    // The second lookup must give a value equal to t that shares its fields: the note and the
    // speed method set through t are found through again, and clearing the note on one clears it
    // on the other.
    expectRuns(R"(
        t.note = "kept"
        function t:speed() return self:getGroundSpeed() end
        local again = g_things.getThingType(100, 0)
        assert(again == t and again.note == "kept" and again:speed() == 150)
        assert(ThingType.getId(again) == 100 and again:getClassName() == "ThingType")
        assert(#g_things.findThingTypeByAttr(0, 0) == 1 and g_things.findThingTypeByAttr(0, 0)[1] == t)
        t.note = nil
        assert(again.note == nil)
    )");
}
