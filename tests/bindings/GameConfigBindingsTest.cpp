// g_gameConfig and g_client as the scripts use them, and the client's
// start-up installing the game layer's API before it reads "/data/setup".
#include <gtest/gtest.h>

#include "assets/SpriteAppearances.h"
#include "assets/SpriteManager.h"
#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientBindings.h"
#include "support/FrameworkLuaTest.h"
#include "game/Client.h"
#include "assets/GameConfig.h"
#include "support/SpriteFileWriter.h"
#include "support/SpriteSheetWriter.h"
#include "support/TestFonts.h"

namespace {

// Leaves init to each case, so a case can write a setup file first or look at Lua while the game
// layer is still absent.
class ClientStartup : public bindingstest::FrameworkLuaTest
{
protected:
    void SetUp() override
    {
        FrameworkLuaTest::SetUp();
        // Only stores the function. g_client.init() runs it later, so it has to be set before any
        // case calls init.
        g_client.setLuaRegistration(registerClientLuaFunctions);
    }

    void TearDown() override
    {
        // TerminateReleasesTheDecodedSheetsAndTheSpriteFile has already called terminate when it
        // gets here, so a second call must do no harm.
        g_client.terminate();
        // The next case starts from the compiled-in values again.
        g_gameConfig = GameConfig();
        // Comes last because terminate needs the application that the base class set up.
        FrameworkLuaTest::TearDown();
    }
};

} // namespace

TEST_F(ClientStartup, InitRegistersTheGameLayerThenReadsTheSetup)
{
    // Must be on disk before init, which reads it. Each value differs from the default that
    // WithoutASetupTheDefaultsHold checks, such as 64 against 32 and 250 against 500, so a setting
    // that was not read would show.
    write("data/setup.zaml", "game\n"
                             "  sprite-size: 64\n"
                             "  creature\n"
                             "    draw-information-by-widget-beta: true\n"
                             "    adjust-creature-information-based-crop-size: true\n"
                             "    shield-blink-ticks: 250\n"
                             "font\n"
                             "  creature-text: other\n"
                             "  static-text: plain\n"
                             "  animated-text: unknown-font\n");
    // The global is still nil, so the assert fails and run returns false. The API therefore comes
    // from init and not from the fixture.
    EXPECT_FALSE(run("assert(g_things)"));
    g_client.init();

    // g_things and ThingType are checked too, which shows that more than the g_gameConfig
    // functions were registered.
    expectRuns(R"(
        assert(g_gameConfig.getSpriteSize() == 64)
        assert(g_gameConfig.isDrawingInformationByWidget() == true)
        assert(g_gameConfig.isAdjustCreatureInformationBasedCropSize() == true)
        assert(g_gameConfig.getShieldBlinkTicks() == 250)
        -- No font is resolved before loadFonts.
        assert(g_gameConfig.getCreatureNameFontName() == "")
        assert(g_gameConfig.getWidgetTextFontName() == "")
        assert(g_gameConfig.getStaticTextFontName() == "")
        assert(#g_things.getThingTypes(0) == 1)
        assert(ThingType.create():getCategory() == 4)
    )");

    // loadFonts looks up the names kept from the setup among the loaded fonts, so the fonts have
    // to be imported before the script calls it.
    ASSERT_TRUE(testsupport::importTestFonts(m_dir));
    const BitmapFontPtr& defaultFont = g_fonts.getDefaultFont();
    // Hands the manager's own choice to the script, so the fallback check does not depend on a
    // fixed font name.
    g_luaInterface.pushString(defaultFont ? defaultFont->getName() : "");
    g_luaInterface.setGlobal("DEFAULT_FONT");
    expectRuns(R"(
        g_gameConfig.loadFonts()
        assert(g_gameConfig.getCreatureNameFontName() == "other")
        assert(g_gameConfig.getStaticTextFontName() == "plain")
        -- A font the manager does not know stands for its default font.
        assert(g_gameConfig.getAnimatedTextFontName() == DEFAULT_FONT, g_gameConfig.getAnimatedTextFontName())
    )");
}

// init has to succeed with no setup file present.
TEST_F(ClientStartup, WithoutASetupTheDefaultsHold)
{
    g_client.init();
    expectRuns(R"(
        assert(g_gameConfig.getSpriteSize() == 32)
        assert(g_gameConfig.getShieldBlinkTicks() == 500)
        assert(g_gameConfig.isDrawingInformationByWidget() == false)
        assert(g_gameConfig.isAdjustCreatureInformationBasedCropSize() == false)
    )");
}

TEST_F(ClientStartup, ScriptsSetTheEffectAndMissileAlpha)
{
    g_client.init();
    // The string '2' is converted to a number, and the alpha is not capped at 1: 2.0 is stored as
    // given.
    expectRuns("g_client.setEffectAlpha(0.5) g_client.setMissileAlpha('2')");
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(g_client.getMissileAlpha(), 2.0f);
    // A missing argument reads as 0 and is no error.
    expectRuns("g_client.setEffectAlpha()");
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(), 0.0f);
    // The cast fails before the setter runs, so the 2.0 from above stays.
    EXPECT_FALSE(run("g_client.setMissileAlpha({})"));
    EXPECT_TRUE(luatest::contains(lastError, "attempt to cast a 'table' lua value to 'float'")) << lastError;
    EXPECT_FLOAT_EQ(g_client.getMissileAlpha(), 2.0f);
}

// The sprite stores belong to the client: terminate frees the decoded
// sheets and closes the sprite file, while the application still stands.
TEST_F(ClientStartup, TerminateReleasesTheDecodedSheetsAndTheSpriteFile)
{
    g_client.init();
    write("catalog/sheet.lzma", testsupport::spriteSheetFile(testsupport::solidSheetPixels(10, 20, 30, 255)));
    g_spriteAppearances.setPath("/catalog/");
    g_spriteAppearances.setSpritesCount(144);
    auto sheet = std::make_shared<SpriteSheet>(1, 144, SheetSpriteType::Default, "sheet.lzma");
    g_spriteAppearances.addSpriteSheet(sheet);
    // The sheet covers sprites 1 to 144, so asking for sprite 1 needs its pixels and leaves it
    // loaded.
    ASSERT_TRUE(g_spriteAppearances.getSpriteImage(1));
    ASSERT_TRUE(sheet->isLoaded());
    // With the local pointer reset, the store holds the last strong reference, so expired() after
    // terminate proves that the store let go of the sheet.
    const std::weak_ptr<SpriteSheet> decoded = sheet;
    sheet.reset();

    testsupport::SprWriter spr;
    // One sprite of 32 x 32 = 1024 pixels gives a count of 1, so the fall to 0 after terminate can
    // be seen.
    spr.sprite({{0, std::vector<uint32_t>(32 * 32, 0x808080FFu)}});
    write("things.spr", spr.bytes(0x5eed));
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    ASSERT_EQ(g_sprites.getSpritesCount(), 1);

    g_client.terminate();
    EXPECT_TRUE(decoded.expired());
    EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 0);
    EXPECT_EQ(g_spriteAppearances.getSpriteImage(1), nullptr);
    EXPECT_EQ(g_sprites.getSpritesCount(), 0);
}
