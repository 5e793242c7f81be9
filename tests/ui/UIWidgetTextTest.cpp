// Widget text: the coloured-run notation, the text setters and their Lua
// events, wrapping, measuring and auto-resize, the text style keys, and the
// text drawing with its placement, scale and quad cache.
#include "support/UIWidgetTestSupport.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "graphics/BitmapFont.h"
#include "graphics/CoordsBuffer.h"
#include "graphics/FontManager.h"
#include "graphics/TextureManager.h"
#include "support/TestFonts.h"

namespace {

using Runs = std::vector<std::pair<int, Color>>;

// Exposes the coloured runs, which have no accessor of their own.
class TextProbe : public UIWidget
{
public:
    using UIWidget::m_drawTextColors;
    using UIWidget::m_textCachedScreenCoords;
    using UIWidget::m_textColors;
    using UIWidget::m_textCoordsBuffer;
};

// The test font: 14 pixels high, no spacing, a blank 8 wide, 'a' 2 and 'b' 3.
class WidgetText : public uitest::WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        g_luaInterface.declareClass<TextProbe, UIWidget>();
        ASSERT_TRUE(testsupport::importTestFonts(m_dir));
    }
    void TearDown() override
    {
        WidgetTest::TearDown();
        g_fonts.clearFonts();
        g_textures.clearCache();
    }

    static std::shared_ptr<TextProbe> probe()
    {
        auto widget = std::make_shared<TextProbe>();
        widget->setId("w");
        return widget;
    }

    // A widget of a fixed rect, exposed to the scripts as "w" with its text
    // and font events recorded into the log.
    UIWidgetPtr scripted(const Rect& rect = Rect(0, 0, 100, 20))
    {
        auto w = make("w");
        w->setRect(rect);
        expose("w", w);
        EXPECT_TRUE(run("w.onTextChange = function(self, new, old) table.insert(log, new .. '<' .. old) end "
                        "w.onFontChange = function(self, name) table.insert(log, 'font ' .. name) end"));
        return w;
    }
};

