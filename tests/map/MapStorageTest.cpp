// The map's tiles: blocks of 32 x 32 slots per floor, found by position,
// made and replaced on request, listed by floor, and forgotten by the sweep
// once they lie outside the aware range.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "assets/GameConfig.h"
#include "map/Map.h"
#include "map/Tile.h"

namespace {

class MapStorage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_map.init();
        g_map.clean();
    }
    void TearDown() override { g_map.clean(); }

    static size_t tileCount(int8_t floor = -1) { return g_map.getTiles(floor).size(); }
};

} // namespace

TEST_F(MapStorage, PositionsOffTheMapHaveNoTileAndMakeNoBlock)
{
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    for (const Position& pos : { Position(), Position(65535, 100, 7), Position(100, 65535, 7), Position(-1, 100, 7),
                                 Position(100, -1, 7), Position(100, 100, uint8_t(maxZ + 1)), Position(100, 100, 255) }) {
        SCOPED_TRACE(::testing::Message() << pos);
        EXPECT_FALSE(g_map.getTile(pos));
        EXPECT_FALSE(g_map.createTile(pos));
        EXPECT_FALSE(g_map.getOrCreateTile(pos));
        EXPECT_FALSE(g_map.getThing(pos, 0));
        EXPECT_FALSE(g_map.removeThingByPos(pos, 0));
    }
    EXPECT_EQ(tileCount(), 0u);
    // The edges of the map are still on it.
    EXPECT_TRUE(g_map.createTile(Position(65534, 0, 0)));
    EXPECT_TRUE(g_map.createTile(Position(0, 65534, maxZ)));
    EXPECT_EQ(tileCount(), 2u);
}

TEST_F(MapStorage, EachSquareOfAFloorHasItsOwnBlockAndLookUpsCreateNone)
{
    // Same x, y a thousand and more apart: the full-width key keeps them apart.
    const Position first(100, 100, 7), second(100, 1124, 7);
    const TilePtr a = g_map.createTile(first);
    const TilePtr b = g_map.createTile(second);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(g_map.getTile(first), a);
    EXPECT_EQ(g_map.getTile(second), b);
    EXPECT_EQ(a->getPosition(), first);
    EXPECT_EQ(b->getPosition(), second);

    // Neighbours in the same block and in the next ones hold no tile, and
    // asking made nothing.
    for (const Position& pos : { Position(101, 100, 7), Position(96, 96, 7), Position(127, 127, 7), Position(128, 100, 7),
                                 Position(100, 100, 6), Position(100, 1123, 7) })
        EXPECT_FALSE(g_map.getTile(pos)) << pos;
    EXPECT_EQ(tileCount(), 2u);
}

TEST_F(MapStorage, CreateReplacesATileAndGetOrCreateKeepsIt)
{
    const Position pos(500, 600, 7);
    const TilePtr first = g_map.getOrCreateTile(pos);
    ASSERT_TRUE(first);
    EXPECT_EQ(g_map.getOrCreateTile(pos), first);
    const TilePtr second = g_map.createTile(pos);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isEmpty());
    EXPECT_EQ(g_map.getTile(pos), second);
    EXPECT_EQ(g_map.getOrCreateTile(pos), second);
    EXPECT_EQ(tileCount(), 1u);
}

