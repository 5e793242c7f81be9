// Creatures on tiles and on the map: their place in the stack, the one the
// mouse takes, whether they block the way, and the map's table of known
// creatures through the sweep and the cleaning.
#include <gtest/gtest.h>

#include "game/Creature.h"
#include "game/Game.h"
#include "game/LocalPlayer.h"
#include "game/Outfit.h"
#include "map/MapTestSupport.h"
#include "map/MapView.h"
#include "runtime/EventDispatcher.h"
#include "ui/UIWidget.h"

using maptest::Here;
using maptest::MapWorldTest;
namespace world = testsupport::mapworld;

namespace {

// Sets nothing but the id. The map does not know the creature by that id until a test calls
// addCreature, which is separate from putting it on a tile.
CreaturePtr creature(uint32_t id)
{
    auto made = std::make_shared<Creature>();
    made->setId(id);
    return made;
}

// An outfit of the effect category with auxiliary id 13 is what makes a creature count as unseen
// when a tile decides whether it can be walked on.
void makeInvisible(const CreaturePtr& creature)
{
    Outfit outfit;
    outfit.setCategory(ThingCategoryEffect);
    outfit.setAuxId(13);
    creature->setOutfit(outfit);
}

} // namespace

TEST_F(MapWorldTest, ASecondCreatureGoesBelowTheFirstBeforeVersion854AndAboveFromIt)
{
    // With the ground at 0, version 853 gives the second creature 1 and the first 2, while 854
    // gives the first 1 and the second 2. The common item is at 3 either way.
    for (const auto& [version, firstBelow] : { std::pair{ 853, false }, std::pair{ 854, true } }) {
        SCOPED_TRACE(version);
        // The version has to be set before the creatures are added, because their place is settled
        // when they enter the stack.
        g_game.setClientVersion(uint16_t(version));
        // Each pass needs an empty tile: things left from the previous version would shift every
        // stack position checked below.
        const TilePtr tile = g_map.createTile(Here);
        tile->addThing(item(world::Ground), -1);
        const CreaturePtr first = creature(1), second = creature(2);
        tile->addThing(first, -1);
        tile->addThing(second, -1);
        const ItemPtr common = item(world::Common);
        tile->addThing(common, -1);
        EXPECT_EQ(tile->getThingStackPos(first), firstBelow ? 1 : 2);
        EXPECT_EQ(tile->getThingStackPos(second), firstBelow ? 2 : 1);
        EXPECT_EQ(tile->getThingStackPos(common), 3) << "common items lie above the creatures";
        EXPECT_TRUE(tile->hasCreatures());
        EXPECT_EQ(tile->getCreatures(), (firstBelow ? std::vector<CreaturePtr>{ first, second } : std::vector<CreaturePtr>{ second, first }));
    }
}

TEST_F(MapWorldTest, TheTopCreatureIsAnyoneButTheLocalPlayerFirst)
{
    const TilePtr tile = g_map.createTile(Here);
    tile->addThing(item(world::Ground), -1);
    EXPECT_FALSE(tile->getTopCreature());

    const auto player = std::make_shared<LocalPlayer>();
    tile->addThing(player, -1);
    // Alone on the tile, the local player is the answer for either argument. It only gives way
    // once another creature stands there.
    EXPECT_EQ(tile->getTopCreature(false), player);
    EXPECT_EQ(tile->getTopCreature(true), player);
    const CreaturePtr other = creature(7);
    tile->addThing(other, -1);
    EXPECT_EQ(tile->getTopCreature(), other);
    EXPECT_EQ(tile->getTopMultiUseThing(), other);
    EXPECT_EQ(tile->getTopLookThing(), tile->getThing(1)) << "the first creature from the bottom";
    EXPECT_EQ(tile->getHighlightIndex(), tile->getThingStackPos(other)) << "the selection takes the creature";

    // A tile without creatures in its stack answers its last walking creature.
    const TilePtr walkedOver = g_map.createTile(Position(101, 100, 7));
    walkedOver->addThing(item(world::Ground), -1);
    const CreaturePtr a = creature(8), b = creature(9);
    // Walking creatures are kept in a list of their own, in the order they were added, and the
    // last one answers for the tile.
    walkedOver->addWalkingCreature(a);
    walkedOver->addWalkingCreature(b);
    EXPECT_EQ(walkedOver->getTopCreature(), b);
    EXPECT_TRUE(walkedOver->getCreatures().empty()) << "walking creatures are not in the stack";
    // Both have to go before the flag check, since a creature still walking over the tile would
    // count there.
    walkedOver->removeWalkingCreature(b);
    walkedOver->removeWalkingCreature(a);
    EXPECT_FALSE(walkedOver->hasCreatures()) << "the flags are rebuilt without them";
    EXPECT_TRUE(walkedOver->getWalkingCreatures().empty());
}

