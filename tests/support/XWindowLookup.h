#pragma once

struct _XDisplay;

namespace testsupport {

// The top-level window on the display whose _NET_WM_PID is pid, or 0: how a
// test finds the window of a client it started.
unsigned long topLevelWindowOfPid(_XDisplay* display, int pid);

} // namespace testsupport
