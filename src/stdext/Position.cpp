/*
 * Computes neighbours, range checks, key text and compass directions for map positions. Steps wrap
 * at the 32-bit limits, while distances are taken in wider types so that they cannot overflow.
 * Directions come from the angle between two positions, which is sorted into eight sectors.
 */
#include "stdext/Position.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace {

// Signed overflow is undefined, so the sum is made unsigned: 2147483647 plus 1 gives -2147483648.
int32_t wrappingAdd(int32_t value, int32_t delta)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

} // namespace

Position Position::translatedToDirection(Zan::Direction direction) const
{
    int32_t dx = 0, dy = 0;
    switch (direction) {
        case Zan::North: dy = -1; break;
        case Zan::East: dx = 1; break;
        case Zan::South: dy = 1; break;
        case Zan::West: dx = -1; break;
        case Zan::NorthEast: dx = 1; dy = -1; break;
        case Zan::SouthEast: dx = 1; dy = 1; break;
        case Zan::SouthWest: dx = -1; dy = 1; break;
        case Zan::NorthWest: dx = -1; dy = -1; break;
        default: break;
    }
    return { wrappingAdd(x, dx), wrappingAdd(y, dy), z };
}

void Position::getNeighbours(Position (&out)[8]) const
{
    int i = 0;
    // Skipping the centre leaves exactly eight of the nine cells, which fills the array.
    for (int32_t dx = -1; dx <= 1; ++dx)
        for (int32_t dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0)
                out[i++] = Position(wrappingAdd(x, dx), wrappingAdd(y, dy), z);
}

bool Position::isInRange(const Position& other, uint16_t xRange, uint16_t yRange, bool /*crossFloor*/) const
{
    if (z != other.z)
        return false;
    const int64_t dx = static_cast<int64_t>(x) - other.x;
    const int64_t dy = static_cast<int64_t>(y) - other.y;
    // The limits are inclusive: a range of 1 accepts differences from -1 to 1.
    return (dx < 0 ? -dx : dx) <= xRange && (dy < 0 ? -dy : dy) <= yRange;
}

std::string Position::toKeyString() const
{
    // Written into one buffer: a path map makes a key for every position it
    // reached, so the text is built without temporaries.
    char text[32];
    // The longest text, "-2147483648,-2147483648,255", has 27 characters, so the conversions
    // always fit and their error codes need no test.
    char* end = text + sizeof(text);
    char* at = std::to_chars(text, end, x).ptr;
    *at++ = ',';
    at = std::to_chars(at, end, y).ptr;
    *at++ = ',';
    at = std::to_chars(at, end, static_cast<unsigned>(z)).ptr;
    return std::string(text, at);
}

std::ostream& operator<<(std::ostream& out, const Position& position)
{
    // Without the cast z would be written as a character.
    return out << position.x << " " << position.y << " " << static_cast<int>(position.z);
}

double getAngleFromPos(const Position& from, const Position& to)
{
    if (from.x == to.x && from.y == to.y)
        return -1.0;
    // The y difference is reversed because y grows southward while angles grow counterclockwise.
    const double dy = static_cast<double>(from.y) - to.y;
    const double dx = static_cast<double>(to.x) - from.x;
    double angle = std::atan2(dy, dx);
    // atan2 gives negative angles for southern targets: due south is -pi / 2 and becomes 3 pi / 2.
    if (angle < 0)
        angle += 2 * std::numbers::pi;
    return angle;
}

Zan::Direction getDirectionFromPos(const Position& from, const Position& to)
{
    // Degrees per radian at float precision.
    const double degrees = getAngleFromPos(from, to) * 57.2957763671875;
    // East straddles zero and so needs two tests. The -1 for equal x and y becomes about -57
    // degrees and also lands here.
    if (degrees >= 337.5 || degrees < 22.5)
        return Zan::East;
    // Each test relies on the earlier ones for its lower bound: from (0, 0) to (2, -1) is about
    // 26.6 degrees, hence north-east.
    if (degrees < 67.5)
        return Zan::NorthEast;
    if (degrees < 112.5)
        return Zan::North;
    if (degrees < 157.5)
        return Zan::NorthWest;
    if (degrees < 202.5)
        return Zan::West;
    if (degrees < 247.5)
        return Zan::SouthWest;
    if (degrees < 292.5)
        return Zan::South;
    return Zan::SouthEast;
}
