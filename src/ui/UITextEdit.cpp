/*
 * Edits, lays out and draws a text field. An edit works out the new string and cursor from m_text
 * and hands the string to setText, while updateText carries a changed text into the layout. The
 * layout in update turns m_displayedText into glyph rects, coordinate buffers and a caret rect;
 * drawSelf draws these, and getTextPos searches the glyph rects for the mouse. A change of text,
 * scroll offset or geometry therefore has to end in update. Cursor and selection are byte indexes
 * that also index the glyph entries, and EditGlyphsMustRecache tells drawSelf that its selection
 * pieces are stale.
 */
#include "ui/UITextEdit.h"

#include <algorithm>

#include "core/Clock.h"
#include "graphics/BitmapFont.h"
#include "graphics/CoordsBuffer.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FontManager.h"
#include "platform/Mouse.h"
#include "platform/PlatformWindow.h"
#include "ui/Translator.h"
#include "ui/UIRepaint.h"
#include "zaml/ZAMLNode.h"

UITextEdit::UITextEdit() : m_cursorBlinkStart(g_clock.millis()), m_placeholderFont(g_fonts.getDefaultFont())
{
    m_textAlign = Fw::AlignTopLeft;
    repaintUserInterface();
}

UITextEdit::~UITextEdit() = default;

// ---- layout -----------------------------------------------------------------

void UITextEdit::updateDisplayedText()
{
    // A hidden text shows one star for each byte, "abc" as "***", so that cursor and selection
    // indexes fit the displayed text as they fit m_text.
    std::string text = isTextHidden() ? std::string(m_text.size(), '*') : m_text;
    m_drawTextColors = m_textColors;
    // The wrap width is what the paddings and the text offset leave of the rect, so wrapping waits
    // for a valid rect and a font.
    if (isTextWrap() && m_rect.isValid() && m_font)
        text = m_font->wrapText(text, m_rect.width() - m_padding.left - m_textOffset.x - m_padding.right);
    if (text != m_displayedText)
        m_displayedText = std::move(text);
}

// Brings the widget in line with a changed m_text. The cursor is clamped first because update
// places the caret by it, and the displayed text is rebuilt before update because that is what
// update lays out.
void UITextEdit::updateText()
{
    if (m_cursorPos > textLength())
        m_cursorPos = textLength();
    resetSelection();
    restartCursorBlink();
    repaintUserInterface();
    updateDisplayedText();
    update(true);
}

