#pragma once

#include <algorithm>

#include "assets/GameConfig.h"

// The side of a sprite in pixels, never below one: steps divide by it, and a
// game configuration that gives zero must not end the program.
inline int creatureSpriteSize() { return std::max<int>(1, g_gameConfig.getSpriteSize()); }
