/*
 * Provides a coordinate pair whose arithmetic works on x and y separately. The plain operators
 * return a new point, while the compound ones change the point in place and return it for
 * chaining. Results stay in the coordinate type, so integer points divide with truncation and can
 * overflow like plain integers.
 */
#pragma once

#include <cmath>
#include <istream>
#include <ostream>

// A declaration is enough here because TSize is only named as a return type; calling toSize needs
// the full class.
template<typename T>
class TSize;

// A point on the screen or in a texture; x grows right, y grows down.
template<typename T>
class TPoint
{
public:
    constexpr TPoint() = default;
    // Not explicit, so a single number converts to a point with both coordinates equal to it.
    constexpr TPoint(T xy) : x(xy), y(xy) {}
    constexpr TPoint(T x, T y) : x(x), y(y) {}

    // Explicit because it can lose precision: (1.9, -1.9) becomes (1, -1) as an integer point.
    template<typename U>
    constexpr explicit TPoint(const TPoint<U>& other) : x(static_cast<T>(other.x)), y(static_cast<T>(other.y)) {}

    // The origin counts as null, so a default point and a real (0, 0) look the same.
    constexpr bool isNull() const { return x == 0 && y == 0; }
    TSize<T> toSize() const;
    constexpr TPoint translated(T dx, T dy) const { return { x + dx, y + dy }; }
    constexpr TPoint scale(float v) const
    {
        // Skips the float round trip, which would round integers too large for a float's
        // precision.
        if (v == 1.f)
            return *this;
        // The cast truncates toward zero: (5, -5) scaled by 0.5 is (2, -2).
        return { static_cast<T>(x * v), static_cast<T>(y * v) };
    }

    // The squares are summed in T before the conversion, so for integer points the sum must fit in
    // T.
    float length() const { return std::sqrt(static_cast<float>(x * x + y * y)); }
    constexpr T manhattanLength() const { return (x < 0 ? -x : x) + (y < 0 ? -y : y); }
    float distanceFrom(const TPoint& other) const { return (*this - other).length(); }

    constexpr TPoint operator-() const { return { -x, -y }; }
    constexpr TPoint operator+(const TPoint& o) const { return { x + o.x, y + o.y }; }
    constexpr TPoint operator-(const TPoint& o) const { return { x - o.x, y - o.y }; }
    constexpr TPoint operator*(const TPoint& o) const { return { x * o.x, y * o.y }; }
    // With an integer T neither coordinate of the divisor may be zero.
    constexpr TPoint operator/(const TPoint& o) const { return { x / o.x, y / o.y }; }
    constexpr TPoint operator+(T v) const { return { x + v, y + v }; }
    constexpr TPoint operator-(T v) const { return { x - v, y - v }; }
    constexpr TPoint operator*(T v) const { return { x * v, y * v }; }
    constexpr TPoint operator/(T v) const { return { x / v, y / v }; }
    constexpr TPoint& operator+=(const TPoint& o) { x += o.x; y += o.y; return *this; }
    constexpr TPoint& operator-=(const TPoint& o) { x -= o.x; y -= o.y; return *this; }
    constexpr TPoint& operator*=(const TPoint& o) { x *= o.x; y *= o.y; return *this; }
    constexpr TPoint& operator/=(const TPoint& o) { x /= o.x; y /= o.y; return *this; }
    // The scalar is passed by value, so p *= p.x multiplies both coordinates by the old x.
    constexpr TPoint& operator+=(T v) { x += v; y += v; return *this; }
    constexpr TPoint& operator-=(T v) { x -= v; y -= v; return *this; }
    constexpr TPoint& operator*=(T v) { x *= v; y *= v; return *this; }
    constexpr TPoint& operator/=(T v) { x /= v; y /= v; return *this; }

    // Both coordinates must satisfy the comparison, so this is no total order: for (1, 5) and (2,
    // 3) all four tests are false. Don't use it as a sort order.
    constexpr bool operator<=(const TPoint& o) const { return x <= o.x && y <= o.y; }
    constexpr bool operator>=(const TPoint& o) const { return x >= o.x && y >= o.y; }
    constexpr bool operator<(const TPoint& o) const { return x < o.x && y < o.y; }
    constexpr bool operator>(const TPoint& o) const { return x > o.x && y > o.y; }
    constexpr bool operator==(const TPoint& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const TPoint& o) const { return !(*this == o); }

    T x{};
    T y{};
};

using Point = TPoint<int>;
using PointF = TPoint<float>;

// Text form: x and y separated by a blank.
template<typename T>
std::ostream& operator<<(std::ostream& out, const TPoint<T>& point)
{
    return out << point.x << " " << point.y;
}

template<typename T>
std::istream& operator>>(std::istream& in, TPoint<T>& point)
{
    // If y cannot be read, the new x has already been stored.
    return in >> point.x >> point.y;
}
