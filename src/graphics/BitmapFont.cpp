/*
 * Turns a font description into tables of glyph sizes and texture cells indexed by byte value,
 * then lays out, draws and wraps text with them. load() must fill the tables before text is
 * measured. Drawing runs in two stages: computeGlyphPositions gives each byte a place relative to
 * the text box, and placeGlyphs aligns that box in a screen rectangle, clips the glyphs and passes
 * each visible one to a callback that draws or collects it. wrapText keeps a running measure of
 * its own, which has to follow the same width rules as the layout.
 */
#include "graphics/BitmapFont.h"

#include <algorithm>
#include <map>

#include "runtime/EventDispatcher.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Graphics.h"
#include "image/Image.h"
#include "graphics/TextureManager.h"
#include "stdext/exception.h"
#include "stdext/string.h"
#include "zaml/ZAMLNode.h"

namespace {

// Scratch buffers reused by each layout on a thread. computeGlyphPositions returns a reference to
// the first, so its result holds only until the next call on the same thread, including one made
// through calculateTextRectSize or drawText.
thread_local std::vector<Point> t_glyphsPositions;
thread_local std::vector<int64_t> t_lineWidths;

// Glyph cells, heights, widths, offsets and spacing beyond this are refused,
// and laid-out positions are held within kMaxTextExtent, so that the layout
// and placing arithmetic of any text stays inside int.
constexpr int kMaxGlyphValue = 16384;
constexpr int64_t kMaxTextExtent = int64_t(1) << 28;

// Callers sum in 64 bits and narrow only here; the bound is 268435456, an eighth of the int range,
// which leaves room for adding offsets later.
int clampExtent(int64_t value) { return int(std::clamp(value, -kMaxTextExtent, kMaxTextExtent)); }

// Only a missing tag yields the fallback; a tag that is present always goes through value<T>().
template<typename T>
T optionalValue(const ZAMLNodePtr& node, const std::string& tag, T fallback)
{
    if (const auto child = node->get(tag))
        return child->template value<T>();
    return fallback;
}

} // namespace

