/*
 * Stores, lays out and draws a widget's text. setText and setColoredText replace the stored string
 * and hand over to updateText, which wraps and measures it, may resize the widget, empties the
 * cached screen rectangle and asks for a repaint. The style reader and the property setters take
 * the same route: change a field, then update. drawText builds glyph coordinates only when the
 * screen rectangle differs from the cached one, so a change that moves glyphs has to empty that
 * cache or the old coordinates are drawn again.
 */
#include "ui/UIWidget.h"

#include <cctype>
#include <exception>
#include <sstream>

#include "graphics/BitmapFont.h"
#include "graphics/CoordsBuffer.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FontManager.h"
#include "stdext/cast.h"
#include "ui/Translator.h"
#include "ui/UIRepaint.h"
#include "ui/UIStyleKey.h"
#include "ui/UIStyleWalk.h"
#include "zaml/ZAMLNode.h"

namespace {

void toUpperCase(std::string& text)
{
    // Goes byte by byte, so the length never changes and colour offsets into the text stay right.
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// A run's colour as a colour stream reads it; a text of no colour form
// leaves it white.
Color parseRunColor(std::string_view text)
{
    Color color = Color::white;
    try {
        std::istringstream in{ std::string(text) };
        in >> color;
        // Sets white again explicitly, so nothing depends on what a failed read left in the
        // variable.
        if (in.fail())
            color = Color::white;
    } catch (const std::exception&) {
        color = Color::white;
    }
    return color;
}

// Both views point into the text given to findColoredRun, so a run may be used only while that
// text is alive and unchanged.
struct ColoredRun
{
    size_t begin = 0;  // the opening brace
    size_t end = 0;    // one past the closing brace
    std::string_view text;
    std::string_view color;
};

// Finds the first run at or after `from`, read as the expression
// "\{([^\}]+),[ ]*([^\}]+)\}" would match it: the run closes at the first
// closing brace after its opening one, its text (greedy) runs up to the last
// comma that leaves a non-empty text and colour, and the blanks after that
// comma belong to neither unless the colour would be empty. One pass over
// the text, no recursion, so any length is safe.
bool findColoredRun(std::string_view text, size_t from, ColoredRun& run)
{
    size_t open = text.find('{', from);
    while (open != std::string_view::npos) {
        const size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos)
            return false;
        // Every opening brace before this closing one shares it and sees a
        // subset of its commas, so the first one is the only candidate.
        size_t comma = std::string_view::npos;
        // The shortest run is "{a,b}", whose closing brace is 4 past the opening one. The search
        // range leaves out the first and last characters between the braces, so a comma found
        // there has at least one character on either side. In "{ab, red}" the braces are at 0 and
        // 8, the range is "b, re" and the comma is at 3, giving "ab" and, past the blank, "red".
        if (close >= open + 4) {
            const std::string_view inner = text.substr(open + 2, close - 1 - (open + 2));
            const size_t last = inner.rfind(',');
            if (last != std::string_view::npos)
                comma = open + 2 + last;
        }
        if (comma != std::string_view::npos) {
            size_t colorBegin = comma + 1;
            while (colorBegin + 1 < close && text[colorBegin] == ' ')
                ++colorBegin;
            run.begin = open;
            run.end = close + 1;
            run.text = text.substr(open + 1, comma - (open + 1));
            run.color = text.substr(colorBegin, close - colorBegin);
            return true;
        }
        // Braces without a usable comma, such as "{x}", are not a run. The search goes on behind
        // them, and the caller keeps them as ordinary text.
        open = text.find('{', close + 1);
    }
    return false;
}

// v - v * (1 - 1 / scale), truncated: a coordinate in the scaled drawing.
int unscaled(int v, float scale)
{
    // Algebraically this is v / scale: 100 at scale 2 gives 100 - 100 * 0.5 = 50.
    const double d = v;
    return stdext::saturating_cast<int>(d - d * (1.0 - 1.0 / double(scale)));
}

Point unscaled(const Point& p, float scale) { return { unscaled(p.x, scale), unscaled(p.y, scale) }; }

} // namespace