TEST_F(MapWorldTest, CreaturesBlockTheWayUnlessPassableOrUnseen)
{
    // Being unseen opens the way past a monster but not past a player: the last two rows differ
    // only in that.
    const struct
    {
        const char* name;
        bool passable, invisible, player;
        bool walkable;
    } cases[] = {
        { "a creature", false, false, false, false },
        { "a passable creature", true, false, false, true },
        { "an invisible monster", false, true, false, true },
        { "an invisible player", false, true, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TilePtr tile = g_map.createTile(Here);
        tile->addThing(item(world::Ground), -1);
        const CreaturePtr standing = c.player ? std::make_shared<LocalPlayer>() : creature(5);
        standing->setPassable(c.passable);
        if (c.invisible)
            makeInvisible(standing);
        tile->addThing(standing, -1);
        EXPECT_EQ(tile->isWalkable(), c.walkable);
        // With true the creatures are left out of the question and only the rest of the tile
        // counts, so every row must pass.
        EXPECT_TRUE(tile->isWalkable(true));
    }
    // A creature with no ground under it: never walkable.
    const TilePtr bare = g_map.createTile(Position(300, 300, 7));
    bare->addThing(creature(6), -1);
    EXPECT_FALSE(bare->getGround());
    // Leaving the creature out does not help here, because the missing ground alone closes the
    // tile.
    EXPECT_FALSE(bare->isWalkable(true));
}

TEST_F(MapWorldTest, TheSweepTakesUnawareCreaturesOffTheirTilesAndKeepsThemKnown)
{
    const struct
    {
        // The range is not symmetric: 9 tiles to the left of the centre at x = 1000 is outside,
        // while 9 to the right and 7 down is still inside. The third position checks that the
        // floor above is kept too.
        Position pos;
        bool kept;
    } cases[] = { { Position(991, 1000, 7), false }, { Position(1009, 1007, 7), true }, { Position(1001, 1001, 6), true } };
    std::vector<CreaturePtr> creatures;
    uint32_t id = 100;
    for (const auto& c : cases) {
        const CreaturePtr made = creature(++id);
        g_map.addThing(item(world::Ground), c.pos, -1);
        g_map.addThing(made, c.pos, -1);
        // The table of known creatures is filled separately from the tiles. Without this call the
        // lookups by id below would find nothing.
        g_map.addCreature(made);
        creatures.push_back(made);
    }
    // Moving the centre is what sets off the sweep, so everything has to be in place before it.
    g_map.setCentralPosition(Position(1000, 1000, 7));
    for (size_t i = 0; i < creatures.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << cases[i].pos);
        EXPECT_EQ(g_map.getCreatureById(creatures[i]->getId()), creatures[i]) << "known whatever the range";
        const TilePtr& tile = g_map.getTile(cases[i].pos);
        // The tile itself may be gone after the sweep, so it is tested before its stack is asked.
        // A missing tile and a missing creature both count as not kept.
        EXPECT_EQ(tile && tile->getThingStackPos(creatures[i]) != -1, cases[i].kept);
    }

    // Forgetting an id keeps the creature on its tile; id 0 is nobody.
    g_map.removeCreatureById(0);
    g_map.removeCreatureById(creatures[1]->getId());
    EXPECT_FALSE(g_map.getCreatureById(creatures[1]->getId()));
    // The table and the tile's stack are independent: dropping the id must not touch the stack.
    EXPECT_NE(g_map.getTile(cases[1].pos)->getThingStackPos(creatures[1]), -1);
}

TEST_F(MapWorldTest, WithTheTileKeepingFeatureTheSweepLeavesTheTiles)
{
    // The feature splits the sweep in two: a tile out of range stays with its ground, but the
    // creature on it is still removed.
    g_game.enableFeature(Zan::GameKeepUnawareTiles);
    const CreaturePtr far = creature(1);
    g_map.addThing(item(world::Ground), Position(500, 500, 7), -1);
    g_map.addThing(far, Position(500, 500, 7), -1);
    g_map.addCreature(far);
    g_map.setCentralPosition(Position(1000, 1000, 7));
    ASSERT_TRUE(g_map.getTile(Position(500, 500, 7)));
    EXPECT_EQ(g_map.getTile(Position(500, 500, 7))->getThingStackPos(far), -1) << "creatures still leave";
    // Switched off before the second half, since it would keep the tile at 1040 that has to be
    // dropped there.
    g_game.disableFeature(Zan::GameKeepUnawareTiles);

    // Four times the range keeps what the plain range drops.
    g_game.enableFeature(Zan::GameWideTileSweep);
    // These lie 30 and 40 tiles right of the centre. Four times the 9 tiles kept in the sweep test
    // is 36, which falls between them.
    g_map.createTile(Position(1030, 1000, 7));
    g_map.createTile(Position(1040, 1000, 7));
    // The centre moves one tile down so that the position is a new one. The distances in x stay 30
    // and 40.
    g_map.setCentralPosition(Position(1000, 1001, 7));
    EXPECT_TRUE(g_map.getTile(Position(1030, 1000, 7)));
    EXPECT_FALSE(g_map.getTile(Position(1040, 1000, 7)));
    g_game.disableFeature(Zan::GameWideTileSweep);
}

