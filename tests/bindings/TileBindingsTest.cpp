// Tiles as the scripts see them: the answers of an empty tile, things added
// and removed with their events, the selection, the countdown and the text.
#include <gtest/gtest.h>

#include "bindings/MapWorldLuaTest.h"
#include "game/Effect.h"
#include "game/Game.h"
#include "game/Item.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "map/Tile.h"
#include "support/MapWorld.h"

namespace {

namespace world = testsupport::mapworld;

// Drives a map tile from Lua and checks its answers while empty, while things are stacked on it,
// and while it carries a timer and a text. SetUp creates the tile at 100, 100, 7 and publishes it
// as the global tile, which the scripts of all three tests use. Things are made in C++ and handed
// over as globals too. State set by one chunk, such as the event handlers and the list heard,
// lives on in the Lua state for the next chunk of the same test.
class TileBindings : public bindingstest::MapWorldLuaTest
{
protected:
    void SetUp() override
    {
        // The base class has to prepare the Lua state and the map first, as the next line uses
        // both.
        MapWorldLuaTest::SetUp();
        setGlobalObject("tile", g_map.createTile(Position(100, 100, 7)));
    }
};

} // namespace

TEST_F(TileBindings, AnEmptyTileAnswersNothingAndEveryRowNeedsItsTile)
{
    // Nil is accepted as an argument: its stack position is -1, removing it answers false and
    // adding it changes nothing. The elevation of an empty tile is 0, so asking for 0, for -3 or
    // for no amount succeeds and asking for 1 fails. The tile is pathable yet not walkable.
    expectRuns(R"(
        local things = tile:getThings()
        assert(type(things) == 'table' and #things == 0)
        assert(tile:getThingCount() == 0 and tile:isEmpty())
        assert(tile:getGround() == nil and tile:getTopThing() == nil and tile:getTopLookThing() == nil)
        assert(tile:getTopUseThing() == nil and tile:getTopMoveThing() == nil and tile:getTopMultiUseThing() == nil)
        assert(tile:getTopCreature(true) == nil and #tile:getCreatures() == 0 and #tile:getItems() == 0)
        assert(tile:getThingStackPos(nil) == -1)
        assert(tile:getThing(-1) == nil and tile:getThing(0) == nil)
        assert(not tile:isFullGround() and not tile:isFullyOpaque() and not tile:hasCreatures())
        assert(tile:isPathable() and tile:isLookPossible() and not tile:isClickable())
        assert(not tile:isWalkable(true))
        assert(tile:hasElevation() and tile:hasElevation(0) and tile:hasElevation(-3) and not tile:hasElevation(1))
        local pos = tile:getPosition()
        assert(pos.x == 100 and pos.y == 100 and pos.z == 7)
        assert(tile:getText() == '' and tile:getTimer() == 0)
        assert(not tile:removeThing(nil))
        tile:addThing(nil, 0)
        assert(tile:isEmpty())
    )");
    // A nil tile is reported before the missing arguments matter, so the same message is expected
    // from rows that take several.
    for (const char* row : { "getThings", "isEmpty", "getPosition", "select", "setTimer", "clean", "addThing" })
        expectLuaErrors({ { std::string("Tile.") + row + "(nil)", "failed to call a member function because the passed object is nil" } });
}

TEST_F(TileBindings, ScriptsStackThingsAndHearOfThemOnlyWhileTheCallbackIsOn)
{
    setGlobalObject("ground", Item::create(world::Ground));
    setGlobalObject("common", Item::create(world::Common));
    setGlobalObject("wall", Item::create(world::Wall));
    // The effect is built directly and given its id afterwards, unlike the items, which come from
    // Item::create.
    auto spark = std::make_shared<Effect>();
    spark->setId(world::Spark);
    setGlobalObject("spark", spark);
    // Installs the handlers while the callback is off, so these two additions must leave heard
    // empty. The ground is added second on purpose: it still ends up at position 0.
    expectRuns(R"(
        heard = {}
        local function name(thing)
            return thing == wall and 'wall' or thing == spark and 'spark' or 'other'
        end
        tile.onAddThing = function(t, thing) assert(t == tile) table.insert(heard, 'add ' .. name(thing)) end
        tile.onRemoveThing = function(t, thing) assert(t == tile) table.insert(heard, 'remove ' .. name(thing)) end
        tile:addThing(common, -1)
        tile:addThing(ground, -1)
        assert(#heard == 0, 'the callback is off')
    )");
    // Switched on only now, so the handlers hear of the wall but not of the two things already
    // there.
    g_game.enableTileThingLuaCallback(true);
    // Four things were added but only three count, as the effect is not part of the stack: ground
    // 0, wall 1, common 2. The effect raises no event either, so heard holds just the wall's two.
    // Removing the wall twice answers true, then false.
    expectRuns(R"(
        tile:addThing(wall, -1)
        tile:addThing(spark, -1)
        assert(tile:getThingCount() == 3 and tile:getThing(0) == ground and tile:getThing(2) == common)
        assert(tile:getThingStackPos(wall) == 1 and tile:getTopThing() == common and tile:getGround() == ground)
        assert(not tile:isWalkable(false) and not tile:isPathable() and not tile:isLookPossible())
        assert(tile:removeThing(wall) and not tile:removeThing(wall))
        assert(tile:isPathable(), 'the state is computed again')
        assert(tile:removeThing(spark))
        assert(table.concat(heard, ',') == 'add wall,remove wall', table.concat(heard, ','))
        assert(#tile:getItems() == 2)
        tile:select(2)
        assert(tile:isSelected())
        tile:unselect()
        assert(not tile:isSelected())
    )");
}

TEST_F(TileBindings, TheCountdownIsRefusedAboveFiveMinutesAndTheTextKept)
{
    // Must exist before the script runs, or the message of the refused timer would be missed.
    luatest::LogCapture log;
    // The limit is inclusive: 300001 is refused and leaves the timer at 0, 300000 is taken. The
    // time left is checked as a range because the clock is already running.
    expectRuns(R"(
        tile:setTimer(300001, 'red')
        assert(tile:getTimer() == 0)
        tile:setTimer(300000, 'red')
        local left = tile:getTimer()
        assert(left > 0 and left <= 300000)
        tile:setText('Depot', 'yellow')
        assert(tile:getText() == 'Depot')
        tile:setFill('#ff000080')
        tile:clean()
        assert(tile:getText() == 'Depot')
    )");
    // Exactly one message, from the refused call; the accepted timer must add none.
    EXPECT_EQ(log.matching("Max tile timer value is 300000 (300s)!").size(), 1u);
}
