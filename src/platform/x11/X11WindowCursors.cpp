// The window's mouse cursors: Xcursor images made from 32x32 RGBA pictures on
// the main thread, the hidden cursor, and the cursor shown.
#include "platform/x11/X11Window.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "image/Image.h"
#include "core/ThreadPosts.h"

// System headers last: Xlib defines macros (None, Bool, Status) that would
// clash with names in the project's headers.
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>

void X11Window::applyCursor()
{
    if (!hasLiveDisplay() || !m_window)
        return;
    if (m_mouseHidden)
        XDefineCursor(m_display, m_window, m_hiddenCursor);
    else
        XDefineCursor(m_display, m_window, m_cursor ? m_cursor : m_defaultCursor);
    XFlush(m_display);
}

void X11Window::showMouse()
{
    ThreadPosts::toMainThread([this] {
        m_mouseHidden = false;
        applyCursor();
    });
}

void X11Window::hideMouse()
{
    ThreadPosts::toMainThread([this] {
        m_mouseHidden = true;
        applyCursor();
    });
}

int X11Window::internalLoadMouseCursor(const Image& image, const Point& hotSpot)
{
    CursorSlot slot;
    slot.width = image.getWidth();
    slot.height = image.getHeight();
    slot.hotX = std::clamp(hotSpot.x, 0, slot.width - 1);
    slot.hotY = std::clamp(hotSpot.y, 0, slot.height - 1);
    // Xcursor takes premultiplied ARGB.
    slot.argb.resize(image.getPixelCount());
    const uint8_t* p = image.getPixelData();
    for (uint32_t& pixel : slot.argb) {
        const uint32_t a = p[3];
        const uint32_t r = (p[0] * a + 127) / 255;
        const uint32_t g = (p[1] * a + 127) / 255;
        const uint32_t b = (p[2] * a + 127) / 255;
        pixel = (a << 24) | (r << 16) | (g << 8) | b;
        p += 4;
    }

    int id;
    {
        std::lock_guard lock(m_cursorsMutex);
        id = static_cast<int>(m_cursors.size());
        m_cursors.push_back(std::move(slot));
    }
    ThreadPosts::toMainThread([this, id] { makeCursor(id); });
    return id;
}

// Main thread only: the X cursor of an id, made now if it is not yet.
unsigned long X11Window::makeCursor(int id)
{
    std::lock_guard lock(m_cursorsMutex);
    if (id < 0 || id >= static_cast<int>(m_cursors.size()))
        return 0;
    CursorSlot& slot = m_cursors[id];
    if (slot.cursor || !hasLiveDisplay() || slot.argb.empty())
        return slot.cursor;
    if (XcursorImage* image = XcursorImageCreate(slot.width, slot.height)) {
        image->xhot = static_cast<XcursorDim>(slot.hotX);
        image->yhot = static_cast<XcursorDim>(slot.hotY);
        std::memcpy(image->pixels, slot.argb.data(), slot.argb.size() * sizeof(uint32_t));
        slot.cursor = XcursorImageLoadCursor(m_display, image);
        XcursorImageDestroy(image);
    }
    slot.argb.clear();
    slot.argb.shrink_to_fit();
    return slot.cursor;
}

void X11Window::setMouseCursor(int cursorId)
{
    ThreadPosts::toMainThread([this, cursorId] {
        const unsigned long cursor = makeCursor(cursorId);
        if (!cursor)
            return;
        m_cursor = cursor;
        m_mouseHidden = false;
        applyCursor();
    });
}

void X11Window::restoreMouseCursor()
{
    ThreadPosts::toMainThread([this] {
        if (!m_cursor)
            return;
        m_cursor = 0;
        m_mouseHidden = false;
        applyCursor();
    });
}
