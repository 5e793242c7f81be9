// g_gameConfig and g_client as the scripts use them, and the client's
// start-up installing the game layer's API before it reads "/data/setup".
#include <gtest/gtest.h>

#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/FrameworkLuaTest.h"
#include "game/Client.h"
#include "assets/GameConfig.h"
#include "support/TestFonts.h"

namespace {

class ClientStartup : public bindingstest::FrameworkLuaTest
{
protected:
    void SetUp() override
    {
        FrameworkLuaTest::SetUp();
        g_client.setLuaRegistration(registerClientLuaFunctions);
    }

    void TearDown() override
    {
        g_client.terminate();
        // The next case starts from the compiled-in values again.
        g_gameConfig = GameConfig();
        FrameworkLuaTest::TearDown();
    }
};

} // namespace

TEST_F(ClientStartup, InitRegistersTheGameLayerThenReadsTheSetup)
{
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
    EXPECT_FALSE(run("assert(g_things)"));
    g_client.init();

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

    ASSERT_TRUE(testsupport::importTestFonts(m_dir));
    const BitmapFontPtr& defaultFont = g_fonts.getDefaultFont();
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
    expectRuns("g_client.setEffectAlpha(0.5) g_client.setMissileAlpha('2')");
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(g_client.getMissileAlpha(), 2.0f);
    expectRuns("g_client.setEffectAlpha()");
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(), 0.0f);
    EXPECT_FALSE(run("g_client.setMissileAlpha({})"));
    EXPECT_TRUE(luatest::contains(lastError, "attempt to cast a 'table' lua value to 'float'")) << lastError;
    EXPECT_FLOAT_EQ(g_client.getMissileAlpha(), 2.0f);
}
