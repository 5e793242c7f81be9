// The map's geometric questions: the creatures around a position, the line
// of sight, the cover of the floors above and the tile's caches of it.
#include <gtest/gtest.h>

#include <functional>

#include "game/Creature.h"
#include "game/Game.h"
#include "game/LocalPlayer.h"
#include "protocol/ProtocolGame.h"
#include "runtime/EventDispatcher.h"
#include "support/LuaTestSupport.h"
#include "map/MapTestSupport.h"
#include "map/SpectatorPattern.h"

using maptest::Here;
using maptest::MapWorldTest;
namespace world = testsupport::mapworld;

namespace {

// A ground with a creature of the id on it.
CreaturePtr standAt(const Position& pos, uint32_t id)
{
    const TilePtr& tile = g_map.getOrCreateTile(pos);
    // A ground that is already there is kept, so the helper can be called for a tile that an
    // earlier call furnished without laying a second ground.
    if (!tile->getGround())
        tile->addThing(Item::create(world::Ground), -1);
    auto creature = std::make_shared<Creature>();
    creature->setId(id);
    tile->addThing(creature, -1);
    return creature;
}

// The ids keep the order of the list, so comparing the result also checks the order in which the
// map returned the creatures, not just which ones it found.
std::vector<uint32_t> idsOf(const CreatureVector& creatures)
{
    std::vector<uint32_t> ids;
    for (const CreaturePtr& creature : creatures)
        ids.push_back(creature->getId());
    return ids;
}

// The id of the creature standing at (x, y) of the 5 x 5 square around the centre.
uint32_t idAt(int dx, int dy) { return uint32_t((dy + 2) * 5 + (dx + 2) + 1); }

// Ids 1 to 25 rise in reading order: (-2, -2) gets 1, the centre gets 2 * 5 + 2 + 1 = 13 and (2,
// 2) gets 25. A result that is shifted or walked by columns therefore differs from the expected
// list.
void fillSquareAroundCentre()
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            standAt(Position(Here.x + dx, Here.y + dy, Here.z), idAt(dx, dy));
}

// The thing joins whatever the tile already holds, and the tile is made when there is none. Calls
// for one position add up, so a test that needs a bare position has to clean the map first. No
// ground is laid along with it: a wall can be the sole thing on its tile.
void place(const Position& pos, uint16_t id)
{
    g_map.getOrCreateTile(pos)->addThing(Item::create(id), -1);
}

} // namespace

TEST_F(MapWorldTest, SpectatorsAreListedRowByRowFromTheTopLeftOnTheFloorsOfTheCentralPosition)
{
    g_map.setCentralPosition(Here);
    fillSquareAroundCentre();
    // One tile to every side gives three rows of three, ids 7, 8, 9, then 12, 13, 14, then 17, 18,
    // 19.
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRange(Here, false, 1, 1)),
              (std::vector<uint32_t>{ idAt(-1, -1), idAt(0, -1), idAt(1, -1), idAt(-1, 0), idAt(0, 0), idAt(1, 0),
                                      idAt(-1, 1), idAt(0, 1), idAt(1, 1) }));
    // The four reaches are west, east, north and south, in that order. With 0, 2, 1, 0 the area
    // runs from x 0 to 2 and from y -1 to 0 around the centre, which is ids 8, 9, 10 and 13, 14,
    // 15.
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRangeEx(Here, false, 0, 2, 1, 0)),
              (std::vector<uint32_t>{ idAt(0, -1), idAt(1, -1), idAt(2, -1), idAt(0, 0), idAt(1, 0), idAt(2, 0) }));

    // Over several floors the window of the central position counts (floors
    // 0 to 7 above ground), not the floor of the centre asked about.
    for (int z = 0; z <= 9; ++z)
        if (z != Here.z)
            standAt(Position(300, 300, uint8_t(z)), uint32_t(200 + z));
    // The loop left out the floor of Here, so floor 7 gets its creature separately. A second
    // creature with id 207 on this tile would show up twice in the lists expected below.
    standAt(Position(300, 300, 7), 207);
    for (const uint8_t floor : { uint8_t(7), uint8_t(9) }) {
        SCOPED_TRACE(int(floor));
        EXPECT_EQ(idsOf(g_map.getSpectatorsInRange(Position(300, 300, floor), true, 0, 0)),
                  (std::vector<uint32_t>{ 200, 201, 202, 203, 204, 205, 206, 207 }));
    }
    // Without the multi-floor flag the floor asked about is searched itself, even though floor 9
    // lies outside the window that hid creature 209 from the searches above.
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRange(Position(300, 300, 9), false, 0, 0)), std::vector<uint32_t>{ 209 });

    // The aware range: 8 west, 9 east, 6 north, 7 south.
    standAt(Position(Here.x - 8, Here.y + 7, 7), 300);
    standAt(Position(Here.x + 9, Here.y - 6, 7), 301);
    // This one stands one tile beyond the eastern reach of 9 and must not be counted, which leaves
    // the 25 of the square and the two on the range's edges.
    standAt(Position(Here.x + 10, Here.y, 7), 302);
    const std::vector<uint32_t> aware = idsOf(g_map.getSpectators(Here, false));
    EXPECT_EQ(aware.size(), 25u + 2);
    // Rows come before columns in the order: 301 stands in the northernmost row, y - 6, and so
    // comes first although it is the furthest east, while 300 in the row y + 7 comes last.
    EXPECT_EQ(aware.front(), 301u);
    EXPECT_EQ(aware.back(), 300u);
}

