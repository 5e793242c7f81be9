// The text edit widget: insertion rules, the key table, selection, hidden
// mode, the layout with its scrolling and glyph coordinates, the mouse, and
// the drawing with its blinking caret (recorded into the user-interface pool
// over a real font, without a GL context).
#include "support/UIWidgetTestSupport.h"

#include "graphics/FontManager.h"
#include "graphics/TextureManager.h"
#include "support/GraphicsFixtures.h"
#include "ui/UITextEdit.h"

namespace {

using uitest::WidgetTest;

// Glyph widths of the test font: 1 + code % 8 ('a' 2, 'b' 3, 'c' 4, ...),
// 14 pixels high, the blank 8 wide, no spacing.
class TextEdit : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        g_luaInterface.declareClass<UITextEdit, UIWidget>();
        write("fonts/test.png", testsupport::testFontPng());
        write("fonts/test.zafont", testsupport::zafontText("test", "test"));
        g_fonts.importFont("/fonts/test");
        g_fonts.setDefaultWidgetFont(g_fonts.getFont("test"));
        g_drawPool.init(32);
        g_drawPool.setSize(Size(400, 300));
    }
    void TearDown() override
    {
        g_drawPool.terminate();
        WidgetTest::TearDown();
        g_fonts.setDefaultWidgetFont(nullptr);
        g_fonts.clearFonts();
        g_textures.clearCache();
    }

    // A focused field in an active root, laid out at (10, 20) with room for
    // one line.
    UITextEditPtr field(std::string_view text = {}, int width = 200)
    {
        if (!m_root) {
            m_root = make("root");
            m_root->setRect(Rect(0, 0, 400, 300));
        }
        auto edit = std::make_shared<UITextEdit>();
        m_root->addChild(edit);
        edit->setRect(Rect(10, 20, width, 20));
        m_root->focusChild(edit, Fw::MouseFocusReason);
        poll();
        edit->setText(text);
        return edit;
    }

    static bool key(const UITextEditPtr& edit, Fw::Key key, int mods = Fw::KeyboardNoModifier)
    {
        return edit->onKeyPress(uint8_t(key), mods, 0);
    }

    // Records one frame of the tree and lets the (absent) main thread take it.
    std::vector<DrawPool::QueuedDraw> record()
    {
        g_ui.setRootWidget(m_root);
        g_ui.render();
        std::vector<DrawPool::QueuedDraw> draws = g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
        g_drawPool.drawPool(DrawPoolType::FOREGROUND);
        return draws;
    }

    // Rectangles drawn in the colour, untextured (the caret, selection
    // boxes) or textured (glyphs).
    int rectsDrawn(const Color& color, bool textured = false)
    {
        int count = 0;
        for (const auto& draw : record())
            if (draw.state.color == color && bool(draw.state.texture) == textured && draw.coords)
                count += draw.coords->getVertexCount() / 6;
        return count;
    }

    UIWidgetPtr m_root;
};

TEST_F(TextEdit, NewFieldStartsEditableTopLeftAndEmpty)
{
    UITextEdit edit;
    EXPECT_EQ(edit.getEditFlags(), 0x7f8u);
    EXPECT_EQ(edit.getTextAlign(), Fw::AlignTopLeft);
    EXPECT_EQ(edit.getTextVirtualSize(), Size(-1, -1));
    EXPECT_EQ(edit.getTextTotalSize(), Size(-1, -1));
    EXPECT_EQ(edit.getSelectionBackgroundColor(), Color::black);
    EXPECT_EQ(edit.getSelectionColor(), Color::white);
    EXPECT_EQ(edit.getCursorPos(), 0);
    EXPECT_FALSE(edit.hasSelection());
}