// Reads and checks the description's values before writing any metric, so a value refused by those
// checks leaves the font unchanged. The later width checks on texture and image throw after the
// metrics are stored, and a missing texture returns early with the glyph tables untouched.
void BitmapFont::load(const ZAMLNodePtr& fontNode)
{
    const std::string textureName = fontNode->at("texture")->value<std::string>();
    const std::string textureFile = stdext::resolve_path(textureName, fontNode->source());
    const Size glyphSize = fontNode->at("glyph-size")->value<Size>();
    const int spaceWidth = optionalValue<int>(fontNode, "space-width", glyphSize.width());
    const int glyphHeight = fontNode->at("height")->value<int>();
    const int yOffset = optionalValue<int>(fontNode, "y-offset", 0);
    const int firstGlyph = optionalValue<int>(fontNode, "first-glyph", 32);
    const Size spacing = optionalValue<Size>(fontNode, "spacing", Size(0, 0));
    const auto fixedNode = fontNode->get("fixed-glyph-width");
    // The -1 only marks an absent tag; the checks and the choice below test fixedNode, so it never
    // becomes a width.
    const int fixedWidth = fixedNode ? fixedNode->value<int>() : -1;

    // Values that would divide by zero or index outside the glyph tables.
    if (glyphSize.width() <= 0 || glyphSize.height() <= 0)
        throw stdext::exception("font '" + m_name + "': invalid glyph-size");
    if (glyphHeight <= 0)
        throw stdext::exception("font '" + m_name + "': invalid height");
    if (firstGlyph < 0 || firstGlyph > 255)
        throw stdext::exception("font '" + m_name + "': first-glyph must be between 0 and 255");
    if (spaceWidth < 0 || (fixedNode && fixedWidth < 0))
        throw stdext::exception("font '" + m_name + "': glyph widths must not be negative");
    const auto tooLarge = [](int value) { return value > kMaxGlyphValue || value < -kMaxGlyphValue; };
    if (tooLarge(glyphSize.width()) || tooLarge(glyphSize.height()) || tooLarge(glyphHeight) || tooLarge(spaceWidth) ||
        tooLarge(fixedWidth) || tooLarge(yOffset) || tooLarge(spacing.width()) || tooLarge(spacing.height()))
        throw stdext::exception("font '" + m_name + "': sizes, offsets and spacing must lie within " +
                                std::to_string(kMaxGlyphValue) + " pixels");

    m_glyphHeight = glyphHeight;
    m_yOffset = yOffset;
    m_firstGlyph = firstGlyph;
    m_glyphSpacing = spacing;

    const auto texture = g_textures.getTexture(textureFile);
    if (!texture)
        return;
    // A narrower texture would make the column count below zero, and the cell arithmetic divides
    // by it.
    if (texture->getWidth() < glyphSize.width())
        throw stdext::exception("font '" + m_name + "': texture is narrower than one glyph cell");
    m_texture = texture;
    // The capture holds the texture until the main thread has run the event.
    if (g_graphics.isLoaded())
        g_mainDispatcher.addEvent([texture] { texture->create(); });

    if (fixedNode) {
        for (int g = firstGlyph; g < 256; ++g)
            m_glyphsSize[g] = Size(fixedWidth, glyphHeight);
    } else {
        ImagePtr image;
        // A failed load is tolerated: the sizes are then not measured, and loading goes on with
        // the entries set below.
        try {
            image = Image::load(textureFile);
        } catch (const std::exception&) {
        }
        if (image) {
            if (image->getWidth() < glyphSize.width())
                throw stdext::exception("font '" + m_name + "': image is narrower than one glyph cell");
            calculateGlyphsWidthsAutomatically(*image, glyphSize);
        }
    }

    // These entries come after the measuring, which would overwrite them and gives a blank cell
    // its full width, and before the loop below, which copies the sizes into the texture
    // rectangles.
    m_glyphsSize[32] = Size(spaceWidth, glyphHeight);
    m_glyphsSize[160] = Size(spaceWidth, glyphHeight);
    m_glyphsSize[127] = Size(1, glyphHeight);
    m_glyphsSize[10] = Size(1, glyphHeight);

    const int columns = texture->getWidth() / glyphSize.width();
    // Cells run row by row from the first glyph. With 16 by 16 cells, 16 columns and first glyph
    // 32, byte 65 is cell 33, so it starts at x 16, y 32. The rectangle takes the glyph's size,
    // not the cell's, so texels and screen pixels match one to one.
    for (int g = firstGlyph; g < 256; ++g) {
        const int i = g - firstGlyph;
        const int x = glyphSize.width() * (i % columns);
        const int y = glyphSize.height() * (i / columns);
        m_glyphsTextureCoords[g] = Rect(x, y, m_glyphsSize[g].width(), m_glyphsSize[g].height());
    }
}

// Finds each glyph's width from the rightmost pixel column that is not fully transparent; blank
// columns on the left stay part of the glyph. It reads m_firstGlyph and m_glyphHeight, so load()
// must store them first. A cell starting at 16 whose last used column is 22 gets width 7.
void BitmapFont::calculateGlyphsWidthsAutomatically(const Image& image, const Size& glyphSize)
{
    const int cw = glyphSize.width();
    const int ch = glyphSize.height();
    const int columns = image.getWidth() / cw;
    const int imageWidth = image.getWidth();
    const int imageHeight = image.getHeight();
    const int bpp = image.getBpp();
    const uint8_t* pixels = image.getPixelData();
    for (int g = m_firstGlyph; g < 256; ++g) {
        const int i = g - m_firstGlyph;
        const int x0 = cw * (i % columns);
        const int y0 = ch * (i / columns);
        int lastUsed = -1;
        for (int x = x0; x < x0 + cw && x < imageWidth; ++x) {
            for (int y = y0; y < y0 + m_glyphHeight && y < imageHeight; ++y) {
                // Without four bytes per pixel there is no alpha to read, so each pixel counts as
                // used and a cell inside the image keeps its full width.
                const uint8_t alpha = bpp == 4 ? pixels[(size_t(y) * imageWidth + x) * 4 + 3] : 255;
                if (alpha != 0) {
                    lastUsed = x;
                    break;
                }
            }
        }
        const int width = lastUsed >= 0 ? lastUsed - x0 + 1 : cw;
        m_glyphsSize[g] = Size(width, m_glyphHeight);
    }
}

