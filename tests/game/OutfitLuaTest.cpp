// The scripts' table form of an outfit: which keys the game features allow,
// and what reading a table leaves alone.
#include <gtest/gtest.h>

#include <string>

#include "game/Game.h"
#include "game/OutfitLua.h"
#include "support/LuaTestSupport.h"

namespace {

// Values pass between C++ and the scripts through the Lua globals o, k-sorted keys and t, so a
// later call overwrites what an earlier one left there.
class OutfitTable : public luatest::LuaTest
{
protected:
    void TearDown() override
    {
        // The features live in the global g_game: left on, one test's features would add keys to
        // the tables of the next.
        g_game.resetFeatures();
        LuaTest::TearDown();
    }

    // The sorted keys of the pushed table, joined by blanks.
    std::string pushedKeys(const Outfit& outfit)
    {
        luavalue_push(outfit);
        lua_setglobal(g_luaInterface.getLuaState(), "o");
        // pairs walks a table in no fixed order, so the keys are sorted before they are joined;
        // without that the string could not be compared with a literal.
        run("local k = {} for key in pairs(o) do k[#k + 1] = key end table.sort(k) keys = table.concat(k, ' ')");
        return global("keys");
    }

    // Reads the Lua expression into the outfit.
    bool read(const std::string& expression, Outfit& outfit)
    {
        // The expression is stored in a global first, so anything that can be assigned works, nil
        // included. A script that fails to run marks the test as failed but does not stop here.
        EXPECT_TRUE(run("t = " + expression));
        lua_State* L = g_luaInterface.getLuaState();
        lua_getglobal(L, "t");
        // Index -1 is the value lua_getglobal has just pushed. It has to stay on the stack until
        // the cast is done, and the pop after it keeps the stack level over repeated reads.
        const bool ok = luavalue_cast(-1, outfit);
        lua_pop(L, 1);
        return ok;
    }
};

} // namespace

TEST_F(OutfitTable, PushedKeysFollowTheFeatures)
{
    struct Case {
        int feature;
        const char* keys;
    };
    // Each row turns on one feature alone, -1 meaning none, so a key that hangs on the wrong
    // feature shows. The strings are in sorted order: a new key belongs at its alphabetical place,
    // as "addons" stands before "auxType".
    const Case cases[] = {
        { -1, "auxType body feet head legs type" },
        { Zan::GamePlayerAddons, "addons auxType body feet head legs type" },
        { Zan::GamePlayerMounts, "auxType body feet head legs mount type" },
        { Zan::GameFamiliars, "auxType body familiar feet head legs type" },
        { Zan::GameWingsAurasEffectsShaders, "auras auxType body effects feet head legs shaders type wings" },
    };
    const Outfit outfit;
    for (const Case& c : cases) {
        // Rows must not add up: without the reset the mounts row would still carry "addons" from
        // the row before it.
        g_game.resetFeatures();
        if (c.feature >= 0)
            g_game.enableFeature(Zan::featureNumbered(c.feature));
        EXPECT_EQ(pushedKeys(outfit), c.keys) << "feature " << c.feature;
    }
}