// Lays out the displayed text and refreshes everything the drawing reads. With focusCursor the
// view may scroll to bring the caret in, and without it the scroll offset stays where the caller
// put it. Without a valid rect or a font it returns early and the glyphs of the last layout stay.
void UITextEdit::update(bool focusCursor)
{
    if (!hasEditFlag(EditUpdatesEnabled))
        return;

    // A trailing blank gets one more, so that a caret after it has a glyph
    // to follow.
    m_drawText = m_displayedText;
    if (!m_drawText.empty() && m_drawText.back() == ' ')
        m_drawText += ' ';
    const std::string& text = m_drawText;
    if (!m_rect.isValid() || !m_font)
        return;

    // The selection pieces are copies of glyph entries, so each new layout makes them stale.
    m_editFlags |= EditGlyphsMustRecache;
    Size textBoxSize;
    // The font's scratch positions stay valid until its next layout call,
    // which the rest of this function does not make.
    const std::vector<Point>& glyphsPositions = m_font->computeGlyphPositions(text, m_textAlign, &textBoxSize);
    m_textSize = textBoxSize;
    const auto& glyphsSize = m_font->getGlyphsSize();
    const auto& glyphsTextureCoords = m_font->getGlyphsTextureCoords();

    // The box grows by the text offset and both paddings: a text 50 wide with an offset of 2 and
    // paddings of 3 and 3 asks for 58. With wrapping on, horizontal resizing leaves the width
    // alone, as the text is wrapped to that width.
    if (hasProp(PropTextVerticalAutoResize) || hasProp(PropTextHorizontalAutoResize)) {
        Size size = m_rect.size();
        const int width = textBoxSize.width() + m_textOffset.x + m_padding.left + m_padding.right;
        const int height = textBoxSize.height() + m_textOffset.y + m_padding.top + m_padding.bottom;
        if (size.width() < 1 || (hasProp(PropTextHorizontalAutoResize) && !hasProp(PropTextWrap)))
            size.setWidth(width);
        if (size.height() < 1 || hasProp(PropTextVerticalAutoResize))
            size.setHeight(height);
        setRect(Rect(m_rect.topLeft(), size));
    }

    // This local count hides the method of the same name and can be larger: "ab " is laid out with
    // a second blank as 4 glyphs, while the cursor goes no further than 3.
    const int textLength = static_cast<int>(text.size());
    m_glyphsCoords.resize(text.size());

    const int visibleWidth = m_rect.width() - m_padding.left - m_padding.right;
    const int visibleHeight = m_rect.height() - m_padding.top - m_padding.bottom;
    // An axis on which the whole text fits has nothing to scroll, so an offset left from a longer
    // text is dropped.
    if (textBoxSize.width() <= visibleWidth)
        m_textVirtualOffset.x = 0;
    if (textBoxSize.height() <= visibleHeight)
        m_textVirtualOffset.y = 0;

    // The caret follows the glyph before the cursor.
    m_editFlags &= ~uint32_t(EditCursorInRange);
    const int cursor = std::min(m_cursorPos, textLength);
    // At the start there is no glyph before the cursor. The helper below reads index cursor - 1,
    // so it may be called only when this is false.
    const bool caretAtStart = cursor <= 0 || m_text.empty();
    // Compares in text coordinates, before scrolling and alignment are applied, so the visible
    // rect begins at the scroll offset.
    const auto caretGlyphVisible = [&] {
        const auto c = static_cast<uint8_t>(text[cursor - 1]);
        const Rect glyph(glyphsPositions[cursor - 1], glyphsSize[c]);
        const Rect visible(m_textVirtualOffset.x, m_textVirtualOffset.y, visibleWidth, m_rect.height());
        return std::pair{ visible.contains(glyph), glyph };
    };
    if (focusCursor && hasEditFlag(EditAutoScroll)) {
        if (caretAtStart) {
            m_textVirtualOffset = Point(0, 0);
        } else if (const auto [inside, glyph] = caretGlyphVisible(); !inside) {
            // Finds the smallest scroll that brings the glyph's far edge to the view's far edge.
            // With offset 0 and a visible width of 100 the last visible column is 99; a glyph
            // ending at 119 then gives a wantedX of 0 + 20 - 1 = 19. A glyph left of the view
            // gives a negative difference and scrolls back.
            const int visibleRight = m_textVirtualOffset.x + visibleWidth - 1;
            const int visibleBottom = m_textVirtualOffset.y + m_rect.height() - 1;
            const int wantedX = std::max(0, m_textVirtualOffset.x + (glyph.right() - visibleRight) - 1);
            const int wantedY = std::max(0, m_textVirtualOffset.y + (glyph.bottom() - visibleBottom) - 1);
            const Size& spacing = m_font->getGlyphSpacing();
            const int yOffset = m_font->getYOffset();
            // The scroll snaps to a glyph: the first one in text order that reaches both wanted
            // values becomes the new origin, so that the view starts at a glyph's edge and not
            // inside it. If none reaches them, the offset stays.
            for (int i = 0; i < textLength; ++i) {
                const Point& p = glyphsPositions[i];
                const int x = std::max(0, p.x - spacing.width());
                const int y = std::max(0, p.y - spacing.height() - yOffset);
                if (x >= wantedX && y >= wantedY) {
                    m_textVirtualOffset = Point(p.x, p.y - yOffset);
                    break;
                }
            }
        }
        m_editFlags |= EditCursorInRange;
    } else if (caretAtStart || caretGlyphVisible().first) {
        m_editFlags |= EditCursorInRange;
    }

    const Rect textScreenCoords(m_rect.left() + m_padding.left, m_rect.top() + m_padding.top, visibleWidth, visibleHeight);
    // Kept for the comparison at the end, which reports the text area only when it has changed.
    const Size oldVirtualSize = m_textVirtualSize;
    const Size oldTotalSize = m_textTotalSize;
    m_textVirtualSize = textScreenCoords.size();
    // The total is never below the visible size: a text 40 wide in a view of 100 reports 100,
    // which leaves no distance to scroll.
    m_textTotalSize = Size(std::max(textBoxSize.width(), visibleWidth), std::max(textBoxSize.height(), visibleHeight));

    // Moves the whole text box inside the padded area. A box 60 wide in an area of 100 moves by 40
    // when aligned right and by 20 when centred.
    Point alignOffset;
    if (m_textAlign & Fw::AlignBottom)
        alignOffset.y = textScreenCoords.height() - textBoxSize.height();
    else if (m_textAlign & Fw::AlignVerticalCenter)
        alignOffset.y = (textScreenCoords.height() - textBoxSize.height()) / 2;
    if (m_textAlign & Fw::AlignRight)
        alignOffset.x = textScreenCoords.width() - textBoxSize.width();
    else if (m_textAlign & Fw::AlignHorizontalCenter)
        alignOffset.x = (textScreenCoords.width() - textBoxSize.width()) / 2;
    m_drawArea = textScreenCoords.translated(alignOffset.x, alignOffset.y);

    // Glyph quads: one buffer per run colour, or the one text buffer.
    textCoordsBuffer()->clear();
    m_coloredTextCoords.clear();
    // Keyed by packed colour, so that runs of the same colour share one buffer and are drawn in
    // one call.
    std::vector<std::pair<uint32_t, CoordsBufferPtr>> runBuffers;
    size_t run = 0;
    CoordsBuffer* buffer = m_textCoordsBuffer.get();
    // Each colour entry holds the index its run starts at. The run counter only moves forward,
    // which works because the glyph loop asks with rising indexes: with runs starting at 0, 5 and
    // 9, index 6 stops at the second run. Glyphs before the first start take the first run's
    // colour.
    const auto bufferOfRun = [&](int i) -> CoordsBuffer* {
        while (run + 1 < m_drawTextColors.size() && m_drawTextColors[run + 1].first <= i)
            ++run;
        const uint32_t rgba = m_drawTextColors[run].second.rgba();
        for (auto& [key, b] : runBuffers)
            if (key == rgba)
                return b.get();
        runBuffers.emplace_back(rgba, std::make_shared<CoordsBuffer>());
        return runBuffers.back().second.get();
    };

    // Adding this turns a text position into a screen position with the scroll already taken off.
    const Point screenOrigin = textScreenCoords.topLeft() - m_textVirtualOffset;
    for (int i = 0; i < textLength; ++i) {
        auto& entry = m_glyphsCoords[i];
        // Each byte keeps its entry, drawn or not, so that indexes stay equal to text positions.
        // The empty rect marks a glyph that is not drawn, and getTextPos and the selection skip
        // it.
        entry.first = Rect();
        // A plain char may be negative for bytes above 127, which would index before the start of
        // the glyph tables.
        const auto c = static_cast<uint8_t>(text[i]);
        // Control codes, the line break among them, have a position but no quad.
        if (c <= 31)
            continue;

        Rect glyph(glyphsPositions[i] + alignOffset, glyphsSize[c]);
        Rect tex = glyphsTextureCoords[c];

        // The part above and left of the scroll position is cut away.
        if (glyph.bottom() < m_textVirtualOffset.y || glyph.right() < m_textVirtualOffset.x)
            continue;
        // Texture and glyph are cut by the same number of pixels, or the rest would be stretched.
        // A glyph with its top at 5 under an offset of 8 loses 3 rows in both.
        if (glyph.top() < m_textVirtualOffset.y) {
            tex.setTop(tex.top() + (m_textVirtualOffset.y - glyph.top()));
            glyph.setTop(m_textVirtualOffset.y);
        }
        if (glyph.left() < m_textVirtualOffset.x) {
            tex.setLeft(tex.left() + (m_textVirtualOffset.x - glyph.left()));
            glyph.setLeft(m_textVirtualOffset.x);
        }

        glyph.translate(screenOrigin);
        // From here on the glyph is in screen coordinates and is cut against the padded area, so
        // that text does not run over the padding at the right or bottom.
        if (!textScreenCoords.intersects(glyph))
            continue;
        if (glyph.bottom() > textScreenCoords.bottom()) {
            tex.setBottom(tex.bottom() - (glyph.bottom() - textScreenCoords.bottom()));
            glyph.setBottom(textScreenCoords.bottom());
        }
        if (glyph.right() > textScreenCoords.right()) {
            tex.setRight(tex.right() - (glyph.right() - textScreenCoords.right()));
            glyph.setRight(textScreenCoords.right());
        }

        entry = { glyph, tex };
        // Without colour runs the buffer stays the widget's single text buffer, chosen before the
        // loop.
        if (!m_drawTextColors.empty())
            buffer = bufferOfRun(i);
        if (tex.isValid())
            buffer->addRect(glyph, tex);
        else
            buffer->addRect(glyph);
    }
    // Gives a fixed draw order by colour value, whichever colour happens to come first among the
    // visible glyphs.
    std::sort(runBuffers.begin(), runBuffers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Unpacks the key with the first component in the lowest byte: 0x80FF0000 gives 0, 0, 255 and
    // 128.
    for (auto& [rgba, b] : runBuffers)
        m_coloredTextCoords.emplace_back(
            Color(int(rgba & 0xFF), int(rgba >> 8 & 0xFF), int(rgba >> 16 & 0xFF), int(rgba >> 24 & 0xFF)), std::move(b));

    // The caret's place: after the glyph before the cursor, or at the start
    // of the line a line break before it opens.
    const int glyphHeight = m_font->getGlyphHeight();
    // Stays empty when the glyph before the cursor is not drawn and is no line break either;
    // drawCursor then draws nothing.
    m_cursorRect = Rect();
    if (cursor <= 0) {
        m_cursorRect = Rect(textScreenCoords.topLeft(), 1, glyphHeight);
    } else if (const Rect& before = m_glyphsCoords[cursor - 1].first; before.isValid()) {
        m_cursorRect = Rect(before.right(), before.top(), 1, glyphHeight);
    } else if (text[cursor - 1] == '\n') {
        const Point lineStart = glyphsPositions[cursor - 1] + alignOffset + screenOrigin;
        if (textScreenCoords.contains(lineStart))
            m_cursorRect = Rect(lineStart, 1, glyphHeight);
    }

    // The last reported offset is a member because setTextVirtualOffset changes the offset before
    // it calls update, so a copy taken at the start of the layout would miss that change. It is
    // stored before the call, so that a layout started from within the callback does not report
    // the same state again.
    if (m_textVirtualOffset != m_lastReportedOffset || m_textVirtualSize != oldVirtualSize ||
        m_textTotalSize != oldTotalSize) {
        m_lastReportedOffset = m_textVirtualOffset;
        onTextAreaUpdate(m_textVirtualOffset, m_textVirtualSize, m_textTotalSize);
    }
    repaintUserInterface();
}

void UITextEdit::onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize)
{
    callLuaField("onTextAreaUpdate", offset, visibleSize, totalSize);
}

