// Bitmap fonts, cached text and the font manager, without a GL context.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "graphics/BitmapFont.h"
#include "graphics/CachedText.h"
#include "graphics/CoordsBuffer.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FontManager.h"
#include "graphics/TextureManager.h"
#include "stdext/string.h"
#include "support/GraphicsFixtures.h"
#include "support/TempDir.h"

using testsupport::testFontGlyphWidth;

namespace {

// Exercises bitmap fonts from their text descriptions through import, layout, wrapping and cached
// drawing. Each case writes a .zafont text beside a generated glyph picture in its own temporary
// directory, imports it through g_fonts and checks the glyph tables or the layout worked out from
// them. The resource manager lives for the whole suite, while the search path, the fonts, the
// textures and the log callback are set up or cleared around each case. Log lines reach m_errors
// when g_dispatcher is polled, so a case polls before it looks there. The expected numbers rest on
// the picture's 8 by 16 cells.
class Fonts : public ::testing::Test
{
protected:
    // Started once for the suite; each case then adds its own directory and takes it out again, so
    // files of one case are not found by the next.
    static void SetUpTestSuite() { g_resources.init("/proc/self/exe"); }
    static void TearDownTestSuite() { g_resources.terminate(); }

    void SetUp() override
    {
        m_dir.write("fonts/test.png", testsupport::testFontPng());
        // Narrower than one 8 pixel cell, so not a single column of glyphs fits in it; the refusal
        // case names it as a font's texture.
        m_dir.write("fonts/narrow.png", testsupport::solidPng(4, 16, 0xFFFFFFFF));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string()));
        // Errors and anything graver are copied into m_errors, since the view passed in need not
        // outlive the call. Lower levels are dropped.
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view msg, int64_t) {
            if (level >= Fw::LogError)
                m_errors.emplace_back(msg);
        });
    }
    void TearDown() override
    {
        // The lines logged reach the callback in a later pass: they reach
        // this case's, not the next case's.
        g_dispatcher.poll();
        // The callback holds this fixture's address, so it has to go before the fixture is
        // destroyed.
        g_logger.setOnLog(nullptr);
        g_fonts.clearFonts();
        g_textures.clearCache();
        g_resources.removeSearchPath(m_dir.path().string());
    }

    // Writes the description, imports it and looks the font up by name. A refused import is not
    // reported here: getFont would then give an older font of that name, the default font or null.
    // Cases that expect a refusal therefore call importFont themselves.
    BitmapFontPtr import(const std::string& name, const std::string& extra = {}, const std::string& texture = "test")
    {
        m_dir.write("fonts/" + name + ".zafont", testsupport::zafontText(name, texture, extra));
        g_fonts.importFont("/fonts/" + name);
        return g_fonts.getFont(name);
    }

    testsupport::TempDir m_dir;
    std::vector<std::string> m_errors;
};

