// The window's clipboard: the CLIPBOARD selection as UTF8_STRING, owned and
// served from the main thread's event pump, read with a bounded wait.
#include "platform/x11/X11Window.h"

#include <chrono>
#include <future>
#include <memory>

#include <poll.h>

#include "core/Logger.h"
#include "core/ThreadPosts.h"
#include "stdext/string.h"

// System headers last: Xlib defines macros (None, Bool, Status) that would
// clash with names in the project's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// How long a clipboard read waits for the selection owner.
constexpr auto SelectionTimeout = std::chrono::milliseconds(1000);

// Clipboard texts larger than this are not read (the incremental transfer
// protocol is not spoken).
constexpr long MaxSelectionLongs = 4 * 1024 * 1024;

} // namespace

void X11Window::setClipboardText(std::string_view text)
{
    ThreadPosts::toMainThread([this, latin1 = std::string(text)] {
        {
            std::lock_guard lock(m_clipboardMutex);
            m_clipboardText = latin1;
        }
        if (!hasLiveDisplay())
            return;
        XSetSelectionOwner(m_display, m_atoms.clipboard, m_window, m_lastEventTime ? m_lastEventTime : CurrentTime);
        m_ownsClipboard = XGetSelectionOwner(m_display, m_atoms.clipboard) == m_window;
    });
}

std::string X11Window::getClipboardText()
{
    if (m_ownsClipboard) {
        std::lock_guard lock(m_clipboardMutex);
        return m_clipboardText;
    }
    if (isMainThread())
        return internalGetClipboardText();

    // Another thread: the main thread reads the selection at its next pass;
    // this thread waits for it, but not for ever.
    auto result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = result->get_future();
    ThreadPosts::toMainThread([this, result] { result->set_value(internalGetClipboardText()); });
    if (future.wait_for(MarshalTimeout) != std::future_status::ready)
        return {};
    return future.get();
}

std::string X11Window::internalGetClipboardText()
{
    if (!hasLiveDisplay())
        return {};
    if (m_ownsClipboard) {
        std::lock_guard lock(m_clipboardMutex);
        return m_clipboardText;
    }
    if (XGetSelectionOwner(m_display, m_atoms.clipboard) == 0)
        return {};

    std::string bytes;
    unsigned long type = 0;
    if (waitForSelection(m_atoms.utf8String, bytes, type) && type == m_atoms.utf8String)
        return stdext::utf8_to_latin1(bytes);
    if (waitForSelection(XA_STRING, bytes, type) && type == XA_STRING)
        return bytes; // STRING is Latin-1 already
    return {};
}

// Asks the selection owner for the clipboard in the given form and waits a
// bounded time for the answer. Other events stay queued for the next poll.
bool X11Window::waitForSelection(unsigned long target, std::string& bytes, unsigned long& type)
{
    bytes.clear();
    type = 0;
    XDeleteProperty(m_display, m_window, m_atoms.selectionProperty);
    XConvertSelection(m_display, m_atoms.clipboard, target, m_atoms.selectionProperty, m_window,
                      m_lastEventTime ? m_lastEventTime : CurrentTime);
    XFlush(m_display);

    const auto deadline = std::chrono::steady_clock::now() + SelectionTimeout;
    XEvent event;
    for (;;) {
        if (XCheckTypedWindowEvent(m_display, m_window, SelectionNotify, &event))
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd pfd{ ConnectionNumber(m_display), POLLIN, 0 };
        ::poll(&pfd, 1, static_cast<int>(left.count()));
    }
    if (event.xselection.selection != m_atoms.clipboard || event.xselection.property == 0)
        return false;

    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, m_window, m_atoms.selectionProperty, 0, MaxSelectionLongs, True,
                           AnyPropertyType, &actualType, &format, &count, &after, &data) != Success)
        return false;
    bool ok = false;
    if (actualType == m_atoms.incr) {
        g_logger.warning("X11Window::getClipboardText: the clipboard text is too large");
    } else if (data && format == 8 && after == 0) {
        bytes.assign(reinterpret_cast<const char*>(data), count);
        type = actualType;
        ok = true;
    }
    if (data)
        XFree(data);
    return ok;
}

void X11Window::handleSelectionRequest(XEvent& event)
{
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = 0;

    // Obsolete clients name no property: the target is used instead.
    const Atom property = request.property ? request.property : request.target;
    if (request.selection == m_atoms.clipboard && m_ownsClipboard) {
        std::string latin1;
        {
            std::lock_guard lock(m_clipboardMutex);
            latin1 = m_clipboardText;
        }
        const long maxBytes = XMaxRequestSize(m_display) * 4 - 256;
        if (request.target == m_atoms.targets) {
            Atom targets[] = { m_atoms.targets, m_atoms.utf8String, XA_STRING, m_atoms.text };
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 4);
            reply.xselection.property = property;
        } else if (request.target == m_atoms.utf8String || request.target == m_atoms.text ||
                   request.target == XA_STRING) {
            const bool asLatin1 = request.target == XA_STRING;
            const std::string bytes = asLatin1 ? latin1 : stdext::latin1_to_utf8(latin1);
            if (static_cast<long>(bytes.size()) <= maxBytes) {
                XChangeProperty(m_display, request.requestor, property, asLatin1 ? XA_STRING : m_atoms.utf8String, 8,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
                reply.xselection.property = property;
            }
        }
    }
    XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
    XFlush(m_display);
}
