/*
 * Holds a width and height pair as a small value type usable in constant expressions, with
 * component-wise arithmetic, state tests and stream input and output. Nothing is validated on the
 * way in, so zero and negative dimensions are stored as given and callers ask the is... tests. It
 * also supplies the body of the conversion from TPoint, which needs TSize complete.
 */
#pragma once

#include <istream>
#include <ostream>

#include "stdext/Point.h"

// A width and a height.
template<typename T>
class TSize
{
public:
    constexpr TSize() = default;
    // Implicit, so a bare number converts to a square: 32 becomes 32x32.
    constexpr TSize(T widthHeight) : wd(widthHeight), ht(widthHeight) {}
    constexpr TSize(T width, T height) : wd(width), ht(height) {}

    // Explicit because the cast can lose data: 2.9x1.2 becomes 2x1 as integers.
    template<typename U>
    constexpr explicit TSize(const TSize<U>& other) : wd(static_cast<T>(other.width())), ht(static_cast<T>(other.height())) {}

    constexpr TPoint<T> toPoint() const { return { wd, ht }; }

    // The four tests overlap: a default 0x0 is null, empty and valid; 0x5 is empty and valid but
    // not null; -1x-1 is unset, empty and not valid.
    constexpr bool isNull() const { return wd == 0 && ht == 0; }
    // Compares with 1 rather than 0, so a float size of 0.5x4 counts as empty too.
    constexpr bool isEmpty() const { return wd < 1 || ht < 1; }
    constexpr bool isValid() const { return wd >= 0 && ht >= 0; }
    constexpr bool isUnset() const { return wd == -1 && ht == -1; }

    constexpr T width() const { return wd; }
    constexpr T height() const { return ht; }
    // Computed in T, so the product has to fit it.
    constexpr T area() const { return wd * ht; }
    // Converts before dividing, so the integer size 3x2 gives 1.5; a zero height gives 0 instead
    // of a division by zero.
    constexpr float ratio() const { return ht == 0 ? 0.f : static_cast<float>(wd) / static_cast<float>(ht); }

    constexpr void resize(T w, T h) { wd = w; ht = h; }
    constexpr void setWidth(T w) { wd = w; }
    constexpr void setHeight(T h) { ht = h; }

    constexpr TSize scale(float v) const
    {
        // Returns the exact values, with no round trip through float, which cannot hold every
        // large int.
        if (v == 1.f)
            return *this;
        // Integer results are cut toward zero: 5x3 scaled by 0.5 is 2x1.
        return { static_cast<T>(wd * v), static_cast<T>(ht * v) };
    }

    constexpr TSize operator-() const { return { -wd, -ht }; }
    constexpr TSize operator+(const TSize& o) const { return { wd + o.wd, ht + o.ht }; }
    constexpr TSize operator-(const TSize& o) const { return { wd - o.wd, ht - o.ht }; }
    constexpr TSize operator*(const TSize& o) const { return { wd * o.wd, ht * o.ht }; }
    // With an integer T the quotients truncate, and neither component of the divisor may be 0.
    constexpr TSize operator/(const TSize& o) const { return { wd / o.wd, ht / o.ht }; }
    constexpr TSize operator+(T v) const { return { wd + v, ht + v }; }
    constexpr TSize operator-(T v) const { return { wd - v, ht - v }; }
    constexpr TSize operator*(T v) const { return { wd * v, ht * v }; }
    constexpr TSize operator/(T v) const { return { wd / v, ht / v }; }
    constexpr TSize& operator+=(const TSize& o) { wd += o.wd; ht += o.ht; return *this; }
    constexpr TSize& operator-=(const TSize& o) { wd -= o.wd; ht -= o.ht; return *this; }
    constexpr TSize& operator*=(T v) { wd *= v; ht *= v; return *this; }
    constexpr TSize& operator/=(T v) { wd /= v; ht /= v; return *this; }

    constexpr bool operator<=(const TSize& o) const { return wd <= o.wd || ht <= o.ht; }
    constexpr bool operator>=(const TSize& o) const { return wd >= o.wd || ht >= o.ht; }
    constexpr bool operator<(const TSize& o) const { return wd < o.wd || ht < o.ht; }
    constexpr bool operator>(const TSize& o) const { return wd > o.wd || ht > o.ht; }
    constexpr bool operator==(const TSize& o) const { return wd == o.wd && ht == o.ht; }
    constexpr bool operator!=(const TSize& o) const { return !(*this == o); }

    // Works per dimension, so the result may equal neither operand: 3x8 and 5x2 expand to 5x8 and
    // bound to 3x2.
    constexpr TSize expandedTo(const TSize& o) const { return { wd > o.wd ? wd : o.wd, ht > o.ht ? ht : o.ht }; }
    constexpr TSize boundedTo(const TSize& o) const { return { wd < o.wd ? wd : o.wd, ht < o.ht ? ht : o.ht }; }

private:
    T wd{};
    T ht{};
};

template<typename T>
TSize<T> TPoint<T>::toSize() const
{
    return { x, y };
}

using Size = TSize<int>;
using SizeF = TSize<float>;

// Text form: width and height separated by a blank.
template<typename T>
std::ostream& operator<<(std::ostream& out, const TSize<T>& size)
{
    return out << size.width() << " " << size.height();
}

template<typename T>
std::istream& operator>>(std::istream& in, TSize<T>& size)
{
    // Starts from zeros and stores even after a failed read: "12 x" leaves 12x0 with the stream's
    // fail bit set, so check the stream before using the size.
    T w{}, h{};
    in >> w >> h;
    size.resize(w, h);
    return in;
}