TEST_F(Fonts, GlyphGridTextureRectsAndMeasuredWidths)
{
    // The extra lines set values that differ from each other, so a value read into the wrong field
    // shows up.
    const auto font = import("grid", "space-width: 5\ny-offset: 2\nspacing: 1 3");
    ASSERT_TRUE(font && font->getTexture());
    EXPECT_EQ(font->getGlyphHeight(), 14);
    EXPECT_EQ(font->getFirstGlyph(), 32);
    EXPECT_EQ(font->getYOffset(), 2);
    EXPECT_EQ(font->getGlyphSpacing(), Size(1, 3));
    // Glyph 65 lies in cell 33: column 1, row 2.
    const Rect a = font->getGlyphsTextureCoords()['A'];
    // The grid has 16 columns: 33 = 2 * 16 + 1, hence left = 1 * 8 and top = 2 * 16. The rect
    // takes the measured width and the line height of 14, not the full cell of 8 by 16.
    EXPECT_EQ(a.left(), 8);
    EXPECT_EQ(a.top(), 32);
    EXPECT_EQ(a.width(), testFontGlyphWidth('A'));
    EXPECT_EQ(a.height(), 14);
    for (int g : {'A', 'F', 'G', 'z'})
        EXPECT_EQ(font->getGlyphsSize()[g], Size(testFontGlyphWidth(g), 14)) << char(g);
    // A width runs from the cell's left edge to its last opaque column: columns 0 to 3 give 4,
    // blank ones in front included.
    EXPECT_EQ(font->getGlyphsSize()['B'].width(), 4) << "only column 3 is opaque";
    EXPECT_EQ(font->getGlyphsSize()['C'].width(), 8) << "a transparent cell keeps the cell width";
    EXPECT_EQ(font->getGlyphsSize()[' '].width(), 5);
    // Glyph 160, the no-break space in Latin-1, follows space-width just as the plain blank does.
    EXPECT_EQ(font->getGlyphsSize()[160].width(), 5);
    // Glyph 127 and the line feed, which lies below the first glyph 32, get a token width of 1 and
    // not a measured one.
    EXPECT_EQ(font->getGlyphsSize()[127].width(), 1);
    EXPECT_EQ(font->getGlyphsSize()['\n'], Size(1, 14));
}

TEST_F(Fonts, FixedGlyphWidthStillKeepsTheSpaceWidth)
{
    // A fixed width replaces measuring, so 'B' is 6 here and not 4, yet both blanks still take
    // space-width. The texture rect has to follow the fixed width as well.
    const auto font = import("fixed", "fixed-glyph-width: 6\nspace-width: 3");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->getGlyphsSize()['A'].width(), 6);
    EXPECT_EQ(font->getGlyphsSize()['B'].width(), 6);
    EXPECT_EQ(font->getGlyphsSize()[' '].width(), 3);
    EXPECT_EQ(font->getGlyphsSize()[160].width(), 3);
    EXPECT_EQ(font->getGlyphsTextureCoords()['A'].width(), 6);
}

TEST_F(Fonts, LayoutPositionsLinesAndAlignment)
{
    const auto font = import("layout", "spacing: 1 2\ny-offset: 3");
    ASSERT_TRUE(font);
    Size size;
    // 'F' is 7 wide and 'G' 8: positions 0 and 8, text width 16.
    auto pos = font->computeGlyphPositions("FG", Fw::AlignTopLeft, &size);
    ASSERT_EQ(pos.size(), 2u);
    EXPECT_EQ(pos[0], Point(0, 3));
    EXPECT_EQ(pos[1], Point(8, 3));
    // Spacing counts between glyphs and not after the last: 7 + 1 + 8 = 16. The height includes
    // the y-offset, 3 + 14.
    EXPECT_EQ(size, Size(16, 3 + 14));

    // A line feed starts a new line; its own position is the new line's start.
    pos = font->computeGlyphPositions("F\nFG", Fw::AlignRight, &size);
    ASSERT_EQ(pos.size(), 4u);
    EXPECT_EQ(size.width(), 16);
    // The first line is 7 wide in a box of 16, so right alignment shifts it by 9. The longer
    // second line fills the box and starts at 0.
    EXPECT_EQ(pos[0], Point(16 - 7, 3));
    // One line down is the line height of 14 plus the vertical spacing of 2, on top of the offset
    // of 3: y = 19.
    EXPECT_EQ(pos[1], Point(0, 3 + 14 + 2));
    EXPECT_EQ(pos[2], Point(0, 19));
    EXPECT_EQ(pos[3], Point(8, 19));
    EXPECT_EQ(size.height(), 19 + 14);

    pos = font->computeGlyphPositions("F\nFG", Fw::AlignHorizontalCenter);
    // The spare 9 pixels halve to 4 in whole numbers.
    EXPECT_EQ(pos[0].x, (16 - 7) / 2);

    // Control bytes other than line feed are positioned but take no room.
    pos = font->computeGlyphPositions(std::string("F\tG"), Fw::AlignTopLeft, &size);
    // 'G' stands where it would without the tab: not even the spacing of 1 is added for the
    // control byte.
    EXPECT_EQ(pos[2].x, 8);

    // Empty text keeps the height of one line, so a caller can still reserve room for it; here the
    // y-offset of 3 is not added.
    font->computeGlyphPositions("", Fw::AlignTopLeft, &size);
    EXPECT_EQ(size, Size(0, 14));
}

