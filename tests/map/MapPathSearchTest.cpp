// The three path searches: the direct one over tiles and the minimap, the
// asynchronous one on the thread pool, and the path map of every reachable
// position.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/Clock.h"
#include "game/Creature.h"
#include "game/LocalPlayer.h"
#include "support/LuaTestSupport.h"
#include "map/EveryPathOptions.h"
#include "map/MapTestSupport.h"
#include "runtime/EventDispatcher.h"
#include "stdext/cast.h"
#include "support/Eventually.h"

using maptest::Here;
using maptest::MapWorldTest;
namespace world = testsupport::mapworld;
using Dirs = std::vector<Zan::Direction>;

namespace {

void ground(int x0, int y0, int x1, int y1, uint16_t id = world::FullGround, uint8_t z = 7)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            g_map.getOrCreateTile(Position(x, y, z))->addThing(Item::create(id), -1);
}

void put(const Position& pos, const ThingPtr& thing) { g_map.getOrCreateTile(pos)->addThing(thing, -1); }

CreaturePtr creature(uint32_t id = 5)
{
    auto made = std::make_shared<Creature>();
    made->setId(id);
    return made;
}

// What the minimap remembers of a position it saw.
MinimapTile seen(uint8_t speed = 10, uint8_t colour = 120) { return MinimapTile{ MinimapTileSeen, colour, speed }; }
const MinimapTile Blocked{ MinimapTileSeen | MinimapTileBlocksWalk | MinimapTileBlocksPath, 0, 10 };

void remember(int x0, int y0, int x1, int y1, const MinimapTile& record)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            g_minimap.updateTile(Position(x, y, 7), record);
}

} // namespace

class PathSearch : public MapWorldTest
{
protected:
    void SetUp() override
    {
        MapWorldTest::SetUp();
        g_map.setCentralPosition(Here);
    }
    static Dirs path(const Position& goal, int flags = 0, int complexity = 10000, const Position& start = Here)
    {
        const auto [directions, result] = g_map.findPath(start, goal, complexity, flags);
        lastResult = result;
        return directions;
    }
    static inline Zan::PathFindResult lastResult = Zan::PathFindResultOk;
};

TEST_F(PathSearch, TheDirectSearchAnswersWithoutSearchingWhenItCannotEnd)
{
    ground(90, 90, 110, 110);
    EXPECT_EQ(path(Here), Dirs{});
    EXPECT_EQ(lastResult, Zan::PathFindResultSamePosition);
    EXPECT_EQ(path(Position(101, 100, 6)), Dirs{});
    EXPECT_EQ(lastResult, Zan::PathFindResultOtherFloor);

    put(Position(103, 100, 7), Item::create(world::Wall));
    for (const int flags : { 0, int(PathFindAllowNotWalkable) }) {
        path(Position(103, 100, 7), flags);
        EXPECT_EQ(lastResult, Zan::PathFindResultNoWay) << flags;
    }
    path(Position(101, 101, 7), 0, 0);
    EXPECT_EQ(lastResult, Zan::PathFindResultTooComplex);

    // Outside the aware area the minimap judges the goal.
    const Position far(200, 100, 7);
    g_minimap.updateTile(far, Blocked);
    path(far);
    EXPECT_EQ(lastResult, Zan::PathFindResultNoWay);
    path(Position(200, 130, 7));
    EXPECT_TRUE(lastResult == Zan::PathFindResultNoWay || lastResult == Zan::PathFindResultTooComplex) << int(lastResult);
}

