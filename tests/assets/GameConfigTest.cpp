// The game configuration read from "/data/setup" over its compiled-in defaults.
#include <gtest/gtest.h>

#include <string>

#include "assets/GameConfig.h"
#include "graphics/FontManager.h"
#include "graphics/TextureManager.h"
#include "support/LuaTestSupport.h"
#include "support/GraphicsFixtures.h"
#include "support/MountedDir.h"

using luatest::LogCapture;

namespace {

// Each test writes a small indented text into a mounted directory, runs init on a new GameConfig
// and reads the outcome back through the getters. The expected values show that keys are applied
// in file order over defaults already in place, so a setting that is absent, refused or never
// reached still has a usable value. Log capture tells apart the outcomes that leave the same value
// behind: a quiet default, a refused value and a failed read. Font names are only stored by init;
// loadFonts turns them into fonts later, and terminate lets those go.
class GameConfigFile : public ::testing::Test
{
protected:
    // The text has to be on disk before init, which takes no argument and finds the file by its
    // fixed path. One test calls this once per table row on the same directory, so each write must
    // replace the text of the row before.
    GameConfig load(const std::string& text)
    {
        m_dir.write("data/setup.zaml", text);
        GameConfig config;
        config.init();
        return config;
    }

    // googletest builds a new fixture object for each test, so a setup file written by one test is
    // not there for the next. The missing-file test depends on that.
    testsupport::MountedDir m_dir;
};

// Checks the defaults with EXPECT rather than ASSERT, so one run reports every default that
// differs instead of stopping at the first. A changed default must be changed here too, and in the
// tests that repeat single values such as 32 or 15.
void expectDefaults(const GameConfig& c)
{
    EXPECT_EQ(c.getSpriteSize(), 32);
    EXPECT_EQ(c.getLastSupportedVersion(), 1332);
    EXPECT_FALSE(c.isDrawingTyping());
    EXPECT_EQ(c.getTypingIcon(), "/images/game/console/typing");
    EXPECT_EQ(c.getMapViewPort(), Size(8, 6));
    EXPECT_EQ(c.getMapMaxZ(), 15);
    EXPECT_EQ(c.getMapSeaFloor(), 7);
    EXPECT_EQ(c.getMapUndergroundFloor(), 2);
    EXPECT_EQ(c.getMapAwareUndergroundFloorRange(), 2);
    EXPECT_EQ(c.getTileMaxElevation(), 24);
    EXPECT_EQ(c.getTileMaxThings(), 10);
    EXPECT_EQ(c.getTileTransparentFloorViewRange(), 2);
    EXPECT_FALSE(c.isDrawingInformationByWidget());
    EXPECT_TRUE(c.isForcingNewWalkingFormula());
    EXPECT_FALSE(c.isAdjustCreatureInformationBasedCropSize());
    EXPECT_EQ(c.getShieldBlinkTicks(), 500);
    EXPECT_EQ(c.getVolatileSquareDuration(), 1000);
    EXPECT_DOUBLE_EQ(c.getCreatureDiagonalWalkSpeed(), 3.0);
    EXPECT_DOUBLE_EQ(c.getPlayerDiagonalWalkSpeed(), 3.0);
    EXPECT_FALSE(c.isDrawingCoveredThings());
    EXPECT_EQ(c.getInvisibleTicksPerFrame(), 500);
    EXPECT_EQ(c.getItemTicksPerFrame(), 500);
    EXPECT_EQ(c.getEffectTicksPerFrame(), 75);
    EXPECT_EQ(c.getMissileTicksPerFrame(), 75);
    EXPECT_EQ(c.getAnimatedTextDuration(), 1000);
    EXPECT_EQ(c.getStaticDurationPerCharacter(), 60);
    EXPECT_EQ(c.getMinStaticTextDuration(), 3000);
    EXPECT_EQ(c.getCreatureNameFontConfigName(), "verdana-11px-rounded");
    EXPECT_EQ(c.getAnimatedTextFontConfigName(), "verdana-11px-rounded");
    EXPECT_EQ(c.getStaticTextFontConfigName(), "verdana-11px-rounded");
    EXPECT_EQ(c.getWidgetTextFontConfigName(), "verdana-11px-antialised");
}

} // namespace