// Measures the lines first, but only when the alignment or the caller's box needs their widths,
// then walks the text again to place it. The result has one entry per byte, line feeds and control
// bytes included, so indexes into text and positions agree.
const std::vector<Point>& BitmapFont::computeGlyphPositions(std::string_view text, int align, Size* textBoxSize) const
{
    auto& positions = t_glyphsPositions;
    positions.resize(text.size());
    if (text.empty()) {
        if (textBoxSize)
            *textBoxSize = Size(0, m_glyphHeight);
        return positions;
    }

    auto glyphWidth = [this](uint8_t c) { return std::max(0, m_glyphsSize[c].width()); };

    int64_t textWidth = 0;
    auto& lineWidths = t_lineWidths;
    lineWidths.clear();
    if ((align & Fw::AlignRight) || (align & Fw::AlignHorizontalCenter) || textBoxSize) {
        int64_t width = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = uint8_t(text[i]);
            if (c == '\n') {
                lineWidths.push_back(width);
                width = 0;
                continue;
            }
            if (c > 31) {
                width += glyphWidth(c);
                // Spacing goes between glyphs and not after the last of a line: three glyphs of
                // width 5 with spacing 1 measure 17.
                if (i + 1 < text.size() && text[i + 1] != '\n')
                    width += m_glyphSpacing.width();
            }
        }
        lineWidths.push_back(width);
        textWidth = *std::max_element(lineWidths.begin(), lineWidths.end());
    }

    size_t line = 0;
    auto lineStart = [&](size_t l) -> int64_t {
        // Without the measuring pass there are no widths, and each line starts at 0.
        if (l >= lineWidths.size())
            return 0;
        // In a text 100 wide, a line of 60 starts at 40 when aligned right and at 20 when centred.
        if (align & Fw::AlignRight)
            return textWidth - lineWidths[l];
        if (align & Fw::AlignHorizontalCenter)
            return (textWidth - lineWidths[l]) / 2;
        return 0;
    };

    int64_t x = lineStart(0);
    int64_t y = m_yOffset;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = uint8_t(text[i]);
        if (c == '\n') {
            y += m_glyphHeight + m_glyphSpacing.height();
            x = lineStart(++line);
        }
        positions[i] = Point(clampExtent(x), clampExtent(y));
        if (c > 31)
            x += glyphWidth(c) + m_glyphSpacing.width();
    }

    // y is the top of the last line here, so its height is added: two lines of height 10 with
    // spacing 2 and no offset give 22.
    if (textBoxSize)
        *textBoxSize = Size(clampExtent(textWidth), clampExtent(y + m_glyphHeight));
    return positions;
}

Size BitmapFont::calculateTextRectSize(std::string_view text) const
{
    Size size;
    computeGlyphPositions(text, Fw::AlignTopLeft, &size);
    return size;
}