// ---- cursor and selection ---------------------------------------------------

void UITextEdit::restartCursorBlink() { m_cursorBlinkStart = g_clock.millis(); }

// Moving the blink start to the present puts the caret back at the beginning of its shown phase,
// so it is visible at once.
void UITextEdit::blinkCursor()
{
    restartCursorBlink();
    repaintUserInterface();
}

// Only writes the fields: the callers here repaint and lay out afterwards. A field that is not
// selectable keeps its indexes as they are.
void UITextEdit::resetSelection()
{
    if (isSelectable()) {
        m_selectionStart = 0;
        m_selectionEnd = 0;
    }
}

void UITextEdit::setCursorPos(int pos)
{
    // A negative position stands for the end of the text: in a text of 5 characters, -1 gives 5.
    if (pos < 0)
        pos = textLength();
    if (pos == m_cursorPos)
        return;
    m_cursorPos = std::clamp(pos, 0, textLength());
    restartCursorBlink();
    update(true);
}

void UITextEdit::setSelection(int start, int end)
{
    if (start == m_selectionStart && end == m_selectionEnd)
        return;
    // Callers may pass the moving end first, as a drag to the left does: 7 and 3 are stored as 3
    // and 7.
    if (end < start)
        std::swap(start, end);
    if (end == -1)
        end = textLength();
    m_selectionStart = std::clamp(start, 0, textLength());
    m_selectionEnd = std::clamp(end, 0, textLength());
    // No layout is needed as the glyphs have not moved, but drawSelf has to collect the selected
    // ones again.
    m_editFlags |= EditGlyphsMustRecache;
    repaintUserInterface();
}