TEST_F(PathSearch, TheDirectSearchFollowsCorridorsPrefersStraightStepsAndHasFixedTies)
{
    ground(100, 100, 104, 100);
    EXPECT_EQ(path(Position(104, 100, 7)), (Dirs(4, Zan::East)));
    EXPECT_EQ(lastResult, Zan::PathFindResultOk);

    g_map.clean();
    ground(90, 90, 110, 110);
    // A diagonal step costs three straight ones: six straight steps, no diagonal.
    const Dirs route = path(Position(103, 97, 7));
    EXPECT_EQ(route.size(), 6u);
    EXPECT_EQ(std::count(route.begin(), route.end(), Zan::East), 3);
    EXPECT_EQ(std::count(route.begin(), route.end(), Zan::North), 3);
    // Among the equal routes, the heap's tie rules pick this one.
    EXPECT_EQ(route, (Dirs{ Zan::North, Zan::East, Zan::North, Zan::East, Zan::East, Zan::North }));
    EXPECT_EQ(path(Position(102, 101, 7)), (Dirs{ Zan::East, Zan::South, Zan::East }));
}

TEST_F(PathSearch, ACreatureOnTheOnlyPassageBlocksUnlessTheFlagsLetItBe)
{
    ground(100, 100, 104, 100);
    put(Position(102, 100, 7), creature());
    const struct
    {
        int flags;
        Zan::PathFindResult result;
    } cases[] = {
        { 0, Zan::PathFindResultNoWay },
        { PathFindAllowCreatures, Zan::PathFindResultOk },
        { PathFindIgnoreCreatures, Zan::PathFindResultOk },
        { PathFindAllowNotWalkable, Zan::PathFindResultNoWay },
    };
    for (const auto& c : cases) {
        path(Position(104, 100, 7), c.flags);
        EXPECT_EQ(lastResult, c.result) << c.flags;
    }
    // On the goal the creature counts only through the tile's walkability.
    put(Position(104, 100, 7), creature(6));
    path(Position(104, 100, 7), PathFindAllowCreatures);
    EXPECT_EQ(lastResult, Zan::PathFindResultNoWay);
    path(Position(104, 100, 7), PathFindIgnoreCreatures);
    EXPECT_EQ(lastResult, Zan::PathFindResultOk);
}

TEST_F(PathSearch, TheDirectSearchRunsOverTheMinimapOutsideTheAwareAreaAndStaysOnTheMap)
{
    ground(92, 94, 109, 107);
    // A remembered road east of the aware area, and an unseen stretch.
    remember(110, 100, 130, 100, seen(15));
    EXPECT_EQ(path(Position(130, 100, 7)), Dirs(30, Zan::East));
    g_minimap.updateTile(Position(120, 100, 7), MinimapTile{});
    path(Position(130, 100, 7));
    EXPECT_EQ(lastResult, Zan::PathFindResultNoWay);
    // Unseen land counts a speed of 100, cheaper than the road's 150: the
    // route may leave the road, but it arrives.
    EXPECT_GE(path(Position(130, 100, 7), PathFindAllowUnseen).size(), 30u);
    EXPECT_EQ(lastResult, Zan::PathFindResultOk);

    // At the map's corners the search never leaves 0..65535.
    g_map.setCentralPosition(Position(1, 1, 7));
    ground(0, 0, 3, 3);
    EXPECT_EQ(path(Position(0, 0, 7), 0, 10000, Position(2, 2, 7)).size(), 4u);
    path(Position(0, 0, 7), PathFindAllowUnseen | PathFindAllowNotWalkable | PathFindAllowNotPathable, 2000, Position(65535, 65535, 7));
    EXPECT_EQ(lastResult, Zan::PathFindResultTooComplex);
}

class AsyncPathSearch : public PathSearch
{
protected:
    // Asks and pumps the dispatcher until the answer came, for at most 20 s.
    std::shared_ptr<PathFindResult> ask(const Position& start, const Position& goal)
    {
        // Shared with the callback, which may outlive a timed-out wait.
        struct Heard
        {
            std::shared_ptr<PathFindResult> answer;
            int calls = 0;
            std::thread::id thread;
        };
        const auto heard = std::make_shared<Heard>();
        g_map.findPathAsync(start, goal, [heard](const std::shared_ptr<PathFindResult>& result) {
            heard->answer = result;
            ++heard->calls;
            heard->thread = std::this_thread::get_id();
        });
        testsupport::eventually([&] { return heard->answer != nullptr; }, std::chrono::seconds(20),
                                [] { g_dispatcher.poll(); }, {});
        // A second callback would come in the passes right after the first.
        for (int i = 0; i < 5; ++i)
            g_dispatcher.poll();
        EXPECT_EQ(heard->calls, 1);
        EXPECT_EQ(heard->thread, std::this_thread::get_id()) << "the callback runs on the thread that polls g_dispatcher";
        return heard->answer;
    }
};