TEST_F(WidgetText, ColoredTextRunsFollowTheNotation)
{
    const Color red(255, 0, 0), blue = Color::blue, white = Color::white;
    struct Case
    {
        const char* colored;
        const char* text;
        Runs runs;
    };
    const std::vector<Case> cases{
        { "{a,#ff0000}b", "ab", { { 0, red }, { 1, white } } },
        { "plain", "plain", { { 0, white } } },
        { "", "", {} },
        { "x{a,b,#ff0000}y", "xa,by", { { 0, white }, { 1, red }, { 4, white } } }, // the text runs to the last comma
        { "{a,   blue}", "a", { { 0, blue } } },                                   // blanks after the comma are skipped
        { "{a,nocolour}", "a", { { 0, white } } },                                 // an unknown colour stays white
        { "{a, }", "a", { { 0, white } } },                                        // the colour is the last blank
        { "{a,}{b,blue}", "{a,}b", { { 0, white }, { 4, blue } } },                // no colour: plain text
        { "{,blue}c", "{,blue}c", { { 0, white } } },                              // no run text: plain text
        { "{{a,blue}", "{a", { { 0, blue } } },                                    // the text may hold an opening brace
        { "{a\nb,blue}", "a\nb", { { 0, blue } } },
        { "{a,blue", "{a,blue", { { 0, white } } },                                // never closed
        { "a}{b,#ff0000}", "a}b", { { 0, white }, { 2, red } } },
        { "{a,blue}{b,#ff0000}", "ab", { { 0, blue }, { 1, red } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colored);
        const auto w = probe();
        w->setColoredText(c.colored);
        EXPECT_EQ(w->getText(), c.text);
        EXPECT_EQ(w->m_textColors, c.runs);
        EXPECT_EQ(w->m_drawTextColors, c.runs);
    }
}

TEST_F(WidgetText, VeryLongColoredTextsAreScannedWithoutRecursion)
{
    std::string runs;
    for (int i = 0; i < 40000; ++i)
        runs += "{ab,#ff0000}cd";
    const auto w = probe();
    w->setColoredText(runs);
    EXPECT_EQ(w->getText().size(), 160000u);
    EXPECT_EQ(w->m_textColors.size(), 80000u);
    EXPECT_EQ(w->m_textColors.back(), (std::pair<int, Color>(159998, Color::white)));

    // Openings that never close, and a run whose text is one long line of commas.
    const std::string unclosed(300000, '{');
    w->setColoredText(unclosed);
    EXPECT_EQ(w->getText(), unclosed);
    const std::string commas = "{" + std::string(300000, ',') + "}";
    w->setColoredText(commas);
    EXPECT_EQ(w->getText(), std::string(299998, ','));
    EXPECT_EQ(w->m_textColors, (Runs{ { 0, Color::white } })); // the colour "," does not parse
}

TEST_F(WidgetText, UpperCaseAppliesToPlainAndColoredText)
{
    const auto w = scripted();
    w->applyStyle(parseStyle("W\n  text: abc\n  text-only-upper-case: true\n"));
    EXPECT_EQ(w->getText(), "ABC");
    EXPECT_EQ(logText(), "abc<|ABC<abc");
    clearLog();
    w->setText("abc"); // the same text once upper-cased
    w->setColoredText("{x,red}y");
    EXPECT_EQ(w->getText(), "XY");
    EXPECT_EQ(logText(), "XY<ABC");
}

TEST_F(WidgetText, TextChangeEventsFireOncePerChangeAndNotWhenSilent)
{
    const auto w = scripted();
    w->setText("one");
    w->setText("one");
    w->setText("two", true);
    EXPECT_EQ(logText(), "one<");
    EXPECT_EQ(w->getText(), "two");
    clearLog();

    // With coloured runs set, the same text still clears them and reports.
    w->setColoredText("{two,red}");
    w->setText("two");
    EXPECT_EQ(logText(), "two<two|two<two");
    clearLog();
    w->setColoredText("{x,red}", true);
    w->clearText();
    w->clearText();
    EXPECT_EQ(logText(), "<x");
}

TEST_F(WidgetText, EmptyRectGrowsToTheTextWithPaddingsOffsetAndScale)
{
    struct Case
    {
        const char* style;
        Size size;
    };
    // "ab" measures 5 x 14. Every text key lays the text out, so a key before
    // "text" (the scale here) has already given the empty rect its height.
    const std::vector<Case> cases{
        { "", { 5, 14 } },
        { "  padding: 1 2 3 4\n", { 4 + 2 + 5, 14 + 3 + 1 } },
        { "  font-scale: 2\n", { 10, 28 } },
        { "  font-scale: 1.5\n", { 7, 21 } }, // truncated
        { "  font-scale: 0.5\n", { 5, 14 } }, // never below the text
        { "  font-scale: 0\n", { 5, 14 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const auto w = make("w");
        w->move(7, 9);
        w->applyStyle(parseStyle(std::string("W\n") + c.style + "  text: ab\n"));
        EXPECT_EQ(w->getTextSize(), Size(5, 14));
        EXPECT_EQ(w->getRect(), Rect(Point(7, 9), c.size));
    }
}

TEST_F(WidgetText, AutoResizeFlagsAndResizeToText)
{
    const auto w = make("w");
    w->setRect(Rect(0, 0, 100, 50));
    w->setText("ab");
    EXPECT_EQ(w->getRect().size(), Size(100, 50)); // a valid rect and no flag: kept

    w->setTextHorizontalAutoResize(true);
    EXPECT_EQ(w->getRect().size(), Size(5, 50));
    w->setTextHorizontalAutoResize(false);
    w->setTextVerticalAutoResize(true);
    w->setText("abab");
    EXPECT_EQ(w->getRect().size(), Size(5, 14));
    w->setTextAutoResize(false);
    EXPECT_EQ(w->getFlags() & (UIWidget::PropTextHorizontalAutoResize | UIWidget::PropTextVerticalAutoResize), 0u);

    w->setRect(Rect(3, 4, 100, 50));
    w->setPadding(1, 1, 1, 1);
    w->setTextOffset(Point(2, 3));
    w->setFontScale(2.0f);
    w->resizeToText();
    EXPECT_EQ(w->getRect(), Rect(3, 4, (1 + 1 + 2 + 10) * 2, (14 + 3 + 1 + 1) * 2));
    w->setFontScale(0.25f);
    w->resizeToText();
    EXPECT_EQ(w->getRect(), Rect(3, 4, 1 + 1 + 2 + 10, 14 + 3 + 1 + 1));
}

TEST_F(WidgetText, WrappedTextFollowsTheWidthAndKeepsItUnderHorizontalAutoResize)
{
    // "ab ab" is 18 wide: three of them do not fit in 20.
    const auto w = make("w");
    w->setRect(Rect(0, 0, 20, 10));
    w->applyStyle(parseStyle("W\n  text-wrap: true\n  text-auto-resize: true\n  text: ab ab ab\n"));
    EXPECT_TRUE(w->isTextWrap());
    EXPECT_EQ(w->getDrawText(), "ab ab\nab");
    EXPECT_EQ(w->getTextSize(), Size(18, 28));
    EXPECT_EQ(w->getRect().size(), Size(20, 28)); // width kept, height grown

    // A wider rect wraps again once the geometry pass runs; the offset narrows it.
    w->setRect(Rect(0, 0, 100, 28));
    poll();
    EXPECT_EQ(w->getDrawText(), "ab ab ab");
    w->setTextOffset(Point(85, 0));
    EXPECT_EQ(w->getDrawText(), "ab\nab\nab");
    EXPECT_EQ(w->getText(), "ab ab ab");

    w->setTextWrap(false);
    EXPECT_EQ(w->getDrawText(), "ab ab ab");
    EXPECT_EQ(w->getRect().width(), 85 + 31); // horizontal auto-resize applies again
}

TEST_F(WidgetText, TextStyleKeysAndFontChanges)
{
    const auto w = scripted();
    w->applyStyle(parseStyle("W\n  text-align: left\n  text-offset: 2 3\n  font: other\n  text: \"a b\"\n"));
    EXPECT_EQ(int(w->getTextAlign()), Fw::AlignLeft | Fw::AlignVerticalCenter);
    EXPECT_EQ(w->getTextOffset(), Point(2, 3));
    EXPECT_EQ(w->getFont(), "other");
    EXPECT_EQ(w->getText(), "a b");
    EXPECT_EQ(w->getTextSize(), Size(2 + 1 + 8 + 1 + 3, 14)); // spacing 1 between glyphs
    EXPECT_EQ(logText(), "font other|a b<");

    clearLog();
    luatest::LogCapture log;
    w->setFont("missing");
    EXPECT_EQ(log.matching("font 'missing' not found").size(), 1u);
    EXPECT_EQ(w->getFontPtr(), g_fonts.getDefaultFont());
    EXPECT_EQ(logText(), "font missing");

    w->setTextAlign(Fw::AlignBottomRight);
    EXPECT_EQ(w->getTextAlign(), Fw::AlignBottomRight);
}

class WidgetTextDrawing : public WidgetText
{
protected:
    void SetUp() override
    {
        WidgetText::SetUp();
        g_drawPool.init(32);
        g_drawPool.setSize(Size(200, 200));
        m_root = make("root");
        m_root->setRect(Rect(0, 0, 200, 200));
    }
    void TearDown() override
    {
        m_root = nullptr;
        g_drawPool.terminate();
        WidgetText::TearDown();
    }

    // The text draws of one recording (those with the font's texture).
    std::vector<DrawPool::QueuedDraw> record()
    {
        g_drawPool.repaint(DrawPoolType::FOREGROUND);
        g_ui.setRootWidget(m_root);
        g_ui.render();
        std::vector<DrawPool::QueuedDraw> text;
        for (const auto& draw : g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList())
            if (draw.state.texture && draw.state.texture == g_fonts.getDefaultWidgetFont()->getTexture())
                text.push_back(draw);
        // The (absent) main thread takes the recording, so the next one is made.
        g_drawPool.takeRecording(DrawPoolType::FOREGROUND);
        return text;
    }

    // The top-left corner of the first glyph quad of a draw.
    static Point firstCorner(const DrawPool::QueuedDraw& draw)
    {
        const float* v = draw.coords->getVertexArray().vertices();
        return { int(v[0]), int(v[1]) };
    }

    UIWidgetPtr m_root;
};

TEST_F(WidgetTextDrawing, AlignmentAndOffsetPlaceTheText)
{
    struct Case
    {
        const char* align;
        Point corner;
    };
    // Widget (10, 20) 100 x 30, offset (3, 4), "ab" is 5 x 14.
    const std::vector<Case> cases{
        { "center", { 13 + 47, 24 + 8 } },
        { "topleft", { 13, 24 } },
        { "bottomright", { 13 + 95, 24 + 16 } },
        { "left", { 13, 24 + 8 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        const auto w = make("w", m_root);
        w->applyStyle(parseStyle(std::string("W\n  rect: 10 20 100 30\n  text-offset: 3 4\n  text: ab\n  text-align: ") +
                                 c.align + "\n"));
        const auto draws = record();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].coords->getVertexCount(), 12); // two glyph quads
        EXPECT_EQ(firstCorner(draws[0]), c.corner);
        EXPECT_EQ(draws[0].state.color, Color::white);
        w->destroy();
    }
}

TEST_F(WidgetTextDrawing, ColoredRunsDrawInTheirColoursAndAlphaZeroHidesAll)
{
    const auto w = make("w", m_root);
    w->setRect(Rect(0, 0, 100, 20));
    w->setColor(Color(0, 255, 0));
    w->setColoredText("{a,#ff0000}bb{a,#ff0000}");
    auto draws = record();
    ASSERT_EQ(draws.size(), 2u);
    std::vector<std::pair<Color, int>> seen;
    for (const auto& draw : draws)
        seen.emplace_back(draw.state.color, draw.coords->getVertexCount());
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<Color, int>(Color(255, 0, 0), 12)), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<Color, int>(Color::white, 12)), seen.end()); // not the widget colour

    w->setText("plain");
    draws = record();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].state.color, Color(0, 255, 0)); // plain text takes the widget colour

    w->setColor(Color(0, 255, 0, 0));
    EXPECT_TRUE(record().empty());
    w->setColoredText("{a,#ff0000}b");
    EXPECT_TRUE(record().empty());
}