TEST_F(MapStorage, TilesAreListedByFloorOrForEveryFloor)
{
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    const std::set<std::tuple<int, int, int>> made = { { 10, 10, 0 }, { 40, 10, 0 }, { 10, 10, 7 }, { 3000, 9000, 7 }, { 5, 5, maxZ } };
    for (const auto& [x, y, z] : made)
        g_map.createTile(Position(x, y, uint8_t(z)));

    const auto positions = [](const TileList& tiles) {
        std::set<std::tuple<int, int, int>> found;
        for (const TilePtr& tile : tiles)
            found.emplace(tile->getPosition().x, tile->getPosition().y, tile->getPosition().z);
        return found;
    };
    EXPECT_EQ(positions(g_map.getTiles(-1)), made);
    EXPECT_EQ(positions(g_map.getTiles(7)), (std::set<std::tuple<int, int, int>>{ { 10, 10, 7 }, { 3000, 9000, 7 } }));
    EXPECT_EQ(positions(g_map.getTiles(int8_t(maxZ))), (std::set<std::tuple<int, int, int>>{ { 5, 5, maxZ } }));
    EXPECT_TRUE(g_map.getTiles(int8_t(maxZ + 1)).empty());
    EXPECT_TRUE(g_map.getTiles(3).empty());

    // The floors of every floor come upward.
    const TileList all = g_map.getTiles(-1);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const TilePtr& a, const TilePtr& b) {
        return a->getPosition().z < b->getPosition().z;
    }));

    g_map.clean();
    EXPECT_EQ(tileCount(), 0u);
    EXPECT_TRUE(g_map.createTile(Position(10, 10, 7))) << "the floors stay after a clean";
}

// Centre (1000, 1000, 7) with the default viewport 8 x 6: x 992..1009,
// y 994..1007; floors 0..7 seen from above ground, each projected one tile
// per floor onto the centre's.
TEST_F(MapStorage, TheSweepDropsTilesOutsideTheAwareRangeAndKeepsTheRest)
{
    ASSERT_EQ(g_map.getAwareRange(), (AwareRange{ 8, 6, 9, 7 }));
    const struct
    {
        Position pos;
        bool kept;
    } cases[] = {
        { Position(992, 994, 7), true },   { Position(1009, 1007, 7), true }, { Position(991, 1000, 7), false },
        { Position(1010, 1000, 7), false }, { Position(1000, 993, 7), false }, { Position(1000, 1008, 7), false },
        // Floor 6 is projected one tile up and left: (1001, 1001, 6) is (1000, 1000, 7).
        { Position(1001, 1001, 6), true }, { Position(993, 995, 6), true },   { Position(992, 995, 6), false },
        { Position(1010, 1008, 6), true }, { Position(1011, 1008, 6), false }, { Position(999, 1001, 0), true },
        { Position(998, 1001, 0), false }, { Position(1016, 1014, 0), true },
        // Below the sea floor nothing is seen from above ground.
        { Position(1000, 1000, 8), false }, { Position(999, 999, 8), false },
    };
    for (const auto& c : cases)
        g_map.createTile(c.pos);
    g_map.setCentralPosition(Position(1000, 1000, 7));
    for (const auto& c : cases) {
        EXPECT_EQ(bool(g_map.getTile(c.pos)), c.kept) << c.pos;
        EXPECT_EQ(g_map.isAwareOfPosition(c.pos), c.kept) << c.pos;
    }
    // A block whose tiles were all unaware is gone: a tile made there again
    // starts a new block, and the unaware slots of kept blocks were emptied.
    EXPECT_EQ(tileCount(), size_t(std::count_if(std::begin(cases), std::end(cases), [](const auto& c) { return c.kept; })));
}

TEST_F(MapStorage, AwarenessOfOtherFloorsFollowsTheFloorWindowAndTheRangeGiven)
{
    g_map.setCentralPosition(Position(1000, 1000, 9));
    // Underground: floors 7 to 11 with the default range of two.
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(1002, 1002, 7)));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(1003, 1003, 6)));
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(998, 998, 11)));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(997, 997, 12)));
    // Another range than the map's own ignores the window.
    const AwareRange wide{ 10, 10, 10, 10 };
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(1003, 1003, 6), wide));
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(997, 997, 12), wide));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(1011, 1000, 9), wide));
    // A projection that would leave the map answers false.
    g_map.setCentralPosition(Position(0, 0, 9));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(0, 0, 8), wide));
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(1, 1, 8), wide));
    g_map.setCentralPosition(Position(65535, 65535, 9));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(65535, 65535, 10), wide));
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(65534, 65534, 10), wide));
}
