#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/UIWidget.h"

// The editable text field: one line or many, a blinking caret, a selection
// made with the mouse or the keyboard, clipboard copy, cut and paste through
// the window, a hidden (password) mode, a maximum length, a set of accepted
// characters, a placeholder while empty, and a text area that scrolls to keep
// the caret in view and reports its scroll state to the scripts.
//
// Threads: the Lua thread only, like every widget; drawSelf runs while the
// user-interface pool is recorded and the Lua thread waits.
class UITextEdit : public UIWidget
{
public:
    enum EditFlag : uint32_t
    {
        EditTextHidden = 1u << 0,
        EditShiftNavigation = 1u << 1,
        EditMultiline = 1u << 2,
        EditCursorInRange = 1u << 3,
        EditCursorVisible = 1u << 4,
        EditEditable = 1u << 5,
        EditChangeCursorImage = 1u << 6,
        EditUpdatesEnabled = 1u << 7,
        EditAutoScroll = 1u << 8,
        EditSelectable = 1u << 9,
        EditGlyphsMustRecache = 1u << 10,
    };

    // The caret shows for the first part of each blink period and hides for
    // the rest.
    static constexpr int64_t CaretShownMillis = 333;
    static constexpr int64_t CaretPeriodMillis = 666;

    UITextEdit();
    ~UITextEdit() override;

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onFocusChange(bool focused, uint8_t reason) override;
    void onHoverChange(bool hovered) override;
    bool onKeyText(std::string_view keyText) override;
    bool onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks) override;
    bool onMousePress(const Point& mousePos, uint8_t button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;
    bool onDoubleClick(const Point& mousePos) override;
    void updateText() override;
    virtual void onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize);

    // --- cursor and selection
    void setCursorPos(int pos);
    void setSelection(int start, int end);
    void selectAll() { setSelection(0, textLength()); }
    void clearSelection() { setSelection(0, 0); }
    void moveCursorHorizontally(bool right);
    void moveCursorVertically(bool) {}
    void blinkCursor();
    // The text index under a screen point; -1 for an empty text.
    int getTextPos(const Point& pos) const;

    // --- editing
    void appendText(std::string_view text);
    void removeCharacter(bool right);
    void del(bool right);
    void paste(std::string_view text);
    // The selected text, also put on the clipboard; empty (and the clipboard
    // untouched) without a selection or while the text is hidden.
    std::string copy();
    std::string cut();
    void wrapText();

    // --- settings
    void setTextHidden(bool hidden);
    void setValidCharacters(std::string_view validCharacters) { m_validCharacters = validCharacters; }
    void setMaxLength(uint32_t maxLength) { m_maxLength = maxLength; }
    void setCursorVisible(bool visible) { setEditFlag(EditCursorVisible, visible); }
    void setChangeCursorImage(bool change) { setEditFlag(EditChangeCursorImage, change); }
    void setShiftNavigation(bool enable) { setEditFlag(EditShiftNavigation, enable); }
    void setMultiline(bool enable) { setEditFlag(EditMultiline, enable); }
    void setEditable(bool editable) { setEditFlag(EditEditable, editable); }
    void setSelectable(bool selectable) { setEditFlag(EditSelectable, selectable); }
    void setAutoScroll(bool autoScroll) { setEditFlag(EditAutoScroll, autoScroll); }
    void setSelectionColor(const Color& color) { m_selectionColor = color; }
    void setSelectionBackgroundColor(const Color& color) { m_selectionBackgroundColor = color; }
    void setTextVirtualOffset(const Point& offset);
    void setPlaceholder(std::string_view placeholder) { m_placeholder = placeholder; }
    void setPlaceholderColor(const Color& color) { m_placeholderColor = color; }
    void setPlaceholderAlign(int align) { m_placeholderAlign = align; }
    void setPlaceholderFont(const std::string& fontName);

    int getCursorPos() const { return m_cursorPos; }
    int getSelectionStart() const { return m_selectionStart; }
    int getSelectionEnd() const { return m_selectionEnd; }
    bool hasSelection() const { return m_selectionEnd - m_selectionStart > 0; }
    std::string getSelection() const;
    uint32_t getMaxLength() const { return m_maxLength; }
    const std::string& getValidCharacters() const { return m_validCharacters; }
    const Color& getSelectionColor() const { return m_selectionColor; }
    const Color& getSelectionBackgroundColor() const { return m_selectionBackgroundColor; }
    const Point& getTextVirtualOffset() const { return m_textVirtualOffset; }
    const Size& getTextVirtualSize() const { return m_textVirtualSize; }
    const Size& getTextTotalSize() const { return m_textTotalSize; }
    const std::string& getDisplayedText() const { return m_displayedText; }
    const std::string& getPlaceholder() const { return m_placeholder; }
    const Rect& getDrawArea() const { return m_drawArea; }
    // One (screen rect, texture rect) per character of the laid-out text; an
    // empty screen rect for characters not drawn.
    const std::vector<std::pair<Rect, Rect>>& getGlyphsCoords() const { return m_glyphsCoords; }
    int64_t getCursorBlinkStart() const { return m_cursorBlinkStart; }

    uint32_t getEditFlags() const { return m_editFlags; }
    bool isTextHidden() const { return hasEditFlag(EditTextHidden); }
    bool isShiftNavigation() const { return hasEditFlag(EditShiftNavigation); }
    bool isMultiline() const { return hasEditFlag(EditMultiline); }
    bool isCursorInRange() const { return hasEditFlag(EditCursorInRange); }
    bool isCursorVisible() const { return hasEditFlag(EditCursorVisible); }
    bool isEditable() const { return hasEditFlag(EditEditable); }
    bool isChangingCursorImage() const { return hasEditFlag(EditChangeCursorImage); }
    bool isAutoScroll() const { return hasEditFlag(EditAutoScroll); }
    bool isSelectable() const { return hasEditFlag(EditSelectable); }

