#pragma once

#include "graphics/DrawPoolManager.h"

// A change that a widget shows asks for a new frame of the user interface's
// pool; nothing is drawn until then.
inline void repaintUserInterface() { g_drawPool.repaint(DrawPoolType::FOREGROUND); }