std::string UITextEdit::getSelection() const
{
    if (!hasSelection())
        return {};
    // The end index is exclusive: 1 to 3 of "abcdef" gives "bc". This reads m_text and not the
    // stars of a hidden field, so copy and cut test for hidden text themselves.
    return m_text.substr(size_t(m_selectionStart), size_t(m_selectionEnd - m_selectionStart));
}

// Steps round the ends: in a text of 5, right from 5 goes to 0 and left from 0 goes to 5.
void UITextEdit::moveCursorHorizontally(bool right)
{
    if (right)
        m_cursorPos = m_cursorPos + 1 > textLength() ? 0 : m_cursorPos + 1;
    else
        m_cursorPos = m_cursorPos - 1 < 0 ? textLength() : m_cursorPos - 1;
    restartCursorBlink();
    repaintUserInterface();
    update(true);
}

void UITextEdit::setTextVirtualOffset(const Point& offset)
{
    m_textVirtualOffset = offset;
    // Laid out without focusing the cursor, or a caret out of view would pull the scroll straight
    // back.
    update(false);
}

// Turns a screen position into a text index by searching the glyph rects of the last layout, or
// gives -1 when no glyph can be related to it. The index can be one past textLength() because of
// the extra trailing blank; setCursorPos and setSelection clamp it.
int UITextEdit::getTextPos(const Point& pos) const
{
    if (m_text.empty() || !m_font)
        return -1;

    const Size& spacing = m_font->getGlyphSpacing();
    const int yOffset = m_font->getYOffset();
    const Rect* firstDrawn = nullptr;
    const Rect* lastDrawn = nullptr;
    int candidate = -1;
    for (size_t i = 0; i < m_glyphsCoords.size(); ++i) {
        const Rect& glyph = m_glyphsCoords[i].first;
        if (!glyph.isValid())
            continue;
        if (!firstDrawn)
            firstDrawn = &glyph;
        lastDrawn = &glyph;

        // The gap before and above a glyph counts as part of it, so that a click between two
        // glyphs still hits the second.
        Rect hit = glyph;
        hit.expandLeft(spacing.width() + 1);
        hit.expandTop(spacing.height() + yOffset);
        if (hit.contains(pos))
            return int(i);
        // On the glyph's row but outside it, a position to the left takes this glyph at once. One
        // to the right only notes the place after it, and later glyphs of the row move that on:
        // right of glyphs 0 to 4 the result is 5.
        if (pos.y >= hit.top() && pos.y <= hit.bottom()) {
            if (pos.x < hit.left())
                return int(i);
            if (pos.x > glyph.right())
                candidate = int(i) + 1;
        }
    }
    if (firstDrawn && pos.y < firstDrawn->top())
        return 0;
    if (lastDrawn && pos.y > lastDrawn->bottom())
        return textLength();
    return candidate;
}