TEST_F(GameConfigFile, AMissingFileLogsOneErrorAndKeepsEveryDefault)
{
    // The capture must exist before init runs, because the error is logged during that call.
    LogCapture log;
    GameConfig config;
    config.init();
    expectDefaults(config);
    const auto errors = log.matching("Failed to read config zaml '/data/setup': ");
    ASSERT_EQ(errors.size(), 1u);
    // The message ends with a closing quote, so nothing follows the quoted reason, not even a line
    // break.
    EXPECT_EQ(errors[0].back(), '\'');
    // This is the name of the resolved font, not the configured name checked in expectDefaults. It
    // stays empty because loadFonts has not run.
    EXPECT_EQ(config.getWidgetTextFontName(), "");
}

TEST_F(GameConfigFile, EveryKeySetsItsField)
{
    LogCapture log;
    // Every value here differs from its default, so a key that is not read fails its check. The
    // key diagonal-walk-speed stands under both creature and player, with 2.5 and 1.5, so a mix-up
    // of the two parents shows as well.
    const GameConfig c = load(
        "game\n"
        "  sprite-size: 64\n"
        "  last-supported-version: 1100\n"
        "  draw-typing: true\n"
        "  typing-icon: /images/typing\n"
        "  map\n"
        "    viewport: 10 7\n"
        "    max-z: 12\n"
        "    sea-floor: 6\n"
        "    underground-floor: 3\n"
        "    aware-underground-floor-range: 4\n"
        "  tile\n"
        "    max-elevation: 30\n"
        "    max-things: 12\n"
        "    transparent-floor-view-range: 3\n"
        "  creature\n"
        "    force-new-walking-formula: false\n"
        "    shield-blink-ticks: 400\n"
        "    volatile-square-duration: 900\n"
        "    adjust-creature-information-based-crop-size: true\n"
        "    diagonal-walk-speed: 2.5\n"
        "    draw-information-by-widget-beta: true\n"
        "  player\n"
        "    diagonal-walk-speed: 1.5\n"
        "  render\n"
        "    draw-covered-things: true\n"
        "    invisible-ticks-per-frame: 300\n"
        "    item-ticks-per-frame: 333\n"
        "    effect-ticks-per-frame: 50\n"
        "    missile-ticks-per-frame: 60\n"
        "    animated-text-duration: 1200\n"
        "    static-duration-per-character: 70\n"
        "    min-static-text-duration: 2500\n"
        "font\n"
        "  widget: w\n"
        "  static-text: s\n"
        "  animated-text: a\n"
        "  creature-text: c\n");
    EXPECT_TRUE(log.matching("ERROR").empty());
    EXPECT_EQ(c.getSpriteSize(), 64);
    EXPECT_EQ(c.getLastSupportedVersion(), 1100);
    EXPECT_TRUE(c.isDrawingTyping());
    EXPECT_EQ(c.getTypingIcon(), "/images/typing");
    EXPECT_EQ(c.getMapViewPort(), Size(10, 7));
    EXPECT_EQ(c.getMapMaxZ(), 12);
    EXPECT_EQ(c.getMapSeaFloor(), 6);
    EXPECT_EQ(c.getMapUndergroundFloor(), 3);
    EXPECT_EQ(c.getMapAwareUndergroundFloorRange(), 4);
    EXPECT_EQ(c.getTileMaxElevation(), 30);
    EXPECT_EQ(c.getTileMaxThings(), 12);
    EXPECT_EQ(c.getTileTransparentFloorViewRange(), 3);
    EXPECT_FALSE(c.isForcingNewWalkingFormula());
    EXPECT_EQ(c.getShieldBlinkTicks(), 400);
    EXPECT_EQ(c.getVolatileSquareDuration(), 900);
    EXPECT_TRUE(c.isAdjustCreatureInformationBasedCropSize());
    EXPECT_DOUBLE_EQ(c.getCreatureDiagonalWalkSpeed(), 2.5);
    // The key in the text ends in "-beta", which the getter's name does not show.
    EXPECT_TRUE(c.isDrawingInformationByWidget());
    EXPECT_DOUBLE_EQ(c.getPlayerDiagonalWalkSpeed(), 1.5);
    EXPECT_TRUE(c.isDrawingCoveredThings());
    EXPECT_EQ(c.getInvisibleTicksPerFrame(), 300);
    EXPECT_EQ(c.getItemTicksPerFrame(), 333);
    EXPECT_EQ(c.getEffectTicksPerFrame(), 50);
    EXPECT_EQ(c.getMissileTicksPerFrame(), 60);
    EXPECT_EQ(c.getAnimatedTextDuration(), 1200);
    EXPECT_EQ(c.getStaticDurationPerCharacter(), 70);
    EXPECT_EQ(c.getMinStaticTextDuration(), 2500);
    EXPECT_EQ(c.getWidgetTextFontConfigName(), "w");
    EXPECT_EQ(c.getStaticTextFontConfigName(), "s");
    EXPECT_EQ(c.getAnimatedTextFontConfigName(), "a");
    EXPECT_EQ(c.getCreatureNameFontConfigName(), "c");
}