TEST_F(MapWorldTest, CleaningTakesTheCreaturesAndTheirInformationWidgetsAway)
{
    const CreaturePtr known = creature(3);
    g_map.addThing(item(world::Ground), Here, -1);
    g_map.addThing(known, Here, -1);
    g_map.addCreature(known);
    const auto info = std::make_shared<UIWidget>();
    // Giving a creature an information widget also attaches that widget to the map, so cleaning
    // has to undo both links.
    known->setWidgetInformation(info);
    ASSERT_TRUE(g_map.isWidgetAttached(info));

    g_map.cleanDynamicThings();
    EXPECT_FALSE(g_map.getCreatureById(3));
    EXPECT_EQ(g_map.getTile(Here)->getThingStackPos(known), -1);
    EXPECT_FALSE(known->getWidgetInformation());
    // The test still holds a pointer to the widget, so it can be asked about its state after the
    // map and the creature have let go of it.
    EXPECT_TRUE(info->isDestroyed());
    EXPECT_FALSE(g_map.isWidgetAttached(info));
}

TEST_F(MapWorldTest, ColouringACreatureTintsTheTopItemOfItsTile)
{
    const CreaturePtr standing = creature(4);
    const ItemPtr ground = item(world::Ground);
    g_map.addThing(ground, Here, -1);
    g_map.addThing(standing, Here, -1);
    // The creature is handed over only to find its tile. The colour goes to the top thing there if
    // that is an item, so nothing is tinted while the creature itself is on top.
    g_map.colorizeThing(standing, Color::red);
    EXPECT_EQ(ground->getColor().rgba(), Color::white.rgba()) << "the top thing is the creature itself";

    const ItemPtr common = item(world::Common);
    g_map.addThing(common, Here, -1);
    g_map.colorizeThing(standing, Color::red);
    EXPECT_EQ(common->getColor().rgba(), Color::red.rgba());
    g_map.removeThingColor(standing);
    // Removal leaves the colour at 0, not at the white that an untouched item reports.
    EXPECT_EQ(common->getColor().rgba(), 0u);
}

TEST_F(MapWorldTest, TheMinimapSeesTheGroundUnderACreature)
{
    g_map.addThing(item(world::Ground), Here, -1);
    g_map.addThing(creature(1), Here, -1);
    // The colour 120 and the speed 15 come from the ground item. The creature above it adds
    // nothing to the record.
    EXPECT_EQ(g_minimap.getTile(Here), (MinimapTile{ MinimapTileSeen, 120, 15 }));
}

TEST_F(MapWorldTest, CleaningStopsEveryViewFollowingWhereItsCreatureStood)
{
    const auto view = std::make_shared<MapView>(), idle = std::make_shared<MapView>();
    g_map.addMapView(view);
    g_map.addMapView(idle);
    const CreaturePtr followed = creature(11);
    g_map.addThing(item(world::Ground), Here, -1);
    g_map.addThing(followed, Here, -1);
    g_map.addCreature(followed);
    // Following links both ways: the view knows its creature, and the creature knows that a camera
    // follows it. The clean has to release both ends.
    view->followCreature(followed);
    EXPECT_TRUE(view->isFollowingCreature());
    EXPECT_TRUE(followed->isCameraFollowing());
    EXPECT_EQ(view->getCameraPosition(), Here);

    g_map.clean();
    EXPECT_FALSE(view->isFollowingCreature());
    EXPECT_FALSE(followed->isCameraFollowing());
    // The creature leaves its tile during the clean, so the view must have taken over its position
    // to stay here.
    EXPECT_EQ(view->getCameraPosition(), Here);
    EXPECT_FALSE(idle->getCameraPosition().isValid()) << "a view that followed nobody is left as it was";
    // The map is global and outlives the test, so the views have to be taken off it again.
    g_map.removeMapView(view);
    g_map.removeMapView(idle);
}