TEST_F(Fonts, GlyphsAreAlignedAndClippedIntoTheRect)
{
    const auto font = import("clip");
    ASSERT_TRUE(font);
    Size size;
    const std::string text = "FG";
    const auto pos = font->computeGlyphPositions(text, Fw::AlignTopLeft, &size);
    // The positions are relative to the text box; getDrawTextCoords moves them into the target
    // rect and clips them there.
    const std::vector<Point> positions(pos.begin(), pos.end());

    auto coords = font->getDrawTextCoords(text, size, Fw::AlignTopLeft, Rect(100, 50, 200, 100), positions);
    ASSERT_EQ(coords.size(), 2u);
    EXPECT_EQ(coords[0].first, Rect(100, 50, 7, 14));
    EXPECT_EQ(coords[1].first, Rect(107, 50, 8, 14));

    // The box of 15 by 14 is pushed to the far corner. Rect's right and bottom are inclusive, so
    // an edge at 100 by 40 means last pixels 99 and 39.
    coords = font->getDrawTextCoords(text, size, Fw::AlignRight | Fw::AlignBottom, Rect(0, 0, 100, 40), positions);
    ASSERT_EQ(coords.size(), 2u);
    EXPECT_EQ(coords[1].first.right(), 99);
    EXPECT_EQ(coords[1].first.bottom(), 39);

    // A rect shorter than the text centred vertically: the glyph's top is cut
    // and its texture rect shortened by the same rows.
    coords = font->getDrawTextCoords(text, size, Fw::AlignVerticalCenter, Rect(0, 0, 100, 10), positions);
    ASSERT_EQ(coords.size(), 2u);
    const Rect full = font->getGlyphsTextureCoords()['F'];
    EXPECT_EQ(coords[0].first.top(), 0);
    EXPECT_EQ(coords[0].first.bottom(), 9);
    EXPECT_EQ(coords[0].second.top(), full.top() + 2);
    EXPECT_EQ(coords[0].second.bottom(), full.bottom() - 2);

    // A rect narrower than the first glyph keeps only its visible columns.
    coords = font->getDrawTextCoords(text, size, Fw::AlignTopLeft, Rect(0, 0, 5, 20), positions);
    // 'G' would start at x = 7, outside the 5 columns, so it yields no pair at all rather than an
    // empty one.
    ASSERT_EQ(coords.size(), 1u);
    EXPECT_EQ(coords[0].first.width(), 5);
    EXPECT_EQ(coords[0].second.width(), 5);

    EXPECT_TRUE(font->getDrawTextCoords(text, size, Fw::AlignTopLeft, Rect(), positions).empty());
}

TEST_F(Fonts, ColouredRunsShareOneBufferPerColourOrderedByPackedValue)
{
    const auto font = import("runs");
    ASSERT_TRUE(font);
    const std::string text = "FGAFG";
    Size size;
    const auto pos = font->computeGlyphPositions(text, Fw::AlignTopLeft, &size);
    const std::vector<Point> positions(pos.begin(), pos.end());
    BitmapFont::ColoredCoords out;
    // Each entry gives the byte where a colour begins, lasting until the next entry: "FG" white,
    // "A" red, "FG" white again. The target rect is roomy, so clipping takes nothing away from the
    // counts.
    font->buildColoredTextCoords(out, text, {{0, Color::white}, {2, Color::red}, {3, Color::white}}, size,
                                 Fw::AlignTopLeft, Rect(0, 0, 200, 20), positions);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, Color::red);
    // A glyph is two triangles, six vertices: red holds one glyph, white holds four from its two
    // separate runs, 4 * 6 = 24.
    EXPECT_EQ(out[0].second->getVertexCount(), 6);
    EXPECT_EQ(out[1].first, Color::white);
    EXPECT_EQ(out[1].second->getVertexCount(), 24);
    EXPECT_EQ(out[1].second->getTextureCoordCount(), 24);
}