// ---- editing ----------------------------------------------------------------

void UITextEdit::appendText(std::string_view text)
{
    // Typing and pasting replace the selection, so it goes first, and the length test below then
    // measures the text without it.
    deleteSelection();
    if (m_cursorPos < 0)
        return;

    std::string insert;
    insert.reserve(text.size());
    // Turns the input into what the field can hold. In a single-line field a carriage return, a
    // line break, a tab and "b" become five blanks and "b": the return is dropped, the break gives
    // one blank and the tab four.
    for (const char c : text) {
        if (c == '\r')
            continue;
        if (c == '\t')
            insert += "    ";
        else if (c == '\n' && !isMultiline())
            insert += ' ';
        else
            insert += c;
    }
    if (insert.empty())
        return;
    // The insertion is taken whole or not at all: with a limit of 10, a text of 8 refuses 3 more
    // characters. The converted text is counted, so a tab weighs 4. A limit of 0 means none.
    if (m_maxLength != 0 && m_text.size() + insert.size() > m_maxLength)
        return;
    // Tested after the conversion, so a tab passes only where the blank is among the valid
    // characters. One character outside the set refuses the whole insertion.
    if (!m_validCharacters.empty() && insert.find_first_not_of(m_validCharacters) != std::string::npos)
        return;

    std::string newText = m_text;
    newText.insert(size_t(m_cursorPos), insert);
    // The cursor moves before the text is set because the layout that follows places the caret by
    // it. Until then it may lie past the old text: 2 characters added at the end of 3 put it at 5.
    m_cursorPos += static_cast<int>(insert.size());
    setText(newText);
}

void UITextEdit::insertLineBreak()
{
    if (!isMultiline())
        return;
    deleteSelection();
    if (m_cursorPos <= 0)
        return;
    if (m_maxLength != 0 && m_text.size() + 1 > m_maxLength)
        return;
    // Where valid characters are given, the line break has to be among them.
    if (!m_validCharacters.empty() && m_validCharacters.find('\n') == std::string::npos)
        return;
    std::string newText = m_text;
    newText.insert(size_t(m_cursorPos), 1, '\n');
    ++m_cursorPos;
    setText(newText);
}

// At the end of the text both directions take the last character: "abc" with the cursor at 3
// becomes "ab" with the cursor at 2. Elsewhere right removes the character after the cursor, which
// stays, and left the one before it. Whether the field is editable is for the caller to test.
void UITextEdit::removeCharacter(bool right)
{
    if (m_text.empty())
        return;
    std::string newText = m_text;
    if (m_cursorPos >= textLength()) {
        m_cursorPos = textLength() - 1;
        newText.erase(size_t(m_cursorPos), 1);
    } else if (right) {
        newText.erase(size_t(m_cursorPos), 1);
    } else if (m_cursorPos > 0) {
        --m_cursorPos;
        newText.erase(size_t(m_cursorPos), 1);
    }
    setText(newText);
}

// Does nothing without a selection, so callers need not ask first. Deleting 1 to 4 of "abcdef"
// leaves "aef" with the cursor at 1.
void UITextEdit::deleteSelection()
{
    if (!hasSelection())
        return;
    std::string newText = m_text;
    newText.erase(size_t(m_selectionStart), size_t(m_selectionEnd - m_selectionStart));
    // The layout that follows the new text places the caret; no layout of
    // its own here.
    if (m_selectionStart != m_cursorPos)
        m_cursorPos = std::clamp(m_selectionStart, 0, textLength());
    // Emptied before the text changes, as the old indexes could lie past the end of the shorter
    // text.
    m_selectionStart = 0;
    m_selectionEnd = 0;
    setText(newText);
}

void UITextEdit::del(bool right)
{
    if (hasSelection())
        deleteSelection();
    else
        removeCharacter(right);
}

void UITextEdit::paste(std::string_view text)
{
    deleteSelection();
    appendText(text);
}

std::string UITextEdit::copy()
{
    // A hidden (password) text never reaches the clipboard.
    if (!hasSelection() || isTextHidden())
        return {};
    std::string text = getSelection();
    g_window.setClipboardText(text);
    return text;
}

std::string UITextEdit::cut()
{
    if (isTextHidden())
        return {};
    // Copied before anything is removed, since deleteSelection clears the range that copy reads.
    std::string text = copy();
    if (hasSelection())
        deleteSelection();
    else
        removeCharacter(false);
    return text;
}

// Writes the line breaks into m_text itself, whereas updateDisplayedText wraps only the displayed
// copy.
void UITextEdit::wrapText()
{
    if (!m_font)
        return;
    setText(m_font->wrapText(m_text, m_rect.width() - m_padding.left - m_textOffset.x - m_padding.right));
}

