#pragma once

struct _XDisplay;

namespace testsupport {

// While it lives, a request of the connection that the X server refuses
// returns its failure to the caller (a null image, a status other than
// Success) instead of ending the test process, as Xlib's default handler
// does. For requests about a window that its own client may change at the
// same moment: an image of a window just unmapped or resized, or a property
// of a window just destroyed, is refused (BadMatch, BadWindow), and the
// caller looks again. Errors of other connections go to the handler that was
// there before. The test's main thread only; traps do not nest.
class XErrorTrap
{
public:
    explicit XErrorTrap(_XDisplay* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

private:
    _XDisplay* m_display;
};

} // namespace testsupport