TEST_F(Fonts, WrapTextBreaksAtBlanksAndCutsLongWords)
{
    const auto font = import("wrap", "fixed-glyph-width: 4\nspace-width: 4");
    ASSERT_TRUE(font);
    // Every glyph is 4 wide: a text of n bytes is 4n wide.
    const struct {
        const char* text;
        int width;
        const char* expected;
    } cases[] = {
        {"", 10, ""},
        {"abc def", 12, "abc\ndef"},
        {"abc def", 28, "abc def"},
        {"abc def", 27, "abc\ndef"},
        {"ab cd ef", 20, "ab cd\nef"},
        {"abcdef", 12, "ab-\ncd-\nef"},
        {"abc", 4, "-\na-\nb-\nc"},
        {"a  b", 100, "a  b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(font->wrapText(c.text, c.width), c.expected) << '"' << c.text << "\" at " << c.width;
}

// Wrapping measures each trial line as the layout would: the same breaks as
// measuring every joined line in full, on texts with spacing, line feeds,
// control bytes, runs of blanks and words longer than the width.
TEST_F(Fonts, WrapTextBreaksWhereFullMeasurementWould)
{
    const auto font = import("wrapmeasure", "spacing: 2 1");
    ASSERT_TRUE(font);
    const auto width = [&](const std::string& s) { return font->calculateTextRectSize(s).width(); };
    // A plain model of wrapText: first cut the words that are too wide into pieces, then join
    // pieces with blanks while the whole line still fits. Each trial is measured from scratch.
    const auto reference = [&](const std::string& text, int maxWidth) {
        std::vector<std::string> pieces;
        for (const std::string& word : stdext::split(text, " ")) {
            if (width(word) <= maxWidth) {
                pieces.push_back(word);
                continue;
            }
            std::string current;
            for (size_t j = 0; j < word.size(); ++j) {
                // The trial carries a hyphen unless this is the word's last byte, as no cut can
                // follow that one.
                const std::string candidate = current + word[j] + (j + 1 < word.size() ? "-" : "");
                if (width(candidate) > maxWidth) {
                    // This also happens with current still empty, which yields the lone hyphen
                    // seen at very small widths.
                    pieces.push_back(current + "-");
                    current.clear();
                }
                current += word[j];
            }
            pieces.push_back(current);
        }
        std::string result;
        std::string line = pieces.front();
        for (size_t k = 1; k < pieces.size(); ++k) {
            // The joined line is measured as one string, so the spacing around the blank counts,
            // and with a line feed inside the widest part decides.
            if (width(line + " " + pieces[k]) > maxWidth) {
                result += line + "\n";
                line = pieces[k];
            } else {
                line += " " + pieces[k];
            }
        }
        return result + line;
    };
    // The literal is split after \x01 because a hex escape swallows all hex digits that follow:
    // the A to F would become part of the escape.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz   \n\t\x01" "ABCDEFG";
    // A fixed start makes all 300 texts the same on each run, so a failure can be repeated.
    // Unsigned arithmetic may wrap without harm.
    unsigned seed = 7;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        seed = seed * 1103515245u + 12345u;
        // The upper bits are taken because the low bits of such a generator repeat after short
        // periods. Lengths run from 1 to 60, so the text is not empty and the model has a first
        // piece.
        const size_t length = 1 + (seed >> 16) % 60;
        for (size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += alphabet[(seed >> 16) % alphabet.size()];
        }
        const int maxWidth = int(1 + (seed >> 8) % 120);
        ASSERT_EQ(font->wrapText(text, maxWidth), reference(text, maxWidth)) << '"' << text << "\" at " << maxWidth;
    }
}

// A word far longer than the line, as pasted into a text field: the cost of
// cutting it grows with its length, not with its length times the line's.
TEST_F(Fonts, WrappingAVeryLongWordTakesTimeInProportionToItsLength)
{
    const auto font = import("long", "fixed-glyph-width: 4");
    ASSERT_TRUE(font);
    const std::string word(100000, 'a');
    // Room for 40000 glyphs a line: 39999 letters and a hyphen, twice, then the remaining 20002
    // letters, three lines in all.
    const int width = 4 * 40000;
    const auto start = std::chrono::steady_clock::now();
    const std::string wrapped = font->wrapText(word, width);
    const auto took = std::chrono::steady_clock::now() - start;
    // Cutting it byte by byte anew took seconds; in proportion it takes
    // about a millisecond.
    EXPECT_LT(took, std::chrono::milliseconds(500));
    const std::vector<std::string> lines = stdext::split(wrapped, "\n");
    ASSERT_EQ(lines.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(int(lines[i].size()) * 4, width) << i;
        // Drops the hyphen each cut added, so the joined lines must give back the word with no
        // byte lost or doubled.
        joined += i + 1 < lines.size() ? lines[i].substr(0, lines[i].size() - 1) : lines[i];
    }
    EXPECT_EQ(lines[0], std::string(39999, 'a') + "-");
    EXPECT_EQ(joined, word);
}

TEST_F(Fonts, BadFontValuesAreRefusedAndAFailedReimportKeepsTheOldFont)
{
    const auto good = import("guarded");
    ASSERT_TRUE(good);
    // Each row spoils one value of a description that is otherwise accepted, as the import at the
    // top of the case shows.
    const struct {
        const char* what;
        std::string extra;
        std::string texture;
    } cases[] = {
        {"zero glyph width", "glyph-size: 0 16", "test"},
        {"zero glyph height", "glyph-size: 8 0", "test"},
        {"zero line height", "height: 0", "test"},
        {"first glyph past the table", "first-glyph: 300", "test"},
        {"negative first glyph", "first-glyph: -1", "test"},
        {"negative fixed width", "fixed-glyph-width: -2", "test"},
        {"texture narrower than a cell", "", "narrow"},
        {"line height beyond int", "height: 95555555555", "test"},
        {"huge spacing", "spacing: 0 20000", "test"},
        {"huge negative offset", "y-offset: -20000", "test"},
        {"huge space width", "space-width: 1000000", "test"},
    };
    for (const auto& c : cases) {
        m_dir.write("fonts/guarded.zafont", testsupport::zafontText("guarded", c.texture, c.extra));
        EXPECT_FALSE(g_fonts.importFont("/fonts/guarded.zafont")) << c.what;
        // Comparing pointers shows that the registered font is the same object, not an equal one
        // built again.
        EXPECT_EQ(g_fonts.getFont("guarded"), good) << c.what;
    }
    EXPECT_FALSE(g_fonts.importFont("/fonts/missing"));
    // This description has a name, a texture and a height but no glyph-size; the import fails and
    // leaves no half-made font under the name.
    m_dir.write("fonts/nokey.zafont", "Font\n  name: nokey\n  texture: test\n  height: 14\n");
    EXPECT_FALSE(g_fonts.importFont("/fonts/nokey"));
    EXPECT_FALSE(g_fonts.fontExists("nokey"));
}

TEST_F(Fonts, LayoutOfTheLargestAllowedValuesStaysInRange)
{
    const auto font = import("vast", "spacing: 16384 16384\nfixed-glyph-width: 16384\nspace-width: 16384");
    ASSERT_TRUE(font);
    // Each line feed moves down 16398 pixels and each glyph right 32768:
    // positions stop at the layout's bound instead of wrapping round.
    const std::string text = std::string(20000, '\n') + std::string(20000, 'A');
    Size box;
    const auto& positions = font->computeGlyphPositions(text, Fw::AlignRight, &box);
    for (size_t i = 1; i < positions.size(); ++i) {
        ASSERT_GE(positions[i].y, positions[i - 1].y) << i;
        ASSERT_GE(positions[i].x, 0) << i;
    }
    EXPECT_EQ(box.height(), 1 << 28);
    EXPECT_EQ(box.width(), 1 << 28);
    CoordsBuffer coords;
    // No expectation follows: the call has to get through clipping glyphs that lie at the bound.
    font->buildTextCoords(coords, text, box, Fw::AlignBottomRight, Rect(0, 0, 100, 100), positions);
}

TEST_F(Fonts, ManagerDefaultAndWidgetDefaultRules)
{
    const auto first = import("first", "widget-default: true");
    EXPECT_EQ(g_fonts.getDefaultFont(), first);
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), nullptr) << "the first font becomes only the default";
    // No key is given, yet this font becomes the widget default, because that place is still free
    // once a default font exists.
    const auto second = import("second");
    EXPECT_EQ(g_fonts.getDefaultFont(), first);
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), second);
    // Taking over the default leaves the widget default alone; the two are replaced independently.
    const auto third = import("third", "default: true");
    EXPECT_EQ(g_fonts.getDefaultFont(), third);
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), second);
    const auto fourth = import("fourth", "widget-default: true");
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), fourth);

    // Importing a known name builds a new object and replaces the old one, so the count stays at
    // 4. Holders of the old pointer keep the old font.
    const auto again = import("first");
    EXPECT_NE(again, first);
    ASSERT_EQ(g_fonts.getFonts().size(), 4u);
    EXPECT_EQ(g_fonts.getFonts().back(), again) << "a re-imported font goes last";
    EXPECT_TRUE(g_fonts.fontExists("first"));
    EXPECT_FALSE(g_fonts.fontExists("First"));
}

