/*
 * Reads a text pattern of cells in one pass for one direction, with cellOf sorting each character
 * into cell or separator, and checks the shape at the end. The result carries either a cell list
 * or an error line.
 */
#include "map/SpectatorPattern.h"

#include "stdext/format.h"

namespace {

// -1 for a separator, else whether the cell is marked for the direction.
int cellOf(char c, Zan::Direction direction)
{
    switch (c) {
        case '+':
        case '1':
            return 1;
        case '-':
        case '0':
            return 0;
        case 'N':
        case 'n':
            // The comparison gives 1 or 0, never -1, so a letter for another direction still takes
            // up a cell in its row.
            return direction == Zan::North;
        case 'E':
        case 'e':
            return direction == Zan::East;
        case 'S':
        case 's':
            return direction == Zan::South;
        case 'W':
        case 'w':
            return direction == Zan::West;
        default:
            return -1;
    }
}

} // namespace

SpectatorPattern SpectatorPattern::parse(std::string_view text, Zan::Direction direction)
{
    SpectatorPattern pattern;
    int rowCells = 0;
    bool wrongWidth = false;
    const auto endRow = [&] {
        if (pattern.height == 0)
            pattern.width = rowCells;
        else if (rowCells != pattern.width)
            wrongWidth = true;
        ++pattern.height;
        rowCells = 0;
    };
    for (const char c : text) {
        const int cell = cellOf(c, direction);
        if (cell >= 0) {
            pattern.marked.push_back(cell == 1);
            ++rowCells;
        } else if (rowCells >= 2) {
            // With fewer than two cells the separator is passed over and the count runs on: "1,01"
            // gives one row of three cells.
            endRow();
        }
        if (wrongWidth)
            break;
    }
    // The last row needs no separator after it and may hold a single cell.
    if (!wrongWidth && rowCells > 0)
        endRow();

    if (wrongWidth) {
        // Empty text ends up in the branch below, since its width and height of 0 are even.
        pattern.error = stdext::format_string("Invalid pattern for getSpectatorsByPattern: %s", std::string(text));
    } else if (pattern.width % 2 == 0 || pattern.height % 2 == 0) {
        pattern.error = stdext::format_string(
            "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: %i width: %i)", pattern.height,
            pattern.width);
    }
    // Width and height keep what was counted, so a caller must look at the error before using
    // them.
    if (!pattern.error.empty())
        pattern.marked.clear();
    return pattern;
}
