/*
 * Fixes the arithmetic of the matrix, position and rectangle types, mostly through tables of
 * inputs and expected results. The matrix tests treat the hash as part of the value: it has to
 * match for equal matrices and follow each product. The position tests use a y axis that grows
 * southward, so angles and directions flip the sign of y. Several cases use the extreme int32
 * coordinates, where a difference taken in 32 bits would overflow. The rectangle tests rest on
 * inclusive right and bottom edges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <unordered_set>

#include "stdext/Matrix.h"
#include "stdext/Position.h"
#include "stdext/Rect.h"

TEST(Matrix3, IdentityHashEqualsTheHashOfItsValuesAndIgnoresZeroSign)
{
    const Matrix3 identity;
    const Matrix3 fromValues{ 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    EXPECT_EQ(identity, fromValues);
    EXPECT_EQ(identity.hash(), fromValues.hash());
    // -0.0f == 0.0f holds although their bits differ, so hashing the raw bits would give equal
    // matrices different hashes.
    const Matrix3 negativeZeros{ 1, -0.0f, 0, 0, 1, -0.0f, -0.0f, 0, 1 };
    EXPECT_EQ(identity.hash(), negativeZeros.hash());
    // The NaN stands where the identity has a zero and has to hash like that zero. Only the hashes
    // are compared, since a NaN is unequal even to itself.
    const Matrix3 withNaN{ 1, std::nanf(""), 0, 0, 1, 0, 0, 0, 1 };
    EXPECT_EQ(identity.hash(), withNaN.hash());
    const Matrix3 other{ 2, 0, 0, 0, 1, 0, 0, 0, 1 };
    EXPECT_NE(identity.hash(), other.hash());
    // The position of a value matters.
    EXPECT_NE(Matrix3(1, 2, 0, 0, 0, 0, 0, 0, 0).hash(), Matrix3(2, 1, 0, 0, 0, 0, 0, 0, 0).hash());
}

TEST(Matrix3, ProductIsRowTimesColumnWithItsOwnHash)
{
    const Matrix3 a{ 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    const Matrix3 b{ 9, 8, 7, 6, 5, 4, 3, 2, 1 };
    // The first entry is 1*9 + 2*6 + 3*3 = 30, the second 1*8 + 2*5 + 3*2 = 24.
    const Matrix3 expected{ 30, 24, 18, 84, 69, 54, 138, 114, 90 };
    const Matrix3 product = a * b;
    EXPECT_EQ(product, expected);
    EXPECT_EQ(product.hash(), expected.hash());
    EXPECT_EQ((Matrix3() * a).hash(), a.hash());
    // Translation then scale, as the painter builds transforms.
    const Matrix3 translate{ 1, 0, 5, 0, 1, 7, 0, 0, 1 };
    const Matrix3 scale{ 2, 0, 0, 0, 2, 0, 0, 0, 1 };
    // With the scale on the right the offsets 5 and 7 stay as they are; the reverse order would
    // double them to 10 and 14.
    EXPECT_EQ(translate * scale, Matrix3(2, 0, 5, 0, 2, 7, 0, 0, 1));
    // Starts as the identity, so the in-place product must equal translate and must not keep the
    // old hash.
    Matrix3 accumulated;
    accumulated *= translate;
    EXPECT_EQ(accumulated.hash(), translate.hash());
}

TEST(PositionHelpers, TranslatesOneStepInEachDirection)
{
    struct Case { Zan::Direction direction; int x, y; };
    // North lowers y and South raises it. Values that name no direction, such as 200, leave the
    // position where it was.
    const Case cases[] = {
        { Zan::North, 100, 99 }, { Zan::East, 101, 100 }, { Zan::South, 100, 101 }, { Zan::West, 99, 100 },
        { Zan::NorthEast, 101, 99 }, { Zan::SouthEast, 101, 101 }, { Zan::SouthWest, 99, 101 }, { Zan::NorthWest, 99, 99 },
        { Zan::InvalidDirection, 100, 100 }, { static_cast<Zan::Direction>(200), 100, 100 },
    };
    const Position from(100, 100, 7);
    for (const auto& c : cases)
        EXPECT_EQ(from.translatedToDirection(c.direction), Position(c.x, c.y, 7)) << int(c.direction);
    // Coordinates are not clamped at zero; a step off the corner goes negative.
    EXPECT_EQ(Position(0, 0, 7).translatedToDirection(Zan::NorthWest), Position(-1, -1, 7));
}

TEST(PositionHelpers, DefaultIsInvalidAndEqualityComparesAllThree)
{
    EXPECT_FALSE(Position().isValid());
    EXPECT_EQ(Position(), Position(65535, 65535, 255));
    // Changing the floor alone makes the default position valid, so x and y at 65535 are not
    // enough to mark it invalid.
    EXPECT_TRUE(Position(65535, 65535, 7).isValid());
    EXPECT_NE(Position(1, 2, 3), Position(1, 2, 4));
    EXPECT_NE(Position(1, 2, 3), Position(2, 2, 3));
    EXPECT_FALSE(Position(1, 2, 3) != Position(1, 2, 3));
    // x is multiplied by 8192, y added, the sum multiplied by 16 and z added: 8194 * 16 + 3 =
    // 131107.
    EXPECT_EQ(Position::Hasher()(Position(1, 2, 3)), (1u * 8192 + 2) * 16 + 3);
    // The repeated position collapses into one entry, which needs the hasher and operator== to
    // agree.
    std::unordered_set<Position, Position::Hasher> set{ Position(1, 2, 3), Position(1, 2, 3), Position(3, 2, 1) };
    EXPECT_EQ(set.size(), 2u);
}

TEST(PositionHelpers, KeyTextJoinsTheCoordinatesWithCommas)
{
    EXPECT_EQ(Position(-5, 12, 7).toKeyString(), "-5,12,7");
    EXPECT_EQ(Position().toKeyString(), "65535,65535,255");
    // The smallest int is written as a subtraction because the literal 2147483648 does not fit in
    // a 32-bit int.
    EXPECT_EQ(Position(-2147483647 - 1, 0, 0).toKeyString(), "-2147483648,0,0");
}

TEST(PositionHelpers, AngleFromPosMeasuresCounterClockwiseFromEast)
{
    struct Case { Position to; double angle; };
    // (10, 9) lies north of the start and gives pi / 2. Equal x and y give -1 even when the floors
    // differ, and the last row shows that the floor does not affect an angle.
    const Case cases[] = {
        { Position(11, 10, 7), 0.0 }, { Position(10, 9, 7), std::numbers::pi / 2 }, { Position(9, 10, 7), std::numbers::pi },
        { Position(10, 11, 7), 3 * std::numbers::pi / 2 }, { Position(10, 10, 6), -1.0 }, { Position(10, 10, 7), -1.0 },
        { Position(11, 9, 3), std::numbers::pi / 4 },
    };
    const Position from(10, 10, 7);
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(getAngleFromPos(from, c.to), c.angle) << c.to.x << "," << c.to.y;
    // The x distance is 4294967295, too large for int32; the angle must still fall in the range
    // from 0 up to, but not including, 2 pi.
    const double farAngle = getAngleFromPos(Position(std::numeric_limits<int32_t>::min(), 0, 7), Position(std::numeric_limits<int32_t>::max(), 1, 7));
    EXPECT_GE(farAngle, 0.0);
    EXPECT_LT(farAngle, 2 * std::numbers::pi);
}

TEST(PositionHelpers, DirectionFromPosUsesTheEightSectors)
{
    struct Case { int x, y; Zan::Direction direction; };
    // Each sector spans 45 degrees around its direction, so the bounds lie at 22.5, 67.5 and so
    // on. Five right and two up is atan(2/5) = 21.8 degrees, still East; seven right and three up
    // is 23.2, already NorthEast. Equal positions give East.
    const Case cases[] = {
        { 13, 10, Zan::East }, { 12, 11, Zan::SouthEast }, { 11, 9, Zan::NorthEast }, { 10, 9, Zan::North },
        { 9, 9, Zan::NorthWest }, { 9, 10, Zan::West }, { 9, 11, Zan::SouthWest }, { 10, 11, Zan::South },
        { 11, 11, Zan::SouthEast }, { 10, 10, Zan::East },
        // Near the sector bounds: 21.8 and 23.2 degrees, 338.2 and 336.8.
        { 15, 8, Zan::East }, { 17, 7, Zan::NorthEast }, { 15, 12, Zan::East }, { 17, 13, Zan::SouthEast },
        // 63.4 and 68.2 degrees.
        { 11, 8, Zan::NorthEast }, { 12, 5, Zan::North },
    };
    const Position from(10, 10, 7);
    for (const auto& c : cases)
        EXPECT_EQ(getDirectionFromPos(from, Position(c.x, c.y, 7)), c.direction) << c.x << "," << c.y;
}

TEST(PositionHelpers, IsInRangeComparesBothAxesOnTheSameFloor)
{
    struct Case { Position other; uint16_t xRange, yRange; bool crossFloor; bool inRange; };
    // Both limits are inclusive: an offset of 3 and 2 passes ranges 3 and 2 but fails 2 and 2.
    // Another floor is out of range, also in the row that passes true for crossFloor.
    const Case cases[] = {
        { Position(103, 98, 7), 3, 2, false, true }, { Position(103, 98, 7), 2, 2, false, false },
        { Position(97, 102, 7), 3, 2, false, true }, { Position(97, 103, 7), 3, 2, false, false },
        { Position(103, 98, 6), 3, 2, false, false }, { Position(100, 100, 6), 3, 2, true, false },
        { Position(100, 100, 7), 0, 0, false, true },
    };
    const Position self(100, 100, 7);
    for (const auto& c : cases)
        EXPECT_EQ(self.isInRange(c.other, c.xRange, c.yRange, c.crossFloor), c.inRange) << c.other.x << "," << c.other.y << "," << int(c.other.z);
    // In 32 bits this x difference would wrap to 1 and wrongly count as near.
    EXPECT_FALSE(Position(std::numeric_limits<int32_t>::min(), 0, 7).isInRange(Position(std::numeric_limits<int32_t>::max(), 0, 7), 65535, 65535));
}

TEST(RectGeometry, MoveInsideKeepsTheSizeAndFavoursTheTopLeft)
{
    struct Case { Rect rect; Rect bounds; Rect expected; };
    // The outcome is as if the right and bottom edges were pulled in first and the left and top
    // last, so a rectangle too big for the bounds ends up at their top left corner. Row four moves
    // x from 95 to 90, since 90 + 10 = 100. If either rectangle is null, nothing moves.
    const Case cases[] = {
        { Rect(90, 0, 20, 10), Rect(0, 0, 100, 100), Rect(80, 0, 20, 10) },
        { Rect(-50, 0, 200, 10), Rect(0, 0, 100, 100), Rect(0, 0, 200, 10) },
        { Rect(10, 10, 5, 5), Rect(0, 0, 100, 100), Rect(10, 10, 5, 5) },
        { Rect(95, 98, 10, 10), Rect(0, 0, 100, 100), Rect(90, 90, 10, 10) },
        { Rect(-5, -7, 10, 10), Rect(0, 0, 100, 100), Rect(0, 0, 10, 10) },
        { Rect(5, 5, 50, 300), Rect(10, 20, 100, 100), Rect(10, 20, 50, 300) },
        { Rect(), Rect(0, 0, 100, 100), Rect() },
        { Rect(200, 200, 10, 10), Rect(), Rect(200, 200, 10, 10) },
    };
    for (const auto& c : cases) {
        Rect moved = c.rect;
        moved.moveInside(c.bounds);
        EXPECT_EQ(moved, c.expected) << c.rect << " in " << c.bounds;
        EXPECT_EQ(moved.size(), c.rect.size());
    }
}

TEST(RectGeometry, EmptyRectangleIsTheNullCorners)
{
    const Rect empty;
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.left(), 0);
    // The right edge is left + width - 1, so zero width puts it one before the left edge.
    EXPECT_EQ(empty.right(), -1);
    EXPECT_EQ(empty.width(), 0);
    EXPECT_TRUE(Rect(5, 5, 0, 0).isNull());
    // Null needs both axes to be empty; a width of 1 with height 0 is not null.
    EXPECT_FALSE(Rect(5, 5, 1, 0).isNull());
    const Rect r(10, 20, 30, 40);
    // The edges are inclusive: 10 + 30 - 1 = 39 and 20 + 40 - 1 = 59.
    EXPECT_EQ(r.bottomRight(), Point(39, 59));
    EXPECT_EQ(r.size(), Size(30, 40));
}
