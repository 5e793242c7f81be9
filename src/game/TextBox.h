#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "stdext/Rect.h"
#include "stdext/cast.h"

// Where a floating text's box lands on the screen. The text scales come
// from scripts: a scale of 0, or one so small that the text lies far off any
// screen, still gives defined numbers, and a box that an int rectangle
// cannot name is not drawn.
namespace textbox {

// A coordinate of a float expression, truncated toward zero: NaN gives 0
// and values beyond an int saturate; sums of such values and small offsets
// stay inside 64 bits.
inline int64_t coordinate(float value) { return stdext::saturating_cast<int>(value); }

// The box of width w and height h at (x, y), when all its corners are ints.
inline std::optional<Rect> at(int64_t x, int64_t y, int w, int h)
{
    constexpr int64_t low = std::numeric_limits<int>::min();
    constexpr int64_t high = std::numeric_limits<int>::max();
    if (x < low || y < low || x + w - 1 > high || y + h - 1 > high)
        return std::nullopt;
    return Rect(static_cast<int>(x), static_cast<int>(y), w, h);
}

} // namespace textbox