TEST_F(GameConfigFile, AFontOnlyFileChangesOnlyTheFontNames)
{
    // The tag font comes twice and both blocks count: creature-text is first "big" and then
    // "bigger", so the later one wins, while widget comes from the second block alone.
    const GameConfig c = load("font\n  creature-text: big\nfont\n  creature-text: bigger\n  widget: small\n");
    EXPECT_EQ(c.getCreatureNameFontConfigName(), "bigger");
    EXPECT_EQ(c.getWidgetTextFontConfigName(), "small");
    EXPECT_EQ(c.getSpriteSize(), 32);
    EXPECT_EQ(c.getMapMaxZ(), 15);
    EXPECT_EQ(c.getStaticTextFontConfigName(), "verdana-11px-rounded");
}

TEST_F(GameConfigFile, ABadValueStopsTheReadingAndLaterKeysKeepTheirDefaults)
{
    LogCapture log;
    // Keys take effect one by one as they are read. The value draw-typing, ahead of the bad "abc",
    // is kept; sea-floor 8 and max-things 3, behind it, are never applied, even though tile is a
    // separate block.
    const GameConfig c = load("game\n  draw-typing: true\n  map\n    max-z: abc\n    sea-floor: 8\n  tile\n    max-things: 3\n");
    EXPECT_TRUE(c.isDrawingTyping());
    EXPECT_EQ(c.getMapMaxZ(), 15);
    EXPECT_EQ(c.getMapSeaFloor(), 7);
    EXPECT_EQ(c.getTileMaxThings(), 10);
    const auto errors = log.matching("Failed to read config zaml '/data/setup': ");
    ASSERT_EQ(errors.size(), 1u);
    // The message must contain the offending text, so that a user can find it in the file.
    EXPECT_NE(errors[0].find("abc"), std::string::npos);
}

TEST_F(GameConfigFile, IntegersKeepTheLowBitsOfTheirFieldAndNullsAndUnknownTagsAreSkipped)
{
    LogCapture log;
    // Out-of-range integers are narrowed without an error: 70000 becomes 4464 in 16 bits, and -1
    // becomes 255 in 8 bits. The null "~" leaves sea-floor at 7, and neither the unknown key nor
    // the unknown block stops the reading.
    const GameConfig c = load("game\n  last-supported-version: 70000\n  unknown: 5\n  map\n    max-z: -1\n    sea-floor: ~\n"
                              "  tile\n    max-elevation: 280\n  other\n    x: y\n");
    EXPECT_EQ(c.getLastSupportedVersion(), 70000 & 0xFFFF);
    EXPECT_EQ(c.getMapMaxZ(), 255);
    EXPECT_EQ(c.getMapSeaFloor(), 7);
    EXPECT_EQ(c.getTileMaxElevation(), 280 & 0xFF);
    EXPECT_TRUE(log.matching("ERROR").empty());
}

