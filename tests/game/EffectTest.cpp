/*
 * Plays magic effects and missiles with a small set of generated types and a clock moved by hand.
 * The fixture writes and loads the types before it starts the configuration and the map, and
 * empties the map before the base class tears down. Lifetimes are checked by adding a thing to the
 * map, advancing to one millisecond before its end, and then over it. Drawing is checked by
 * recording what goes to the map pool, where the number of commands and their places tell what
 * would be seen. Several tests pass ids and positions far outside the normal range, as a script
 * could.
 */
#include <cmath>

#include "game/Effect.h"
#include "game/GameStateTest.h"
#include "game/Missile.h"
#include "map/Map.h"
#include "map/Tile.h"

namespace {

using testsupport::DatWriter;

// Effects 1 to 33 have ten phases (33 plays slower); effect 34 declares no
// sprites; effect 35 has three x patterns. Missile 1 has the 3 x 3 grid.
class EffectTest : public gametest::GameStateTest
{
protected:
    // Types have to be loaded before an effect or missile can take an id, since setId() accepts
    // only ids that the loaded types cover.
    void SetUp() override
    {
        GameStateTest::SetUp();
        DatWriter dat({ .enhancedAnimations = false });
        dat.addItem().withU16(0, 100);
        for (int i = 1; i <= 33; ++i)
            dat.addEffect().group().phases = 10;
        // These two get the ids 34 and 35, because ids follow the order of the calls.
        dat.addEffect().group().patternX = 0;
        dat.addEffect().group().patternX = 3;
        auto& missile = dat.addMissile().group();
        missile.patternX = missile.patternY = 3;
        loadThingsWithSprites(dat, 400);
        g_gameConfig.init();
        g_map.init();
    }
    void TearDown() override
    {
        // Lets go of the tiles and of missiles still in flight while the rest of the game state is
        // there.
        g_map.clean();
        GameStateTest::TearDown();
    }

