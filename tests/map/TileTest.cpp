// A tile's stack order, its flag word, the effects it admits and the things
// it chooses for the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/Clock.h"
#include "map/MapTestSupport.h"
#include "support/ManualClock.h"

using maptest::Here;
using maptest::MapWorldTest;
namespace world = testsupport::mapworld;

TEST_F(MapWorldTest, GroundBorderAndBottomItemStackInThatOrderWhateverOrderTheyCome)
{
    // The same three things in four orders of arrival. Each is added with -1, so the place comes
    // from the kind of thing and not from when it came.
    const std::vector<std::vector<uint16_t>> arrivals = {
        { world::Ground, world::Border, world::Bottom }, { world::Bottom, world::Border, world::Ground },
        { world::Border, world::Bottom, world::Ground }, { world::Bottom, world::Ground, world::Border },
    };
    for (const auto& order : arrivals) {
        // A new tile at the same position takes the place of the last one, so no case sees the
        // things of the case before.
        const TilePtr tile = g_map.createTile(Here);
        for (uint16_t id : order)
            tile->addThing(item(id), -1);
        EXPECT_EQ(ids(tile), (std::vector<uint32_t>{ world::Ground, world::Border, world::Bottom }));
        // Checked beside the order, because a thing inserted low in the stack shifts those above
        // it, and their stored positions have to follow.
        EXPECT_TRUE(stackPositionsMatch(tile));
    }
}