TEST_F(Fonts, UnknownFontLogsAndGivesTheDefault)
{
    // With no font loaded there is no default to fall back on, so the result is null; once "only"
    // is imported the same request gives that font.
    EXPECT_EQ(g_fonts.getFont("nothing"), nullptr);
    g_dispatcher.poll(); // the log callback runs as a dispatcher event
    ASSERT_FALSE(m_errors.empty());
    EXPECT_NE(m_errors.back().find("font 'nothing' not found"), std::string::npos);
    const auto font = import("only");
    EXPECT_EQ(g_fonts.getFont("nothing"), font);
}

TEST_F(Fonts, CachedTextBuildsItsQuadsOncePerRect)
{
    const auto font = import("cached");
    ASSERT_TRUE(font);
    g_drawPool.init(32);
    CachedText text;
    EXPECT_EQ(text.getAlign(), Fw::AlignCenter);
    text.setFont(font);
    text.setText("FG");
    // 7 + 8 wide with no spacing, and one line of 14.
    EXPECT_EQ(text.getTextSize(), Size(15, 14));
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        text.draw(Rect(0, 0, 100, 20), Color::white);
        text.draw(Rect(0, 0, 100, 20), Color::white);
        EXPECT_EQ(text.getBuildCount(), 1u);
        // Moved by 5 pixels at the same size: the quads hold target positions, so they have to be
        // built again.
        text.draw(Rect(5, 0, 100, 20), Color::white);
        EXPECT_EQ(text.getBuildCount(), 2u);
        text.setText("FG");
        text.draw(Rect(5, 0, 100, 20), Color::white);
        EXPECT_EQ(text.getBuildCount(), 2u) << "the same text changes nothing";
        text.setText("FGF");
        text.draw(Rect(5, 0, 100, 20), Color::white);
        EXPECT_EQ(text.getBuildCount(), 3u);
    });
    // The draws above must have reached the foreground pool with the font's own texture as their
    // state.
    const auto& list = g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].state.texture, font->getTexture());
    g_drawPool.terminate();
}

} // namespace
