/*
 * Turns a rectangle and a scale into whole columns, rows and centring offsets, from which topLeft
 * and tilePoint derive their positions and pixels.
 */
#include "map/MinimapGeometry.h"

#include <cmath>

#include "stdext/cast.h"

namespace minimapmath {

int truncate(double value) { return stdext::saturating_cast<int>(value); }

} // namespace minimapmath

using minimapmath::truncate;

MinimapGeometry::MinimapGeometry(const Rect& r, float s) : rect(r), scale(s)
{
    // Widths in 64 bits: a rectangle from the int range's ends is wider than an int.
    const int64_t width = int64_t(rect.right()) - rect.left() + 1;
    const int64_t height = int64_t(rect.bottom()) - rect.top() + 1;
    const float inverse = 1.0f / scale;
    columns = truncate(float(width) * inverse);
    rows = truncate(std::ceil(float(height) * inverse));
    // For 100 x 100 pixels at scale 3 there are 33 columns and 34 rows, 99 and 102 pixels: offX is
    // -0.5 truncated to 0, offY is 1.
    offX = truncate(float(int64_t(truncate(float(columns) * scale)) - width) * 0.5f);
    offY = truncate(float(int64_t(truncate(float(rows) * scale)) - height) * 0.5f);
}

// An even count leaves the extra row below the centre: 34 rows around 1000 start at 1000 - 33 / 2
// = 984, with 16 above and 17 below.
Position MinimapGeometry::topLeft(const Position& centre) const
{
    // The halves truncate toward zero, as C++ division does.
    return Position(truncate(double(centre.x) - (columns - 1) / 2), truncate(double(centre.y) - (rows - 1) / 2), centre.z);
}

Point MinimapGeometry::tilePoint(const Position& pos, const Position& centre) const
{
    const int halfScale = truncate(float(truncate(scale)) * 0.5f);
    const int64_t column = int64_t((columns - 1) / 2) + pos.x - centre.x;
    const int64_t row = int64_t((rows - 1) / 2) + pos.y - centre.y;
    const int64_t x = int64_t(truncate(float(column) * scale)) + rect.left() + halfScale - offX;
    const int64_t y = int64_t(truncate(float(row) * scale)) + rect.top() + halfScale - offY;
    return Point(truncate(double(x)), truncate(double(y)));
}