protected:
    // Lays the displayed text out in the draw area, scrolls (toward the caret
    // when focusCursor), and rebuilds the glyph coordinates and quads.
    void update(bool focusCursor = false);
    void updateDisplayedText();
    void deleteSelection();
    void insertLineBreak();

private:
    bool hasEditFlag(EditFlag flag) const { return (m_editFlags & flag) != 0; }
    void setEditFlag(EditFlag flag, bool set)
    {
        if (set)
            m_editFlags |= flag;
        else
            m_editFlags &= ~uint32_t(flag);
    }
    int textLength() const { return static_cast<int>(m_text.size()); }
    void restartCursorBlink();
    // Drops the selection of a selectable field (text changes and focus loss).
    void resetSelection();
    bool removeWordBeforeCursor();
    void shiftMoveCursor(bool right);
    void drawCursor();

    std::string m_validCharacters;
    uint32_t m_maxLength = 0;
    Rect m_drawArea;
    Point m_textVirtualOffset;
    // The offset the scripts last heard of through onTextAreaUpdate.
    Point m_lastReportedOffset;
    Size m_textVirtualSize{ -1, -1 };
    Size m_textTotalSize{ -1, -1 };
    int64_t m_cursorBlinkStart = 0;
    uint32_t m_editFlags = 0x7f8;
    int m_selectionReference = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    int m_cursorPos = 0;
    Color m_selectionColor = Color::white;
    Color m_selectionBackgroundColor = Color::black;
    std::vector<std::pair<Rect, Rect>> m_glyphsCoords;
    std::vector<std::pair<Rect, Rect>> m_selectionPieces;
    // Where the caret goes, from the last layout; empty when it has no place.
    Rect m_cursorRect;
    std::string m_displayedText;
    std::string m_placeholder;
    Color m_placeholderColor{ 160, 160, 160, 255 };
    int32_t m_placeholderAlign = Fw::AlignLeftCenter;
    BitmapFontPtr m_placeholderFont;
};

using UITextEditPtr = std::shared_ptr<UITextEdit>;
