// Scripts create text edits and drive them through the UITextEdit class.
#include <gtest/gtest.h>

#include "bindings/framework/FrameworkBindings.h"
#include "runtime/EventDispatcher.h"
#include "support/LuaTestSupport.h"
#include "ui/UIManager.h"

namespace {

// The UIWidget table is registered before the UITextEdit one, and the scripts call methods of both
// on an edit, such as getParent and appendText. Teardown runs pending events first, then ends the
// interface, and closes Lua last.
class UITextEditBindings : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerUIWidgetBindings();
        registerUITextEditBindings();
    }
    void TearDown() override
    {
        // Queued events can still hold widgets, so they run while the interface and the Lua state
        // both exist.
        g_dispatcher.poll();
        g_ui.terminate();
        LuaTest::TearDown();
    }

    // Wrapping the expression in tostring turns booleans, numbers and nil into text, so one string
    // comparison serves the whole table. A chunk that fails returns its error text, which then
    // shows up as an ordinary mismatch.
    std::string eval(const std::string& expression)
    {
        if (!run("result = tostring(" + expression + ")"))
            return "error: " + lastError;
        return global("result");
    }
};

TEST_F(UITextEditBindings, NewFieldAnswersItsInitialValues)
{
    // The edit is a global because each eval runs a chunk of its own, where a local would be gone.
    ASSERT_TRUE(run("edit = UITextEdit.create(1, 2, 3)")) << lastError;
    struct Case
    {
        const char* expression;
        const char* value;
    };
    for (const Case& c : std::vector<Case>{
             { "edit:isEditable()", "true" },          { "edit:isSelectable()", "true" },
             { "edit:isCursorVisible()", "true" },     { "edit:isChangingCursorImage()", "true" },
             { "edit:isTextHidden()", "false" },       { "edit:isShiftNavigation()", "false" },
             { "edit:isMultiline()", "false" },        { "edit:getMaxLength()", "0" },
             { "edit:hasSelection()", "false" },       { "edit:getCursorPos()", "0" },
             { "edit:getSelectionStart()", "0" },      { "edit:getSelectionEnd()", "0" },
             { "edit:getDisplayedText()", "" },        { "edit:getParent()", "nil" },
             { "edit:getTextVirtualSize().width", "-1" }, { "edit:getTextTotalSize().height", "-1" },
             { "edit:getTextVirtualOffset().x", "0" },  { "edit:getSelectionColor().r", "255" },
             { "edit:getSelectionBackgroundColor().r", "0" }, { "edit:getSelectionBackgroundColor().a", "255" },
             { "edit:getClassName()", "UITextEdit" },   { "edit:copy()", "" },
         }) {
        EXPECT_EQ(eval(c.expression), c.value) << c.expression;
    }
}

TEST_F(UITextEditBindings, EditingSelectionAndFlagsThroughTheClassTable)
{
    // The letter makes the whole of '12a4' refused, hence "[]". Pasting 5 at position 2 of 1234
    // gives 12534 with the cursor at 3, and a vertical move on a single line leaves it there.
    // Position -1 means the end, 5, so del(false) takes the 4 before it and leaves 1253. The
    // reversed selection (3, 1) still yields the characters between 1 and 3, "25", and hidden text
    // shows one star for each of the four characters.
    ASSERT_TRUE(run(R"(
        edit = UITextEdit.create()
        edit:setValidCharacters('0123456789')
        edit:appendText('12a4')
        local refused = edit:getText()
        edit:appendText('1234')
        edit:setCursorPos(2)
        edit:paste('5')
        edit:moveCursorVertically(true)
        local afterPaste = edit:getText() .. " " .. edit:getCursorPos()
        edit:selectAll()
        local all = edit:getSelectionStart() .. '-' .. edit:getSelectionEnd() .. ' ' .. tostring(edit:hasSelection())
        edit:clearSelection()
        local cleared = edit:getSelectionStart() .. '-' .. edit:getSelectionEnd()
        edit:setCursorPos(-1)
        local atEnd = edit:getCursorPos()
        edit:del(false)
        edit:setSelection(3, 1)
        local selected = edit:getSelection()
        edit:setTextHidden(true)
        local shown = edit:getDisplayedText()
        edit:setMultiline(true)
        edit:setShiftNavigation(true)
        edit:setEditable(false)
        edit:setMaxLength(7)
        result = table.concat({ '[' .. refused .. ']', afterPaste, all, cleared, atEnd, edit:getText(), selected,
                                shown, tostring(edit:isMultiline()), tostring(edit:isShiftNavigation()),
                                tostring(edit:isEditable()), edit:getMaxLength() }, ' ')
    )")) << lastError;
    EXPECT_EQ(global("result"), "[] 12534 3 0-5 true 0-0 5 1253 25 **** true true false 7");
}

} // namespace