TEST_F(WidgetTextDrawing, FontScaleDrawsScaledCoordinatesAndZeroDrawsNothing)
{
    const auto w = make("w", m_root);
    w->setRect(Rect(40, 60, 100, 20));
    w->setTextAlign(Fw::AlignTopLeft);
    w->setTextOffset(Point(10, 10));
    w->setText("ab");

    w->setFontScale(2.0f);
    auto draws = record();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(firstCorner(draws[0]), Point(20 + 5, 30 + 5)); // everything halved, then magnified by the pool
    EXPECT_FLOAT_EQ(draws[0].state.transformMatrix.data()[0], 2.0f);

    w->setFontScale(0.0f);
    EXPECT_TRUE(record().empty());
    w->setFontScale(1.0f);
    draws = record();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(firstCorner(draws[0]), Point(50, 70));
    EXPECT_FLOAT_EQ(draws[0].state.transformMatrix.data()[0], 1.0f);
}

TEST_F(WidgetTextDrawing, QuadsAreRebuiltOnlyWhenTheRectOrTextChanges)
{
    const auto w = probe();
    m_root->addChild(w);
    w->setRect(Rect(0, 0, 100, 20));
    w->setTextAlign(Fw::AlignTopLeft);
    w->setText("ab");
    EXPECT_EQ(firstCorner(record().at(0)), Point(0, 0));
    EXPECT_EQ(w->m_textCachedScreenCoords, w->getRect());

    // Emptied behind the widget's back: the same rect draws the stored quads.
    w->m_textCoordsBuffer->clear();
    const auto stale = record();
    EXPECT_TRUE(stale.empty() || stale[0].coords->getVertexCount() == 0);

    w->move(30, 5);
    poll();
    auto draws = record();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(firstCorner(draws[0]), Point(30, 5));

    w->m_textCoordsBuffer->clear();
    w->setText("ba");
    EXPECT_EQ(w->m_textCachedScreenCoords, Rect());
    EXPECT_EQ(record().at(0).coords->getVertexCount(), 12);
}

} // namespace
