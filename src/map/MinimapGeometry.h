#pragma once

#include <cstdint>

#include "stdext/Point.h"
#include "stdext/Position.h"
#include "stdext/Rect.h"

// Where a minimap drawn into a screen rectangle at a scale (screen pixels per
// map position) puts each map position. The drawing, the tile points and the
// widget's mapping from screen points back to positions all use this one
// layout, so they agree to the pixel. The column count is truncated and the
// row count rounded up: scripts place their marks by this asymmetry.
//
// Every product is taken in single precision and every conversion to an
// integer saturates, so any rectangle and any scale give defined results.
struct MinimapGeometry
{
    MinimapGeometry(const Rect& rect, float scale);

    // The top-left visible position around the centre, on the centre's floor.
    Position topLeft(const Position& centre) const;
    // The screen point of the centre of pos's tile around the centre
    // (the floors are not compared here).
    Point tilePoint(const Position& pos, const Position& centre) const;

    Rect rect;
    float scale;
    int columns;
    int rows;
    // How far the drawn area overhangs the rectangle, half on each side.
    int offX;
    int offY;
};

namespace minimapmath {

// A float as an integer, truncated toward zero; NaN gives 0 and values
// beyond the int range saturate.
int truncate(double value);

} // namespace minimapmath
