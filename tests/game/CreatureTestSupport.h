#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "support/AssetTestSupport.h"
#include "assets/GameConfig.h"
#include "assets/SpriteManager.h"
#include "game/Creature.h"
#include "game/Game.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "game/Monster.h"
#include "game/Npc.h"
#include "game/Player.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "runtime/EventDispatcher.h"
#include "support/CreatureWorld.h"
#include "support/DatWriter.h"
#include "support/ManualClock.h"
#include "support/ScriptEventLog.h"
#include "support/SpriteFileWriter.h"

namespace creaturetest {

namespace types = testsupport::creatureworld;
using testsupport::creatureWorldDat;
using testsupport::creatureWorldSprites;
constexpr uint32_t Grey = testsupport::creatureworld::Grey;
// The tile most creatures stand on.
inline const Position Origin(100, 100, 7);

inline ::Outfit creatureOutfit(uint16_t type, uint16_t mount = 0, uint8_t addons = 0)
{
    ::Outfit outfit;
    outfit.setCategory(ThingCategoryCreature);
    outfit.setId(type);
    outfit.setMount(mount);
    outfit.setAddons(addons);
    return outfit;
}

inline ::Outfit invisibleOutfit()
{
    ::Outfit outfit;
    outfit.setCategory(ThingCategoryEffect);
    outfit.setAuxId(types::Invisible);
    return outfit;
}

// A Lua state, the world's thing types loaded, the map started, g_clock
// driven by hand and the creature classes declared, so events reach the
// creatures' tables. Every creature made through make() is stopped and
// its events run out at the end.
class CreatureWorld : public assettest::ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        clock.setMillis(100000);
        ASSERT_TRUE(load(creatureWorldDat()));
        g_map.init();
        g_luaInterface.declareClass("AttachableObject", "LuaObject");
        g_luaInterface.declareClass("Thing", "AttachableObject");
        g_luaInterface.declareClass("Creature", "Thing");
        g_luaInterface.declareClass("Item", "Thing");
        g_luaInterface.declareClass("AttachedEffect", "LuaObject");
        g_luaInterface.declareClass("UIWidget", "LuaObject");
        g_luaInterface.declareClass("Player", "Creature");
        g_luaInterface.declareClass("Npc", "Creature");
        g_luaInterface.declareClass("Monster", "Creature");
        g_luaInterface.declareClass("LocalPlayer", "Player");
        ASSERT_TRUE(run(R"(
            local function fmt(v)
                if type(v) == 'table' then
                    if v.x ~= nil and v.z ~= nil then return '(' .. v.x .. ',' .. v.y .. ',' .. v.z .. ')' end
                    if v.r ~= nil then return string.format('#%02X%02X%02X', v.r, v.g, v.b) end
                    if v.type ~= nil then return 'outfit' .. v.type end
                    return 'table'
                end
                return tostring(v)
            end
        )" + testsupport::eventRecorderLua("record", "fmt", {"(", ",", ")", true})))
            << lastError;
    }

    void TearDown() override
    {
        for (const CreaturePtr& creature : m_made) {
            creature->stopWalk();
            creature->setStaticWalking(0);
        }
        // The map's clean makes the last disappearances: they run out too.
        g_map.clean();
        settle();
        m_made.clear();
        g_sprites.unload();
        g_game.setSpeedFormula({});
        LocalPlayer::setAutoWalkServices(LocalPlayer::AutoWalkServices::mapAndSession());
        g_game.setWalkMaxSteps(1);
        ThingsTest::TearDown();
    }

    template<typename T = Creature>
    std::shared_ptr<T> make(const ::Outfit& outfit = creatureOutfit(types::Outfit), uint16_t speed = 220)
    {
        auto creature = std::make_shared<T>();
        creature->setOutfit(outfit);
        creature->setSpeed(speed);
        m_made.push_back(creature);
        return creature;
    }

    // A ground of the type at each position of the rectangle on floor 7.
    void groundArea(int x0, int y0, int x1, int y1, uint16_t ground = types::Ground150, uint8_t z = 7)
    {
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                g_map.addThing(Item::create(ground), Position(x, y, z), 0);
    }

    // The world's sprites, for the scenarios that draw.
    bool loadSprites()
    {
        write("things.spr", creatureWorldSprites().bytes(1, true));
        return g_sprites.loadSpr("/things");
    }

    // Places a creature on the map as the protocol does.
    void place(const CreaturePtr& creature, const Position& pos)
    {
        g_map.addThing(creature, pos, -1);
        g_map.addCreature(creature);
    }
    // Moves it as the protocol's move message does.
    void move(const CreaturePtr& creature, const Position& to, bool asWalk = true)
    {
        g_map.removeThing(creature);
        creature->setAppearAsWalk(asWalk);
        g_map.addThing(creature, to, -1);
    }

    // One pass of the dispatcher, as the draw loop makes each round.
    static void pass() { g_dispatcher.poll(); }
    // Moves the clock on and runs a pass at every millisecond on the way.
    void advance(int millis)
    {
        for (int i = 0; i < millis; ++i) {
            clock.advanceMillis(1);
            pass();
        }
    }
    // Runs every pending event out: the clock far ahead, a few passes.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            clock.advanceMillis(60000);
            pass();
        }
    }

    // Handlers on the creature's own table that record each event with its
    // arguments (the creature left out), as "name(arg,arg)".
    void listen(const CreaturePtr& creature, std::initializer_list<const char*> names)
    {
        g_luaInterface.pushLuaObject(creature);
        lua_setglobal(L, "subject");
        ASSERT_TRUE(run(testsupport::eventHandlersLua("subject", names, "record", true))) << lastError;
        lua_pushnil(L);
        lua_setglobal(L, "subject");
    }

    std::vector<std::string> takeEvents()
    {
        std::vector<std::string> result = testsupport::recordedEvents(L);
        testsupport::clearRecordedEvents(L);
        return result;
    }

    testsupport::ManualClock clock;

private:
    std::vector<CreaturePtr> m_made;
};

// The world the walking cases share: ground from (95, 95) to (105, 105) on
// floor 7, the step rules of version 1100, and a second gone by.
class WalkWorld : public CreatureWorld
{
protected:
    void SetUp() override
    {
        CreatureWorld::SetUp();
        groundArea(95, 95, 105, 105);
        g_game.setClientVersion(1100);
        advance(1000);
    }
};

using Events = std::vector<std::string>;

} // namespace creaturetest