bool UITextEdit::removeWordBeforeCursor()
{
    if (m_text.empty())
        return false;
    std::string newText = m_text;
    if (m_cursorPos <= 0) {
        newText.erase(0, 1);
    } else {
        // Skips the blanks before the cursor and then the word before them. "one two" followed by
        // two blanks, with the cursor at 9, goes back to 7 and then to 4, which leaves "one ".
        // Only a blank ends a word, so a line break is removed along with the word it touches.
        const int cursor = std::min(m_cursorPos, textLength());
        int start = cursor;
        while (start > 0 && newText[size_t(start - 1)] == ' ')
            --start;
        while (start > 0 && newText[size_t(start - 1)] != ' ')
            --start;
        newText.erase(size_t(start), size_t(cursor - start));
        // The caret stays where the removed word began.
        m_cursorPos = start;
    }
    setText(newText);
    return true;
}

// ---- settings ---------------------------------------------------------------

void UITextEdit::setTextHidden(bool hidden)
{
    if (hidden == isTextHidden())
        return;
    // The flag has to change before the displayed text is rebuilt, which chooses between stars and
    // characters by it.
    setEditFlag(EditTextHidden, hidden);
    m_cursorPos = std::min(m_cursorPos, textLength());
    resetSelection();
    restartCursorBlink();
    repaintUserInterface();
    updateDisplayedText();
    update(true);
}

void UITextEdit::setPlaceholderFont(const std::string& fontName) { m_placeholderFont = g_fonts.getFont(fontName); }

void UITextEdit::onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode)
{
    // The base keys come first. The loop then applies this class's keys in the order they are
    // written, so a key that works on the current text, such as the selection, sees what the keys
    // before it have set.
    UIWidget::onStyleApply(styleName, styleNode);
    for (const ZAMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "text") {
            setText(node->value<std::string>());
            // A text given by a style leaves the cursor at its end, which takes a further layout
            // when the cursor was elsewhere.
            if (textLength() != m_cursorPos) {
                m_cursorPos = textLength();
                update(true);
            }
        } else if (tag == "text-hidden") {
            setTextHidden(node->value<bool>());
        } else if (tag == "shift-navigation") {
            setShiftNavigation(node->value<bool>());
        } else if (tag == "multiline") {
            setMultiline(node->value<bool>());
        } else if (tag == "max-length") {
            // A negative length becomes 0, which means no limit; cast directly it would turn into
            // a huge one.
            setMaxLength(static_cast<uint32_t>(std::max(0, node->value<int>())));
        } else if (tag == "editable") {
            setEditable(node->value<bool>());
        } else if (tag == "selectable") {
            setSelectable(node->value<bool>());
        } else if (tag == "selection-color") {
            setSelectionColor(node->value<Color>());
        } else if (tag == "selection-background-color") {
            setSelectionBackgroundColor(node->value<Color>());
        } else if (tag == "selection") {
            const Point p = node->value<Point>();
            setSelection(p.x, p.y);
        } else if (tag == "cursor-visible") {
            setCursorVisible(node->value<bool>());
        } else if (tag == "change-cursor-image") {
            setChangeCursorImage(node->value<bool>());
        } else if (tag == "auto-scroll") {
            setAutoScroll(node->value<bool>());
        } else if (tag == "placeholder") {
            setPlaceholder(node->value<std::string>());
        } else if (tag == "placeholder-color") {
            setPlaceholderColor(node->value<Color>());
        } else if (tag == "placeholder-align") {
            setPlaceholderAlign(Fw::translateAlignment(node->value<std::string>()));
        } else if (tag == "placeholder-font") {
            setPlaceholderFont(node->value<std::string>());
        }
    }
}

// ---- input ------------------------------------------------------------------

void UITextEdit::shiftMoveCursor(bool right)
{
    const int oldCursor = m_cursorPos;
    moveCursorHorizontally(right);
    if (isShiftNavigation()) {
        clearSelection();
        return;
    }
    // The place the cursor came from becomes the fixed end of a new selection and stays so while
    // it lasts. From 2, two steps right select 2 to 3 and then 2 to 4, and a step left shrinks it
    // to 2 to 3.
    if (!hasSelection())
        m_selectionReference = oldCursor;
    setSelection(m_selectionReference, m_cursorPos);
}