TEST_F(GameConfigFile, UnsupportedSpriteSizesAndZeroFrameTimesAreRefusedAndTheReadingGoesOn)
{
    struct Case
    {
        const char* text;
        int spriteSize;
        int itemTicks;
        // True when exactly one error line is expected for the row.
        bool refused;
    };
    // The size 300 is refused, yet the 250 after it is still applied. The low byte of 288 is 32,
    // the same as the default, so only the logged error tells a refusal from silent narrowing. The
    // low 16 bits of 65536 are all zero, and it is refused just like a plain 0.
    const Case cases[] = {
        { "game\n  sprite-size: 64\n", 64, 500, false },
        { "game\n  sprite-size: 300\n  render\n    item-ticks-per-frame: 250\n", 32, 250, true },
        { "game\n  sprite-size: 0\n", 32, 500, true },
        { "game\n  sprite-size: 288\n", 32, 500, true },
        { "game\n  render\n    item-ticks-per-frame: 0\n", 32, 500, true },
        { "game\n  render\n    item-ticks-per-frame: 65536\n", 32, 500, true },
    };
    for (const Case& test : cases) {
        // A capture for each row keeps the errors of earlier rows out of the count.
        LogCapture log;
        const GameConfig c = load(test.text);
        EXPECT_EQ(c.getSpriteSize(), test.spriteSize) << test.text;
        EXPECT_EQ(c.getItemTicksPerFrame(), test.itemTicks) << test.text;
        EXPECT_EQ(log.matching("ERROR").size(), test.refused ? 1u : 0u) << test.text;
        // A refused value is reported by itself and is not a failed read, unlike the unparsable
        // "abc" in the test above.
        EXPECT_TRUE(log.matching("Failed to read config").empty()) << test.text;
    }
}

TEST_F(GameConfigFile, LoadFontsResolvesTheNamesAndSetsTheWidgetDefault)
{
    m_dir.write("fonts/test.png", testsupport::testFontPng());
    m_dir.write("fonts/plain.zafont", testsupport::zafontText("plain", "test"));
    m_dir.write("fonts/wide.zafont", testsupport::zafontText("wide", "test"));
    // The fonts must be known to the manager before loadFonts looks them up by name. Both
    // descriptions use the same image, test.png.
    g_fonts.importFont("/fonts/plain");
    g_fonts.importFont("/fonts/wide");

    GameConfig c = load("font\n  widget: wide\n  creature-text: plain\n  static-text: missing\n");
    EXPECT_EQ(c.getWidgetTextFontName(), "");
    // Capturing starts after init, so the warning found below can only come from loadFonts or
    // later.
    LogCapture log;
    c.loadFonts();
    EXPECT_EQ(c.getWidgetTextFontName(), "wide");
    EXPECT_EQ(c.getCreatureNameFontName(), "plain");
    // An unknown name gives the manager's default font, with its warning.
    EXPECT_EQ(c.getStaticTextFontName(), g_fonts.getDefaultFont()->getName());
    EXPECT_FALSE(log.matching("font 'missing' not found").empty());
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), c.getWidgetTextFont());

    // The configuration gives up its fonts first, and only then is the manager emptied. Both
    // managers are global and outlive the fixture, so without the clearing "plain" and "wide"
    // would still be there for later tests.
    c.terminate();
    EXPECT_EQ(c.getWidgetTextFontName(), "");
    g_fonts.clearFonts();
    g_textures.clearCache();
}