// Shared by the drawing and buffer-building methods. Clipping trims the texture rectangle by the
// same number of pixels as the glyph, so a cut glyph is not stretched. The callback also gets the
// byte index, which skipped glyphs leave gaps in.
template<typename Emit>
void BitmapFont::placeGlyphs(std::string_view text, const Size& textBoxSize, int align, const Rect& screenCoords,
                             const std::vector<Point>& glyphsPositions, Emit&& emit) const
{
    if (!screenCoords.isValid() || !m_texture)
        return;
    const size_t count = std::min(text.size(), glyphsPositions.size());
    for (size_t i = 0; i < count; ++i) {
        const auto c = uint8_t(text[i]);
        if (c <= 31)
            continue;
        Rect glyph(glyphsPositions[i], m_glyphsSize[c]);
        Rect tex = m_glyphsTextureCoords[c];
        // Zero-width or missing glyphs add nothing, so positions and texels stay paired.
        if (!glyph.isValid() || !tex.isValid())
            continue;

        // A box larger than the rectangle gives a negative offset here, which pushes glyphs past
        // the top or left edge for the clipping below to cut.
        if (align & Fw::AlignBottom)
            glyph.translate(0, screenCoords.height() - textBoxSize.height());
        else if (align & Fw::AlignVerticalCenter)
            glyph.translate(0, (screenCoords.height() - textBoxSize.height()) / 2);
        if (align & Fw::AlignRight)
            glyph.translate(screenCoords.width() - textBoxSize.width(), 0);
        else if (align & Fw::AlignHorizontalCenter)
            glyph.translate((screenCoords.width() - textBoxSize.width()) / 2, 0);

        // Coordinates are still relative to screenCoords here, so 0 is its top or left edge. A
        // glyph at left -3 with texels from 40 is drawn from 0 with texels from 43.
        if (glyph.right() < 0 || glyph.bottom() < 0)
            continue;
        if (glyph.top() < 0) {
            tex.setTop(tex.top() - glyph.top());
            glyph.setTop(0);
        }
        if (glyph.left() < 0) {
            tex.setLeft(tex.left() - glyph.left());
            glyph.setLeft(0);
        }

        glyph.translate(screenCoords.topLeft());
        if (glyph.left() > screenCoords.right() || glyph.top() > screenCoords.bottom())
            continue;
        if (glyph.bottom() > screenCoords.bottom()) {
            tex.setBottom(tex.bottom() - (glyph.bottom() - screenCoords.bottom()));
            glyph.setBottom(screenCoords.bottom());
        }
        if (glyph.right() > screenCoords.right()) {
            tex.setRight(tex.right() - (glyph.right() - screenCoords.right()));
            glyph.setRight(screenCoords.right());
        }
        emit(i, glyph, tex);
    }
}

std::vector<std::pair<Rect, Rect>> BitmapFont::getDrawTextCoords(std::string_view text, const Size& textBoxSize, int align,
                                                                 const Rect& screenCoords,
                                                                 const std::vector<Point>& glyphsPositions) const
{
    std::vector<std::pair<Rect, Rect>> coords;
    placeGlyphs(text, textBoxSize, align, screenCoords, glyphsPositions,
                [&](size_t, const Rect& glyph, const Rect& tex) { coords.emplace_back(glyph, tex); });
    return coords;
}

void BitmapFont::drawText(std::string_view text, const Rect& screenCoords, const Color& color, int align) const
{
    Size textBoxSize;
    const auto& positions = computeGlyphPositions(text, align, &textBoxSize);
    placeGlyphs(text, textBoxSize, align, screenCoords, positions, [&](size_t, const Rect& glyph, const Rect& tex) {
        g_drawPool.addTexturedRect(glyph, m_texture, tex, color);
    });
}

void BitmapFont::buildTextCoords(CoordsBuffer& coords, std::string_view text, const Size& textBoxSize, int align,
                                 const Rect& screenCoords, const std::vector<Point>& glyphsPositions) const
{
    coords.clear();
    placeGlyphs(text, textBoxSize, align, screenCoords, glyphsPositions,
                [&](size_t, const Rect& glyph, const Rect& tex) { coords.addRect(glyph, tex); });
}

// Collects glyphs into one buffer per distinct colour, so runs that share a colour share a buffer.
// The output is ordered by the packed colour value, not by place in the text, and without colour
// runs it stays empty.
void BitmapFont::buildColoredTextCoords(ColoredCoords& out, std::string_view text, const ColorRuns& colors,
                                        const Size& textBoxSize, int align, const Rect& screenCoords,
                                        const std::vector<Point>& glyphsPositions) const
{
    out.clear();
    std::map<uint32_t, CoordsBufferPtr> buffers;
    size_t run = 0;
    placeGlyphs(text, textBoxSize, align, screenCoords, glyphsPositions, [&](size_t i, const Rect& glyph, const Rect& tex) {
        if (colors.empty())
            return;
        // The run index only moves forward, which relies on runs sorted by start. With starts 0
        // and 5, bytes 0 to 4 take the first colour and later ones the second; bytes before the
        // first start also take the first.
        while (run + 1 < colors.size() && size_t(std::max(0, colors[run + 1].first)) <= i)
            ++run;
        auto& buffer = buffers[colors[run].second.rgba()];
        if (!buffer)
            buffer = std::make_shared<CoordsBuffer>();
        buffer->addRect(glyph, tex);
    });
    for (auto& [rgba, buffer] : buffers)
        out.emplace_back(Color(int(rgba & 0xFF), int(rgba >> 8 & 0xFF), int(rgba >> 16 & 0xFF), int(rgba >> 24 & 0xFF)),
                         std::move(buffer));
}

