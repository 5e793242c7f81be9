#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "stdext/Position.h"

// A pattern of cells written as text, row by row: "+" or "1" marks a cell,
// "-" or "0" leaves it out, "N", "E", "S" and "W" (either case) mark it only
// for their direction; any other character separates rows. A row ends at a
// separator only once it holds two cells (a lone cell joins the next row);
// every row must be as wide as the first and both sides must be odd.
struct SpectatorPattern
{
    int width = 0;
    int height = 0;
    // Row-major, width x height.
    std::vector<bool> marked;
    // Empty when the pattern is valid, else the error line to log.
    std::string error;

    static SpectatorPattern parse(std::string_view text, Zan::Direction direction);
};
