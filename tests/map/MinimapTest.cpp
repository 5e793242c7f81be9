// The minimap's records, their pictures, its screen geometry and the
// colour-keyed images that paint what the client never saw.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "image/Image.h"
#include "map/MinimapTestSupport.h"
#include "support/Eventually.h"
#include "support/GraphicsFixtures.h"

using minimaptest::MinimapTest;
using minimaptest::record;

TEST(MinimapTile, SpeedIsATenthOfTheGroundSpeedRoundedUpAndCapped)
{
    const struct
    {
        uint16_t groundSpeed;
        uint8_t speed;
    } cases[] = { { 150, 15 }, { 101, 11 }, { 100, 10 }, { 110, 11 }, { 1, 1 }, { 0, 0 }, { 2550, 255 }, { 2551, 255 }, { 65535, 255 } };
    for (const auto& c : cases)
        EXPECT_EQ(MinimapTile::speedOf(c.groundSpeed), c.speed) << c.groundSpeed;
}

TEST(MinimapTile, ATileIsSeenWithItsColourBlocksAndSpeedAndNoTileIsBlockedAndUncoloured)
{
    const struct
    {
        bool walkable, pathable;
        uint8_t flags;
    } cases[] = { { true, true, 1 }, { false, true, 5 }, { true, false, 3 }, { false, false, 7 } };
    for (const auto& c : cases)
        EXPECT_EQ(MinimapTile::ofTile(33, c.walkable, c.pathable, 150), record(c.flags, 33, 15)) << int(c.flags);
    // A tile without ground has the ground speed 100.
    EXPECT_EQ(MinimapTile::ofTile(255, true, true, 100), record(1, 255, 10));
    EXPECT_EQ(MinimapTile::withoutTile(), record(6, 255, 10));
}

TEST_F(MinimapTest, UpdatesFillTheirBlockAndLeaveEveryOtherPositionAtTheDefault)
{
    EXPECT_EQ(minimap.getTile(Position(100, 100, 7)), record(0, 255, 10));
    EXPECT_FALSE(minimap.hasBlock(Position(100, 100, 7)));

    minimap.updateTile(Position(100, 100, 7), MinimapTile::ofTile(12, true, true, 150));
    minimap.updateTile(Position(127, 64, 7), MinimapTile::withoutTile());

    EXPECT_EQ(minimap.getTile(Position(100, 100, 7)), record(1, 12, 15));
    EXPECT_EQ(minimap.getTile(Position(127, 64, 7)), record(6, 255, 10));
    EXPECT_EQ(minimap.getTile(Position(101, 100, 7)), record(0, 255, 10));
    EXPECT_EQ(minimap.getTile(Position(100, 100, 6)), record(0, 255, 10));
    // (64..127, 64..127) is one block; its neighbours are others, and none was made.
    EXPECT_EQ(minimap.getBlockCount(), 1u);
    EXPECT_TRUE(minimap.getBlock(Position(64, 64, 7)).seen);
    for (const Position& other : { Position(63, 100, 7), Position(128, 100, 7), Position(100, 63, 7), Position(100, 128, 7) })
        EXPECT_FALSE(minimap.hasBlock(other)) << other;
    EXPECT_EQ(Minimap::getBlockKey(100, 100), 1025u);
    EXPECT_EQ(Minimap::getBlockOrigin(Minimap::getBlockKey(65534, 65534)), Point(65472, 65472));
}

TEST_F(MinimapTest, PositionsOffTheMapOrTheFloorsAreIgnoredAndCreateNothing)
{
    const Position outside[] = { Position(), Position(65535, 100, 7), Position(100, 65535, 7), Position(-1, 100, 7),
                                 Position(100, -64, 7), Position(100, 100, 16), Position(100, 100, 255) };
    for (const Position& pos : outside) {
        minimap.updateTile(pos, record(MinimapTileSeen, 30, 20));
        EXPECT_EQ(minimap.getTile(pos), record(0, 255, 10)) << pos;
        EXPECT_EQ(minimap.getTileUnderLock(pos), record(0, 255, 10)) << pos;
        EXPECT_FALSE(minimap.hasBlock(pos)) << pos;
    }
    EXPECT_EQ(minimap.getBlockCount(), 0u);

    // Before the start-up gives it floors a minimap holds nothing at all.
    Minimap unsized;
    unsized.updateTile(Position(100, 100, 0), record(MinimapTileSeen, 30, 20));
    EXPECT_EQ(unsized.getBlockCount(), 0u);
    EXPECT_EQ(unsized.getTile(Position(100, 100, 0)), record(0, 255, 10));
}