TEST_F(OutfitTable, PushedValuesRoundTripThroughACast)
{
    // All four features are needed: a hidden field would be nil in the table, and joining nil with
    // .. is an error in Lua.
    g_game.enableFeature(Zan::GamePlayerAddons);
    g_game.enableFeature(Zan::GamePlayerMounts);
    g_game.enableFeature(Zan::GameFamiliars);
    g_game.enableFeature(Zan::GameWingsAurasEffectsShaders);
    Outfit outfit;
    // The values differ from one another, so two keys swapped on the way out or back would show.
    outfit.setId(128);
    outfit.setAuxId(7);
    outfit.setAddons(3);
    outfit.setHead(94);
    outfit.setBody(1);
    outfit.setLegs(2);
    outfit.setFeet(3);
    outfit.setMount(370);
    outfit.setFamiliar(9);
    outfit.setWings(4);
    outfit.setEffect(5);
    outfit.setAura(6);
    outfit.setShader("Outfit - Ghost");
    luavalue_push(outfit);
    lua_setglobal(g_luaInterface.getLuaState(), "o");
    run("text = o.type .. ' ' .. o.auxType .. ' ' .. o.addons .. ' ' .. o.head .. ' ' .. o.mount .. ' ' .. "
        "o.familiar .. ' ' .. o.wings .. ' ' .. o.effects .. ' ' .. o.auras .. ' ' .. o.shaders");
    EXPECT_EQ(global("text"), "128 7 3 94 370 9 4 5 6 Outfit - Ghost");

    Outfit back;
    ASSERT_TRUE(read("o", back));
    // The table has no key for the category, though equality compares it. Setting it to the
    // invalid one, as a new outfit has, leaves the comparison to what the table carries.
    outfit.setCategory(ThingCategoryInvalid);
    EXPECT_EQ(back, outfit);
    // The cast must resolve the colour from the index as well, not just store 94.
    EXPECT_EQ(back.getHeadColor(), Outfit::getColor(94));
}

TEST_F(OutfitTable, ReadingLeavesFieldsTheFeaturesHideAndSkipsNonTables)
{
    Outfit outfit;
    outfit.setAddons(2);
    outfit.setMount(5);
    outfit.setFamiliar(6);
    outfit.setWings(7);
    outfit.setShader("kept");
    outfit.setCategory(ThingCategoryCreature);
    // Only type and head belong to the keys that need no feature, so they alone take the table's
    // values; the other five keys are there to be ignored.
    ASSERT_TRUE(read("{ type = 10, addons = 3, mount = 1, familiar = 1, wings = 1, shaders = 'x', head = 94 }", outfit));
    EXPECT_EQ(outfit.getId(), 10);
    EXPECT_EQ(outfit.getAddons(), 2);
    EXPECT_EQ(outfit.getMount(), 5);
    EXPECT_EQ(outfit.getFamiliar(), 6);
    EXPECT_EQ(outfit.getWings(), 7);
    EXPECT_EQ(outfit.getShader(), "kept");
    EXPECT_EQ(outfit.getCategory(), ThingCategoryCreature);
    EXPECT_EQ(outfit.getHead(), 94);
    EXPECT_EQ(outfit.getHeadColor(), Outfit::getColor(94));

    // Missing keys read 0; a numeric shader reads as Lua writes the number.
    g_game.enableFeature(Zan::GameWingsAurasEffectsShaders);
    ASSERT_TRUE(read("{ shaders = 12 }", outfit));
    EXPECT_EQ(outfit.getId(), 0);
    EXPECT_EQ(outfit.getHead(), 0);
    EXPECT_EQ(outfit.getHeadColor(), Color::white);
    // The 7 kept above is lost now: with its feature on, a missing key counts as 0 rather than as
    // "leave it".
    EXPECT_EQ(outfit.getWings(), 0);
    EXPECT_EQ(outfit.getShader(), "12");
    // The order matters: "1.5" is read just before the boolean, so an empty result proves that a
    // value of the wrong type clears the name instead of keeping the last one.
    for (const auto& [table, shader] : { std::pair{ "{ shaders = 1.5 }", "1.5" }, std::pair{ "{ shaders = true }", "" },
                                         std::pair{ "{ shaders = {} }", "" }, std::pair{ "{ shaders = '' }", "" } }) {
        ASSERT_TRUE(read(table, outfit)) << table;
        EXPECT_EQ(outfit.getShader(), shader) << table;
    }

    for (const char* bad : { "nil", "5", "'outfit'", "true" }) {
        Outfit untouched;
        // An id other than the default 0 reveals a cast that resets the outfit before it finds
        // that the value is no table.
        untouched.setId(3);
        EXPECT_FALSE(read(bad, untouched)) << bad;
        EXPECT_EQ(untouched.getId(), 3) << bad;
    }
}