TEST_F(AsyncPathSearch, RequestsThatCannotEndAnswerWithoutASearch)
{
    ground(95, 95, 105, 105);
    auto answer = ask(Here, Here);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, Zan::PathFindResultSamePosition);
    EXPECT_TRUE(answer->path.empty());

    answer = ask(Here, Position(101, 100, 6));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, Zan::PathFindResultNoWay);
    EXPECT_EQ(answer->complexity, 0);
    EXPECT_EQ(answer->start, Here);
    EXPECT_EQ(answer->destination, Position(101, 100, 6));

    put(Position(103, 100, 7), creature());
    answer = ask(Here, Position(103, 100, 7));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, Zan::PathFindResultNoWay);
    EXPECT_EQ(answer->complexity, 0);
}

// What the callback holds is let go where it ran, never on the worker, so
// that a callback holding game objects or Lua references frees them safely.
TEST_F(AsyncPathSearch, TheCallbackIsReleasedOnTheGameLogicThread)
{
    ground(95, 95, 105, 105);
    struct Release
    {
        std::atomic<bool> done{ false };
        std::thread::id thread;
    };
    struct Held
    {
        std::shared_ptr<Release> release;
        ~Held()
        {
            release->thread = std::this_thread::get_id();
            release->done = true;
        }
    };
    const auto release = std::make_shared<Release>();
    bool answered = false;
    {
        const auto held = std::make_shared<Held>();
        held->release = release;
        g_map.findPathAsync(Here, Position(104, 100, 7), [held, &answered](const std::shared_ptr<PathFindResult>&) { answered = true; });
    }
    testsupport::eventually([&] { return bool(release->done); }, std::chrono::seconds(20), [] { g_dispatcher.poll(); }, {});
    ASSERT_TRUE(release->done);
    EXPECT_TRUE(answered);
    EXPECT_EQ(release->thread, std::this_thread::get_id());
}

TEST_F(AsyncPathSearch, TheRouteEndsBeforeTheFirstUnseenPosition)
{
    g_map.setCentralPosition(Position(1000, 1000, 7));
    // A seen road p0..p6 walled in, with p4 never seen.
    remember(99, 99, 107, 101, Blocked);
    remember(100, 100, 106, 100, seen(15));
    g_minimap.updateTile(Position(104, 100, 7), MinimapTile{});
    const auto answer = ask(Here, Position(106, 100, 7));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, Zan::PathFindResultOk);
    EXPECT_EQ(answer->path, Dirs(3, Zan::East));

    // The snapshot's tiles: a wall is never entered, a walkable tile is.
    g_map.setCentralPosition(Here);
    g_minimap.clean();
    remember(90, 90, 110, 110, Blocked);
    ground(100, 100, 104, 100);
    const auto onTiles = ask(Here, Position(104, 100, 7));
    ASSERT_TRUE(onTiles);
    EXPECT_EQ(onTiles->status, Zan::PathFindResultOk);
    EXPECT_EQ(onTiles->path, Dirs(4, Zan::East));
    put(Position(102, 100, 7), Item::create(world::Wall));
    const auto walled = ask(Here, Position(104, 100, 7));
    ASSERT_TRUE(walled);
    EXPECT_EQ(walled->status, Zan::PathFindResultNoWay);
}