TEST_F(MapWorldTest, SpectatorSearchesAtTheMapsEdgesAndOverHugeRangesStayOnTheMap)
{
    g_map.setCentralPosition(Position(65534, 65534, 15));
    standAt(Position(0, 0, 0), 1);
    standAt(Position(65534, 65534, 15), 2);
    // The area asked for starts at -3 on both axes here, and in the next search it ends at 65537,
    // which no longer fits 16 bits. Both have to be cut to the map rather than wrap round to its
    // other side.
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRange(Position(0, 0, 0), false, 3, 3)), std::vector<uint32_t>{ 1 });
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRange(Position(65534, 65534, 15), true, 3, 3)), std::vector<uint32_t>{ 2 });
    // The whole map in one call: only the blocks the floor holds are walked.
    EXPECT_EQ(idsOf(g_map.getSpectatorsInRange(Position(0, 0, 0), false, INT32_MAX, INT32_MAX)), std::vector<uint32_t>{ 1 });
    // Centred on the corner, five of the nine marked cells fall off the map. They are passed over,
    // and the search still succeeds with the cells that remain.
    EXPECT_EQ(idsOf(g_map.getSpectatorsByPattern(Position(0, 0, 0), "111\n111\n111", Zan::North)), std::vector<uint32_t>{ 1 });
    // A floor number past the last floor gives an empty list; it must not be used to look up a
    // floor that does not exist.
    EXPECT_TRUE(g_map.getSpectatorsInRange(Position(0, 0, 200), false, 3, 3).empty());
}