void UIWidget::parseTextStyle(const ZAMLNodePtr& styleNode)
{
    if (UIStyleWalk::lacks(*this, *styleNode, UIStyleWalk::TextKey))
        return;
    // Keys are applied in the order the children come, and a key without a case here is passed
    // over.
    for (const ZAMLNodePtr& node : styleNode->children()) {
        switch (styleKey(*node)) {
        case textKey(UIStyleKey::Text):
            setText(node->value<std::string>());
            break;
        case textKey(UIStyleKey::TextAlign):
            setTextAlign(Fw::translateAlignment(node->value<std::string>()));
            break;
        case textKey(UIStyleKey::TextOffset):
            setTextOffset(node->value<Point>());
            break;
        case textKey(UIStyleKey::TextWrap):
            setTextWrap(node->value<bool>());
            break;
        case textKey(UIStyleKey::TextAutoResize):
            setTextAutoResize(node->value<bool>());
            break;
        case textKey(UIStyleKey::TextHorizontalAutoResize):
            setTextHorizontalAutoResize(node->value<bool>());
            break;
        case textKey(UIStyleKey::TextVerticalAutoResize):
            setTextVerticalAutoResize(node->value<bool>());
            break;
        case textKey(UIStyleKey::TextOnlyUpperCase):
            setProp(PropTextOnlyUpperCase, node->value<bool>());
            // The flag acts only while text is being set, so the stored text is sent through
            // setText again. Clearing the flag does not bring small letters back, because m_text
            // already holds the capitals.
            setText(m_text);
            break;
        case textKey(UIStyleKey::Font):
            setFont(node->value<std::string>());
            break;
        case textKey(UIStyleKey::FontScale):
            setFontScale(node->value<float>());
            break;
        default:
            break;
        }
    }
}

// Made on first use, so a widget whose text was only ever drawn in coloured runs holds no plain
// buffer.
const CoordsBufferPtr& UIWidget::textCoordsBuffer()
{
    if (!m_textCoordsBuffer)
        m_textCoordsBuffer = std::make_shared<CoordsBuffer>();
    return m_textCoordsBuffer;
}

void UIWidget::setText(std::string_view text, bool dontFireLuaCall)
{
    // The copy is needed before m_text is touched: the argument may be a view of m_text itself, as
    // in parseTextStyle.
    std::string copy(text);
    if (hasProp(PropTextOnlyUpperCase))
        toUpperCase(copy);
    // With colours present, even an equal string goes on, because setting plain text must remove
    // them.
    if (copy == m_text && m_textColors.empty())
        return;

    m_textColors.clear();
    m_drawTextColors.clear();
    m_coloredTextCoords.clear();
    std::string oldText = std::move(m_text);
    m_text = std::move(copy);
    updateText();
    if (!dontFireLuaCall)
        onTextChange(m_text, oldText);
}

void UIWidget::setColoredText(std::string_view coloredText, bool dontFireLuaCall)
{
    m_textColors.clear();
    m_drawTextColors.clear();
    m_coloredTextCoords.clear();
    // drawText falls back to this buffer when no coloured coordinates exist, so emptying it keeps
    // the previous plain text from showing up there.
    if (m_textCoordsBuffer)
        m_textCoordsBuffer->clear();

    // Each colour entry holds the offset in the stripped text where it starts. "Hi {you, red}!"
    // becomes "Hi you!" with white at 0, the run's colour at 3 and white again at 6.
    std::string result;
    result.reserve(coloredText.size());
    size_t rest = 0;
    ColoredRun run;
    while (findColoredRun(coloredText, rest, run)) {
        if (run.begin > rest) {
            m_textColors.emplace_back(static_cast<int>(result.size()), Color::white);
            result.append(coloredText.substr(rest, run.begin - rest));
        }
        m_textColors.emplace_back(static_cast<int>(result.size()), parseRunColor(run.color));
        result.append(run.text);
        rest = run.end;
    }
    if (rest < coloredText.size()) {
        m_textColors.emplace_back(static_cast<int>(result.size()), Color::white);
        result.append(coloredText.substr(rest));
    }

    if (hasProp(PropTextOnlyUpperCase))
        toUpperCase(result);
    std::string oldText = std::move(m_text);
    m_text = std::move(result);
    updateText();
    if (!dontFireLuaCall)
        onTextChange(m_text, oldText);
}

void UIWidget::updateText()
{
    m_drawTextColors = m_textColors;
    if (isTextWrap() && m_rect.isValid() && m_font)
        m_drawText = m_font->wrapText(m_text, m_rect.width() - m_textOffset.x);
    else
        m_drawText = m_text;

    // Measuring comes before sizing, since textFittingSize below reads m_textSize.
    if (m_font)
        m_glyphsPositions = m_font->computeGlyphPositions(m_drawText, m_textAlign, &m_textSize);

    const bool verticalAutoResize = hasProp(PropTextVerticalAutoResize);
    const bool horizontalAutoResize = hasProp(PropTextHorizontalAutoResize);
    if (!m_rect.isValid() || verticalAutoResize || horizontalAutoResize) {
        const Size fitting = textFittingSize();
        int width = m_rect.width();
        int height = m_rect.height();
        // Wrapped text was broken to fit the current width, so a usable width is kept even with
        // horizontal resizing on; only the height may follow the text.
        if (width < 1 || (horizontalAutoResize && !isTextWrap()))
            width = fitting.width();
        if (height < 1 || verticalAutoResize)
            height = fitting.height();
        setRect(Rect(m_rect.topLeft(), width, height));
    }

    m_textCachedScreenCoords = {};
    repaintUserInterface();
}

