// Protocol and client versions and the game features of g_game.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "game/Game.h"
#include "support/LuaTestSupport.h"
#include "support/ExceptionMessage.h"

using testsupport::messageOf;

namespace {

// Checks the version setters, the feature bits, the operating system override and creature name
// formatting of the global g_game. Each test starts from a Lua table whose callbacks log version
// changes as text, so the order and number of events can be compared as one string. Because g_game
// outlives a test, TearDown puts its state back before the Lua side is torn down.
class GameVersions : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        // The handlers append 'p' or 'c', the version and a space, so a change to protocol 740
        // adds "p740 ".
        ASSERT_TRUE(run("g_game = { events = '' }\n"
                        "function g_game.onProtocolVersionChange(v) g_game.events = g_game.events .. 'p' .. v .. ' ' end\n"
                        "function g_game.onClientVersionChange(v) g_game.events = g_game.events .. 'c' .. v .. ' ' end\n"));
    }
    void TearDown() override
    {
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(0);
        // Needed besides the version reset: a client version that is already 0 does not change,
        // and so would leave enabled features in place for the next test.
        g_game.resetFeatures();
        g_game.setCustomOs(Zan::OsNone);
        LuaTest::TearDown();
    }

    std::string events()
    {
        // Copies the table field into a Lua global, which is then read by name.
        run("events = g_game.events");
        return global("events");
    }

    static Zan::GameFeature feature(int n) { return Zan::featureNumbered(n); }
};

} // namespace

TEST_F(GameVersions, VersionsAreAcceptedWithinTheirBoundsAndRaiseOneEventPerChange)
{
    g_game.setProtocolVersion(740);
    // Repeating 740 raises no event, hence the single p740 in the log below.
    g_game.setProtocolVersion(740);
    g_game.setProtocolVersion(1332);
    EXPECT_EQ(messageOf([] { g_game.setProtocolVersion(739); }), "Protocol version 739 not supported");
    EXPECT_EQ(messageOf([] { g_game.setProtocolVersion(1333); }), "Protocol version 1333 not supported");
    EXPECT_EQ(g_game.getProtocolVersion(), 1332);
    // Zero is accepted although it lies below the lower bound of 740, and it raises an event like
    // any other change.
    g_game.setProtocolVersion(0);
    EXPECT_EQ(g_game.getProtocolVersion(), 0);

    g_game.setClientVersion(860);
    EXPECT_EQ(messageOf([] { g_game.setClientVersion(100); }), "Client version 100 not supported");
    EXPECT_EQ(g_game.getClientVersion(), 860);
    // The refused 739, 1333 and 100 leave no entry.
    EXPECT_EQ(events(), "p740 p1332 p0 c860 ");
}

TEST_F(GameVersions, SettingTheClientVersionClearsTheFeaturesUnlessItStaysTheSame)
{
    g_game.setClientVersion(1098);
    g_game.enableFeature(feature(18));
    g_game.enableFeature(feature(125));
    g_game.setClientVersion(1098);
    EXPECT_TRUE(g_game.getFeature(feature(18)));
    EXPECT_TRUE(g_game.getFeature(feature(125)));

    g_game.setClientVersion(860);
    EXPECT_FALSE(g_game.getFeature(feature(18)));
    EXPECT_FALSE(g_game.getFeature(feature(125)));

    // A refused version changes nothing, features included.
    g_game.enableFeature(feature(3));
    EXPECT_ANY_THROW(g_game.setClientVersion(2000));
    EXPECT_TRUE(g_game.getFeature(feature(3)));
}

TEST_F(GameVersions, FeaturesAreBitsZeroTo125)
{
    // 63 and 64 lie on either side of a 64-bit word boundary; 125 is the last valid position.
    for (int n : { 0, 63, 64, 100, 125 }) {
        g_game.setFeature(feature(n), true);
        EXPECT_TRUE(g_game.getFeature(feature(n))) << n;
        g_game.disableFeature(feature(n));
        EXPECT_FALSE(g_game.getFeature(feature(n))) << n;
    }
    g_game.enableFeature(feature(64));
    // Bit 64 must not wrap round onto bit 0.
    EXPECT_FALSE(g_game.getFeature(feature(0)));
    for (int n : { 126, 127, 255 }) {
        EXPECT_THROW(g_game.getFeature(feature(n)), std::out_of_range) << n;
        EXPECT_EQ(messageOf([n] { g_game.setFeature(feature(n), true); }), "invalid bitset position");
    }
    // A larger script number keeps its low 8 bits: 261 is feature 5.
    g_game.enableFeature(feature(5));
    EXPECT_TRUE(g_game.getFeature(Zan::featureNumbered(static_cast<uint8_t>(261))));
}

TEST_F(GameVersions, ProtobufOperatingSystemAndCreatureNames)
{
    EXPECT_FALSE(g_game.isUsingProtobuf());
    g_game.setProtocolVersion(1281);
    EXPECT_TRUE(g_game.isUsingProtobuf());
    // This feature turns protobuf off even though protocol 1281 alone turns it on.
    g_game.enableFeature(Zan::GameLegacyAssets);
    EXPECT_FALSE(g_game.isUsingProtobuf());

    EXPECT_EQ(g_game.getOs(), Zan::OsOtherPlatform);
    g_game.setCustomOs(static_cast<Zan::OperatingSystem_t>(20));
    EXPECT_EQ(g_game.getOs(), 20);
    // OsNone removes the override of 20, so the default is reported again.
    g_game.setCustomOs(Zan::OsNone);
    EXPECT_EQ(g_game.getOs(), 10);

    EXPECT_EQ(g_game.formatCreatureName("old  rat-king x"), "old  rat-king x");
    g_game.enableFeature(Zan::GameFormatCreatureName);
    // Only a letter at the start or after a space is raised: "rat-king" becomes "Rat-king", and
    // the double space stays.
    EXPECT_EQ(g_game.formatCreatureName("old  rat-king x"), "Old  Rat-king X");
    EXPECT_EQ(g_game.formatCreatureName(""), "");
    // The accented letter and the digit stay as they are, and the letters after them are not
    // raised instead.
    EXPECT_EQ(g_game.formatCreatureName(" élan 9a"), " élan 9a");
}
