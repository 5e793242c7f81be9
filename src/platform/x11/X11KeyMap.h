#pragma once

#include <unordered_map>

#include "platform/InputEvent.h"

// Fills the table from X keysyms to the keys the window reports. Letters are
// entered in both cases, since the window looks keys up by their unshifted
// keysym; the keypad keys are translated separately (they depend on Num Lock).
void fillX11KeyMap(std::unordered_map<int, Fw::Key>& keyMap);