TEST_F(AsyncPathSearch, TheBudgetAndTheUnseenChainEndTheSearch)
{
    g_map.setCentralPosition(Position(2000, 2000, 7));
    // A goal walled in, inside wide seen land: the budget runs out.
    remember(0, 0, 299, 299, seen(10));
    remember(199, 199, 201, 201, Blocked);
    g_minimap.updateTile(Position(200, 200, 7), seen(10));
    const auto unreachable = ask(Position(50, 50, 7), Position(200, 200, 7));
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->status, Zan::PathFindResultNoWay);
    EXPECT_EQ(unreachable->complexity, 50000);

    // Unseen land: chains of unseen positions stop, so the search ends by
    // itself long before its budget.
    g_minimap.clean();
    const auto unseen = ask(Position(500, 500, 7), Position(700, 500, 7));
    ASSERT_TRUE(unseen);
    EXPECT_EQ(unseen->status, Zan::PathFindResultNoWay);
    EXPECT_LT(unseen->complexity, 50000);
    // Within the chain's reach the goal is found, with no seen step to take.
    const auto near = ask(Position(500, 500, 7), Position(530, 500, 7));
    ASSERT_TRUE(near);
    EXPECT_EQ(near->status, Zan::PathFindResultOk);
    EXPECT_TRUE(near->path.empty());
}

TEST_F(AsyncPathSearch, SearchesRunWhileTheMapAndTheMinimapChange)
{
    g_map.setCentralPosition(Position(2000, 2000, 7));
    remember(0, 0, 255, 255, seen(10));
    std::vector<std::shared_ptr<PathFindResult>> answers;
    for (int i = 0; i < 4; ++i)
        g_map.findPathAsync(Position(1, 1 + i, 7), Position(60, 60 - i, 7),
                            [&answers](const std::shared_ptr<PathFindResult>& result) { answers.push_back(result); });
    int round = 0;
    testsupport::eventually([&] { return answers.size() >= 4; }, std::chrono::seconds(60), [&] {
        // The game-logic thread goes on changing both while the workers search.
        const int x = round % 256, y = (round / 256) % 256;
        g_minimap.updateTile(Position(x, y, 7), seen(uint8_t(10 + round % 5)));
        g_map.getOrCreateTile(Position(x, y, 7))->addThing(Item::create(world::Ground), -1);
        if (round % 7 == 0)
            g_map.cleanTile(Position(x, y, 7));
        ++round;
        g_dispatcher.poll();
    }, std::chrono::seconds(0));
    ASSERT_EQ(answers.size(), 4u);
    for (const auto& answer : answers)
        EXPECT_EQ(answer->status, Zan::PathFindResultOk);
}

namespace {

using Options = std::map<std::string, std::string>;
using Record = std::tuple<int, int, int, std::string>;

} // namespace

TEST_F(PathSearch, ThePathMapOfDistanceZeroHoldsOnlyTheStart)
{
    ground(90, 90, 110, 110);
    const Map::PathMap paths = g_map.findEveryPath(Here, 0, {});
    EXPECT_EQ(paths, (Map::PathMap{ { "100,100,7", Record{ 0, 0, -1, "" } } }));
}

TEST_F(PathSearch, ThePathMapStopsAtTheDestinationOrGoesOnForItsMargin)
{
    ground(90, 90, 110, 110);
    const Map::PathMap stopped = g_map.findEveryPath(Here, 10, { { "destination", "101,100,7" } });
    ASSERT_TRUE(stopped.contains("101,100,7"));
    EXPECT_EQ(stopped.at("101,100,7"), (Record{ 100, 1, int(Zan::East), "100,100,7" }));
    // Taken in cost order: positions costing more than the destination never come out.
    for (const auto& [key, record] : stopped)
        EXPECT_LE(std::get<0>(record), 100) << key;

    for (const char* key : { "marginMin", "marginMax" }) {
        for (const char* value : { "", "0", "7" }) {
            SCOPED_TRACE(std::string(key) + "=" + value);
            const Map::PathMap margin = g_map.findEveryPath(Here, 10, { { "destination", "101,100,7" }, { key, value } });
            int farthest = 0;
            for (const auto& [k, record] : margin)
                farthest = std::max(farthest, std::get<1>(record));
            EXPECT_EQ(farthest, 5) << "expanded up to 4 steps past the destination's 1";
        }
    }

    // Lists of another length leave the option unset; a piece that is no integer fails the call.
    EXPECT_EQ(g_map.findEveryPath(Here, 2, { { "destination", "1,2" } }), g_map.findEveryPath(Here, 2, {}));
    EXPECT_THROW(g_map.findEveryPath(Here, 2, { { "destination", "1, 2, 3" } }), stdext::cast_exception);
    EXPECT_THROW(g_map.findEveryPath(Here, 2, { { "maxDistanceFrom", "1,2,x,4" } }), stdext::cast_exception);
}