TEST_F(TextEdit, InsertionsBreakingMaxLengthOrValidCharactersAreRefusedWhole)
{
    auto edit = field("abcd");
    edit->setCursorPos(-1);
    edit->setMaxLength(5);
    edit->paste("ef");
    EXPECT_EQ(edit->getText(), "abcd");
    EXPECT_TRUE(edit->onKeyText("e"));
    EXPECT_EQ(edit->getText(), "abcde");
    EXPECT_TRUE(edit->onKeyText("f")) << "a refused key is still handled";
    EXPECT_EQ(edit->getText(), "abcde");

    auto digits = field();
    digits->setValidCharacters("0123456789");
    digits->setMultiline(true);
    digits->appendText("12a");
    EXPECT_EQ(digits->getText(), "");
    digits->appendText("12");
    EXPECT_EQ(digits->getText(), "12");
    EXPECT_EQ(digits->getCursorPos(), 2);
    EXPECT_TRUE(key(digits, Fw::KeyEnter)) << "Enter is handled in a multiline field";
    EXPECT_EQ(digits->getText(), "12") << "but a line break is not a valid character";

    // Tabs become four blanks; a single line turns line breaks into blanks
    // and drops carriage returns.
    auto line = field();
    line->paste("a\tb\r\nc");
    EXPECT_EQ(line->getText(), "a    b c");
    auto multi = field("x");
    multi->setMultiline(true);
    multi->setCursorPos(-1);
    multi->paste("\r\ny");
    EXPECT_EQ(multi->getText(), "x\ny");
    EXPECT_FALSE(multi->onKeyText("\x7f"));
    multi->setEditable(false);
    EXPECT_FALSE(multi->onKeyText("z"));
    EXPECT_EQ(multi->getText(), "x\ny");
}

