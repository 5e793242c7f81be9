#pragma once

#include <chrono>

struct _XDisplay;

namespace testsupport {

// The top-level window on the display whose _NET_WM_PID is pid, or 0: how a
// test finds the window of a client it started.
unsigned long topLevelWindowOfPid(_XDisplay* display, int pid);
// The same, looked for every 100 ms until it is mapped or `timeout` ends
// (then 0): a client just started takes a moment to show its window.
unsigned long waitForTopLevelWindowOfPid(_XDisplay* display, int pid, std::chrono::milliseconds timeout);

} // namespace testsupport