TEST_F(PathSearch, CreaturesBesideTheStartAreEndPointsOnlyWhenAskedFor)
{
    ground(90, 90, 110, 110);
    put(Position(101, 100, 7), creature());
    const auto player = std::make_shared<LocalPlayer>();
    put(Position(99, 100, 7), player);
    const std::string key = "101,100,7";
    EXPECT_FALSE(g_map.findEveryPath(Here, 3, {}).contains(key));
    EXPECT_TRUE(g_map.findEveryPath(Here, 3, {}).contains("99,100,7")) << "the local player blocks nobody";
    EXPECT_FALSE(g_map.findEveryPath(Here, 3, { { "ignoreLastCreature", "0" } }).contains(key));

    const Map::PathMap ends = g_map.findEveryPath(Here, 3, { { "ignoreLastCreature", "1" } });
    ASSERT_TRUE(ends.contains(key));
    EXPECT_EQ(ends.at(key), (Record{ 100, 1, int(Zan::East), "100,100,7" }));
    for (const auto& [k, record] : ends)
        EXPECT_NE(std::get<3>(record), key) << k << " came through the creature";

    const Map::PathMap ignored = g_map.findEveryPath(Here, 3, { { "ignoreCreatures", "true" } });
    ASSERT_TRUE(ignored.contains(key));
    EXPECT_EQ(std::get<0>(ignored.at(key)), 100);
}

// Over mixed ground around walls, every record but the start's leads back to
// a recorded position one step away in its direction, one step nearer the
// start, and costs that step's price more (diagonals three times).
TEST_F(PathSearch, EveryRecordOfThePathMapLeadsBackOneStepAtATime)
{
    for (int y = 90; y <= 110; ++y)
        for (int x = 90; x <= 110; ++x)
            put(Position(x, y, 7), Item::create((x * 7 + y * 3) % 4 == 0 ? world::Ground : world::FullGround));
    for (const Position& wall : { Position(101, 99, 7), Position(101, 100, 7), Position(99, 102, 7), Position(102, 97, 7) })
        put(wall, Item::create(world::Wall));
    put(Position(98, 99, 7), creature());

    const auto parse = [](const std::string& key) {
        const std::vector<int> parts = stdext::split<int>(key, ",");
        return Position(parts.at(0), parts.at(1), uint8_t(parts.at(2)));
    };
    for (const Options& options : { Options{}, Options{ { "ignoreLastCreature", "1" } }, Options{ { "ignoreCost", "1" } } }) {
        const Map::PathMap paths = g_map.findEveryPath(Here, 6, options);
        ASSERT_GT(paths.size(), 60u);
        EXPECT_EQ(paths.at("100,100,7"), (Record{ 0, 0, -1, "" }));
        for (const auto& [key, record] : paths) {
            const auto& [cost, distance, direction, previous] = record;
            if (key == "100,100,7")
                continue;
            SCOPED_TRACE(key);
            ASSERT_TRUE(paths.contains(previous));
            const auto& [previousCost, previousDistance, unusedDirection, unusedPrevious] = paths.at(previous);
            ASSERT_GE(direction, 0);
            ASSERT_LT(direction, 8);
            EXPECT_EQ(parse(previous).translatedToDirection(Zan::Direction(direction)), parse(key));
            EXPECT_EQ(distance, previousDistance + 1);
            if (options.contains("ignoreLastCreature") && key == "98,99,7") {
                EXPECT_EQ(cost, previousCost + 100);
                continue;
            }
            const bool diagonal = direction >= int(Zan::NorthEast);
            const int speed = g_map.getTile(parse(key))->getGroundSpeed();
            EXPECT_EQ(cost, previousCost + (options.contains("ignoreCost") ? 1 : (diagonal ? 3 : 1) * speed));
        }
        EXPECT_EQ(paths.contains("98,99,7"), options.contains("ignoreLastCreature"));
    }
}

