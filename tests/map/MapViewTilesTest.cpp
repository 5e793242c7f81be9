// A map view's geometry, camera, floors and the tiles it collects each
// rebuild, on one thread and on the thread pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "graphics/Graphics.h"
#include "support/LuaTestSupport.h"
#include "map/MapTestSupport.h"
#include "map/MapView.h"
#include "support/ManualClock.h"

using maptest::MapWorldTest;
namespace world = testsupport::mapworld;

namespace {

// Drives map views through whole rebuilds over small worlds built in g_map and compares what they
// collect with lists worked out by hand or by a second run. The usual path is viewAt, which sets
// the limit, dimension, camera and rectangle in that order, then updateVisibleTiles, after which
// the getters give the tiles per floor, the floor range and the fades. A later camera move is
// followed by updateRect and another rebuild in the same order. Tiles belong to the shared map, so
// two views over one world look at the same tile objects.
const Position Camera(100, 100, 7);

// A view with its camera fixed at pos and its rect taken.
std::shared_ptr<MapView> viewAt(const Position& pos, const Size& dimension = Size(15, 11), bool limit = true)
{
    auto view = std::make_shared<MapView>();
    // This has to come before the dimension, which is checked against the limit as it is set: 151
    // x 111 is taken only with the limit off.
    view->setLimitVisibleDimension(limit);
    view->setVisibleDimension(dimension);
    view->setCameraPosition(pos);
    // 480 x 352 is 15 x 11 tiles of 32 pixels, so a view of the default dimension is shown without
    // stretching.
    view->updateRect(Rect(0, 0, 480, 352));
    return view;
}

std::vector<Position> positions(const std::vector<TilePtr>& tiles)
{
    // The order of the tiles is kept, so comparing two results checks the drawing order as well as
    // which tiles are there.
    std::vector<Position> found;
    for (const TilePtr& tile : tiles)
        found.push_back(tile->getPosition());
    return found;
}

} // namespace

TEST_F(MapWorldTest, TheGeometryTakesOddDimensionsWithinItsLimitsAndRefusesTheRest)
{
    const struct
    {
        const char* what;
        Size dimension;
        bool limit;
        // With 500 the 17 x 11 case fails: its frame would be 20 tiles of 32 pixels, 640 wide. -1
        // stands for the cases that run without a texture limit.
        int maxTexture;
        const char* error; // nullptr: taken, or refused silently when `taken` is false
        bool taken;
        // The frame is three tiles larger than the visible dimension each way: 15 x 11 gives 18 x
        // 14, and 101 x 11 gives 104 x 14. Refused cases leave this and the tile size unread.
        Size drawn;
        int tileSize;
    } cases[] = {
        { "the default", Size(15, 11), true, -1, nullptr, true, Size(18, 14), 32 },
        { "past 100 tiles the scale halves", Size(101, 11), false, -1, nullptr, true, Size(104, 14), 16 },
        { "an even side", Size(14, 11), true, -1, "visible dimension must be odd", false, {}, 0 },
        { "a negative side", Size(-3, 11), true, -1, "visible dimension must be odd", false, {}, 0 },
        { "below three", Size(1, 11), true, -1, "reach max zoom in", false, {}, 0 },
        { "beyond twice the aware range", Size(19, 11), true, -1, nullptr, false, {}, 0 },
        { "a frame buffer above the texture limit", Size(17, 11), false, 500, "reached max zoom out", false, {}, 0 },
        { "a tile below one pixel", Size(3301, 3), false, -1, "reached max zoom out", false, {}, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto view = std::make_shared<MapView>();
        view->setLimitVisibleDimension(c.limit);
        // Set only after the view is made, because the default frame of 576 x 448 is itself wider
        // than the 500 one case allows.
        g_graphics.setMaxTextureSize(c.maxTexture);
        luatest::LogCapture log;
        view->setVisibleDimension(c.dimension);
        // g_graphics is global, so the limit is put back at once and the next case builds its view
        // without it.
        g_graphics.setMaxTextureSize(-1);
        // A case with an error text needs exactly one such line. A side beyond the aware range is
        // refused too, but quietly, so only the unchanged getters below reveal it.
        EXPECT_EQ(c.error ? log.matching(c.error).size() : log.matching("").size(), c.error ? 1u : 0u);
        if (!c.taken) {
            EXPECT_EQ(view->getVisibleDimension(), Size(15, 11)) << "nothing changed";
            EXPECT_EQ(view->getTileSize(), 32);
            EXPECT_EQ(view->getRectDimension().size(), Size(576, 448));
            continue;
        }
        EXPECT_EQ(view->getVisibleDimension(), c.dimension);
        EXPECT_EQ(view->getDrawDimension(), c.drawn);
        EXPECT_EQ(view->getTileSize(), c.tileSize);
        // For 101 x 11 this is 104 * 16 = 1664 by 14 * 16 = 224 pixels.
        EXPECT_EQ(view->getRectDimension().size(), Size(c.drawn.width() * c.tileSize, c.drawn.height() * c.tileSize));
    }
    const auto view = std::make_shared<MapView>();
    EXPECT_EQ(view->getVirtualCenterOffset(), Point(8, 6));
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(19, 11));
    EXPECT_TRUE(view->isDrawingViewportEdge()) << "beyond the aware range the edge test is off";
    // Even sides are refused, so 115 and 117 are the closest widths that can be tried around the
    // switch to several threads.
    view->setVisibleDimension(Size(117, 11));
    EXPECT_TRUE(view->isMultithreaded());
    // Going back down shows that the choice is made anew with the dimension and does not stick
    // once it is on.
    view->setVisibleDimension(Size(115, 11));
    EXPECT_FALSE(view->isMultithreaded()) << "115 tiles keep one thread";
}