// Splits the text at blanks, cuts words too wide for a line into hyphenated pieces, then joins
// pieces greedily, with a line feed in place of the blank where the next piece would not fit.
std::string BitmapFont::wrapText(std::string_view text, int maxWidth) const
{
    if (text.empty())
        return {};

    // The width of a text as computeGlyphPositions measures it, kept while
    // the text grows, so that each trial of a longer line costs only the
    // bytes added: glyphs above 31 add their width, and the spacing follows
    // each such glyph that is followed by anything but a line feed.
    struct Measure
    {
        int64_t widest = 0;
        int64_t line = 0;
        int last = -1;
    };
    const auto append = [this](Measure& m, std::string_view bytes) {
        for (const char ch : bytes) {
            const auto c = uint8_t(ch);
            if (c == '\n') {
                m.widest = std::max(m.widest, m.line);
                m.line = 0;
            } else {
                // Spacing is added when the next byte arrives, so none trails the last glyph; the
                // initial -1 and a preceding line feed both fail this test, so no line opens with
                // spacing.
                if (m.last > 31)
                    m.line += m_glyphSpacing.width();
                if (c > 31)
                    m.line += std::max(0, m_glyphsSize[c].width());
            }
            m.last = c;
        }
    };
    const auto widthOf = [](const Measure& m) { return clampExtent(std::max(m.widest, m.line)); };
    const auto measure = [&](std::string_view bytes) {
        Measure m;
        append(m, bytes);
        return widthOf(m);
    };

    std::vector<std::string> pieces;
    size_t start = 0;
    // The bound includes text.size(), so a trailing blank yields an empty last piece and survives
    // the joining, as do double blanks within a line.
    while (start <= text.size()) {
        size_t blank = text.find(' ', start);
        if (blank == std::string_view::npos)
            blank = text.size();
        const std::string_view word = text.substr(start, blank - start);
        start = blank + 1;
        if (measure(word) <= maxWidth) {
            pieces.emplace_back(word);
            continue;
        }
        // Too long for a line: cut after each byte that would overflow
        // with its hyphen. The piece's width grows with it, so each trial
        // costs its one or two bytes, not the piece again.
        std::string current;
        Measure currentMeasure;
        // With glyphs and hyphen 10 wide, no spacing and a limit of 40, "abcdefg" becomes "abc-"
        // and "defg": "abcd-" would need 50, while the last byte needs no hyphen after it.
        for (size_t j = 0; j < word.size(); ++j) {
            Measure candidate = currentMeasure;
            append(candidate, word.substr(j, 1));
            if (j + 1 < word.size())
                append(candidate, "-");
            if (widthOf(candidate) > maxWidth) {
                pieces.push_back(current + "-");
                current.clear();
                currentMeasure = Measure();
            }
            current += word[j];
            append(currentMeasure, word.substr(j, 1));
        }
        pieces.push_back(std::move(current));
    }

    std::string result;
    // The loop above runs at least once and adds a piece each time, so there is a first one.
    std::string line = pieces.front();
    Measure lineMeasure;
    append(lineMeasure, line);
    for (size_t k = 1; k < pieces.size(); ++k) {
        Measure joined = lineMeasure;
        append(joined, " ");
        append(joined, pieces[k]);
        // With no spacing, a line of 60, a blank of 5 and a piece of 40 make 105, which breaks the
        // line at a limit of 100. lineMeasure must always describe line, so both branches update
        // them together.
        if (widthOf(joined) > maxWidth) {
            line += '\n';
            result += line;
            line = pieces[k];
            lineMeasure = Measure();
            append(lineMeasure, line);
        } else {
            line += ' ';
            line += pieces[k];
            lineMeasure = joined;
        }
    }
    result += line;
    return result;
}