TEST_F(PathSearch, ThePathMapsOptionsShapeTheFlood)
{
    ground(90, 90, 110, 110);
    // Without its cost, a position's cost is its distance.
    for (const auto& [key, record] : g_map.findEveryPath(Here, 4, { { "ignoreCost", "1" } }))
        EXPECT_EQ(std::get<0>(record), std::get<1>(record)) << key;

    // Stairs: not pathable, minimap colour 210 to 213 (here remembered
    // by the minimap, beyond the aware area).
    g_map.setCentralPosition(Position(2000, 2000, 7));
    g_map.clean();
    remember(99, 100, 102, 100, seen(10));
    g_minimap.updateTile(Position(101, 100, 7), MinimapTile{ MinimapTileSeen | MinimapTileBlocksPath, 211, 10 });
    const std::string stair = "101,100,7";
    Options options;
    EXPECT_FALSE(g_map.findEveryPath(Here, 3, options).contains(stair));
    options["ignoreNonPathable"] = "1";
    EXPECT_FALSE(g_map.findEveryPath(Here, 3, options).contains(stair)) << "a stair is more than not pathable";
    options["ignoreStairs"] = "1";
    EXPECT_TRUE(g_map.findEveryPath(Here, 3, options).contains(stair));
    EXPECT_TRUE(g_map.findEveryPath(Here, 3, { { "destination", stair } }).contains(stair)) << "the destination may be a stair";
    g_minimap.updateTile(Position(101, 100, 7), MinimapTile{ MinimapTileSeen | MinimapTileBlocksPath, 209, 10 });
    EXPECT_TRUE(g_map.findEveryPath(Here, 3, { { "ignoreNonPathable", "1" } }).contains(stair)) << "colour 209 is no stair";

    // Unseen positions outside the aware area.
    g_minimap.clean();
    g_minimap.updateTile(Here, seen(10));
    // Two steps reach 21 positions: a corner is cheaper by two straight
    // steps than by one diagonal, so the flood stops next to it.
    EXPECT_EQ(g_map.findEveryPath(Here, 2, {}).size(), 1u);
    EXPECT_EQ(g_map.findEveryPath(Here, 2, { { "allowUnseen", "1" } }).size(), 21u);
    // A limit of 1 keeps the start and its four straight neighbours.
    EXPECT_EQ(g_map.findEveryPath(Here, 2, { { "allowUnseen", "1" }, { "maxDistanceFrom", "100,100,7,1" } }).size(), 5u);
    remember(90, 90, 110, 110, seen(10));
    EXPECT_EQ(g_map.findEveryPath(Here, 2, {}).size(), 21u);
    // Beyond the aware area such a flood sees positions as if they had no
    // tile: unseen, neither walkable nor pathable.
    EXPECT_EQ(g_map.findEveryPath(Here, 2, { { "allowOnlyVisibleTiles", "1" } }).size(), 1u);
    EXPECT_EQ(g_map.findEveryPath(Here, 2, { { "allowOnlyVisibleTiles", "1" }, { "allowUnseen", "1" } }).size(), 1u);
    EXPECT_EQ(g_map.findEveryPath(Here, 2, { { "allowOnlyVisibleTiles", "1" }, { "allowUnseen", "1" }, { "ignoreNonWalkable", "1" },
                                              { "ignoreNonPathable", "1" } })
                  .size(),
              21u);
}

