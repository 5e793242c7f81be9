#pragma once

#include "support/ClientLuaTest.h"
#include "game/Game.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "support/MapWorld.h"

namespace bindingstest {

// The scripts over the map world's thing types, with g_map and g_minimap
// started and empty.
class MapWorldLuaTest : public ClientLuaTest
{
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        ASSERT_TRUE(load(testsupport::mapWorldDat()));
        // Items and effects reach the scripts before their own rows do.
        for (const char* name : { "Item", "Effect" }) {
            lua_getglobal(L, name);
            const bool declared = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!declared)
                g_luaInterface.declareClass(name, "Thing");
        }
        g_map.init();
        g_map.clean();
        g_minimap.init();
    }
    void TearDown() override
    {
        g_game.enableTileThingLuaCallback(false);
        g_map.clean();
        g_map.setCentralPosition(Position());
        g_minimap.clean();
        ClientLuaTest::TearDown();
    }
};

} // namespace bindingstest