TEST_F(TextEdit, KeyTableMovesRemovesAndReportsWhatItHandled)
{
    struct Case
    {
        const char* name;
        std::string text;
        int cursor;
        Fw::Key key;
        int mods;
        bool handled;
        std::string textAfter;
        int cursorAfter;
    };
    const int shift = Fw::KeyboardShiftModifier;
    const std::vector<Case> cases{
        { "delete at the end removes the last", "abc", 3, Fw::KeyDelete, 0, true, "ab", 2 },
        { "delete in the middle", "abc", 1, Fw::KeyDelete, 0, true, "ac", 1 },
        { "backspace at 0", "abc", 0, Fw::KeyBackspace, 0, false, "abc", 0 },
        { "backspace", "abc", 2, Fw::KeyBackspace, 0, true, "ac", 1 },
        { "backspace on empty", "", 0, Fw::KeyBackspace, 0, false, "", 0 },
        { "right at the end wraps to 0", "abc", 3, Fw::KeyRight, 0, true, "abc", 0 },
        { "left at 0 wraps to the end", "abc", 0, Fw::KeyLeft, 0, true, "abc", 3 },
        { "home at 0", "abc", 0, Fw::KeyHome, 0, false, "abc", 0 },
        { "home", "abc", 2, Fw::KeyHome, 0, true, "abc", 0 },
        { "end at the end", "abc", 3, Fw::KeyEnd, 0, false, "abc", 3 },
        { "end", "abc", 1, Fw::KeyEnd, 0, true, "abc", 3 },
        { "up in a single line", "abc", 1, Fw::KeyUp, 0, false, "abc", 1 },
        { "enter in a single line", "abc", 1, Fw::KeyEnter, 0, false, "abc", 1 },
        { "alt is not a modifier of the table", "abc", 1, Fw::KeyLeft, Fw::KeyboardAltModifier, false, "abc", 1 },
        { "shift+home", "abcde", 4, Fw::KeyHome, shift, true, "abcde", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto edit = field(c.text);
        edit->setCursorPos(c.cursor);
        EXPECT_EQ(key(edit, c.key, c.mods), c.handled);
        EXPECT_EQ(edit->getText(), c.textAfter);
        EXPECT_EQ(edit->getCursorPos(), c.cursorAfter);
    }

    auto edit = field("abcde");
    edit->setCursorPos(4);
    key(edit, Fw::KeyHome, shift);
    EXPECT_EQ(edit->getSelectionStart(), 0);
    EXPECT_EQ(edit->getSelectionEnd(), 4);

    // Shift navigation leaves plain arrows and Tab to others.
    edit->setShiftNavigation(true);
    EXPECT_FALSE(key(edit, Fw::KeyLeft));
    EXPECT_FALSE(key(edit, Fw::KeyTab));
    EXPECT_TRUE(key(edit, Fw::KeyRight, shift));
    EXPECT_EQ(edit->getCursorPos(), 1);
    EXPECT_FALSE(edit->hasSelection()) << "shift moves without selecting";

    // A script's handler goes first.
    expose("edit", edit);
    ASSERT_TRUE(run("edit.onKeyPress = function(self, key) return key == 7 end"));
    EXPECT_TRUE(key(edit, Fw::KeyDelete));
    EXPECT_EQ(edit->getText(), "abcde");
}

TEST_F(TextEdit, MultilineEnterBreaksTheLineButNotAtTheStartNorPastTheMaxLength)
{
    auto edit = field("ab");
    edit->setMultiline(true);
    EXPECT_TRUE(key(edit, Fw::KeyUp)) << "a multiline field keeps Up and Down";
    EXPECT_TRUE(key(edit, Fw::KeyDown));
    edit->setCursorPos(0);
    EXPECT_TRUE(key(edit, Fw::KeyEnter));
    EXPECT_EQ(edit->getText(), "ab") << "no line break before the first character";
    edit->setCursorPos(1);
    EXPECT_TRUE(key(edit, Fw::KeyEnter));
    EXPECT_EQ(edit->getText(), "a\nb");
    EXPECT_EQ(edit->getCursorPos(), 2);
    edit->setMaxLength(3);
    EXPECT_TRUE(key(edit, Fw::KeyEnter));
    EXPECT_EQ(edit->getText(), "a\nb");

    // Shift+End selects from the caret to the end; Enter over a selection
    // replaces it with the break.
    edit->setMaxLength(0);
    edit->setText("abcd");
    edit->setCursorPos(1);
    EXPECT_TRUE(key(edit, Fw::KeyEnd, Fw::KeyboardShiftModifier));
    EXPECT_EQ(edit->getSelection(), "bcd");
    EXPECT_EQ(edit->getCursorPos(), 4);
    EXPECT_FALSE(key(edit, Fw::KeyEnd, Fw::KeyboardShiftModifier)) << "already at the end";
    edit->setSelection(1, 3);
    edit->setCursorPos(3);
    EXPECT_TRUE(key(edit, Fw::KeyEnter));
    EXPECT_EQ(edit->getText(), "a\nd");

    // Up and Down are left to others with shift navigation, and Enter to
    // others in a field that cannot be edited.
    edit->setShiftNavigation(true);
    EXPECT_FALSE(key(edit, Fw::KeyUp));
    edit->setEditable(false);
    EXPECT_FALSE(key(edit, Fw::KeyEnter));
}

TEST_F(TextEdit, ShiftArrowsSelectFromTheAnchorAndCopyTheSelection)
{
    auto edit = field();
    for (const char* c : { "a", "b", "c" })
        edit->onKeyText(c);
    EXPECT_TRUE(key(edit, Fw::KeyLeft, Fw::KeyboardShiftModifier));
    EXPECT_TRUE(key(edit, Fw::KeyLeft, Fw::KeyboardShiftModifier));
    EXPECT_EQ(edit->getSelection(), "bc");
    EXPECT_EQ(edit->getCursorPos(), 1);
    EXPECT_TRUE(key(edit, Fw::KeyC, Fw::KeyboardCtrlModifier));
    EXPECT_EQ(edit->copy(), "bc");

    // Typing over a selection replaces it; Ctrl+X cuts, Ctrl+A selects all.
    edit->onKeyText("x");
    EXPECT_EQ(edit->getText(), "ax");
    EXPECT_EQ(edit->getCursorPos(), 2);
    EXPECT_FALSE(edit->hasSelection());
    EXPECT_TRUE(key(edit, Fw::KeyA, Fw::KeyboardCtrlModifier));
    EXPECT_EQ(edit->getSelection(), "ax");
    EXPECT_TRUE(key(edit, Fw::KeyX, Fw::KeyboardCtrlModifier));
    EXPECT_EQ(edit->getText(), "");
    EXPECT_FALSE(key(edit, Fw::KeyA, Fw::KeyboardCtrlModifier)) << "nothing to select";
    EXPECT_FALSE(key(edit, Fw::KeyC, Fw::KeyboardCtrlModifier));
    EXPECT_EQ(edit->copy(), "") << "no selection, nothing copied";

    // setSelection swaps its bounds, -1 means the end, both are clamped.
    edit->setText("hello");
    edit->setSelection(4, 1);
    EXPECT_EQ(edit->getSelection(), "ell");
    edit->setSelection(-1, -1);
    EXPECT_EQ(edit->getSelection(), "hello");
    edit->setSelection(2, 99);
    EXPECT_EQ(edit->getSelectionEnd(), 5);
    edit->setText("help");
    EXPECT_FALSE(edit->hasSelection()) << "a text change drops the selection";
}

TEST_F(TextEdit, CtrlBackspaceRemovesTheWordBeforeTheCaretOfAnEditableField)
{
    auto edit = field("one two  ");
    edit->setCursorPos(-1);
    EXPECT_TRUE(key(edit, Fw::KeyBackspace, Fw::KeyboardCtrlModifier));
    EXPECT_EQ(edit->getText(), "one ");
    EXPECT_EQ(edit->getCursorPos(), 4);

    // In the middle the caret stays where the word began.
    edit->setText("one two three");
    edit->setCursorPos(7);
    EXPECT_TRUE(key(edit, Fw::KeyBackspace, Fw::KeyboardCtrlModifier));
    EXPECT_EQ(edit->getText(), "one  three");
    EXPECT_EQ(edit->getCursorPos(), 4);

    edit->setCursorPos(0);
    EXPECT_TRUE(key(edit, Fw::KeyBackspace, Fw::KeyboardCtrlModifier));
    EXPECT_EQ(edit->getText(), "ne  three");

    // A field that cannot be edited keeps its text, as with plain Backspace.
    edit->setEditable(false);
    edit->setCursorPos(-1);
    EXPECT_FALSE(key(edit, Fw::KeyBackspace, Fw::KeyboardCtrlModifier));
    EXPECT_FALSE(key(edit, Fw::KeyBackspace));
    EXPECT_FALSE(key(edit, Fw::KeyV, Fw::KeyboardCtrlModifier));
    EXPECT_EQ(edit->getText(), "ne  three");
}

TEST_F(TextEdit, HiddenTextShowsStarsAndNeverLeavesByCopyOrCut)
{
    auto edit = field("secret1");
    edit->setTextHidden(true);
    EXPECT_EQ(edit->getDisplayedText(), "*******");
    EXPECT_EQ(edit->getDrawText(), "*******");
    edit->selectAll();
    EXPECT_EQ(edit->copy(), "");
    EXPECT_FALSE(key(edit, Fw::KeyC, Fw::KeyboardCtrlModifier));
    EXPECT_FALSE(key(edit, Fw::KeyX, Fw::KeyboardCtrlModifier));
    EXPECT_EQ(edit->cut(), "");
    EXPECT_EQ(edit->getText(), "secret1") << "a refused cut removes nothing";
    // Editing still works.
    EXPECT_TRUE(key(edit, Fw::KeyBackspace));
    EXPECT_EQ(edit->getText(), "");
    edit->setTextHidden(false);
    edit->setText("plain");
    EXPECT_EQ(edit->getDisplayedText(), "plain");
}

TEST_F(TextEdit, GlyphCoordinatesFollowTheLayoutAndTheMouseFindsThem)
{
    auto edit = field("abc ");
    // "abc " is laid out with one more blank: a 2 wide, b 3, c 4, blanks 8.
    EXPECT_EQ(edit->getDrawText(), "abc  ");
    const auto& coords = edit->getGlyphsCoords();
    ASSERT_EQ(coords.size(), 5u);
    EXPECT_EQ(coords[0].first, Rect(10, 20, 2, 14));
    EXPECT_EQ(coords[1].first, Rect(12, 20, 3, 14));
    EXPECT_EQ(coords[2].first, Rect(15, 20, 4, 14));
    EXPECT_EQ(coords[1].second.size(), Size(3, 14));

    struct Case
    {
        Point p;
        int index;
    };
    for (const Case& c : std::vector<Case>{ { { 13, 25 }, 1 }, // inside b
                                            { { 11, 25 }, 0 }, // inside a
                                            { { 14, 25 }, 1 },  // b's last column
                                            { { 5, 25 }, 0 },   // left of the text
                                            { { 300, 25 }, 5 }, // right of everything: after the last glyph
                                            { { 13, 5 }, 0 },   // above
                                            { { 13, 60 }, 4 } }) { // below: the text length
        SCOPED_TRACE(c.index);
        EXPECT_EQ(edit->getTextPos(c.p), c.index);
    }
    EXPECT_EQ(field()->getTextPos({ 11, 25 }), -1);

    // A press puts the caret at the glyph and starts an empty selection; a
    // double click selects everything.
    edit->setText("abcd");
    clock.setMillis(1000); // past the double-click time of the widget's creation
    EXPECT_TRUE(edit->onMousePress({ 13, 25 }, Fw::MouseLeftButton));
    EXPECT_EQ(edit->getCursorPos(), 1);
    EXPECT_FALSE(edit->hasSelection());
    EXPECT_FALSE(edit->onMousePress({ 13, 25 }, Fw::MouseRightButton));
    EXPECT_TRUE(edit->onDoubleClick({ 13, 25 }));
    EXPECT_EQ(edit->getSelection(), "abcd");

    // Dragging while pressed selects from the press.
    g_ui.setRootWidget(m_root);
    clock.setMillis(2000);
    edit->onMousePress({ 11, 25 }, Fw::MouseLeftButton);
    g_ui.updatePressedWidget(edit);
    EXPECT_TRUE(edit->onMouseMove({ 16, 25 }, { 5, 0 }));
    EXPECT_EQ(edit->getSelection(), "ab");
    EXPECT_EQ(edit->getCursorPos(), 2);
    g_ui.updatePressedWidget(nullptr, {}, false);
    EXPECT_FALSE(edit->onMouseMove({ 20, 25 }, { 4, 0 }));
}

TEST_F(TextEdit, NarrowFieldScrollsToTheCaretAndReportsItsTextArea)
{
    auto edit = field({}, 20);
    expose("edit", edit);
    ASSERT_TRUE(run(R"(
        edit.onTextAreaUpdate = function(self, offset, visible, total)
          table.insert(log, offset.x .. ',' .. offset.y .. ' ' .. visible.width .. 'x' .. visible.height
                            .. ' ' .. total.width .. 'x' .. total.height)
        end)"));
    // "ggg": 8 wide each, 24 in all, in a field 20 wide.
    edit->appendText("gg");
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0));
    clearLog();
    edit->appendText("g");
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(8, 0)) << "the first glyph at or past 24 - 19 - 1 = 4";
    EXPECT_EQ(logText(), "8,0 20x20 24x20");
    EXPECT_TRUE(edit->isCursorInRange());
    // The scrolled-away glyph is not drawn; the others move left.
    const auto& coords = edit->getGlyphsCoords();
    EXPECT_FALSE(coords[0].first.isValid());
    EXPECT_EQ(coords[1].first.left(), 10);
    // Home scrolls back to the start.
    key(edit, Fw::KeyHome);
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0));
}

