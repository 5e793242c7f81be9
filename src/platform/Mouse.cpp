/*
 * Maps cursor names to the ids the window gives for loaded images, and keeps a stack of the ids in
 * use. A name must be loaded before it can be pushed; popping shows what is then on top, or
 * restores the window's cursor once the stack is empty.
 */
#include "platform/Mouse.h"

#include <algorithm>
#include <exception>

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "platform/PlatformWindow.h"
#include "stdext/format.h"
#include "stdext/string.h"
#include "zaml/ZAMLDocument.h"
#include "core/StartupOrder.h"

Mouse g_mouse ZANTOR_STARTUP(Mouse);

void Mouse::loadCursors(std::string filename)
{
    // An exception ends the loop, but cursors added before it stay registered.
    try {
        filename = g_resources.guessFilePath(filename, "zaml");
        const ZAMLDocumentPtr doc = ZAMLDocument::parse(filename);
        const ZAMLNodePtr cursors = doc->at("Cursors");
        for (const ZAMLNodePtr& cursor : cursors->children()) {
            const Point hotSpot = cursor->at("hot-spot")->value<Point>();
            const std::string image = cursor->at("image")->value<std::string>();
            addCursor(cursor->tag(), stdext::resolve_path(image, cursor->source()), hotSpot);
        }
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("unable to load cursors file: %s", e.what()));
    }
}

void Mouse::addCursor(const std::string& name, const std::string& file, const Point& hotSpot)
{
    const int id = g_window.loadMouseCursor(file, hotSpot);
    if (id < 0) {
        g_logger.error(stdext::format_string("unable to load cursor %s", name));
        return;
    }
    // A name loaded again gets the new id, while entries already stacked keep the old one.
    m_cursors[name] = id;
}

bool Mouse::pushCursor(const std::string& name)
{
    const auto it = m_cursors.find(name);
    if (it == m_cursors.end())
        return false;
    g_window.setMouseCursor(it->second);
    m_cursorStack.push_back(it->second);
    return true;
}

void Mouse::popCursor(const std::string& name)
{
    if (m_cursorStack.empty())
        return;

    // An empty or unknown name drops the top entry; a known one that is not stacked changes
    // nothing.
    const auto it = name.empty() ? m_cursors.end() : m_cursors.find(name);
    if (it == m_cursors.end()) {
        m_cursorStack.pop_back();
    } else {
        // The topmost entry of that cursor, wherever it is in the stack.
        const auto entry = std::find(m_cursorStack.rbegin(), m_cursorStack.rend(), it->second);
        if (entry == m_cursorStack.rend())
            return;
        // The base of a reverse iterator lies one past its element, hence the step. Popping id 3
        // from 3, 5, 3, 8 finds index 2 and leaves 3, 5, 8.
        m_cursorStack.erase(std::next(entry).base());
    }

    if (!m_cursorStack.empty())
        g_window.setMouseCursor(m_cursorStack.back());
    else
        g_window.restoreMouseCursor();
}

bool Mouse::isPressed(Fw::MouseButton mouseButton) const { return g_window.isMouseButtonPressed(mouseButton); }
