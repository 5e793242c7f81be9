/*
 * Fills the table that translates X11 key symbols into the framework's key codes. Several symbols
 * may lead to one code, so left and right modifiers, or upper and lower case letters, look the
 * same to the key rules. Entries are assigned by symbol: one already in the map is overwritten,
 * and others are left alone.
 */
#include "platform/x11/X11KeyMap.h"

#include <X11/keysym.h>

void fillX11KeyMap(std::unordered_map<int, Fw::Key>& keyMap)
{
    keyMap[XK_Escape] = Fw::KeyEscape;
    keyMap[XK_Tab] = Fw::KeyTab;
    // X reports Shift+Tab as this separate symbol on common layouts; without the entry, Tab would
    // be lost while Shift is held.
    keyMap[XK_ISO_Left_Tab] = Fw::KeyTab;
    keyMap[XK_Return] = Fw::KeyEnter;
    keyMap[XK_KP_Enter] = Fw::KeyEnter;
    keyMap[XK_BackSpace] = Fw::KeyBackspace;
    keyMap[XK_space] = Fw::KeySpace;

    // Prior and Next are X's names for Page Up and Page Down.
    keyMap[XK_Prior] = Fw::KeyPageUp;
    keyMap[XK_Next] = Fw::KeyPageDown;
    keyMap[XK_Home] = Fw::KeyHome;
    keyMap[XK_End] = Fw::KeyEnd;
    keyMap[XK_Insert] = Fw::KeyInsert;
    keyMap[XK_Delete] = Fw::KeyDelete;
    // The keypad's Delete is the Delete key whatever the Num Lock state.
    keyMap[XK_KP_Delete] = Fw::KeyDelete;

    keyMap[XK_Up] = Fw::KeyUp;
    keyMap[XK_Down] = Fw::KeyDown;
    keyMap[XK_Left] = Fw::KeyLeft;
    keyMap[XK_Right] = Fw::KeyRight;

    keyMap[XK_Num_Lock] = Fw::KeyNumLock;
    keyMap[XK_Scroll_Lock] = Fw::KeyScrollLock;
    keyMap[XK_Caps_Lock] = Fw::KeyCapsLock;
    keyMap[XK_Print] = Fw::KeyPrintScreen;
    keyMap[XK_Sys_Req] = Fw::KeyPrintScreen;
    keyMap[XK_Pause] = Fw::KeyPause;
    keyMap[XK_Break] = Fw::KeyPause;

    keyMap[XK_Control_L] = Fw::KeyCtrl;
    keyMap[XK_Control_R] = Fw::KeyCtrl;
    keyMap[XK_Shift_L] = Fw::KeyShift;
    keyMap[XK_Shift_R] = Fw::KeyShift;
    keyMap[XK_Alt_L] = Fw::KeyAlt;
    keyMap[XK_Alt_R] = Fw::KeyAlt;
    // This is the symbol AltGr usually produces, so it counts as Alt.
    keyMap[XK_ISO_Level3_Shift] = Fw::KeyAlt;
    keyMap[XK_Meta_L] = Fw::KeyAlt;
    keyMap[XK_Meta_R] = Fw::KeyAlt;
    keyMap[XK_Super_L] = Fw::KeyMeta;
    keyMap[XK_Super_R] = Fw::KeyMeta;
    keyMap[XK_Menu] = Fw::KeyMenu;

    // Relies on the digits being consecutive on both sides: i = 3 maps XK_3 to Key0 + 3.
    for (int i = 0; i <= 9; ++i)
        keyMap[XK_0 + i] = static_cast<Fw::Key>(Fw::Key0 + i);
    // Both cases are entered because Shift or Caps Lock changes the symbol but not the key: i = 2
    // sends XK_C and XK_c to KeyA + 2.
    for (int i = 0; i < 26; ++i) {
        keyMap[XK_A + i] = static_cast<Fw::Key>(Fw::KeyA + i);
        keyMap[XK_a + i] = static_cast<Fw::Key>(Fw::KeyA + i);
    }

    // Punctuation is listed by its unshifted symbol on a US layout.
    keyMap[XK_semicolon] = Fw::KeySemicolon;
    keyMap[XK_slash] = Fw::KeySlash;
    keyMap[XK_grave] = Fw::KeyGrave;
    keyMap[XK_bracketleft] = Fw::KeyLeftBracket;
    keyMap[XK_backslash] = Fw::KeyBackslash;
    keyMap[XK_bracketright] = Fw::KeyRightBracket;
    keyMap[XK_apostrophe] = Fw::KeyApostrophe;
    keyMap[XK_minus] = Fw::KeyMinus;
    keyMap[XK_equal] = Fw::KeyEqual;
    keyMap[XK_comma] = Fw::KeyComma;
    keyMap[XK_period] = Fw::KeyPeriod;

    keyMap[XK_F1] = Fw::KeyF1;
    keyMap[XK_F2] = Fw::KeyF2;
    keyMap[XK_F3] = Fw::KeyF3;
    keyMap[XK_F4] = Fw::KeyF4;
    keyMap[XK_F5] = Fw::KeyF5;
    keyMap[XK_F6] = Fw::KeyF6;
    keyMap[XK_F7] = Fw::KeyF7;
    keyMap[XK_F8] = Fw::KeyF8;
    keyMap[XK_F9] = Fw::KeyF9;
    keyMap[XK_F10] = Fw::KeyF10;
    keyMap[XK_F11] = Fw::KeyF11;
    keyMap[XK_F12] = Fw::KeyF12;
}