Size UIWidget::textFittingSize() const
{
    // Sizing never shrinks below the text: a scale under 1 (or not a number)
    // sizes as 1.
    const double scale = m_fontScale > 1.0f ? double(m_fontScale) : 1.0;
    // The sums are done in 64 bits and saturated at the end, so large values cannot overflow int.
    // Left and right padding of 4, an offset of 2 and text 50 wide make 60, or 120 at scale 2.
    const int64_t width = int64_t(m_padding.left) + m_padding.right + m_textOffset.x + m_textSize.width();
    const int64_t height = int64_t(m_textSize.height()) + m_textOffset.y + m_padding.bottom + m_padding.top;
    return { stdext::saturating_cast<int>(double(width) * scale), stdext::saturating_cast<int>(double(height) * scale) };
}

void UIWidget::resizeToText() { setRect(Rect(m_rect.topLeft(), textFittingSize())); }

void UIWidget::drawText(const Rect& screenCoords)
{
    // A scale of 0 (or below, or not a number) draws nothing rather than
    // dividing the coordinates by it.
    if (m_drawText.empty() || m_color.a() == 0 || !m_font || !(m_fontScale > 0.0f))
        return;

    if (screenCoords != m_textCachedScreenCoords) {
        m_textCachedScreenCoords = screenCoords;
        Rect textRect = screenCoords;
        Point offset = m_textOffset;
        if (m_fontScale != 1.0f) {
            // Rectangle and offset are divided by the scale because the pool draws with that scale
            // set below: an edge at 100 is built at 50 for scale 2.
            textRect = Rect(unscaled(screenCoords.topLeft(), m_fontScale), unscaled(screenCoords.bottomRight(), m_fontScale));
            offset = unscaled(offset, m_fontScale);
        }
        textRect.translate(offset);
        if (m_drawTextColors.empty())
            m_font->buildTextCoords(*textCoordsBuffer(), m_drawText, m_textSize, m_textAlign, textRect, m_glyphsPositions);
        else
            m_font->buildColoredTextCoords(m_coloredTextCoords, m_drawText, m_drawTextColors, m_textSize, m_textAlign,
                                           textRect, m_glyphsPositions);
    }

    const DrawPlacement placement = m_textPlacement.toDrawPlacement();
    g_drawPool.setScaleFactor(m_fontScale);
    if (m_drawTextColors.empty() || m_coloredTextCoords.empty())
        g_drawPool.addTexturedCoordsBuffer(m_font->getTexture(), textCoordsBuffer(), m_color, placement);
    else
        for (const auto& [color, coords] : m_coloredTextCoords)
            g_drawPool.addTexturedCoordsBuffer(m_font->getTexture(), coords, color, placement);
    // The pool is shared, so the scale goes back to 1 for whatever is drawn next.
    g_drawPool.setScaleFactor(1.0f);
}

void UIWidget::setFont(std::string_view fontName)
{
    m_font = g_fonts.getFont(std::string(fontName));
    updateText();
    onFontChange(fontName);
}

std::string UIWidget::getFont() const { return m_font ? m_font->getName() : std::string(); }

void UIWidget::setTextAlign(Fw::AlignmentFlag align)
{
    m_textAlign = align;
    updateText();
}

void UIWidget::setTextOffset(const Point& offset)
{
    m_textOffset = offset;
    updateText();
}

void UIWidget::setTextWrap(bool wrap)
{
    setProp(PropTextWrap, wrap);
    updateText();
}

void UIWidget::setTextAutoResize(bool autoResize)
{
    // Sets both flags directly instead of calling the two setters, so the layout runs once and
    // never with only one flag changed.
    setProp(PropTextHorizontalAutoResize, autoResize);
    setProp(PropTextVerticalAutoResize, autoResize);
    updateText();
}

void UIWidget::setTextHorizontalAutoResize(bool autoResize)
{
    setProp(PropTextHorizontalAutoResize, autoResize);
    updateText();
}

void UIWidget::setTextVerticalAutoResize(bool autoResize)
{
    setProp(PropTextVerticalAutoResize, autoResize);
    updateText();
}

void UIWidget::setFontScale(float scale)
{
    // Stored as given, whatever its value; drawText and textFittingSize each deal with scales that
    // are zero, negative or not a number.
    m_fontScale = scale;
    m_textCachedScreenCoords = {};
    updateText();
}

void UIWidget::onTextChange(std::string_view text, std::string_view oldText) { callLuaField("onTextChange", text, oldText); }

void UIWidget::onFontChange(std::string_view font) { callLuaField("onFontChange", font); }
