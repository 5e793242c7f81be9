#pragma once

#include <deque>
#include <string>
#include <unordered_map>

#include "platform/InputEvent.h"
#include "stdext/Point.h"

// Named mouse cursors for the scripts: a table from name to the window's
// cursor id, loaded from a cursor file, and a stack of cursors in use whose
// top is the cursor the window shows (the default cursor when empty).
//
// Threads: used from Lua on the Lua thread only; the window carries out the
// cursor changes on the main thread.
class Mouse
{
public:
    void loadCursors(std::string filename);
    void addCursor(const std::string& name, const std::string& file, const Point& hotSpot);
    bool pushCursor(const std::string& name);
    void popCursor(const std::string& name);
    bool isCursorChanged() const { return !m_cursorStack.empty(); }
    bool isPressed(Fw::MouseButton mouseButton) const;

private:
    std::unordered_map<std::string, int> m_cursors;
    std::deque<int> m_cursorStack;
};

extern Mouse g_mouse;
