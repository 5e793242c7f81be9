#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A glyph atlas PNG: columns x rows cells of cellWidth x cellHeight, cell i
// holding glyph firstGlyph + i. opaqueColumn(glyph, x) says whether column x
// (0-based inside the cell) of that glyph is opaque white; the rest of the
// cell is transparent.
std::string glyphAtlasPng(int cellWidth, int cellHeight, int columns, int rows, int firstGlyph,
                          const std::function<bool(int glyph, int x)>& opaqueColumn);

// The default test font: 8x16 cells, 16 columns, first glyph 32; glyph g is
// opaque in its first 1 + g % 8 columns, except glyph 'B' (only column 3)
// and 'C' (fully transparent).
std::string testFontPng();
int testFontGlyphWidth(int glyph);

// A .zafont document for a font "name" with the given texture file and
// extra keys (each "key: value" line indented by four blanks).
std::string zafontText(const std::string& name, const std::string& texture, const std::string& extraKeys = {});

// An RGBA PNG of the given size, 0xRRGGBBAA pixels row by row from the top.
std::string rgbaPng(int width, int height, const std::vector<uint32_t>& pixels);

// A solid RGBA PNG of the given size and 0xRRGGBBAA colour.
std::string solidPng(int width, int height, uint32_t rgba);

// An APNG of the given size with one solid frame per 0xRRGGBBAA colour, each
// shown for delayMillis, looping for ever.
std::string animatedPng(int width, int height, const std::vector<uint32_t>& frameColors, uint16_t delayMillis);

} // namespace testsupport