TEST_F(MapWorldTest, PatternsMarkTheirCellsOrLogWhyTheyAreInvalid)
{
    fillSquareAroundCentre();
    const std::vector<uint32_t> centreOnly{ idAt(0, 0) };
    const std::string oddError = "Invalid pattern for getSpectatorsByPattern, width and height should be odd";
    const struct
    {
        // A row ends at a separator once it holds two cells. In the last case the lone cell
        // therefore joins the two after it, giving two rows of three, and the height of 2 is
        // refused as even.
        const char* pattern;
        // Each number is cast to a direction and run separately. A letter marks its cell for its
        // own direction alone, in either case: in the pattern with E, e, W and w, direction 1
        // finds the creatures under E and e, and direction 3 those under W and w.
        std::vector<int> directions;
        std::vector<uint32_t> ids;
        std::string error;
    } cases[] = {
        { "000\n010\n000", { 0, 1, 2, 3 }, centreOnly, "" },
        { "N", { 0 }, centreOnly, "" },
        { "n", { 1, 2, 3 }, {}, "" },
        { "-+-\n+1+\n-+-", { 0 }, { idAt(0, -1), idAt(-1, 0), idAt(0, 0), idAt(1, 0), idAt(0, 1) }, "" },
        { "NEe\nsWw\n000", { 1 }, { idAt(0, -1), idAt(1, -1) }, "" },
        { "NEe\nsWw\n000", { 3 }, { idAt(0, 0), idAt(1, 0) }, "" },
        // Separators of any kind, repeated, end a row of two cells or more.
        { "\n\n111;;111x111\n", { 0 }, { idAt(-1, -1), idAt(0, -1), idAt(1, -1), idAt(-1, 0), idAt(0, 0), idAt(1, 0),
                                          idAt(-1, 1), idAt(0, 1), idAt(1, 1) }, "" },
        { "11\n11", { 0 }, {}, oddError + " (height: 2 width: 2)" },
        { "", { 0 }, {}, oddError + " (height: 0 width: 0)" },
        { "111\n11", { 0 }, {}, "Invalid pattern for getSpectatorsByPattern: 111\n11" },
        // A lone cell joins the next row, so these rows read 2 then 1 cells.
        // (The script bindings' own description reads a valid column here;
        // the map's rule, which the binding calls, is kept.)
        { "1\n1\n1", { 0 }, {}, "Invalid pattern for getSpectatorsByPattern: 1\n1\n1" },
        { "1\n11\n111", { 0 }, {}, oddError + " (height: 2 width: 3)" },
    };
    for (const auto& c : cases) {
        for (const int direction : c.directions) {
            SCOPED_TRACE(std::string(c.pattern) + " direction " + std::to_string(direction));
            // The capture has to exist before the search runs, and a new one for every direction
            // keeps the lines of one run out of the next comparison.
            luatest::LogCapture log;
            const CreatureVector found = g_map.getSpectatorsByPattern(Here, c.pattern, Zan::Direction(direction));
            // A refused pattern yields an empty list as well as its log line; a pattern that is
            // merely unmarked, such as n facing east, yields an empty list and logs nothing.
            EXPECT_EQ(idsOf(found), c.ids);
            if (c.error.empty())
                EXPECT_TRUE(log.lines().empty());
            else
                EXPECT_EQ(log.lines(), std::vector<std::string>{ "ERROR: " + c.error });
        }
    }
}

TEST_F(MapWorldTest, SightIsBlockedByProjectileBlockersOnTheLineButNotByTheStart)
{
    const Position from(100, 100, 7), to(103, 100, 7);
    for (int x = 100; x <= 103; ++x)
        place(Position(x, 100, 7), world::Ground);
    EXPECT_TRUE(g_map.isSightClear(from, to));
    place(from, world::Wall);
    EXPECT_TRUE(g_map.isSightClear(from, to)) << "the start's own tile is not looked at";
    EXPECT_FALSE(g_map.isSightClear(to, from)) << "walking back, it is the end";
    place(Position(102, 100, 7), world::Wall);
    EXPECT_FALSE(g_map.isSightClear(from, to));
    // The wall placed on this tile earlier is still there, but a line that ends where it starts
    // has no step to test.
    EXPECT_TRUE(g_map.isSightClear(from, from));

    // Looking down: the floors between must be empty at the end's column.
    EXPECT_TRUE(g_map.isSightClear(Position(200, 200, 6), Position(200, 200, 7)));
    // The thing lies on floor 6, the start's own floor, and still blocks. The check of the column
    // thus begins at the higher floor itself, not at the one below it.
    place(Position(200, 200, 6), world::Common);
    EXPECT_FALSE(g_map.isSightClear(Position(200, 200, 6), Position(200, 200, 7)));
    EXPECT_FALSE(g_map.isSightClear(Position(200, 200, 7), Position(200, 200, 6))) << "the higher floor starts";
}

