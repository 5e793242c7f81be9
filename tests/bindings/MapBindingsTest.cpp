// g_map as the scripts see it: its accessors at start, its conversions, the
// result forms of the searches, and the tiles' cover rows.
#include <gtest/gtest.h>

#include "bindings/MapWorldLuaTest.h"
#include "game/Creature.h"
#include "game/Item.h"
#include "support/LuaTestSupport.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "map/Tile.h"
#include "support/MapWorld.h"

namespace {

namespace world = testsupport::mapworld;

// Adds to the map world a way to lay ground and a reset of the map's size, which the base TearDown
// does not touch.
class MapBindings : public bindingstest::MapWorldLuaTest
{
protected:
    void TearDown() override
    {
        // The first test expects a size of 0 by 0 and then sets a width itself, so the size must
        // not carry over in the global map.
        g_map.setWidth(0);
        g_map.setHeight(0);
        MapWorldLuaTest::TearDown();
    }
    // Both corners are included and the floor is fixed at 7: ground(95, 95, 105, 105) lays 11 by
    // 11, or 121 tiles.
    static void ground(int x0, int y0, int x1, int y1)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                g_map.getOrCreateTile(Position(x, y, 7))->addThing(Item::create(world::FullGround), -1);
    }
};

} // namespace

TEST_F(MapBindings, TheMapStartsEmptyAndConvertsWhatScriptsGiveIt)
{
    // A width of 70000 arrives on 16 bits as 70000 - 65536 = 4464. Coordinates of -1 and 65535
    // yield nil rather than an error, while nil in place of a position raises one. findPath hands
    // back two values, the steps and a result: 1 when start and goal are equal, 2 when the goal is
    // on another floor, and 4 for a neighbour on this map without tiles.
    expectRuns(R"(
        assert(g_map.getCentralPosition() == nil)
        local size = g_map.getSize()
        assert(size.width == 0 and size.height == 0)
        assert(g_map.isDrawingFloatingEffects() == true)
        g_map.setWidth(70000)
        assert(g_map.getSize().width == 4464)
        assert(g_map.getTile({x = 100, y = 65535, z = 7}) == nil)
        assert(g_map.getTile({x = -1, y = 5, z = 7}) == nil)
        assert(g_map.createTile({x = 100, y = 65535, z = 7}) == nil)
        assert(#g_map.getTiles(16) == 0)
        local p = {x = 100, y = 100, z = 7}
        local steps, result = g_map.findPath(p, p, 100, 0)
        assert(type(steps) == 'table' and #steps == 0 and result == 1)
        steps, result = g_map.findPath(p, {x = 100, y = 100, z = 6}, 100, 0)
        assert(#steps == 0 and result == 2)
        steps, result = g_map.findPath(p, {x = 101, y = 100, z = 7}, 100, 0)
        assert(#steps == 0 and result == 4)
        assert(g_map.isSightClear(p, p))
        assert(not g_map.isLookPossible(p))
        assert(not pcall(g_map.getTile, nil))
    )");
}

// Covers what the searches return: a list of directions with a result code, pairs keyed by
// position tables, and records keyed by text such as '101,100,7'.
TEST_F(MapBindings, SearchResultsReachScriptsInTheirOwnForms)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    ground(95, 95, 105, 105);
    // The item on (101,100,7) lies on the straight path searched below, so a result of two steps
    // also shows that it does not block.
    for (const Position& pos : { Position(100, 100, 7), Position(101, 100, 7), Position(103, 103, 7) })
        g_map.getTile(pos)->addThing(Item::create(world::Common), -1);
    // Lua compares tables by identity, so found[...] with an equal position misses and its entries
    // can only be walked with pairs(). A range of 0 leaves just the start in findEveryPath. Option
    // values count as text: '0' and '' leave the neighbour's cost at 100, '1' and 'true' bring it
    // to 1, and the boolean true is ignored. A destination with spaces after its commas raises an
    // error, while the two-part '1,2' still gives a result.
    expectRuns(R"(
        local p = {x = 100, y = 100, z = 7}
        local steps, result = g_map.findPath(p, {x = 102, y = 100, z = 7}, 1000, 0)
        assert(result == 0 and #steps == 2 and steps[1] == 1 and steps[2] == 1)

        local found = g_map.findItemsById(106, 10)
        local count = 0
        for pos, item in pairs(found) do
            count = count + 1
            assert(type(pos) == 'table' and item:getId() == 106)
        end
        assert(count == 3)
        assert(found[{x = 100, y = 100, z = 7}] == nil, 'the keys are fresh tables')

        local only = g_map.findEveryPath(p, 0, {})
        local entries = 0
        for key, record in pairs(only) do
            entries = entries + 1
            assert(key == '100,100,7' and record[1] == 0 and record[2] == 0 and record[3] == -1 and record[4] == '')
        end
        assert(entries == 1)

        local function cost(options) return g_map.findEveryPath(p, 1, options)['101,100,7'][1] end
        assert(cost({}) == 100)
        for _, off in ipairs({'0', ''}) do assert(cost({ignoreCost = off}) == 100, off) end
        for _, on in ipairs({'1', 'true'}) do assert(cost({ignoreCost = on}) == 1, on) end
        assert(cost({ignoreCost = true}) == 100, 'a boolean value is no text')
        assert(not pcall(g_map.findEveryPath, p, 1, {destination = '1, 2, 3'}))
        assert(not pcall(g_map.findEveryPath, p, 1, nil))
        assert(g_map.findEveryPath(p, 1, {destination = '1,2'})['101,100,7'] ~= nil)
    )");
}

TEST_F(MapBindings, SpectatorsPatternsAndTheTilesCoverRows)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    ground(99, 99, 101, 101);
    // The creatures stand in one column, and each takes its y as id, so the script can tell from
    // 99 and 101 that the list runs from north to south.
    for (const Position& pos : { Position(100, 99, 7), Position(100, 100, 7), Position(100, 101, 7) }) {
        auto creature = std::make_shared<Creature>();
        creature->setId(uint32_t(pos.y));
        g_map.getTile(pos)->addThing(creature, -1);
    }
    // A large ground south-east of the tile above covers the centre.
    g_map.getOrCreateTile(Position(102, 102, 6))->addThing(Item::create(world::LargeGround), -1);
    // The capture has to exist before the script runs, since the refused pattern is reported
    // through the log and not as a Lua error.
    luatest::LogCapture log;
    // The ranges 0, 0, 0, 1 reach one tile to a single side in y, which leaves two of the three
    // creatures. isCovered takes the first floor to look at: from 0 the large ground on floor 6
    // counts, from 7 nothing lies above the tile.
    expectRuns(R"(
        local p = {x = 100, y = 100, z = 7}
        local around = g_map.getSpectatorsInRange(p, false, 1, 1)
        assert(#around == 3 and around[1]:getId() == 99 and around[3]:getId() == 101)
        assert(#g_map.getSpectators(p, true) == 3)
        assert(#g_map.getSpectatorsInRangeEx(p, false, 0, 0, 0, 1) == 2)
        assert(#g_map.getSpectatorsByPattern(p, '010\n010\n010', 0) == 3)
        assert(#g_map.getSpectatorsByPattern(p, '1\n1\n1', 0) == 0)
        assert(#g_map.getSpectatorsByPattern(p, 'N', 1) == 0)

        assert(g_map.isCovered(p, 0) and not g_map.isCovered(p, 7))
        local tile = g_map.getTile(p)
        assert(tile:isCovered(0) and not tile:isCovered(7))
        assert(not tile:isCompletelyCovered(0, true), 'a creature stands there')
        local empty = g_map.getTile({x = 99, y = 99, z = 7})
        assert(not empty:isCompletelyCovered(0, false))
        assert(not tile:canShoot(0), 'there is no local player')
    )");
    // The raw literal hands \n to Lua as an escape, so the logged pattern holds real line breaks
    // like the text here. Just one of the three patterns is reported this way.
    EXPECT_EQ(log.matching("Invalid pattern for getSpectatorsByPattern: 1\n1\n1").size(), 1u);
}