// A script handler comes first and can take the key. The modifiers are compared as a whole, so
// Ctrl and Shift together match none of the blocks. Shift navigation swaps the roles of the
// arrows: plain left and right are left unhandled, and with Shift they move the cursor without
// selecting.
bool UITextEdit::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    if (callLuaHandler("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks))
        return true;

    if (keyboardModifiers == Fw::KeyboardNoModifier) {
        switch (keyCode) {
            case Fw::KeyTab:
                if (isShiftNavigation())
                    return false;
                clearSelection();
                if (const UIWidgetPtr parent = getParent())
                    parent->focusNextChild(Fw::KeyboardFocusReason, true);
                return true;
            case Fw::KeyBackspace:
            case Fw::KeyDelete: {
                if (!isEditable())
                    return false;
                if (hasSelection()) {
                    deleteSelection();
                    return true;
                }
                if (m_text.empty())
                    return false;
                // Backspace at the start removes nothing, and comparing the texts reports such a
                // key as unhandled.
                const std::string before = m_text;
                removeCharacter(keyCode == Fw::KeyDelete);
                return m_text != before;
            }
            case Fw::KeyEnter:
                if (!isMultiline() || !isEditable())
                    return false;
                insertLineBreak();
                return true;
            case Fw::KeyHome:
                if (m_cursorPos == 0)
                    return false;
                clearSelection();
                m_cursorPos = 0;
                restartCursorBlink();
                update(true);
                return true;
            case Fw::KeyEnd:
                if (m_cursorPos == textLength())
                    return false;
                clearSelection();
                m_cursorPos = textLength();
                restartCursorBlink();
                update(true);
                return true;
            case Fw::KeyUp:
            case Fw::KeyDown:
                return isMultiline() && !isShiftNavigation();
            case Fw::KeyLeft:
            case Fw::KeyRight:
                if (isShiftNavigation())
                    return false;
                clearSelection();
                moveCursorHorizontally(keyCode == Fw::KeyRight);
                return true;
            default:
                return false;
        }
    }

    if (keyboardModifiers == Fw::KeyboardCtrlModifier) {
        switch (keyCode) {
            case Fw::KeyBackspace:
                // Only an editable field loses text, as with plain Backspace.
                if (!isEditable())
                    return false;
                if (hasSelection()) {
                    deleteSelection();
                    return true;
                }
                return removeWordBeforeCursor();
            case Fw::KeyA:
                if (!isSelectable() || m_text.empty())
                    return false;
                setSelection(0, textLength());
                return true;
            case Fw::KeyC:
                if (!isSelectable() || !hasSelection() || isTextHidden())
                    return false;
                copy();
                return true;
            case Fw::KeyV:
                if (!isEditable())
                    return false;
                paste(g_window.getClipboardText());
                return true;
            case Fw::KeyX:
                // Cutting asks for all that copying asks for, or the deletion would lose a text
                // that never reached the clipboard.
                if (!isEditable() || !isSelectable() || !hasSelection() || isTextHidden())
                    return false;
                copy();
                deleteSelection();
                return true;
            default:
                return false;
        }
    }

    if (keyboardModifiers == Fw::KeyboardShiftModifier) {
        switch (keyCode) {
            case Fw::KeyTab:
                if (isShiftNavigation())
                    return false;
                if (const UIWidgetPtr parent = getParent())
                    parent->focusPreviousChild(Fw::KeyboardFocusReason, true);
                return true;
            case Fw::KeyLeft:
            case Fw::KeyRight:
                shiftMoveCursor(keyCode == Fw::KeyRight);
                return true;
            case Fw::KeyHome:
                if (m_cursorPos == 0)
                    return false;
                // Selects from the old cursor, so this has to run before the cursor moves: from 4
                // it stores 0 to 4.
                setSelection(m_cursorPos, 0);
                m_cursorPos = 0;
                restartCursorBlink();
                update(true);
                return true;
            case Fw::KeyEnd:
                if (m_cursorPos == textLength())
                    return false;
                setSelection(m_cursorPos, textLength());
                m_cursorPos = textLength();
                restartCursorBlink();
                update(true);
                return true;
            default:
                return false;
        }
    }
    return false;
}

bool UITextEdit::onKeyText(std::string_view keyText)
{
    // The delete character is no text to insert; the Delete key is handled in onKeyPress.
    if (keyText == "\x7f")
        return false;
    if (!isEditable())
        return false;
    appendText(keyText);
    return true;
}

bool UITextEdit::onMousePress(const Point& mousePos, uint8_t button)
{
    if (UIWidget::onMousePress(mousePos, button))
        return true;
    if (button != Fw::MouseLeftButton)
        return false;
    const int pos = getTextPos(mousePos);
    // An empty field, for one, has no position to give; the press still counts as handled.
    if (pos < 0)
        return true;
    setCursorPos(pos);
    if (isSelectable()) {
        // The pressed position is the fixed end that onMouseMove selects from, and the empty range
        // drops the previous selection.
        m_selectionReference = pos;
        setSelection(pos, pos);
    }
    return true;
}

bool UITextEdit::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    if (UIWidget::onMouseMove(mousePos, mouseMoved))
        return true;
    if (!isSelectable() || !isPressed())
        return false;
    const int pos = getTextPos(mousePos);
    if (pos >= 0) {
        // The pointer may go to either side of the fixed end, as setSelection puts the two in
        // order: from 6 back to 2 selects 2 to 6.
        setSelection(m_selectionReference, pos);
        setCursorPos(pos);
    }
    return true;
}