TEST_F(MapWorldTest, TheSightLineChoosesItsStepsByTheLineErrorWithItsTieRules)
{
    // Each case: the line, a tile the walk passes (a wall there blocks) and
    // one beside the line it passes by (a wall there does not).
    const struct
    {
        const char* name;
        // The first two cases are ties. From (100, 100) to (102, 101) the line crosses x 101 at y
        // 100.5, equally near to y 100 and y 101, and the walk takes the single step to (101, 100)
        // over the diagonal one to (101, 101).
        Position from, to, passed, passedBy;
    } cases[] = {
        { "a shallow line moves x first", Position(100, 100, 7), Position(102, 101, 7), Position(101, 100, 7), Position(101, 101, 7) },
        { "a steep line moves y first", Position(100, 100, 7), Position(101, 102, 7), Position(100, 101, 7), Position(101, 101, 7) },
        { "an exact diagonal moves both", Position(100, 100, 7), Position(102, 102, 7), Position(101, 101, 7), Position(101, 100, 7) },
        { "the diagonal's other side", Position(100, 100, 7), Position(102, 102, 7), Position(101, 101, 7), Position(100, 101, 7) },
        { "westward and north", Position(102, 102, 7), Position(100, 101, 7), Position(101, 102, 7), Position(101, 101, 7) },
        { "the end's own tile", Position(100, 100, 7), Position(103, 100, 7), Position(103, 100, 7), Position(103, 101, 7) },
        // Near the far corners the line's products pass 32 bits.
        { "across the whole map", Position(65534, 0, 7), Position(0, 65534, 7), Position(32767, 32767, 7), Position(32768, 32767, 7) },
        { "along the far edge", Position(65534, 65534, 7), Position(65530, 65532, 7), Position(65532, 65533, 7), Position(65532, 65534, 7) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Walls of the case before would otherwise stay and could block this line.
        g_map.clean();
        // The wall beside the line goes up first and alone, so that a clear sight proves it was
        // passed by. Just one more wall is then added, and the change to blocked can come from
        // that tile only. The other positions on the line have no tile, which does not block.
        place(c.passedBy, world::Wall);
        EXPECT_TRUE(g_map.isSightClear(c.from, c.to));
        place(c.passed, world::Wall);
        EXPECT_FALSE(g_map.isSightClear(c.from, c.to));
    }
}

TEST_F(MapWorldTest, ThePositionIsCoveredByAnOpaqueTileOrALargeGroundOnTheFloorsAbove)
{
    const Position pos(100, 100, 7);
    EXPECT_FALSE(g_map.isCovered(pos, 0));
    place(Position(101, 101, 6), world::Opaque);
    EXPECT_TRUE(g_map.isCovered(pos, 0));
    EXPECT_TRUE(g_map.isCovered(pos, 6));
    EXPECT_FALSE(g_map.isCovered(pos, 7)) << "floor 6 is above the first floor 7";

    g_map.clean();
    // Going up one floor moves the position one tile south-east: (100, 100, 7) becomes (101, 101,
    // 6), (102, 102, 5) and then (103, 103, 4). The large ground lies one further tile south-east
    // of that.
    place(Position(104, 104, 4), world::LargeGround);
    EXPECT_TRUE(g_map.isCovered(pos, 0)) << "the large ground south-east of (103, 103, 4)";
    // The search ends at floor 5, so the large ground on floor 4 is never reached.
    EXPECT_FALSE(g_map.isCovered(pos, 5));
    EXPECT_FALSE(g_map.isCovered(Position(100, 100, 0), 0)) << "nothing is above floor 0";
    EXPECT_FALSE(g_map.isCovered(Position(65535, 100, 7), 0));
    EXPECT_FALSE(g_map.isCovered(Position(100, 100, 200), 0)) << "a floor beyond the map's steps nowhere";
}

TEST_F(MapWorldTest, ThePositionIsCompletelyCoveredByEachOfTheThreeRules)
{
    const Position pos(100, 100, 7);
    // The position given is the north-west corner of the two by two tiles. The same helper thus
    // serves the rule that looks east and south from the tile above, starting at (101, 101, 6),
    // and the one that looks west and north, starting at (100, 100, 6).
    const auto square = [](int x, int y, uint8_t z, uint16_t id) {
        for (int i = 0; i <= 1; ++i)
            for (int j = 0; j <= 1; ++j)
                place(Position(x + i, y + j, z), id);
    };
    const struct
    {
        const char* name;
        // The setup is held back as a function because the loop cleans the map before every case;
        // things placed while the table is built would be lost.
        std::function<void()> build;
        bool covered;
    } cases[] = {
        { "four large grounds from the tile above, east and south", [&] { square(101, 101, 6, world::LargeGround); }, true },
        { "three large grounds", [&] { place(Position(101, 101, 6), world::LargeGround); place(Position(102, 101, 6), world::LargeGround);
                                       // The corner (102, 102, 6) stays open, and all four are
                                       // needed.
                                       place(Position(101, 102, 6), world::LargeGround); }, false },
        { "an opaque tile above an empty position", [&] { place(Position(101, 101, 6), world::Opaque); }, true },
        { "an opaque tile above a plain tile", [&] { place(pos, world::Ground); place(Position(101, 101, 6), world::Opaque); }, true },
        { "an opaque tile above a wide thing", [&] { place(pos, world::Wide); place(Position(101, 101, 6), world::Opaque); }, false },
        { "four opaque tiles from the tile above, west and north", [&] { place(pos, world::Wide); square(100, 100, 6, world::Opaque); }, true },
        { "the rules two floors up", [&] { place(pos, world::Wide); square(100, 100, 5, world::Opaque); }, false },
        { "four opaque tiles two floors up", [&] { place(pos, world::Wide); square(101, 101, 5, world::Opaque); }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.clean();
        c.build();
        // Two floors up the tile above is (102, 102, 5). The square from (101, 101, 5) includes it
        // with its west and north neighbours and covers; the square from (100, 100, 5) ends at
        // (101, 101, 5), misses it and does not.
        EXPECT_EQ(g_map.isCompletelyCovered(pos, 0), c.covered);
    }
    g_map.clean();
    place(Position(100, 100, 0), world::Ground);
    EXPECT_FALSE(g_map.isCompletelyCovered(Position(100, 100, 0), 0)) << "floor 0 has no floor above";

    // A walking creature reaches beyond its tile as a wide thing does.
    g_map.clean();
    place(pos, world::Ground);
    place(Position(101, 101, 6), world::Opaque);
    // The same ground under the same opaque tile is covered in the table above, so the walking
    // creature alone turns the answer to false.
    g_map.getTile(pos)->addWalkingCreature(std::make_shared<Creature>());
    EXPECT_FALSE(g_map.isCompletelyCovered(pos, 0));
}

TEST_F(MapWorldTest, TheTileCachesItsCoverPerFirstFloorUntilAskedToReset)
{
    const Position pos(100, 100, 7);
    place(pos, world::Ground);
    const TilePtr tile = g_map.getTile(pos);
    place(Position(101, 101, 6), world::Opaque);
    const TilePtr above = g_map.getTile(Position(101, 101, 6));

    EXPECT_TRUE(tile->isCovered(0));
    EXPECT_TRUE(tile->isCovered(6));
    EXPECT_FALSE(tile->isCovered(7)) << "the tile's own floor as the first floor";
    // Taking the opaque thing from the upper tile does not tell the tile below, whose stored
    // answers now differ from the map. The checks that follow rely on this to tell a cached answer
    // from a fresh one.
    ASSERT_TRUE(above->removeThing(above->getThing(0)));
    EXPECT_TRUE(tile->isCovered(0)) << "cached";
    EXPECT_FALSE(tile->isCovered(5)) << "another first floor is asked afresh";
    EXPECT_FALSE(tile->isCompletelyCovered(0, true));
    EXPECT_FALSE(tile->isCovered(0)) << "the reset cleared both caches";

    // A complete cover fills the partial one as well.
    above->addThing(Item::create(world::Opaque), -1);
    EXPECT_FALSE(tile->isCompletelyCovered(0, false)) << "the answer of the reset is cached";
    EXPECT_TRUE(tile->isCompletelyCovered(0, true));
    ASSERT_TRUE(above->removeThing(above->getThing(0)));
    // The reset just before cleared the partial answer, and nobody has asked for it since. With
    // the opaque thing gone a fresh look would say false, so this true can only have been stored
    // by the complete check.
    EXPECT_TRUE(tile->isCovered(0));
    EXPECT_TRUE(tile->isCompletelyCovered(0, false));

    // What moves or shines is never wholly covered, and that is not cached.
    const struct
    {
        const char* name;
        // Each remove undoes its add, leaving the plain ground that the second check needs.
        std::function<void(const TilePtr&)> add, remove;
    } uncached[] = {
        { "a creature", [](const TilePtr& t) { t->addThing(std::make_shared<Creature>(), -1); },
          [](const TilePtr& t) { t->removeThing(t->getThing(t->getThingCount() - 1)); } },
        { "a light", [](const TilePtr& t) { t->addThing(Item::create(world::Lamp), -1); },
          [](const TilePtr& t) { t->removeThing(t->getThing(t->getThingCount() - 1)); } },
        { "a walking creature", [](const TilePtr& t) { t->addWalkingCreature(std::make_shared<Creature>()); },
          [](const TilePtr& t) { t->removeWalkingCreature(t->getWalkingCreatures().front()); } },
    };
    for (const auto& c : uncached) {
        SCOPED_TRACE(c.name);
        g_map.clean();
        place(pos, world::Ground);
        // The tile has to be fetched again after every clean, since the map has dropped the one of
        // the previous case. A new tile also starts without cached answers.
        const TilePtr fresh = g_map.getTile(pos);
        place(Position(101, 101, 6), world::Opaque);
        c.add(fresh);
        EXPECT_FALSE(fresh->isCompletelyCovered(0, false));
        c.remove(fresh);
        // No reset is asked for here. Had the false answer above been cached, it would come back
        // now.
        EXPECT_TRUE(fresh->isCompletelyCovered(0, false));
    }

    g_map.clean();
    place(Position(100, 100, 0), world::Ground);
    EXPECT_FALSE(g_map.getTile(Position(100, 100, 0))->isCovered(0));
    EXPECT_FALSE(g_map.getTile(Position(100, 100, 0))->isCompletelyCovered(0, false));
}

TEST_F(MapWorldTest, LookingIsPossibleOnATileThatBlocksNoProjectile)
{
    EXPECT_FALSE(g_map.isLookPossible(Here)) << "no tile";
    place(Here, world::Ground);
    EXPECT_TRUE(g_map.isLookPossible(Here));
    place(Here, world::Wall);
    EXPECT_FALSE(g_map.isLookPossible(Here));
    // With nobody to shoot, the answer is false whatever the distance or the sight.
    EXPECT_FALSE(g_map.getTile(Here)->canShoot(0)) << "no local player";
}

TEST(SpectatorPattern, ReadsItsCellsRowMajor)
{
    const SpectatorPattern pattern = SpectatorPattern::parse("+-+\n-N-\n+-+", Zan::North);
    EXPECT_TRUE(pattern.error.empty());
    EXPECT_EQ(pattern.width, 3);
    EXPECT_EQ(pattern.height, 3);
    // The cell at column x of row y has the index y * 3 + x. The N in the middle is therefore
    // index 4, marked because the pattern is read facing north.
    EXPECT_EQ(pattern.marked, (std::vector<bool>{ true, false, true, false, true, false, true, false, true }));
}

TEST_F(MapWorldTest, TheLocalPlayerShootsAlongItsLineOfSightWithinTheDistance)
{
    // A replay of a record that cannot be read makes the local player and ends.
    g_luaInterface.declareClass("Protocol", "LuaObject");
    // The parent class is declared first, as this one names it as its base.
    g_luaInterface.declareClass("ProtocolGame", "Protocol");
    g_game.setProtocolVersion(1098);
    g_game.setSessionMaker(&ProtocolGame::makeSession);
    g_game.playRecord("missing.rec");
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    // Distance and sight are both measured from here, so the target at x 103 is three tiles away:
    // within 3, but not within 2.
    player->setPosition(Position(100, 100, 7));
    for (int x = 100; x <= 103; ++x)
        place(Position(x, 100, 7), world::Ground);
    const TilePtr target = g_map.getTile(Position(103, 100, 7));
    EXPECT_TRUE(target->canShoot(0)) << "0: any distance, sight only";
    EXPECT_TRUE(target->canShoot(3));
    EXPECT_FALSE(target->canShoot(2)) << "three tiles away";
    place(Position(102, 100, 7), world::Wall);
    EXPECT_FALSE(target->canShoot(0));
    // A distance of 5 would be enough, so the refusal comes from the wall at x 102.
    EXPECT_FALSE(target->canShoot(5));

    g_game.processDisconnect();
    g_game.resetGameStates();
    // Events put off to the dispatcher run when it is polled. Several rounds also give a turn to
    // events that were queued by earlier ones, before the check that no session is left for later
    // tests.
    for (int i = 0; i < 3; ++i)
        g_dispatcher.poll();
    EXPECT_FALSE(ProtocolGame::ofSession());
}