TEST_F(MapWorldTest, StackPositionsChooseTheIndexOrThePlaceByPriority)
{
    const struct
    {
        const char* name;
        // Added one by one with -1, so the lists are written in the order that priority gives
        // them.
        std::vector<uint16_t> before;
        uint16_t added;
        // For a common item -1 and 255 mean "in front of its equals" and -2 "behind its equals".
        // From 0 upwards it is an index, cut to the end of the stack: 9 on a tile holding one
        // thing puts the new one at index 1.
        int stackPos;
        // Ids from the bottom up. An index overrides priority, which is why index 0 can put a
        // common item beneath the ground.
        std::vector<uint32_t> after;
    } cases[] = {
        // The newest common item comes first above what lies below common items.
        { "common by priority", { world::Ground, world::Common }, world::OtherCommon, -1, { world::Ground, world::OtherCommon, world::Common } },
        { "255 is by priority", { world::Ground, world::Common }, world::OtherCommon, 255, { world::Ground, world::OtherCommon, world::Common } },
        { "-2 after its equals", { world::Ground, world::Common }, world::OtherCommon, -2, { world::Ground, world::Common, world::OtherCommon } },
        { "on-top over on-top", { world::Ground, world::Top }, world::TopNoLens, -1, { world::Ground, world::Top, world::TopNoLens } },
        { "on-top below common", { world::Ground, world::Common }, world::Top, -1, { world::Ground, world::Top, world::Common } },
        { "an index", { world::Ground, world::Common }, world::Bottom, 2, { world::Ground, world::Common, world::Bottom } },
        { "an index past the end", { world::Ground }, world::Common, 9, { world::Ground, world::Common } },
        { "an index on an empty tile", {}, world::Common, 1, { world::Common } },
        { "index 0", { world::Ground }, world::Common, 0, { world::Common, world::Ground } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TilePtr tile = g_map.createTile(Here);
        for (uint16_t id : c.before)
            tile->addThing(item(id), -1);
        tile->addThing(item(c.added), c.stackPos);
        EXPECT_EQ(ids(tile), c.after);
        EXPECT_TRUE(stackPositionsMatch(tile));
    }
}

TEST_F(MapWorldTest, ATileKeepsOneThingMoreThanMaxThings)
{
    // The counts below are worked out from this 10. If the setting changes, the test stops here
    // instead of failing further on with confusing numbers.
    ASSERT_EQ(g_gameConfig.getTileMaxThings(), 10);
    const TilePtr tile = g_map.createTile(Here);
    tile->addThing(item(world::Ground), -1);
    // The ground and ten common items make eleven. As each newcomer goes to index 1, the first one
    // added ends at index 10 and the second at index 9.
    for (int i = 0; i < 10; ++i)
        tile->addThing(item(world::Common), -1);
    EXPECT_EQ(tile->getThingCount(), 11) << "the eleventh thing stays";

    // The twelfth goes in at index 1 (the newest common item), which moves
    // the thing at index 9 to index 10, where it goes.
    const ThingPtr atTen = tile->getThing(9);
    const ItemPtr newest = item(world::OtherCommon);
    tile->addThing(newest, -1);
    // Twelve for a moment, then eleven again. The thing pushed to index 11 is not the one that
    // goes: it drops back to 10 when the one beneath it is removed.
    EXPECT_EQ(tile->getThingCount(), 11);
    // The newcomer stays and an older thing makes room for it.
    EXPECT_EQ(tile->getThing(1), newest);
    // Both sides have to agree: the tile no longer finds the thing, and the position stored in the
    // thing is back at -1.
    EXPECT_EQ(tile->getThingStackPos(atTen), -1) << "the thing at index 10 was removed";
    EXPECT_EQ(atTen->getStoredStackPos(), -1);
    EXPECT_TRUE(stackPositionsMatch(tile));
}

// Each kind alone on a tile and the bits it sets; 0x40 and 0x80 never.
TEST_F(MapWorldTest, EachThingSetsItsFlagBits)
{
    // A thing that is only wide sets TileFlagHasWideThings2 and one that is only tall
    // TileFlagHasTallThings2. A thing that is both sets neither and has TileFlagHasWideAndTallItem
    // instead, as the Wide, Tall and Big rows show.
    const struct
    {
        uint16_t id;
        // The whole word, compared for equality, so a bit too many fails just like a missing one.
        uint32_t flags;
    } cases[] = {
        { world::Ground, 0 },
        { world::FullGround, TileFlagFullGround },
        { world::Border, TileFlagHasSmallGroundBorder },
        { world::LargeBorder, TileFlagHasLargeGroundBorder | TileFlagNotSingleDimension | TileFlagHasTallThings | TileFlagHasWideThings |
                                  TileFlagHasWideAndTallItem },
        { world::Bottom, TileFlagHasBottomItem },
        { world::Top, TileFlagHasTopItem },
        { world::Common, TileFlagHasCommonItem },
        { world::Elevated, TileFlagHasCommonItem | TileFlagNotSingleDimension },
        { world::Wall, TileFlagHasBottomItem | TileFlagNotWalkable | TileFlagBlockProjectile | TileFlagNotPathable },
        { world::Fluid, TileFlagHasBottomItem },
        { world::IgnoreLook, TileFlagHasCommonItem | TileFlagIgnoreLook },
        { world::Corpse, TileFlagHasCommonItem | TileFlagHasLyingCorpse },
        { world::HookSouth, TileFlagHasBottomItem | TileFlagHookSouth },
        { world::HookEast, TileFlagHasBottomItem | TileFlagHookEast },
        { world::Lamp, TileFlagHasCommonItem | TileFlagHasLight },
        { world::Shifted, TileFlagHasCommonItem | TileFlagHasDisplacement | TileFlagNotSingleDimension },
        { world::Wide, TileFlagHasCommonItem | TileFlagNotSingleDimension | TileFlagHasWideThings | TileFlagHasWideThings2 },
        { world::Tall, TileFlagHasCommonItem | TileFlagNotSingleDimension | TileFlagHasTallThings | TileFlagHasTallThings2 },
        { world::Big, TileFlagHasCommonItem | TileFlagNotSingleDimension | TileFlagHasTallThings | TileFlagHasWideThings |
                          TileFlagHasWideAndTallItem },
        { world::Opaque, TileFlagHasCommonItem | TileFlagIsOpaque },
        { world::LargeGround, TileFlagNotSingleDimension | TileFlagHasTallThings | TileFlagHasWideThings | TileFlagHasWideAndTallItem },
    };
    for (const auto& c : cases) {
        const TilePtr tile = g_map.createTile(Here);
        // The thing is alone, so each bit found comes from it and not from its place above
        // another.
        tile->addThing(item(c.id), -1);
        EXPECT_EQ(tile->getFlags(), c.flags) << c.id;
        // 0x40 and 0x80 together. Checked apart from the table, so a row that named one of them by
        // mistake would still fail.
        EXPECT_EQ(tile->getFlags() & 0xC0u, 0u);
    }

    // A lying corpse counts only while the game leaves its corpses flat.
    g_game.enableFeature(Zan::GameLyingCorpsesUnflagged);
    const TilePtr tile = g_map.createTile(Here);
    tile->addThing(item(world::Corpse), -1);
    // The same corpse as in the table, now without TileFlagHasLyingCorpse.
    EXPECT_EQ(tile->getFlags(), uint32_t(TileFlagHasCommonItem));
    // g_game is global, so the feature is switched off again before another test can meet it.
    g_game.disableFeature(Zan::GameLyingCorpsesUnflagged);
}

TEST_F(MapWorldTest, RemovalsRebuildTheFlagsAndTheElevation)
{
    const TilePtr tile = g_map.createTile(Here);
    tile->addThing(item(world::Ground), -1);
    const ItemPtr pillar = item(world::Pillar);
    tile->addThing(pillar, -1);
    tile->addThing(item(world::Common), -1);
    const ItemPtr wall = item(world::Wall);
    tile->addThing(wall, -1);
    // hasElevation(n) asks for at least n elevated things. The pillar is the only one, so 1 holds
    // and 2 does not; 0 holds even for a flat tile, as is checked further down.
    EXPECT_TRUE(tile->hasElevation(1));
    EXPECT_FALSE(tile->hasElevation(2));
    EXPECT_EQ(tile->getDrawElevation(), 8);
    // An elevated thing does not set this bit by being there: the Elevated row of the flag test
    // lacks it. It appears when something is added after the elevated thing.
    EXPECT_TRUE(tile->hasFlag(TileFlagHasThingWithElevation)) << "things added above the pillar";
    // The wall is behind both refusals, since both answers turn once it is removed.
    EXPECT_FALSE(tile->isPathable());
    EXPECT_FALSE(tile->isLookPossible());

    EXPECT_TRUE(tile->removeThing(wall));
    EXPECT_TRUE(tile->isPathable());
    EXPECT_TRUE(tile->isLookPossible());
    EXPECT_TRUE(tile->isWalkable());

    EXPECT_TRUE(tile->removeThing(pillar));
    EXPECT_FALSE(tile->hasElevation(1));
    EXPECT_TRUE(tile->hasElevation(0));
    EXPECT_EQ(tile->getDrawElevation(), 0);
    // Rebuilt from what is left: the ground adds no bit and the common item adds one. The
    // elevation bit went with the pillar, although the thing that was added after it is still
    // there.
    EXPECT_EQ(tile->getFlags(), uint32_t(TileFlagHasCommonItem));
    EXPECT_TRUE(stackPositionsMatch(tile));

    // Not on the tile, or no thing: nothing changes.
    EXPECT_FALSE(tile->removeThing(pillar));
    // A null thing is an accepted argument and is answered with false, so a caller need not test
    // for it first.
    EXPECT_FALSE(tile->removeThing(nullptr));
    EXPECT_EQ(ids(tile), (std::vector<uint32_t>{ world::Ground, world::Common }));
}

TEST_F(MapWorldTest, ElevationIsSummedAndCappedAtMaxElevation)
{
    // The sums below rest on this cap of 24 and on the 8 that each Elevated item adds.
    ASSERT_EQ(g_gameConfig.getTileMaxElevation(), 24);
    const TilePtr tile = g_map.createTile(Here);
    tile->addThing(item(world::Ground), -1);
    for (int i = 0; i < 4; ++i)
        tile->addThing(item(world::Elevated), -1);
    // The count is not capped, unlike the height: four items would give 4 x 8 = 32, which is cut
    // to 24.
    EXPECT_EQ(tile->getElevationCount(), 4);
    EXPECT_EQ(tile->getDrawElevation(), 24);
    // Index 1 is the lowest item above the ground. After a removal the next one slides down into
    // it, so the same line works twice.
    tile->removeThing(tile->getThing(1));
    EXPECT_EQ(tile->getElevationCount(), 3);
    // Three items give exactly 24. The height therefore has to be summed afresh: taking 8 off the
    // capped 24 would already give 16 here.
    EXPECT_EQ(tile->getDrawElevation(), 24);
    tile->removeThing(tile->getThing(1));
    EXPECT_EQ(tile->getDrawElevation(), 16);
}

namespace {

// The effects of the world with their admission numbers: Spark has one
// phase at 75 ms a frame (limit 75, plays 75 ms), TimedSpark six phases of
// which the shortest lasts 40 ms (limit 80, plays 450 ms).
class TileEffects : public MapWorldTest
{
protected:
    // Effects are judged by their age on this clock, so each test sets the exact moment at which
    // one arrives.
    testsupport::ManualClock clock;
};

} // namespace

TEST_F(TileEffects, ACopyTooSoonIsDroppedAndALaterOneWaitsForAThirdOfTheOlder)
{
    clock.setMillis(1000);
    const TilePtr tile = g_map.createTile(Here);
    const EffectPtr first = effect(world::TimedSpark);
    tile->addThing(first, -1);
    // The delays below are thirds of this duration: 450 / 3 = 150.
    ASSERT_EQ(first->getDuration(), 450);

    const struct
    {
        // Milliseconds since first was added. Up to and including 80 a copy is dropped; from 81 on
        // it is kept and waits until the older one is 150 ms old. At 81 that leaves 69 ms, at 100
        // it leaves 50, and at 200 the moment has passed and the delay is 0.
        int64_t after;
        bool kept;
        int delay;
    } cases[] = { { 0, false, 0 }, { 80, false, 0 }, { 81, true, 150 - 81 }, { 100, true, 50 }, { 200, true, 0 }, { 449, true, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        // Counted from the start at 1000 and not from the previous case, so the rows do not add
        // up.
        clock.setMillis(1000 + c.after);
        const EffectPtr copy = effect(world::TimedSpark);
        const size_t before = tile->getEffects().size();
        tile->addThing(copy, -1);
        ASSERT_EQ(tile->getEffects().size(), before + (c.kept ? 1 : 0));
        if (c.kept) {
            EXPECT_EQ(copy->getDelay(), c.delay);
            // Taken off again so that first is the one earlier copy on the tile, and the next case
            // is measured against it.
            tile->removeThing(copy);
        } else {
            // The position is still invalid, so the tile turned the effect away before placing it.
            EXPECT_FALSE(copy->getPosition().isValid()) << "a dropped effect leaves no trace";
        }
    }
    // Another effect is not held up by this one.
    clock.setMillis(1000);
    // The clock is back at 1000, the moment at which another TimedSpark was dropped in the first
    // case. An effect of a different type is admitted there, and without a delay.
    const EffectPtr other = effect(world::Spark);
    tile->addThing(other, -1);
    EXPECT_EQ(other->getDelay(), 0);
    EXPECT_EQ(tile->getEffects().size(), 2u);
}

TEST_F(TileEffects, WhileOptimisingALaterCopyWaitsTwoThirdsAndALargerEffectHidesTheOlder)
{
    // Switched on before the first effect comes, so all the additions below follow the optimised
    // rules.
    g_app.forceEffectOptimization(true);
    clock.setMillis(5000);
    const TilePtr tile = g_map.createTile(Here);
    const EffectPtr first = effect(world::TimedSpark);
    tile->addThing(first, -1);
    clock.setMillis(5100);
    const EffectPtr copy = effect(world::TimedSpark);
    tile->addThing(copy, -1);
    // Two thirds of 450 are 300, and 100 ms have already passed, which leaves 200. Without
    // optimising the same copy would wait 50.
    EXPECT_EQ(copy->getDelay(), 300 - 100);

    // Optimising, a larger effect hides every drawn effect it outgrows.
    const EffectPtr blast = effect(world::Blast);
    tile->addThing(blast, -1);
    EXPECT_FALSE(first->isDrawable());
    // The copy is hidden too, although its own delay has not run out yet.
    EXPECT_FALSE(copy->isDrawable());
    EXPECT_TRUE(blast->isDrawable());
    // Hidden effects stay in the list, so its size says nothing about how many are drawn.
    EXPECT_EQ(tile->getEffects().size(), 3u);
}

TEST_F(TileEffects, EffectsStayOutOfTheStackAndTopEffectsComeFirst)
{
    clock.setMillis(100);
    const TilePtr tile = g_map.createTile(Here);
    tile->addThing(item(world::Ground), -1);
    const EffectPtr spark = effect(world::Spark), top = effect(world::TopSpark);
    tile->addThing(spark, -1);
    tile->addThing(top, -1);
    // The ground alone: effects are kept in a list of their own and take no stack position.
    EXPECT_EQ(tile->getThingCount(), 1);
    ASSERT_EQ(tile->getEffects().size(), 2u);
    // top was added second and still comes first, so the index in this list is not the order of
    // arrival.
    EXPECT_EQ(tile->getEffects()[0], top);
    EXPECT_EQ(tile->getEffects()[1], spark);
    EXPECT_EQ(spark->getPosition(), Here);
    EXPECT_FALSE(tile->isErasable());

    // Removing an effect leaves the flags as they are.
    const uint32_t flags = tile->getFlags();
    EXPECT_TRUE(tile->removeThing(spark));
    // The second removal finds nothing and says so, just as it does for an item.
    EXPECT_FALSE(tile->removeThing(spark));
    EXPECT_EQ(tile->getFlags(), flags);
    EXPECT_TRUE(tile->removeThing(top));
    // The ground is still on the tile after both effects are gone; clean takes it off, and then
    // the tile may be erased.
    tile->clean();
    EXPECT_TRUE(tile->isErasable());
}

TEST_F(MapWorldTest, TheTopThingsAreChosenForEachAction)
{
    using W = std::vector<uint16_t>;
    const struct
    {
        W stack;
        // The ground at index 0 answers where the thing above it is passed over: a Heavy item
        // gives move 0, a Splash gives use 0 and multiUse 0, and an IgnoreLook item gives look 0.
        int top, look, use, move, multiUse;
    } cases[] = {
        // Indexes into the stack (bottom first).
        { { world::Ground }, 0, 0, 0, 0, 0 },
        { { world::Ground, world::Border, world::Common }, 2, 2, 2, 2, 2 },
        { { world::Ground, world::Bottom, world::Top }, 2, 0, 2, 0, 1 },
        { { world::Ground, world::Heavy }, 1, 1, 1, 0, 1 },
        { { world::Ground, world::Splash }, 1, 1, 0, 1, 0 },
        { { world::Ground, world::IgnoreLook }, 1, 0, 1, 1, 1 },
        { { world::Ground, world::Common, world::ForceUse }, 1, 1, 1, 1, 2 },
        { { world::Ground, world::Bottom, world::Splash, world::Common }, 2, 2, 3, 2, 1 },
    };
    for (const auto& c : cases) {
        const TilePtr tile = g_map.createTile(Here);
        // Explicit indexes keep the listed order, on which the expected numbers depend; placed by
        // priority, a later common item would slip beneath an earlier one.
        for (size_t i = 0; i < c.stack.size(); ++i)
            tile->addThing(item(c.stack[i]), int(i));
        // The rows have no names, so the ids of the stack tell which one failed.
        SCOPED_TRACE(::testing::PrintToString(ids(tile)));
        // Turns the chosen thing back into its index. A thing that is not on the tile gives -1,
        // which matches no row.
        EXPECT_EQ(tile->getThingStackPos(tile->getTopThing()), c.top);
        EXPECT_EQ(tile->getThingStackPos(tile->getTopLookThing()), c.look);
        EXPECT_EQ(tile->getThingStackPos(tile->getTopUseThing()), c.use);
        EXPECT_EQ(tile->getThingStackPos(tile->getTopMoveThing()), c.move);
        EXPECT_EQ(tile->getThingStackPos(tile->getTopMultiUseThing()), c.multiUse);
    }

    const TilePtr empty = g_map.createTile(Here);
    // With no things there is no ground to fall back on, so each chooser returns null and its
    // caller has to check for it.
    EXPECT_FALSE(empty->getTopThing());
    EXPECT_FALSE(empty->getTopLookThing());
    EXPECT_FALSE(empty->getTopUseThing());
    EXPECT_FALSE(empty->getTopMoveThing());
    EXPECT_FALSE(empty->getTopMultiUseThing());
    EXPECT_FALSE(empty->getTopCreature());
    EXPECT_FALSE(empty->getGround());
}

TEST_F(MapWorldTest, WalkableNeedsAGroundAndClickableAGroundOrBottomBeforeAnyIgnoreLook)
{
    using W = std::vector<uint16_t>;
    const struct
    {
        W stack;
        // Order decides as well as presence. Ground below IgnoreLook is walkable and clickable,
        // while the same two the other way round are neither. A wall stops walking but leaves the
        // tile clickable.
        bool walkable, clickable;
    } cases[] = {
        { {}, false, false },
        { { world::Ground }, true, true },
        { { world::Common }, false, false },
        { { world::Bottom }, false, true },
        { { world::Ground, world::Wall }, false, true },
        { { world::IgnoreLook, world::Ground }, false, false },
        { { world::Ground, world::IgnoreLook }, true, true },
    };
    for (const auto& c : cases) {
        const TilePtr tile = g_map.createTile(Here);
        // The stack with IgnoreLook beneath the ground can only be built by index, as priority
        // would put the ground lowest.
        for (size_t i = 0; i < c.stack.size(); ++i)
            tile->addThing(item(c.stack[i]), int(i));
        SCOPED_TRACE(::testing::PrintToString(ids(tile)));
        EXPECT_EQ(tile->isWalkable(), c.walkable);
        EXPECT_EQ(tile->isClickable(), c.clickable);
    }
}

TEST_F(MapWorldTest, GroundSpeedAndMinimapColourComeFromTheStack)
{
    const TilePtr tile = g_map.createTile(Here);
    // 100 and 255 are the answers of a tile that has no ground and no coloured thing.
    EXPECT_EQ(tile->getGroundSpeed(), 100);
    EXPECT_EQ(tile->getMinimapColor(), 255);
    tile->addThing(item(world::Common), -1);
    EXPECT_EQ(tile->getMinimapColor(), 255) << "common items have no say";
    // By priority the ground goes beneath the common item already there, and from then on both
    // values come from it.
    tile->addThing(item(world::Ground), -1);
    EXPECT_EQ(tile->getGroundSpeed(), 150);
    EXPECT_EQ(tile->getMinimapColor(), 120);
    tile->addThing(item(world::Bottom), -1);
    // The ground's 120 is still in the stack, but Bottom lies above it and its 124 wins.
    EXPECT_EQ(tile->getMinimapColor(), 124) << "the highest thing with a colour";
    tile->addThing(item(world::Wall), -1);
    EXPECT_EQ(tile->getMinimapColor(), 124) << "a thing without a colour is passed over";
}
