#include "support/XErrorTrap.h"

#include <X11/Xlib.h>

namespace testsupport {
namespace {

Display* s_trapped = nullptr;
int (*s_outer)(Display*, XErrorEvent*) = nullptr;

int passOnOtherConnections(Display* display, XErrorEvent* error)
{
    if (display != s_trapped && s_outer)
        return s_outer(display, error);
    return 0;
}

} // namespace

XErrorTrap::XErrorTrap(Display* display) : m_display(display)
{
    // An error of an earlier request is not the trap's to hide.
    XSync(m_display, False);
    s_trapped = m_display;
    s_outer = XSetErrorHandler(passOnOtherConnections);
}

XErrorTrap::~XErrorTrap()
{
    // The errors of the trap's own requests arrive before it ends.
    XSync(m_display, False);
    XSetErrorHandler(s_outer);
    s_trapped = nullptr;
    s_outer = nullptr;
}

} // namespace testsupport
