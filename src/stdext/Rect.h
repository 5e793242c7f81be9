/*
 * Provides rectangle geometry on two stored corners; width and height are derived from them, which
 * is why plus one and minus one appear throughout. The set and expand methods move individual
 * edges and so can change the size, whereas the translate, move and align methods shift both
 * corners and keep it. Union, intersection and moveInside treat null rectangles separately,
 * because their crossed corners would otherwise pass for real edges. The same inclusive arithmetic
 * applies to float rectangles.
 */
#pragma once

#include <istream>
#include <ostream>

#include "stdext/Point.h"
#include "stdext/Size.h"

// A rectangle kept as two inclusive corners (x1, y1) and (x2, y2); the empty
// rectangle is (0, 0, -1, -1), and any rectangle with x2 = x1 - 1 and
// y2 = y1 - 1 is null.
template<typename T>
class TRect
{
public:
    constexpr TRect() = default;
    // The far corner is the last covered coordinate: x 10 with width 5 gives x2 = 14, and width 0
    // gives x2 = x1 - 1.
    constexpr TRect(T x, T y, T width, T height) : x1(x), y1(y), x2(x + width - 1), y2(y + height - 1) {}
    // Both corners belong to the rectangle: (0, 0) and (9, 9) make it 10 by 10.
    constexpr TRect(const TPoint<T>& topLeft, const TPoint<T>& bottomRight) : x1(topLeft.x), y1(topLeft.y), x2(bottomRight.x), y2(bottomRight.y) {}
    constexpr TRect(const TPoint<T>& topLeft, const TSize<T>& size) : x1(topLeft.x), y1(topLeft.y), x2(topLeft.x + size.width() - 1), y2(topLeft.y + size.height() - 1) {}
    constexpr TRect(const TPoint<T>& topLeft, T width, T height) : TRect(topLeft.x, topLeft.y, width, height) {}

    // Each corner is cast on its own, so the size can change: a float x of 0.5 with width 1.5 has
    // its right edge at 1.0, and as integers 0 to 1 is width 2.
    template<typename U>
    constexpr explicit TRect(const TRect<U>& other) : x1(static_cast<T>(other.left())), y1(static_cast<T>(other.top())), x2(static_cast<T>(other.right())), y2(static_cast<T>(other.bottom())) {}

    // Null needs both sizes to be zero, while empty needs just one below one: width 0 with height
    // 5 is empty but not null.
    constexpr bool isNull() const { return x2 == x1 - 1 && y2 == y1 - 1; }
    constexpr bool isEmpty() const { return x1 > x2 || y1 > y2; }
    constexpr bool isValid() const { return x1 <= x2 && y1 <= y2; }

    constexpr T left() const { return x1; }
    constexpr T top() const { return y1; }
    constexpr T right() const { return x2; }
    constexpr T bottom() const { return y2; }
    // For integers an even width has no middle column and the left one of the two is taken: 10 to
    // 13 gives 11.
    constexpr T horizontalCenter() const { return x1 + (x2 - x1) / 2; }
    constexpr T verticalCenter() const { return y1 + (y2 - y1) / 2; }
    constexpr T x() const { return x1; }
    constexpr T y() const { return y1; }
    constexpr T width() const { return x2 - x1 + 1; }
    constexpr T height() const { return y2 - y1 + 1; }
    constexpr T area() const { return width() * height(); }

    constexpr TPoint<T> topLeft() const { return { x1, y1 }; }
    constexpr TPoint<T> bottomRight() const { return { x2, y2 }; }
    constexpr TPoint<T> topRight() const { return { x2, y1 }; }
    constexpr TPoint<T> bottomLeft() const { return { x1, y2 }; }
    constexpr TPoint<T> center() const { return { horizontalCenter(), verticalCenter() }; }
    constexpr TSize<T> size() const { return { width(), height() }; }

    // Returns to the default at the origin, whereas clear keeps the top-left corner and drops only
    // the size.
    constexpr void reset() { x1 = y1 = 0; x2 = y2 = -1; }
    constexpr void clear() { x2 = x1 - 1; y2 = y1 - 1; }