bool UITextEdit::onDoubleClick(const Point& mousePos)
{
    if (callLuaHandler("onDoubleClick", mousePos))
        return true;
    if (!isSelectable() || m_text.empty())
        return false;
    setSelection(0, textLength());
    return true;
}

void UITextEdit::onFocusChange(bool focused, uint8_t reason)
{
    if (focused) {
        // Focus by keyboard puts the cursor at the end of the text; for other reasons it keeps its
        // place and only the blink restarts.
        if (reason == Fw::KeyboardFocusReason) {
            m_cursorPos = textLength();
        } else {
            restartCursorBlink();
            repaintUserInterface();
        }
        update(true);
    } else if (isSelectable()) {
        clearSelection();
    }
    callLuaField("onFocusChange", focused, reason);
}

void UITextEdit::onHoverChange(bool hovered)
{
    if (!isChangingCursorImage())
        return;
    if (hovered && !g_mouse.isCursorChanged())
        g_mouse.pushCursor("text");
    else
        g_mouse.popCursor("text");
}

void UITextEdit::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    // A wrapped text follows the new width.
    if (isTextWrap() && oldRect.width() != newRect.width())
        updateDisplayedText();
    // The glyph rects are in screen coordinates, so even a move without a change of size needs a
    // new layout.
    update(true);
    UIWidget::onGeometryChange(oldRect, newRect);
}

// ---- drawing ----------------------------------------------------------------

void UITextEdit::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    drawBackground(m_rect);
    drawBorder(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);

    if (!m_font || !m_font->getTexture())
        return;
    const TexturePtr& texture = m_font->getTexture();
    // The flag is taken even when nothing is selected, as setSelection raises it again for a new
    // range.
    const bool glyphsChanged = hasEditFlag(EditGlyphsMustRecache);
    m_editFlags &= ~uint32_t(EditGlyphsMustRecache);

    // The placeholder is drawn in the area found by the last layout and needs a colour other than
    // 0.
    if ((m_text.empty() || m_glyphsCoords.empty()) && m_placeholderColor.rgba() != 0 && !m_placeholder.empty() &&
        m_placeholderFont)
        m_placeholderFont->drawText(m_placeholder, m_drawArea, m_placeholderColor, m_placeholderAlign);

    const DrawPlacement textPlacement = m_textPlacement.toDrawPlacement();
    // A text colour with zero alpha hides the coloured runs too, although they carry their own
    // colours.
    if (m_color.aF() != 0.0f) {
        if (m_drawTextColors.empty() || m_coloredTextCoords.empty()) {
            g_drawPool.addTexturedCoordsBuffer(texture, textCoordsBuffer(), m_color, textPlacement);
        } else {
            for (const auto& [color, coords] : m_coloredTextCoords)
                g_drawPool.addTexturedCoordsBuffer(texture, coords, color, textPlacement);
        }
    }

    if (hasSelection()) {
        if (glyphsChanged) {
            m_selectionPieces.clear();
            // The selection indexes m_text while the entries come from the last layout, so the end
            // is limited to the entries there are: 2 to 9 over 6 glyphs stops at 6.
            const int end = std::min<int>(m_selectionEnd, static_cast<int>(m_glyphsCoords.size()));
            for (int i = m_selectionStart; i < end; ++i)
                if (m_glyphsCoords[size_t(i)].first.isValid())
                    m_selectionPieces.push_back(m_glyphsCoords[size_t(i)]);
        }
        // All backgrounds are drawn before the first selected glyph, or one could cover part of
        // its neighbour. The glyphs then go over the normal text in the selection colour.
        for (const auto& [screen, tex] : m_selectionPieces)
            g_drawPool.addFilledRect(screen, m_selectionBackgroundColor);
        for (const auto& [screen, tex] : m_selectionPieces)
            g_drawPool.addTexturedRect(screen, texture, tex, m_selectionColor);
    }

    drawCursor();
}

void UITextEdit::drawCursor()
{
    if (!isExplicitlyEnabled() || !isCursorVisible() || !isCursorInRange() || !isActive() || m_cursorPos < 0)
        return;
    const int64_t now = g_clock.millis();
    const int64_t elapsed = now - m_cursorBlinkStart;
    if (elapsed <= CaretShownMillis) {
        if (!m_cursorRect.isValid())
            return;
        // Both ends count, so that the caret takes the selection colour at either edge: at 2 and
        // at 5 for a selection from 2 to 5.
        const bool inSelection = hasSelection() && m_selectionStart <= m_cursorPos && m_cursorPos <= m_selectionEnd;
        g_drawPool.addFilledRect(m_cursorRect, inSelection ? m_selectionColor : m_color);
    } else if (elapsed >= CaretPeriodMillis) {
        m_cursorBlinkStart = now;
    }
}