TEST_F(MinimapTest, OnlyAColourChangeOutdatesTheBlockImage)
{
    const Position pos(10, 10, 7);
    minimap.updateTile(pos, record(MinimapTileSeen, 40, 10));
    MinimapBlock& block = minimap.getBlock(pos);
    block.updateImage();
    ASSERT_FALSE(block.imageOutdated);

    minimap.updateTile(pos, record(MinimapTileSeen | MinimapTileBlocksWalk, 40, 30));
    EXPECT_FALSE(block.imageOutdated) << "flags and speed are not drawn";
    minimap.updateTile(pos, record(MinimapTileSeen, 41, 30));
    EXPECT_TRUE(block.imageOutdated);
}

TEST_F(MinimapTest, BlockPicturesShowCubeColoursOpaqueUnseenBlackAndTheRestTransparent)
{
    const struct
    {
        uint8_t color;
        uint32_t rgba; // 0xRRGGBBAA
    } cases[] = { { 255, 0x000000FF }, { 0, 0x00000000 }, { 216, 0x00000000 }, { 254, 0x00000000 },
                  { 1, 0x000033FF }, { 40, 0x3300CCFF }, { 180, 0xFF0000FF }, { 215, 0xFFFFFFFF } };
    for (int i = 0; i < int(std::size(cases)); ++i)
        minimap.updateTile(Position(i, 0, 7), record(MinimapTileSeen, cases[i].color, 10));

    MinimapBlock& block = minimap.getBlock(Position(0, 0, 7));
    block.updateImage();
    ASSERT_TRUE(block.image);
    ASSERT_EQ(block.image->getSize(), Size(64, 64));
    EXPECT_TRUE(block.texture);
    EXPECT_FALSE(block.imageOutdated);
    const std::vector<uint8_t>& pixels = block.image->getPixels();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const uint8_t* p = &pixels[size_t(i) * 4];
        EXPECT_EQ(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3], cases[i].rgba) << int(cases[i].color);
    }

    // A block that only knows unseen positions gets no texture at all.
    minimap.updateTile(Position(200, 0, 7), record(MinimapTileBlocksWalk | MinimapTileBlocksPath, 255, 10));
    MinimapBlock& blank = minimap.getBlock(Position(200, 0, 7));
    blank.updateImage();
    EXPECT_FALSE(blank.texture);
    EXPECT_TRUE(blank.image);
}