    // Moves this edge alone, so the width changes; moveLeft is the one that keeps it. The same
    // holds for the other setters of edges and corners.
    constexpr void setLeft(T pos) { x1 = pos; }
    constexpr void setTop(T pos) { y1 = pos; }
    constexpr void setRight(T pos) { x2 = pos; }
    constexpr void setBottom(T pos) { y2 = pos; }
    constexpr void setX(T x) { x1 = x; }
    constexpr void setY(T y) { y1 = y; }
    constexpr void setTopLeft(const TPoint<T>& p) { x1 = p.x; y1 = p.y; }
    constexpr void setBottomRight(const TPoint<T>& p) { x2 = p.x; y2 = p.y; }
    constexpr void setTopRight(const TPoint<T>& p) { x2 = p.x; y1 = p.y; }
    constexpr void setBottomLeft(const TPoint<T>& p) { x1 = p.x; y2 = p.y; }
    // Measured from the current left edge, so set that edge first when both change.
    constexpr void setWidth(T width) { x2 = x1 + width - 1; }
    constexpr void setHeight(T height) { y2 = y1 + height - 1; }
    constexpr void setSize(const TSize<T>& size) { x2 = x1 + size.width() - 1; y2 = y1 + size.height() - 1; }
    constexpr void setRect(T x, T y, T width, T height) { x1 = x; y1 = y; x2 = x + width - 1; y2 = y + height - 1; }
    constexpr void setCoords(T left, T top, T right, T bottom) { x1 = left; y1 = top; x2 = right; y2 = bottom; }

    constexpr void expandLeft(T add) { x1 -= add; }
    constexpr void expandTop(T add) { y1 -= add; }
    constexpr void expandRight(T add) { x2 += add; }
    constexpr void expandBottom(T add) { y2 += add; }
    // The order is clockwise from the top: top, right, bottom, left.
    constexpr void expand(T top, T right, T bottom, T left) { y1 -= top; x2 += right; y2 += bottom; x1 -= left; }
    // Grows every side, so expand(1) adds 2 to the width and 2 to the height; a negative value
    // shrinks.
    constexpr void expand(T add) { x1 -= add; y1 -= add; x2 += add; y2 += add; }

    constexpr void translate(T x, T y) { x1 += x; y1 += y; x2 += x; y2 += y; }
    constexpr void translate(const TPoint<T>& p) { translate(p.x, p.y); }
    constexpr TRect translated(T x, T y) const { return TRect(TPoint<T>(x1 + x, y1 + y), TPoint<T>(x2 + x, y2 + y)); }
    constexpr TRect translated(const TPoint<T>& p) const { return translated(p.x, p.y); }
    constexpr TRect expanded(T add) const { return TRect(TPoint<T>(x1 - add, y1 - add), TPoint<T>(x2 + add, y2 + add)); }

    // The far corner must be shifted first, because the shift is computed from the old x1 and y1.
    constexpr void moveTo(T x, T y) { x2 += x - x1; y2 += y - y1; x1 = x; y1 = y; }
    constexpr void moveTo(const TPoint<T>& p) { moveTo(p.x, p.y); }
    constexpr void moveLeft(T pos) { x2 += pos - x1; x1 = pos; }
    constexpr void moveTop(T pos) { y2 += pos - y1; y1 = pos; }
    // Here x1 goes first, since the shift depends on the old x2.
    constexpr void moveRight(T pos) { x1 += pos - x2; x2 = pos; }
    constexpr void moveBottom(T pos) { y1 += pos - y2; y2 = pos; }
    constexpr void moveTopLeft(const TPoint<T>& p) { moveLeft(p.x); moveTop(p.y); }
    constexpr void moveBottomRight(const TPoint<T>& p) { moveRight(p.x); moveBottom(p.y); }
    constexpr void moveTopRight(const TPoint<T>& p) { moveRight(p.x); moveTop(p.y); }
    constexpr void moveBottomLeft(const TPoint<T>& p) { moveLeft(p.x); moveBottom(p.y); }
    // Uses the same halving as horizontalCenter, so the two agree: 0 to 9 centred on 50 becomes 46
    // to 55.
    constexpr void moveHorizontalCenter(T x) { moveLeft(x - (x2 - x1) / 2); }
    constexpr void moveVerticalCenter(T y) { moveTop(y - (y2 - y1) / 2); }
    constexpr void moveCenter(const TPoint<T>& p) { moveHorizontalCenter(p.x); moveVerticalCenter(p.y); }

    // Moves the rectangle, keeping its size, into the bounds: right and bottom
    // edges first, then left and top, so a rectangle larger than the bounds
    // ends on the bounds' top-left corner.
    constexpr void moveInside(const TRect& bounds)
    {
        // A null rectangle on either side leaves this one where it is.
        if (isNull() || bounds.isNull())
            return;
        // With bounds 0 to 9, a rectangle from 5 to 24 first moves to -10 to 9, and the left-edge
        // step below then brings it to 0 to 19.
        if (bounds.x2 < x2)
            translate(bounds.x2 - x2, 0);
        if (bounds.y2 < y2)
            translate(0, bounds.y2 - y2);
        if (x1 < bounds.x1)
            translate(bounds.x1 - x1, 0);
        if (y1 < bounds.y1)
            translate(0, bounds.y1 - y1);
    }

