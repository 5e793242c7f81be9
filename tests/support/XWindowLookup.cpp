/*
 * Finds a client's window by comparing the process id stored on each direct child of the root
 * window, and can repeat that search until one matches or the time runs out. The search takes the
 * first match in the server's stacking order, from the bottom up.
 */
#include "support/XWindowLookup.h"
#include "support/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <thread>

#include "support/Eventually.h"

namespace testsupport {

unsigned long topLevelWindowOfPid(Display* display, int pid)
{
    // A window listed may be gone (another client's, closing) by the time
    // its property is asked for.
    const XErrorTrap goneWindowsAreSkipped(display);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Format 32 data arrives as an unsigned long, whatever its size on the platform, hence the
        // cast before the comparison.
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid)
            found = children[i];
        // Data may be set for a window that did not match, so it is freed outside the condition.
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return found;
}

unsigned long waitForTopLevelWindowOfPid(Display* display, int pid, std::chrono::milliseconds timeout)
{
    unsigned long window = 0;
    // Each attempt stores its result in window, so after a timeout the last failed search leaves 0
    // there.
    eventually([&] { return (window = topLevelWindowOfPid(display, pid)) != 0; }, timeout, {}, std::chrono::milliseconds(100));
    return window;
}

} // namespace testsupport
