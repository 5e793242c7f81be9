/*
 * Gives Lua scripts the text editing widget: its cursor, selection, clipboard and input
 * restrictions. The class is declared with UIWidget as its base, so general members such as
 * setText and setFont are not repeated here but bound in the UIWidget registration. A small local
 * helper adds each method, and it may be used only after the class has been declared.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "ui/UITextEdit.h"

void registerUITextEditBindings()
{
    auto& lua = g_luaInterface;
    // UITextEdit is named explicitly because the address of an inherited member has the base class
    // in its type. Naming it keeps the method registered for this class even if its definition
    // moves up to UIWidget.
    auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<UITextEdit>(name, member); };

    lua.declareClass("UITextEdit", "UIWidget");
    // Goes to the interface directly, since the helper registers member functions and create has
    // no object to run on.
    lua.addClassStaticFunction<UITextEdit>("create", []() { return std::make_shared<UITextEdit>(); });
    bind("setCursorPos", &UITextEdit::setCursorPos);
    bind("setSelection", &UITextEdit::setSelection);
    bind("setCursorVisible", &UITextEdit::setCursorVisible);
    bind("setChangeCursorImage", &UITextEdit::setChangeCursorImage);
    bind("setTextHidden", &UITextEdit::setTextHidden);
    bind("setValidCharacters", &UITextEdit::setValidCharacters);
    bind("setShiftNavigation", &UITextEdit::setShiftNavigation);
    bind("setMultiline", &UITextEdit::setMultiline);
    bind("setEditable", &UITextEdit::setEditable);
    bind("setSelectable", &UITextEdit::setSelectable);
    bind("setSelectionColor", &UITextEdit::setSelectionColor);
    bind("setSelectionBackgroundColor", &UITextEdit::setSelectionBackgroundColor);
    bind("setMaxLength", &UITextEdit::setMaxLength);
    bind("setTextVirtualOffset", &UITextEdit::setTextVirtualOffset);
    bind("getTextVirtualOffset", &UITextEdit::getTextVirtualOffset);
    bind("getTextVirtualSize", &UITextEdit::getTextVirtualSize);
    bind("getTextTotalSize", &UITextEdit::getTextTotalSize);
    bind("moveCursorHorizontally", &UITextEdit::moveCursorHorizontally);
    bind("moveCursorVertically", &UITextEdit::moveCursorVertically);
    bind("appendText", &UITextEdit::appendText);
    bind("wrapText", &UITextEdit::wrapText);
    bind("removeCharacter", &UITextEdit::removeCharacter);
    bind("blinkCursor", &UITextEdit::blinkCursor);
    // The string is the name scripts use, and the compiler does not check it against the member.
    // Renaming the C++ method can leave the string alone, but changing the string breaks the
    // scripts that call it.
    bind("del", &UITextEdit::del);
    bind("paste", &UITextEdit::paste);
    bind("copy", &UITextEdit::copy);
    bind("cut", &UITextEdit::cut);
    bind("selectAll", &UITextEdit::selectAll);
    bind("clearSelection", &UITextEdit::clearSelection);
    bind("getDisplayedText", &UITextEdit::getDisplayedText);
    bind("getSelection", &UITextEdit::getSelection);
    bind("getTextPos", &UITextEdit::getTextPos);
    bind("getCursorPos", &UITextEdit::getCursorPos);
    bind("getMaxLength", &UITextEdit::getMaxLength);
    bind("getSelectionStart", &UITextEdit::getSelectionStart);
    bind("getSelectionEnd", &UITextEdit::getSelectionEnd);
    bind("getSelectionColor", &UITextEdit::getSelectionColor);
    bind("getSelectionBackgroundColor", &UITextEdit::getSelectionBackgroundColor);
    bind("hasSelection", &UITextEdit::hasSelection);
    bind("isEditable", &UITextEdit::isEditable);
    bind("isSelectable", &UITextEdit::isSelectable);
    bind("isCursorVisible", &UITextEdit::isCursorVisible);
    bind("isChangingCursorImage", &UITextEdit::isChangingCursorImage);
    bind("isTextHidden", &UITextEdit::isTextHidden);
    bind("isShiftNavigation", &UITextEdit::isShiftNavigation);
    bind("isMultiline", &UITextEdit::isMultiline);
}