TEST_F(TextEdit, WrappedFieldWrapsItsDisplayedTextToTheWidth)
{
    auto edit = field({}, 30);
    edit->setProp(UIWidget::PropTextWrap, true);
    edit->setText("gg gg");
    EXPECT_EQ(edit->getDisplayedText(), "gg\ngg");
    EXPECT_EQ(edit->getText(), "gg gg");
    // A wider field lays the text out on one line again.
    edit->setRect(Rect(10, 20, 200, 20));
    poll();
    EXPECT_EQ(edit->getDisplayedText(), "gg gg");
}

TEST_F(TextEdit, StyleKeysSetTheFieldUp)
{
    auto edit = field();
    edit->applyStyle(parseStyle(R"(UITextEdit
  text: hello
  max-length: 9
  multiline: true
  editable: false
  selection-color: #ff0000
  placeholder: type here
  placeholder-align: right
  selection: 1 3
  text-hidden: true
)"));
    EXPECT_EQ(edit->getText(), "hello");
    EXPECT_EQ(edit->getCursorPos(), 5);
    EXPECT_EQ(edit->getMaxLength(), 9u);
    EXPECT_TRUE(edit->isMultiline());
    EXPECT_FALSE(edit->isEditable());
    EXPECT_EQ(edit->getSelectionColor(), Color(255, 0, 0));
    EXPECT_EQ(edit->getPlaceholder(), "type here");
    EXPECT_TRUE(edit->isTextHidden());
    EXPECT_EQ(edit->getDisplayedText(), "*****");
    EXPECT_FALSE(edit->hasSelection()) << "hiding the text drops the selection";
}

TEST_F(TextEdit, CaretShowsFor333MillisAndHidesUntil666)
{
    auto edit = field("ab");
    const Color caretColor(0.9f, 0.1f, 0.2f);
    edit->setColor(caretColor);
    edit->setCursorPos(-1);
    edit->blinkCursor();

    struct Step
    {
        int64_t at;
        int caret;
    };
    for (const Step& s : std::vector<Step>{ { 0, 1 }, { 333, 1 }, { 334, 0 }, { 665, 0 }, { 666, 0 }, { 667, 1 } }) {
        SCOPED_TRACE(s.at);
        clock.setMillis(s.at);
        EXPECT_EQ(rectsDrawn(caretColor), s.caret);
    }
    // Any move restarts the cycle with the caret shown.
    clock.setMillis(1000);
    EXPECT_EQ(rectsDrawn(caretColor), 0);
    key(edit, Fw::KeyLeft);
    EXPECT_EQ(rectsDrawn(caretColor), 1);

    // No caret in a field that is not focused, or with the caret hidden.
    edit->setCursorVisible(false);
    EXPECT_EQ(rectsDrawn(caretColor), 0);
    edit->setCursorVisible(true);
    auto other = field();
    EXPECT_EQ(rectsDrawn(caretColor), 0);
}

TEST_F(TextEdit, SelectionAndPlaceholderAreDrawn)
{
    auto edit = field("abc");
    const Color back(0.1f, 0.2f, 0.7f);
    edit->setSelectionBackgroundColor(back);
    edit->setSelection(0, 2);
    EXPECT_EQ(rectsDrawn(back), 2) << "one box behind each selected glyph";

    auto empty = field();
    const Color hint(0.3f, 0.6f, 0.3f);
    empty->setPlaceholder("name");
    empty->setPlaceholderColor(hint);
    EXPECT_EQ(rectsDrawn(hint, true), 4) << "one glyph each";
    empty->setText("x");
    EXPECT_EQ(rectsDrawn(hint, true), 0);
}

TEST_F(TextEdit, FocusByKeyboardPutsTheCaretAtTheEndAndLosingFocusDropsTheSelection)
{
    auto edit = field("abc");
    auto other = field();
    m_root->focusChild(edit, Fw::MouseFocusReason);
    edit->setCursorPos(1);
    edit->selectAll();
    m_root->focusChild(other, Fw::MouseFocusReason);
    EXPECT_FALSE(edit->hasSelection());
    m_root->focusChild(edit, Fw::KeyboardFocusReason);
    EXPECT_EQ(edit->getCursorPos(), 3);

    // Tab moves the focus on to the next field.
    EXPECT_TRUE(key(edit, Fw::KeyTab));
    EXPECT_EQ(m_root->getFocusedChild(), other);
    EXPECT_TRUE(key(other, Fw::KeyTab, Fw::KeyboardShiftModifier));
    EXPECT_EQ(m_root->getFocusedChild(), edit);
}

} // namespace
