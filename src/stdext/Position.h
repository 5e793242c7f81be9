#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace Zan {

enum Direction : uint8_t
{
    North = 0,
    East = 1,
    South = 2,
    West = 3,
    NorthEast = 4,
    SouthEast = 5,
    SouthWest = 6,
    NorthWest = 7,
    InvalidDirection = 8
};

} // namespace Zan

// A map position; (65535, 65535, 255) is the default and invalid value.
class Position
{
public:
    constexpr Position() = default;
    constexpr Position(int32_t x, int32_t y, uint8_t z) : x(x), y(y), z(z) {}

    constexpr bool isValid() const { return !(x == 65535 && y == 65535 && z == 255); }

    // The neighbour one step in the direction (north is y - 1, east x + 1);
    // an invalid direction gives the position itself. No bound is checked.
    Position translatedToDirection(Zan::Direction direction) const;

    // The eight positions around this one on its floor, column by column
    // from the west: (x-1, y-1), (x-1, y), (x-1, y+1), (x, y-1), (x, y+1),
    // (x+1, y-1), (x+1, y), (x+1, y+1). No bound is checked.
    void getNeighbours(Position (&out)[8]) const;

    // Whether the other position lies within the ranges on this floor.
    // Positions on different floors are never in range, whatever the
    // cross-floor flag says: a caller that passes it still needs the floors
    // to agree.
    bool isInRange(const Position& other, uint16_t xRange, uint16_t yRange, bool crossFloor = false) const;

    // "x,y,z" in decimal with no blanks ("-5,12,7"): a key text of positions.
    std::string toKeyString() const;

    constexpr bool operator==(const Position& other) const { return x == other.x && y == other.y && z == other.z; }
    constexpr bool operator!=(const Position& other) const { return !(*this == other); }

    struct Hasher
    {
        // ((x * 8192 + y) * 16 + z), in unsigned arithmetic so it wraps.
        size_t operator()(const Position& p) const
        {
            return static_cast<size_t>((static_cast<uint64_t>(static_cast<int64_t>(p.x)) * 8192 + static_cast<uint64_t>(static_cast<int64_t>(p.y))) * 16 + p.z);
        }
    };

    int32_t x{ 65535 };
    int32_t y{ 65535 };
    uint8_t z{ 255 };
};

// Text form: x, y and z as decimal numbers separated by blanks.
std::ostream& operator<<(std::ostream& out, const Position& position);

// The angle from one position to another in radians, in [0, 2 pi), north
// being pi / 2 (screen y grows downward); -1 when x and y are equal. z is ignored.
double getAngleFromPos(const Position& from, const Position& to);

// The direction from one position to another by 45-degree sectors centred on
// the eight directions; equal x and y give east.
Zan::Direction getDirectionFromPos(const Position& from, const Position& to);
