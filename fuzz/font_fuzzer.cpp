// A font description (.zafont) read by the font manager and BitmapFont::load
// with its glyph-cell arithmetic and the pixel scan of a generated atlas,
// then laid out, wrapped and placed: errors are exceptions, never a crash.
#include <exception>

#include "LoaderFuzzing.h"
#include "graphics/BitmapFont.h"
#include "graphics/CoordsBuffer.h"
#include "graphics/FontManager.h"
#include "graphics/TextureManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::writeFile("font.zafont", data, size);
    try {
        g_fonts.importFont("/font");
    } catch (const std::exception&) {
    }
    static const std::string text = "Hello, world!\nA line\tand \xa0 bytes \x7f\xff more words to wrap";
    for (const BitmapFontPtr& font : g_fonts.getFonts()) {
        for (int align : {Fw::AlignTopLeft, Fw::AlignCenter, Fw::AlignBottomRight}) {
            Size box;
            font->computeGlyphPositions(text, align, &box);
            CoordsBuffer coords;
            font->buildTextCoords(coords, text, box, align, Rect(3, 4, 50, 20), font->computeGlyphPositions(text, align));
            BitmapFont::ColoredCoords colored;
            font->buildColoredTextCoords(colored, text, {{0, Color::white}, {5, Color(255, 0, 0, 255)}}, box, align,
                                         Rect(0, 0, 200, 100), font->computeGlyphPositions(text, align));
        }
        for (int width : {0, 1, 7, 60})
            (void)font->wrapText(text, width);
    }
    g_fonts.clearFonts();
    g_textures.clearCache();
    return 0;
}