TEST_F(MinimapTest, TilePointsTruncateTheColumnsAndRoundTheRowsUp)
{
    const Position centre(1000, 1000, 7);
    const struct
    {
        Rect rect;
        float scale;
        Position pos;
        Point point;
    } cases[] = {
        // 100 x 100 positions of one pixel: the centre's tile is the 50th.
        { Rect(0, 0, 100, 100), 1.0f, centre, Point(49, 49) },
        { Rect(0, 0, 100, 100), 1.0f, Position(950, 951, 7), Point(-1, 0) },
        // 101 / 2 gives 50 columns but 51 / 2 gives 26 rows.
        { Rect(10, 20, 101, 51), 2.0f, Position(1003, 998, 7), Point(65, 41) },
        // 2.5 columns are 2, 2.5 rows are 3: the drawn area overhangs by a
        // pixel to the left and below, and the tile's middle moves to match.
        { Rect(0, 0, 10, 10), 4.0f, centre, Point(3, 5) },
        // 33.3 columns are 33, 33.3 rows are 34.
        { Rect(0, 0, 100, 100), 3.0f, centre, Point(49, 48) },
        // Half a pixel per position: two positions share a pixel.
        { Rect(0, 0, 33, 33), 0.5f, Position(1010, 990, 7), Point(21, 11) },
        { Rect(-40, -40, 33, 33), 0.5f, Position(1011, 991, 7), Point(-19, -29) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(minimap.getTilePoint(c.pos, c.rect, centre, c.scale), c.point)
            << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x" << c.rect.height() << " scale " << c.scale
            << " at " << c.pos;

    EXPECT_EQ(minimap.getTilePoint(Position(1000, 1000, 6), Rect(0, 0, 100, 100), centre, 1.0f), Point(-1, -1));
    EXPECT_EQ(minimap.getTilePoint(centre, Rect(), centre, 1.0f), Point(-1, -1));
    EXPECT_EQ(minimap.getTilePoint(centre, Rect(5, 5, 0, 10), centre, 1.0f), Point(-1, -1));
    // Scales and rectangles no widget has still give defined answers.
    for (float scale : { 0.0f, -2.0f, 1e30f, std::numeric_limits<float>::quiet_NaN() }) {
        (void)minimap.getTilePoint(Position(65534, 0, 7), Rect(Point(INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MAX)),
                                   Position(0, 65534, 7), scale);
    }
}

TEST_F(MinimapTest, ImagesPaintUnseenPositionsWithTheirCubeColour)
{
    // Row 0: red, transparent, the key colour, a colour of the key's cube
    // cell, and red again over a position the client has seen.
    // Row 1: white and (102, 51, 0).
    const std::vector<uint32_t> pixels = { 0xFF0000FF, 0x00FF0000, 0x3300CCFF, 0x3300CDFF, 0xFF0000FF,
                                           0xFFFFFFFF, 0x663300FF, 0xFF000001, 0x000000FF, 0x00000080 };
    dir.write("paint.png", testsupport::rgbaPng(5, 2, pixels));
    minimap.updateTile(Position(504, 300, 7), record(MinimapTileSeen, 12, 20));

    ASSERT_TRUE(minimap.loadImage("/paint.png", Position(500, 300, 7), 1.0f));

    EXPECT_EQ(minimap.getTile(Position(500, 300, 7)), record(0, 180, 10));
    EXPECT_EQ(minimap.getTile(Position(501, 300, 7)), record(0, 255, 10)) << "alpha 0";
    EXPECT_EQ(minimap.getTile(Position(502, 300, 7)), record(0, 255, 10)) << "the key colour";
    EXPECT_EQ(minimap.getTile(Position(503, 300, 7)), record(0, 255, 10)) << "the key colour's cube cell";
    EXPECT_EQ(minimap.getTile(Position(504, 300, 7)), record(1, 12, 20)) << "seen by the client";
    EXPECT_EQ(minimap.getTile(Position(500, 301, 7)), record(0, 215, 10));
    EXPECT_EQ(minimap.getTile(Position(501, 301, 7)), record(0, 78, 10));
    EXPECT_EQ(minimap.getTile(Position(502, 301, 7)), record(0, 180, 10)) << "any alpha but 0 paints";
    EXPECT_EQ(minimap.getTile(Position(503, 301, 7)), record(0, 0, 10));
    EXPECT_TRUE(minimap.getBlock(Position(500, 300, 7)).imageOutdated);
    EXPECT_EQ(minimap.getTile(Position(500, 300, 6)), record(0, 255, 10));
}

TEST_F(MinimapTest, TheColourFactorScalesEachComponentModulo256)
{
    dir.write("red.png", testsupport::solidPng(1, 1, 0xFF6600FF));
    const struct
    {
        float factor;
        uint8_t color;
    } cases[] = {
        { 1.0f, (5 * 6 + 2) * 6 },
        // 0.01 or less counts as 1.
        { 0.0f, (5 * 6 + 2) * 6 },
        { -1.0f, (5 * 6 + 2) * 6 },
        { 0.01f, (5 * 6 + 2) * 6 },
        // 127.5 -> 127, 51 -> 51.
        { 0.5f, (2 * 6 + 1) * 6 },
        // 510 keeps its low byte 254, 204 stays.
        { 2.0f, (4 * 6 + 4) * 6 },
        { 1e30f, (5 * 6 + 5) * 6 },
    };
    for (const auto& c : cases) {
        minimap.clean();
        EXPECT_TRUE(minimap.loadImage("/red", Position(0, 0, 0), c.factor)) << c.factor;
        EXPECT_EQ(int(minimap.getTile(Position(0, 0, 0)).color), int(c.color)) << c.factor;
    }
}

TEST_F(MinimapTest, ImagesThatCannotBeReadOrPlacedFailWithOneLine)
{
    dir.write("cut.png", testsupport::solidPng(8, 8, 0xFF0000FF).substr(0, 40));
    dir.write("text.png", "not an image");
    dir.write("ok.png", testsupport::solidPng(2, 2, 0xFF0000FF));
    const struct
    {
        std::string file;
        Position topLeft;
        std::string error;
    } cases[] = {
        { "/missing.png", Position(0, 0, 7), "unable to open file" },
        { "/cut.png", Position(0, 0, 7), "unable to load image '/cut.png'" },
        { "/text.png", Position(0, 0, 7), "not a PNG file" },
        { "/ok.png", Position(0, 0, 16), "floor 16 has no minimap" },
    };
    for (const auto& c : cases) {
        luatest::LogCapture log;
        EXPECT_FALSE(minimap.loadImage(c.file, c.topLeft, 1.0f)) << c.file;
        const auto lines = log.matching("failed to load ZAMM minimap: ");
        ASSERT_EQ(lines.size(), 1u) << c.file;
        EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
        EXPECT_EQ(log.lines().size(), 1u) << c.file;
    }
    EXPECT_EQ(minimap.getBlockCount(), 0u);

    // Pixels beyond the map's edge are dropped; the rest is painted.
    EXPECT_TRUE(minimap.loadImage("/ok.png", Position(65533, -1, 7), 1.0f));
    EXPECT_EQ(minimap.getTile(Position(65533, 0, 7)).color, 180);
    EXPECT_EQ(minimap.getBlockCount(), 1u);
}

TEST_F(MinimapTest, CleanDropsEveryBlockAndKeepsTheFloors)
{
    for (uint8_t z = 0; z <= 15; ++z)
        minimap.updateTile(Position(z * 100, 5, z), record(MinimapTileSeen, 7, 10));
    EXPECT_EQ(minimap.getBlockCount(), 16u);
    minimap.clean();
    EXPECT_EQ(minimap.getBlockCount(), 0u);
    EXPECT_EQ(minimap.getFloorCount(), 16u);
    EXPECT_EQ(minimap.getTile(Position(0, 5, 0)), record(0, 255, 10));
    minimap.updateTile(Position(0, 5, 0), record(MinimapTileSeen, 7, 10));
    EXPECT_EQ(minimap.getBlockCount(), 1u);
}

// At its limit a new block makes room by forgetting the blocks farthest
// from it (a floor counting as a block), a sixteenth of the limit at a time,
// with one warning until the next clean: the memory of a server that moves
// the player about without end stays bounded, and what is near stays.
TEST_F(MinimapTest, AtItsLimitANewBlockForgetsTheBlocksFarthestFromIt)
{
    Minimap small(32);
    small.init();
    luatest::LogCapture log;
    const MinimapTile seen = record(MinimapTileSeen, 7, 10);
    const auto block = [](int column, uint8_t z) { return Position(column * 64, 0, z); };
    // 31 blocks in a row on floor 7, and one seven floors above the first.
    for (int column = 0; column < 31; ++column)
        small.updateTile(block(column, 7), seen);
    small.updateTile(block(0, 0), seen);
    ASSERT_EQ(small.getBlockCount(), 32u);

    // Near the row's start: the two farthest of the row go.
    small.updateTile(Position(0, 64, 7), seen);
    EXPECT_EQ(small.getBlockCount(), 31u);
    EXPECT_FALSE(small.hasBlock(block(30, 7)));
    EXPECT_FALSE(small.hasBlock(block(29, 7)));
    for (const Position& kept : {block(28, 7), block(0, 0), Position(0, 64, 7)})
        EXPECT_TRUE(small.hasBlock(kept)) << kept;

    // Beyond the row's end: the one above the start goes (48 away), and one
    // of the two at the start (41 away each).
    small.updateTile(block(40, 7), seen);
    small.updateTile(block(41, 7), seen);
    EXPECT_EQ(small.getBlockCount(), 31u);
    EXPECT_FALSE(small.hasBlock(block(0, 0)));
    EXPECT_EQ(int(small.hasBlock(block(0, 7))) + int(small.hasBlock(Position(0, 64, 7))), 1);
    EXPECT_TRUE(small.hasBlock(block(1, 7)));
    EXPECT_TRUE(small.getTile(block(41, 7)) == seen);

    EXPECT_EQ(log.matching("Minimap: 32 blocks are kept, as many as the minimap holds").size(), 1u);
    small.clean();
    for (int column = 0; column <= 32; ++column)
        small.updateTile(block(column, 7), seen);
    EXPECT_EQ(log.matching("Minimap: 32 blocks are kept").size(), 2u) << "warned again after a clean";
}

// A reader on another thread (as the asynchronous path search is) sees each
// record whole: written before or after an update, never in between.
TEST_F(MinimapTest, ARecordReadUnderTheLockIsNeverHalfWritten)
{
    const Position pos(300, 300, 7);
    const MinimapTile first = record(MinimapTileSeen, 10, 20), second = record(MinimapTileSeen | MinimapTileBlocksWalk, 200, 5);
    minimap.updateTile(pos, first);

    std::atomic<bool> done{ false };
    std::atomic<int> torn{ 0 }, reads{ 0 };
    std::thread reader([&] {
        while (!done.load()) {
            const MinimapTile seen = minimap.getTileUnderLock(pos);
            if (seen != first && seen != second)
                ++torn;
            ++reads;
        }
    });
    const testsupport::Deadline deadline(std::chrono::seconds(10));
    for (int i = 0; (i < 20000 || reads.load() < 1000) && !deadline.passed(); ++i) {
        minimap.updateTile(pos, i % 2 ? first : second);
        // Blocks are made beside it meanwhile, which rehashes the floor's table.
        minimap.updateTile(Position(i % 1000 * 64, 1000, 7), first);
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(reads.load(), 1000);
}
