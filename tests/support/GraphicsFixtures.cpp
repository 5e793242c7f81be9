/*
 * Builds PNG, APNG and font description data in memory, so tests need no image files on disk.
 * Pixel values go through rgbaRows and filterRows into PngBuilder, which collects the chunks in
 * the order they are called; the atlas and solid images both end in rgbaPng. The glyph widths are
 * stated twice, in testFontGlyphWidth and in the lambda of testFontPng, and the two must change
 * together.
 */
#include "support/GraphicsFixtures.h"

#include <vector>

#include "support/PngBuilder.h"

namespace testsupport {

std::string rgbaPng(int width, int height, const std::vector<uint32_t>& pixels)
{
    PngBuilder png;
    png.ihdr(uint32_t(width), uint32_t(height), 8, 6);
    png.idat(filterRows(rgbaRows(pixels), size_t(width) * 4, 4, 0));
    png.iend();
    return png.bytes();
}

std::string glyphAtlasPng(int cellWidth, int cellHeight, int columns, int rows, int firstGlyph,
                          const std::function<bool(int glyph, int x)>& opaqueColumn)
{
    const int width = cellWidth * columns;
    const int height = cellHeight * rows;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
    for (int cell = 0; cell < columns * rows; ++cell) {
        const int glyph = firstGlyph + cell;
        // Cells fill row by row: with 16 columns of 8x16 cells, cell 17 starts at x 8, y 16.
        const int x0 = cellWidth * (cell % columns);
        const int y0 = cellHeight * (cell / columns);
        for (int x = 0; x < cellWidth; ++x) {
            if (!opaqueColumn(glyph, x))
                continue;
            for (int y = 0; y < cellHeight; ++y)
                pixels[size_t(y0 + y) * size_t(width) + size_t(x0 + x)] = 0xFFFFFFFFu;
        }
    }
    return rgbaPng(width, height, pixels);
}

int testFontGlyphWidth(int glyph)
{
    // The width runs to the last opaque column, so the lone column 3 gives 4.
    if (glyph == 'B')
        return 4;
    // With no opaque column to measure, the whole cell width counts.
    if (glyph == 'C')
        return 8;
    return 1 + glyph % 8;
}

std::string testFontPng()
{
    // 16 x 14 cells from glyph 32 on cover glyphs 32 to 255.
    return glyphAtlasPng(8, 16, 16, 14, 32, [](int glyph, int x) {
        if (glyph == 'B')
            return x == 3;
        if (glyph == 'C')
            return false;
        return x < 1 + glyph % 8;
    });
}

std::string zafontText(const std::string& name, const std::string& texture, const std::string& extraKeys)
{
    std::string text = "Font\n"
                       "  name: " + name + "\n"
                       "  texture: " + texture + "\n"
                       "  height: 14\n"
                       "  glyph-size: 8 16\n";
    // Blank lines are skipped and the last line needs no newline: end then becomes the size, and
    // start passes it, which ends the loop.
    for (size_t start = 0; start < extraKeys.size();) {
        size_t end = extraKeys.find('\n', start);
        if (end == std::string::npos)
            end = extraKeys.size();
        if (end > start)
            text += "  " + extraKeys.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return text;
}

std::string solidPng(int width, int height, uint32_t rgba)
{
    return rgbaPng(width, height, std::vector<uint32_t>(size_t(width) * size_t(height), rgba));
}

std::string animatedPng(int width, int height, const std::vector<uint32_t>& frameColors, uint16_t delayMillis)
{
    PngBuilder png;
    png.ihdr(uint32_t(width), uint32_t(height), 8, 6).actl(uint32_t(frameColors.size()), 0);
    for (size_t i = 0; i < frameColors.size(); ++i) {
        const std::vector<uint32_t> pixels(size_t(width) * size_t(height), frameColors[i]);
        const std::string rows = filterRows(rgbaRows(pixels), size_t(width) * 4, 4, 0);
        // The delay is a fraction of a second, so a denominator of 1000 lets the numerator be
        // milliseconds.
        png.fctl(uint32_t(width), uint32_t(height), 0, 0, delayMillis, 1000, 0, 0);
        // APNG keeps the first frame in IDAT, which plain PNG readers also show; later frames go
        // in fdAT.
        if (i == 0)
            png.idat(rows);
        else
            png.fdat(rows);
    }
    return png.iend().bytes();
}

} // namespace testsupport