    // The types must be loaded first: an id outside them is ignored, and the effect would be
    // returned without it.
    static EffectPtr effect(uint16_t id)
    {
        auto effect = std::make_shared<Effect>();
        effect->setId(id);
        return effect;
    }
    // Compares by identity, so another effect with the same id does not count. A missing tile
    // holds nothing.
    static bool holds(const TilePtr& tile, const ThingPtr& thing)
    {
        if (!tile)
            return false;
        for (const EffectPtr& effect : tile->getEffects())
            if (effect == thing)
                return true;
        return false;
    }
};

// The duration is the number of phases times a pace that hangs on the id: 10 * 75 = 750 ms for
// effect 1 and 10 * 300 = 3000 ms for effect 33, although both types are declared alike.
TEST_F(EffectTest, AnEffectPlaysItsPhasesThenLeavesItsTile)
{
    const Position position(100, 100, 7);
    g_map.getOrCreateTile(position);
    for (const auto& [id, duration] : { std::pair{ 1, 750 }, std::pair{ 33, 3000 } }) {
        const EffectPtr played = effect(static_cast<uint16_t>(id));
        g_map.addThing(played, position);
        EXPECT_EQ(played->getDuration(), duration) << id;
        ASSERT_TRUE(holds(g_map.getTile(position), played)) << id;
        // One millisecond before the end the effect is still there; the next one removes it.
        advance(duration - 1);
        EXPECT_TRUE(holds(g_map.getTile(position), played)) << id;
        advance(1);
        EXPECT_FALSE(holds(g_map.getTile(position), played)) << id;
    }
}

// The two positions differ only in floor, which adds no distance across the map. The flight
// therefore has no length and no direction, and one pass without any time is enough to end it.
TEST_F(EffectTest, AMissileToItsOwnPositionLeavesOnTheNextPass)
{
    const auto missile = std::make_shared<Missile>();
    missile->setId(1);
    missile->setPath(Position(100, 100, 7), Position(100, 100, 6));
    g_map.addThing(missile, Position(100, 100, 7));
    pump();
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
    EXPECT_EQ(missile->getDirection(), Zan::InvalidDirection);
}

// The warning belongs to setPosition(), and the capture starts after the id is set, so exactly one
// line is expected. With no x patterns there is nothing to take a remainder by, and the pattern
// has to stay 0.
TEST_F(EffectTest, AnEffectWithoutSpritesWarnsWhenPlacedAndIsNeverDrawn)
{
    const EffectPtr bare = effect(34);
    const luatest::LogCapture log;
    bare->setPosition(Position(101, 102, 7));
    EXPECT_EQ(log.matching("Failed to send magic effect 34. No sprites declared.").size(), 1u);
    EXPECT_EQ(bare->getPatternX(), 0);
    EXPECT_TRUE(record(DrawPoolType::MAP, [&] { bare->draw(Point(0, 0)); }).empty());
}

// The pattern comes from the distance to the map's centre, which is negative to the west, and in
// C++ -5 % 3 is -2. An index below zero would miss the type's three patterns, so one draw command
// is expected at each position.
TEST_F(EffectTest, TheMirroredPatternStaysInsideTheTypesPatterns)
{
    const EffectPtr wide = effect(35);
    g_map.setCentralPosition(Position(100, 100, 7));
    // A script may place it anywhere: the offsets from the centre are
    // taken wide enough, with or without the offset patterns.
    for (const bool fromOffset : { false, true }) {
        g_game.setFeature(Zan::GameEffectPatternsFromOffset, fromOffset);
        // Five tiles to either side cover the remainders of both signs. At the lowest int,
        // subtracting the centre's 100 would overflow 32 bits. That value is written as a
        // difference because 2147483648 does not fit an int.
        for (int x : { 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, -2147483647 - 1, 2147483647 }) {
            wide->setPosition(Position(x, 100, 7));
            EXPECT_EQ(record(DrawPoolType::MAP, [&] { wide->draw(Point(0, 0)); }).size(), 1u) << x << " " << fromOffset;
        }
    }
}

// The two kinds treat a bad id differently: an effect keeps the id it had, while a missile falls
// back to 0 and is no longer drawn. The low 16 bits of 65537 are 1, a valid type, so the range has
// to be checked before the id is narrowed.
TEST_F(EffectTest, AnIdBeyondTheTypesKeepsAnEffectsIdAndClearsAMissiles)
{
    const EffectPtr kept = effect(5);
    kept->setId(9999);
    EXPECT_EQ(kept->getId(), 5u);
    kept->setId(0);
    EXPECT_EQ(kept->getId(), 5u);
    // Past 16 bits the whole id is out of range, not its low bits' type.
    kept->setId(65536 + 1);
    EXPECT_EQ(kept->getId(), 5u);
    const auto missile = std::make_shared<Missile>();
    missile->setId(1);
    EXPECT_EQ(missile->getId(), 1u);
    missile->setId(2);
    EXPECT_EQ(missile->getId(), 0u);
    // Back to a valid id first, so that the 0 below comes from the oversized id and not from the 2
    // before.
    missile->setId(1);
    missile->setId(65536 + 1);
    EXPECT_EQ(missile->getId(), 0u);
    EXPECT_TRUE(record(DrawPoolType::MAP, [&] { missile->draw(Point(0, 0)); }).empty());
}

// The duration grows with the square root of the distance: sqrt(4) * 150 = 300 ms for four tiles.
// The path is 4 * 32 = 128 pixels long, and drawing moves the missile evenly along it.
TEST_F(EffectTest, AMissileFliesItsPathAndLeavesTheMapWhenItArrives)
{
    const auto missile = std::make_shared<Missile>();
    missile->setId(1);
    missile->setPath(Position(100, 100, 7), Position(100, 104, 7));
    EXPECT_FLOAT_EQ(missile->getDuration(), 300.0f);
    EXPECT_EQ(missile->getDelta(), Point(0, 128));
    EXPECT_EQ(missile->getDirection(), Zan::South);
    EXPECT_EQ(std::make_pair(int(missile->getPatternX()), int(missile->getPatternY())), std::make_pair(1, 2));
    EXPECT_EQ(missile->getDrawPlacement().order, DrawOrder::FIFTH);
    g_map.addThing(missile, Position(100, 100, 7));

    const auto start = record(DrawPoolType::MAP, [&] { missile->draw(Point(200, 200)); });
    // Half of the 300 ms, so the missile should be 64 of its 128 pixels further down and no
    // further to the side.
    clock.advanceMillis(150);
    const auto half = record(DrawPoolType::MAP, [&] { missile->draw(Point(200, 200)); });
    ASSERT_EQ(start.size(), 1u);
    ASSERT_EQ(half.size(), 1u);
    EXPECT_EQ(half[0].dest.top() - start[0].dest.top(), 64);
    EXPECT_EQ(half[0].dest.left(), start[0].dest.left());

    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    // Together with the 150 ms above this makes 299, the last millisecond of the flight.
    advance(149);
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    advance(1);
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
}

// The plain difference of these positions does not fit an int, so the distance is limited to 65535
// tiles before it is turned into pixels.
TEST_F(EffectTest, AMissileFliesNoFartherThanTheMapIsWide)
{
    // A script's positions at the ends of the int range: the flight is as
    // long as the map is wide, and drawn long after it ends the missile lies
    // off any screen, at a defined place.
    const auto missile = std::make_shared<Missile>();
    missile->setId(1);
    missile->setPath(Position(-2147483647 - 1, 100, 7), Position(2147483647, 100, 7));
    EXPECT_EQ(missile->getDelta(), Point(65535 * 32, 0));
    EXPECT_EQ(missile->getDirection(), Zan::East);
    EXPECT_NEAR(missile->getDuration(), std::sqrt(65535.0f) * 150.0f, 0.1f);
    const auto start = record(DrawPoolType::MAP, [&] { missile->draw(Point(200, 200)); });
    // About 2600 times the flight's 38400 ms. Unlimited, the offset would pass five billion
    // pixels, more than an int holds, so it stops at 1 << 24.
    clock.advanceMillis(100000000);
    const auto late = record(DrawPoolType::MAP, [&] { missile->draw(Point(200, 200)); });
    ASSERT_EQ(start.size(), 1u);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].dest.left() - start[0].dest.left(), 1 << 24);
    EXPECT_EQ(late[0].dest.top(), start[0].dest.top());
}

// The column follows the horizontal part of the direction and the row the vertical part, with 0
// for west or north and 2 for east or south. Without a direction the middle cell is used.
TEST_F(EffectTest, MissileDirectionsPickTheirCellOfTheGrid)
{
    const auto missile = std::make_shared<Missile>();
    const std::pair<Zan::Direction, std::pair<int, int>> cases[] = {
        { Zan::North, { 1, 0 } },     { Zan::East, { 2, 1 } },      { Zan::South, { 1, 2 } },     { Zan::West, { 0, 1 } },
        { Zan::NorthEast, { 2, 0 } }, { Zan::SouthEast, { 2, 2 } }, { Zan::SouthWest, { 0, 2 } }, { Zan::NorthWest, { 0, 0 } },
        { Zan::InvalidDirection, { 1, 1 } },
    };
    for (const auto& [direction, cell] : cases) {
        missile->setDirection(direction);
        EXPECT_EQ(std::make_pair(int(missile->getPatternX()), int(missile->getPatternY())), cell) << int(direction);
    }
}

} // namespace