TEST_F(MapWorldTest, AFixedCameraMovesByWholeSpritesAndPointsNameTheTileUnderThem)
{
    const auto view = viewAt(Camera);
    // 40 pixels are one sprite of 32 and a remainder of 8, which stays in the move offset.
    view->move(40, 0);
    EXPECT_EQ(view->getCameraPosition(), Position(101, 100, 7));
    EXPECT_EQ(view->getMoveOffset(), Point(8, 0));
    // The kept 8 counts: 8 - 40 = -32, exactly one tile back with nothing left over.
    view->move(-40, 0);
    EXPECT_EQ(view->getCameraPosition(), Camera);
    EXPECT_EQ(view->getMoveOffset(), Point(0, 0));
    // -70 is two tiles left and -6 over; 33 is one tile down and 1 over.
    view->move(-70, 33);
    EXPECT_EQ(view->getCameraPosition(), Position(98, 101, 7));
    EXPECT_EQ(view->getMoveOffset(), Point(-6, 1)) << "remainders keep their sign";
    // Cancels the remainder (-6, 1) without changing the tile, so that the points below fall on
    // whole tiles.
    view->move(6, -1);

    // The target as large as the shown tiles: one tile is 32 pixels, the
    // camera's tile starts 7 tiles right and 5 down.
    view->updateRect(Rect(0, 0, 480, 352));
    const struct
    {
        // Divide by 32, then subtract the camera's 7 columns and 5 rows: (479, 351) is column 14,
        // row 10, so x = 98 + 14 - 7 = 105 and y = 101 + 10 - 5 = 106. 480 is the first column
        // past the rectangle.
        Point point;
        Position expected;
    } cases[] = {
        { Point(7 * 32 + 5, 5 * 32 + 31), Position(98, 101, 7) },
        { Point(0, 0), Position(91, 96, 7) },
        { Point(479, 351), Position(105, 106, 7) },
        { Point(480, 10), Position() },
        { Point(-1, 10), Position() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(view->getPosition(c.point), c.expected) << c.point;
    // This view does get a rectangle, so the missing camera is the only reason left for the
    // invalid position.
    const auto noCamera = std::make_shared<MapView>();
    noCamera->updateRect(Rect(0, 0, 480, 352));
    EXPECT_EQ(noCamera->getPosition(Point(100, 100)), Position()) << "no camera, no position";
}

TEST_F(MapWorldTest, ARoofOverTheCameraHidesTheFloorsAboveAndFloorsFadeOverTheirTime)
{
    testsupport::ManualClock clock;
    clock.setMillis(10000);
    g_map.addThing(item(world::Ground), Position(100, 100, 6), -1);
    for (int x = 95; x <= 110; ++x)
        g_map.addThing(item(world::Ground), Position(x, 100, 7), -1);

    const auto roofed = viewAt(Camera);
    roofed->updateVisibleTiles();
    EXPECT_EQ(roofed->getCachedFirstVisibleFloor(), 7);
    const auto open = viewAt(Position(104, 100, 7));
    open->updateVisibleTiles();
    EXPECT_EQ(open->getCachedFirstVisibleFloor(), 0);

    // Fading: two steps out from under the roof (one step still looks under
    // it from beside) let floors 0 to 6 appear.
    const auto view = viewAt(Camera);
    view->setFloorViewMode(MapView::FloorViewMode::Fading);
    view->updateVisibleTiles();
    EXPECT_EQ(view->getFadeLevel(6), 0.0f) << "above the first visible floor, faded out";
    EXPECT_EQ(view->getFadeLevel(7), 1.0f);
    // Two tiles away is enough to leave the roof and still short of the three at which a move
    // counts as a jump.
    view->setCameraPosition(Position(102, 100, 7));
    view->updateRect(Rect(0, 0, 480, 352));
    view->updateVisibleTiles();
    EXPECT_EQ(view->getCachedFirstVisibleFloor(), 0);
    EXPECT_EQ(view->getFadeState(), MapView::FloorFade::Appearing);
    // Half of the fade: 250 ms give 0.5 and another 250 ms give 1, so a floor takes 500 ms in all.
    // The manual clock makes these values exact.
    clock.advanceMillis(250);
    EXPECT_FLOAT_EQ(view->getFadeLevel(6), 0.5f);
    clock.advanceMillis(250);
    EXPECT_FLOAT_EQ(view->getFadeLevel(6), 1.0f);

    // A jump of three tiles or more starts no fade.
    view->setCameraPosition(Camera);
    view->updateRect(Rect(0, 0, 480, 352));
    view->updateVisibleTiles();
    EXPECT_EQ(view->getFadeState(), MapView::FloorFade::Disappearing) << "two steps back under the roof: floors disappear";
    // From x 100 to x 104 is four tiles at once, so although the roof is left again, as in the
    // first move, no fade runs.
    view->setCameraPosition(Position(104, 100, 7));
    view->updateRect(Rect(0, 0, 480, 352));
    view->updateVisibleTiles();
    EXPECT_EQ(view->getFadeState(), MapView::FloorFade::None);
    EXPECT_EQ(view->getFadeLevel(6), 1.0f) << "every floor at its final level at once";
}

TEST_F(MapWorldTest, VisibleTilesComeInDiagonalOrderWithoutEmptyOrCompletelyCoveredTiles)
{
    std::vector<Position> expected;
    for (int y = 98; y <= 102; ++y)
        for (int x = 98; x <= 102; ++x)
            expected.push_back(Position(x, y, 7));
    for (const Position& pos : expected)
        g_map.addThing(item(world::Ground), pos, -1);
    g_map.createTile(Position(103, 103, 7)); // empty: never listed
    // (100, 100, 7) lies completely under the opaque tile one floor up.
    g_map.addThing(item(world::Opaque), Position(101, 101, 6), -1);
    // 24 of the 25 ground tiles remain. A floor up is drawn one tile up and left, which puts (101,
    // 101, 6) right over the camera's tile.
    expected.erase(std::find(expected.begin(), expected.end(), Camera));
    std::sort(expected.begin(), expected.end(), [](const Position& a, const Position& b) {
        // Tiles go by diagonal, x + y, and by x within one: (98, 98) has 196 and comes first, then
        // (98, 99) before (99, 98), both with 197.
        const int da = a.x + a.y, db = b.x + b.y;
        return da != db ? da < db : a.x < b.x;
    });

    const auto view = viewAt(Camera);
    view->updateVisibleTiles();
    EXPECT_EQ(positions(view->getVisibleTiles(7)), expected);
    EXPECT_EQ(positions(view->getVisibleTiles(6)), std::vector<Position>{ Position(101, 101, 6) });
    // The range closes in on the floors that have tiles to show: 6 for the single opaque tile, 7
    // for the ground.
    EXPECT_EQ(view->getFloorMin(), 6);
    EXPECT_EQ(view->getFloorMax(), 7);
    EXPECT_FALSE(view->mustUpdateVisibleTiles());
}

TEST_F(MapWorldTest, TheThreadPoolChunksCollectWhatOneThreadCollects)
{
    // A world of 151 x 111 tiles over three floors, with 2 x 2 corpses
    // everywhere, chunk borders included.
    std::mt19937 random(44);
    const Position camera(300, 300, 7);
    for (int z = 5; z <= 7; ++z) {
        // The rows reach 60 and the columns 80 tiles from the camera, past the 55 and 75 that a
        // 151 x 111 view shows to each side.
        for (int y = 300 - 60; y <= 300 + 60; ++y) {
            for (int x = 300 - 80; x <= 300 + 80; ++x) {
                // One number is drawn for each position, even one that is then skipped. Rolls 0 to
                // 3 leave a quarter of the upper floors' positions empty; 5 adds a corpse and 6 an
                // opaque item. The fixed seed gives the same world on every run.
                const unsigned roll = random() % 16;
                // Nothing over the camera or beside it: every floor shows.
                if (z < 7 && ((roll < 4) || (std::abs(x - 300) <= 4 && std::abs(y - 300) <= 4)))
                    continue;
                const Position pos(x, y, uint8_t(z));
                g_map.addThing(item(world::Ground), pos, -1);
                if (roll == 5)
                    g_map.addThing(item(world::Corpse2x2), pos, -1);
                else if (roll == 6)
                    g_map.addThing(item(world::Opaque), pos, -1);
            }
        }
    }
    const auto collect = [&camera](bool multithreaded) {
        const auto view = viewAt(camera, Size(151, 111), false);
        // Must follow viewAt: setting a width of 151 already turns several threads on, so an
        // earlier false would be overwritten.
        view->setMultithreaded(multithreaded);
        view->updateVisibleTiles();
        struct Result
        {
            std::vector<std::vector<Position>> floors;
            std::vector<bool> ownTops;
            std::vector<std::vector<Position>> neighbours;
            int floorMin, floorMax;
        } result{ {}, {}, {}, view->getFloorMin(), view->getFloorMax() };
        // Goes through every floor of the map, not just floorMin to floorMax, so tiles collected
        // on an unexpected floor show up as a difference.
        for (int z = 0; z <= 15; ++z) {
            result.floors.push_back(positions(view->getVisibleTiles(uint8_t(z))));
            for (const TilePtr& tile : view->getVisibleTiles(uint8_t(z))) {
                // These answers come from tiles that both runs share, so they are copied here,
                // before the other run rebuilds over the same map.
                result.ownTops.push_back(tile->drawsOwnTop());
                result.neighbours.push_back(positions(tile->getCoveredNeighbours()));
            }
        }
        return result;
    };
    const auto one = collect(false);
    const auto pooled = collect(true);
    EXPECT_EQ(pooled.floors, one.floors);
    EXPECT_EQ(pooled.ownTops, one.ownTops);
    EXPECT_EQ(pooled.neighbours, one.neighbours);
    EXPECT_EQ(pooled.floorMin, one.floorMin);
    EXPECT_EQ(pooled.floorMax, one.floorMax);
    // Two empty results would also be equal; the fixed floors 5 and 7 and the count below show
    // that there was something to compare.
    EXPECT_EQ(one.floorMin, 5);
    EXPECT_EQ(one.floorMax, 7);
    EXPECT_TRUE(std::count(one.ownTops.begin(), one.ownTops.end(), false) > 0) << "corpses took neighbours over";
}

// No camera floor can make a rebuild endless. The camera setter refuses a
// floor above the highest with a line naming itself; a followed creature put
// there anyway (as nothing from outside can) shows no tile, and the floor
// bookkeeping stays within the map's floors whatever floors came before.
TEST_F(MapWorldTest, NoCameraFloorMakesARebuildEndlessAndOneAboveTheHighestShowsNothing)
{
    // The camera will stand on each of these three floors, and each needs ground there for the
    // check that something is shown.
    for (const uint8_t z : { uint8_t(0), uint8_t(7), uint8_t(15) })
        for (int x = 95; x <= 105; ++x)
            g_map.addThing(item(world::Ground), Position(x, 100, z), -1);

    const auto view = viewAt(Camera);
    {
        luatest::LogCapture log;
        view->setCameraPosition(Position(100, 100, 255));
        EXPECT_EQ(log.matching("MapView::setCameraPosition: position 100 100 255 lies above the highest floor 15").size(), 1u);
        EXPECT_EQ(view->getCameraPosition(), Camera);
    }

    const CreaturePtr followed = dressedCreature(1);
    followed->setPosition(Camera);
    view->followCreature(followed);
    // Mixes the ends of the map, 0 and 15, with 16, the first floor above it, and 254 and 255,
    // where a uint8_t is about to wrap. Ending on 7 gives the next mode an ordinary floor to start
    // from.
    const uint8_t floors[] = { 15, 0, 255, 16, 254, 15, 255, 7 };
    for (const auto mode : { MapView::FloorViewMode::Normal, MapView::FloorViewMode::Fading, MapView::FloorViewMode::Locked,
                             MapView::FloorViewMode::Always, MapView::FloorViewMode::AlwaysWithTransparency }) {
        view->setFloorViewMode(mode);
        for (const uint8_t z : floors) {
            SCOPED_TRACE(std::to_string(int(mode)) + " on floor " + std::to_string(z));
            followed->setPosition(Position(100, 100, z));
            // The second rebuild on the same camera is where a wrapping
            // counter never ended.
            for (int round = 0; round < 2; ++round) {
                view->updateRect(Rect(0, 0, 480, 352));
                // In the second round the camera has not moved, so the rebuild is asked for
                // explicitly.
                view->requestVisibleTilesUpdate();
                view->updateVisibleTiles();
            }
            EXPECT_LE(view->getFloorMax(), 15);
            // The minimum may be 16, one past the highest floor, which leaves an empty range when
            // nothing is shown; the maximum may not.
            EXPECT_LE(view->getFloorMin(), 16);
            size_t shown = 0;
            for (int floor = 0; floor <= 15; ++floor)
                shown += view->getVisibleTiles(uint8_t(floor)).size();
            if (z > 15)
                EXPECT_EQ(shown, 0u);
            else
                EXPECT_GT(shown, 0u);
            if (z > 15)
                EXPECT_EQ(view->getTopTile(Position(100, 100, z)), nullptr);
        }
    }

    // Stopping to follow a creature above the map leaves no camera.
    followed->setPosition(Position(100, 100, 255));
    // The loop left the creature on floor 7, so it is first put above the map; its position must
    // not be handed on to the view as a camera.
    view->followCreature(nullptr);
    EXPECT_FALSE(view->getCameraPosition().isValid());
}
