#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/GraphicalApplication.h"
#include "support/AssetTestSupport.h"
#include "assets/GameConfig.h"
#include "assets/SpriteManager.h"
#include "game/Effect.h"
#include "game/Item.h"
#include "graphics/DrawPoolManager.h"
#include "lua/LuaInterface.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "map/Tile.h"
#include "support/DressedCreature.h"
#include "support/MapWorld.h"

namespace maptest {

namespace world = testsupport::mapworld;

// The tile most cases put their things on.
inline const Position Here(100, 100, 7);

// The map world's thing types loaded, g_map and g_minimap started with the
// default configuration and empty, effects neither optimised nor forced.
class MapWorldTest : public assettest::ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        ASSERT_TRUE(load(testsupport::mapWorldDat()));
        write("things.spr", testsupport::mapWorldSprites().bytes(1, true));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
        // Effects play for their phases at the configured ticks per frame.
        g_game.disableFeature(Zan::GameEnhancedAnimations);
        g_app.optimize(false);
        g_app.forceEffectOptimization(false);
        g_map.init();
        g_map.clean();
        g_minimap.init();
        // The classes of what reaches scripts here: things announce
        // themselves to their own tables.
        for (const auto& [name, base] : { std::pair{ "AttachableObject", "LuaObject" }, { "Thing", "AttachableObject" },
                                           { "Item", "Thing" }, { "Effect", "Thing" }, { "Missile", "Thing" },
                                           { "Creature", "Thing" }, { "Player", "Creature" }, { "Npc", "Creature" },
                                           { "Monster", "Creature" }, { "LocalPlayer", "Player" }, { "Tile", "AttachableObject" },
                                           { "StaticText", "LuaObject" }, { "AnimatedText", "LuaObject" }, { "UIWidget", "LuaObject" },
                                           { "AttachedEffect", "LuaObject" } })
            g_luaInterface.declareClass(name, base);
    }
    void TearDown() override
    {
        g_map.clean();
        g_map.setCentralPosition(Position());
        g_minimap.clean();
        g_game.enableTileThingLuaCallback(false);
        g_sprites.unload();
        g_app.forceEffectOptimization(true);
        ThingsTest::TearDown();
    }

    static ItemPtr item(uint16_t id) { return Item::create(id); }
    static EffectPtr effect(uint16_t id)
    {
        auto made = std::make_shared<Effect>();
        made->setId(id);
        return made;
    }
    // A creature dressed in the world's look.
    static CreaturePtr dressedCreature(uint32_t id) { return testsupport::dressedCreature(id, world::Look); }
    static TilePtr tileAt(const Position& pos) { return g_map.getOrCreateTile(pos); }

    // The client ids of a tile's things, bottom first.
    static std::vector<uint32_t> ids(const TilePtr& tile)
    {
        std::vector<uint32_t> found;
        for (const ThingPtr& thing : tile->getThings())
            found.push_back(thing->getId());
        return found;
    }
    // Whether every thing knows its index on the tile.
    static bool stackPositionsMatch(const TilePtr& tile)
    {
        for (size_t i = 0; i < tile->getThings().size(); ++i)
            if (tile->getThings()[i]->getStoredStackPos() != int(i))
                return false;
        return true;
    }
};

// The map world with the draw pools started, for the cases that record what
// the map draws.
class DrawnMapWorldTest : public MapWorldTest
{
protected:
    void SetUp() override
    {
        MapWorldTest::SetUp();
        g_drawPool.init(32);
    }
    void TearDown() override
    {
        g_drawPool.terminate();
        MapWorldTest::TearDown();
    }
};

} // namespace maptest