TEST_F(PathSearch, ThePathMapsDistanceLimitIsAStraightLineOnAnyFloor)
{
    ground(90, 90, 110, 110);
    struct Case
    {
        const char* key;
        bool kept;
    };
    const Case cases[] = { { "103,100,7", true }, { "102,102,7", true }, { "100,97,7", true },
                           { "103,101,7", false }, { "103,103,7", false }, { "97,97,7", false } };
    // The limit's own floor is not compared with the flood's.
    for (const char* from : { "100,100,7,3", "100,100,2,3" }) {
        const auto paths = g_map.findEveryPath(Here, 8, { { "maxDistanceFrom", from } });
        for (const Case& c : cases)
            EXPECT_EQ(paths.contains(c.key), c.kept) << from << " " << c.key;
    }
    // A limit below zero leaves nothing but the start.
    EXPECT_EQ(g_map.findEveryPath(Here, 8, { { "maxDistanceFrom", "100,100,7,-1" } }).size(), 1u);
}

TEST_F(PathSearch, ThePathMapAtTheMapsCornersStaysOnTheMap)
{
    g_map.setCentralPosition(Position(30000, 30000, 7));
    const Options open{ { "allowUnseen", "1" }, { "ignoreCost", "1" } };
    const struct
    {
        Position start;
        size_t positions; // two steps of any kind reach a square of 5 x 5, cut by the edges
    } cases[] = {
        { Position(0, 0, 0), 9 },       { Position(65535, 65535, 15), 9 }, { Position(0, 65535, 15), 9 },
        { Position(65534, 1, 0), 16 }, { Position(40000, 40000, 15), 25 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start.toKeyString());
        const Map::PathMap paths = g_map.findEveryPath(c.start, 2, open);
        EXPECT_EQ(paths.size(), c.positions);
        for (const auto& [key, record] : paths) {
            const std::vector<int> parts = stdext::split<int>(key, ",");
            ASSERT_EQ(parts.size(), 3u);
            EXPECT_TRUE(parts[0] >= 0 && parts[0] <= 65535 && parts[1] >= 0 && parts[1] <= 65535) << key;
            EXPECT_EQ(parts[2], c.start.z);
        }
    }
}

TEST_F(PathSearch, AnUnboundedFloodStopsAtItsCeilingWithAWarning)
{
    g_map.setCentralPosition(Position(30000, 30000, 7));
    luatest::LogCapture log;
    const Map::PathMap flood = g_map.findEveryPath(Position(5000, 5000, 7), 100000, { { "allowUnseen", "1" }, { "ignoreCost", "1" } });
    EXPECT_GE(flood.size(), Map::EveryPathPositionLimit / 2);
    EXPECT_LE(flood.size(), Map::EveryPathPositionLimit + 8);
    EXPECT_EQ(log.matching("Map::findEveryPath: stopped after").size(), 1u);
}

TEST(EveryPathOptions, BooleansAreOnUnlessZeroOrEmptyAndListsNeedTheirCount)
{
    const EveryPathOptions options = EveryPathOptions::parse({ { "ignoreCost", "0" }, { "ignoreStairs", "" }, { "allowUnseen", "1" },
                                                              { "ignoreCreatures", "true" }, { "maxDistanceFrom", "-1,2,3,4" },
                                                              { "destination", "" } });
    EXPECT_FALSE(options.ignoreCost);
    EXPECT_FALSE(options.ignoreStairs);
    EXPECT_TRUE(options.allowUnseen);
    EXPECT_TRUE(options.ignoreCreatures);
    EXPECT_FALSE(options.margin);
    EXPECT_FALSE(options.destination.isValid());
    EXPECT_EQ(options.maxDistanceFrom, Position(-1, 2, 3));
    EXPECT_EQ(options.maxDistance, 4);
}
