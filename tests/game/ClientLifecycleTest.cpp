// The client object's start-up and shutdown of the game layer: the Lua
// registration first, then the configuration, the map and minimap floors,
// the session reset and the asset stores; at shutdown everything let go in
// its order while the application still stands.
#include <gtest/gtest.h>

#include "assets/GameConfig.h"
#include "assets/SpriteAppearances.h"
#include "assets/ThingTypeManager.h"
#include "support/FrameworkLuaTest.h"
#include "game/Client.h"
#include "game/Game.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "StandInMapWidget.h"
#include "ui/UIManager.h"

namespace {

// What the Lua registration sees of the rest of the start-up: it runs first.
struct AtRegistration
{
    // Tells a hook that never ran from one that ran and saw empty stores, since the counts are
    // zero in both cases.
    bool ran = false;
    Size viewport;
    size_t itemTypes = 0;
    size_t mapFloors = 0;
};
// Kept at namespace scope because the hook is a plain function without captures; SetUp clears it
// for each test.
AtRegistration atRegistration;

void observingRegistration()
{
    atRegistration.ran = true;
    atRegistration.viewport = g_gameConfig.getMapViewPort();
    atRegistration.itemTypes = g_things.getThingTypes(ThingCategoryItem).size();
    atRegistration.mapFloors = g_map.getTiles(-1).size();
}

class ClientLifecycle : public bindingstest::FrameworkLuaTest
{
protected:
    void SetUp() override
    {
        FrameworkLuaTest::SetUp();
        g_luaInterface.declareClass<gametest::StandInMapWidget, UIWidget>();
        atRegistration = {};
        // Has to be set before a test calls init, which is what runs the hook.
        g_client.setLuaRegistration(observingRegistration);
    }
    void TearDown() override
    {
        // Also runs after tests that have already terminated the client, so a second terminate in
        // a row has to be harmless. The configuration is put back by hand so that the next test
        // starts from the defaults.
        g_client.terminate();
        g_gameConfig = GameConfig();
        g_ui.terminate();
        FrameworkLuaTest::TearDown();
    }
};

} // namespace

TEST_F(ClientLifecycle, InitRegistersFirstThenSetsTheMapFromTheConfiguredViewport)
{
    struct Case
    {
        const char* setup;
        AwareRange range;
        uint8_t maxZ;
    };
    // The range's first two numbers are the viewport and the last two are one more: 10 7 gives
    // {10, 7, 11, 8}. The first case names no max-z and so expects the default of 15.
    const Case cases[] = {
        {"game\n  map\n    viewport: 8 6\n", {8, 6, 9, 7}, 15},
        {"game\n  map\n    viewport: 10 7\n    max-z: 9\n", {10, 7, 11, 8}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        write("data/setup.zaml", c.setup);
        // Set beforehand so that the isDead check below can only pass if init resets the session.
        g_game.setDead(true);
        g_client.init();

        ASSERT_TRUE(atRegistration.ran);
        // The configuration was not read yet, nor the null thing types made.
        EXPECT_EQ(atRegistration.viewport, Size(8, 6));
        EXPECT_EQ(atRegistration.itemTypes, 0u);

        EXPECT_EQ(g_map.getAwareRange(), c.range);
        EXPECT_FALSE(g_map.isValidPosition(Position(100, 100, c.maxZ + 1)));
        EXPECT_TRUE(g_map.isValidPosition(Position(100, 100, c.maxZ)));
        EXPECT_FALSE(g_game.isDead()) << "the session starts from its reset";
        // The single entry is the null item type, which was absent when the hook looked.
        EXPECT_EQ(g_things.getThingTypes(ThingCategoryItem).size(), 1u);
        // Empties the stores and restores the default viewport, both of which the next round's
        // hook expects to see.
        g_client.terminate();
        g_gameConfig = GameConfig();
    }
}

TEST_F(ClientLifecycle, TerminateLetsTheMapWidgetTheSessionTheMapAndTheStoresGo)
{
    write("data/setup.zaml", "game\n  map\n    viewport: 8 6\n");
    g_client.init();
    g_ui.init();
    auto widget = std::make_shared<gametest::StandInMapWidget>();
    widget->setId(Client::MapWidgetId);
    g_ui.getRootWidget()->addChild(widget);
    g_game.processGameStart();
    g_client.draw(DrawPoolType::MAP);
    ASSERT_TRUE(g_client.getMapWidget());
    g_map.setCentralPosition(Position(100, 100, 7));
    ASSERT_TRUE(g_map.createTile(Position(100, 100, 7)));

    // Called with the session still online and the widget still in the tree, so terminate itself
    // has to end the one and release the other.
    g_client.terminate();
    EXPECT_FALSE(g_client.getMapWidget());
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(ProtocolGame::ofSession());
    EXPECT_TRUE(g_map.getTiles(-1).empty());
    // Even the null item type that init made is gone.
    EXPECT_TRUE(g_things.getThingTypes(ThingCategoryItem).empty());
    EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 0);
}

TEST_F(ClientLifecycle, EverySessionResetRestoresTheAwareRangeAndSweepsOutsideIt)
{
    write("data/setup.zaml", "game\n  map\n    viewport: 8 6\n");
    g_client.init();
    g_map.setCentralPosition(Position(100, 100, 7));
    // Widened so that both tiles start inside the range: the first lies 15 east of the centre,
    // within 20 but beyond the 9 that the reset brings back. The second, 8 east and 6 south, fits
    // the restored range and must survive.
    g_map.setAwareRange({20, 20, 21, 21});
    ASSERT_TRUE(g_map.createTile(Position(115, 100, 7)));
    ASSERT_TRUE(g_map.createTile(Position(108, 106, 7)));

    g_game.resetGameStates();
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{8, 6, 9, 7}));
    EXPECT_FALSE(g_map.getTile(Position(115, 100, 7)));
    EXPECT_TRUE(g_map.getTile(Position(108, 106, 7)));
}