    constexpr bool contains(const TPoint<T>& p, bool insideOnly = false) const
    {
        // This mode leaves out points lying on the border itself.
        if (insideOnly)
            return p.x > x1 && p.x < x2 && p.y > y1 && p.y < y2;
        return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2;
    }

    constexpr bool contains(const TRect& r, bool insideOnly = false) const
    {
        // Two opposite corners are enough because the sides are parallel to the axes.
        return contains(r.topLeft(), insideOnly) && contains(r.bottomRight(), insideOnly);
    }

    constexpr bool intersects(const TRect& r) const
    {
        // A null rectangle lying inside another would pass the edge test: 5 to 4 against 0 to 9
        // satisfies both comparisons.
        if (isNull() || r.isNull())
            return false;
        // Edges are inclusive, so 0 to 9 meets 9 to 12 in one column but does not meet 10 to 12.
        return x1 <= r.x2 && r.x1 <= x2 && y1 <= r.y2 && r.y1 <= y2;
    }

    constexpr TRect united(const TRect& r) const
    {
        // Without these checks a default rectangle would stretch the result to the origin.
        if (isNull())
            return r;
        if (r.isNull())
            return *this;
        // The result is the bounding box and includes any gap: 0 to 4 with 10 to 14 gives 0 to 14.
        return TRect(TPoint<T>(x1 < r.x1 ? x1 : r.x1, y1 < r.y1 ? y1 : r.y1), TPoint<T>(x2 > r.x2 ? x2 : r.x2, y2 > r.y2 ? y2 : r.y2));
    }

    constexpr TRect intersection(const TRect& r) const
    {
        // No overlap gives the default null rectangle, so callers can test the result with isNull.
        if (!intersects(r))
            return {};
        // Takes the larger of the near edges and the smaller of the far ones: 0 to 9 with 5 to 14
        // gives 5 to 9.
        return TRect(TPoint<T>(x1 > r.x1 ? x1 : r.x1, y1 > r.y1 ? y1 : r.y1), TPoint<T>(x2 < r.x2 ? x2 : r.x2, y2 < r.y2 ? y2 : r.y2));
    }

    // Moves the rect inside the container by an alignment bit set (left 1,
    // right 2, top 4, bottom 8, horizontal centre 16, vertical centre 32),
    // keeping its size; combinations other than the nine places leave it.
    constexpr void alignIn(const TRect& c, int alignment)
    {
        // Container centre minus half the rectangle's extent, each halved separately: a rectangle
        // 0 to 9 in 0 to 99 starts at 49 - 4 = 45.
        const auto centreX = [&] { moveLeft((c.x1 + c.x2) / 2 - (x2 - x1) / 2); };
        const auto centreY = [&] { moveTop((c.y1 + c.y2) / 2 - (y2 - y1) / 2); };
        // Each case is one horizontal bit plus one vertical bit, such as 5 = 1 + 4 and 48 = 16 +
        // 32, so a single bit on its own moves nothing.
        switch (alignment) {
            case 5: moveLeft(c.x1), moveTop(c.y1); break;
            case 6: moveRight(c.x2), moveTop(c.y1); break;
            case 9: moveLeft(c.x1), moveBottom(c.y2); break;
            case 10: moveRight(c.x2), moveBottom(c.y2); break;
            case 20: centreX(), moveTop(c.y1); break;
            case 24: centreX(), moveBottom(c.y2); break;
            case 33: moveLeft(c.x1), centreY(); break;
            case 34: moveRight(c.x2), centreY(); break;
            case 48: centreX(), centreY(); break;
            default: break;
        }
    }

    // Compares corners, so two null rectangles at different places are unequal.
    constexpr bool operator==(const TRect& r) const { return x1 == r.x1 && y1 == r.y1 && x2 == r.x2 && y2 == r.y2; }
    constexpr bool operator!=(const TRect& r) const { return !(*this == r); }

private:
    T x1{ 0 };
    T y1{ 0 };
    // One less than the near corner, so a default rectangle has width and height 0.
    T x2{ -1 };
    T y2{ -1 };
};

using Rect = TRect<int>;
using RectF = TRect<float>;

// Text form: x, y, width and height separated by blanks.
template<typename T>
std::ostream& operator<<(std::ostream& out, const TRect<T>& rect)
{
    // Writes the derived size instead of the far corner: corners (0, 0) and (9, 4) give "0 0 10
    // 5".
    return out << rect.left() << " " << rect.top() << " " << rect.width() << " " << rect.height();
}
