/*
 * Checks that a process can be found and ended through the class of a window that names it as
 * owner. The test starts a sleeping child, makes a window that carries the child's pid, then asks
 * Platform about it by class, by title and by instance name. After the kill the child has to be
 * reaped as ended by a signal, and the class has to read as not running although its window still
 * exists.
 */
#include "platform/Platform.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace std::chrono_literals;

namespace {

// A top-level window with the given WM_CLASS that claims to belong to `pid`.
Window makeWindow(Display* display, const char* name, const char* windowClass, pid_t pid)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XClassHint hint;
    hint.res_name = const_cast<char*>(name);
    hint.res_class = const_cast<char*>(windowClass);
    XSetClassHint(display, window, &hint);
    // Xlib takes format 32 property data as an array of long, even where a long has 64 bits, so
    // the pid is widened before its address is handed over.
    const unsigned long value = static_cast<unsigned long>(pid);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XStoreName(display, window, "ZantorTitle");
    // Waits until the server has handled the requests above, so that another connection finds the
    // window complete.
    XSync(display, False);
    return window;
}

pid_t startSleeper()
{
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = { sleepPath, seconds, nullptr };
    pid_t pid = 0;
    return posix_spawn(&pid, sleepPath, nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

} // namespace

TEST(ProcessLookup, ProcessesAreFoundByWindowClassAndEnded)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const pid_t sleeper = startSleeper();
    ASSERT_GT(sleeper, 0);
    const Window window = makeWindow(display, "zantorprobe", "ZantorProbe", sleeper);

    Platform platform;
    EXPECT_TRUE(platform.isProcessRunning("ZantorProbe"));
    EXPECT_FALSE(platform.isProcessRunning("ZantorTitle")); // titles do not count
    EXPECT_FALSE(platform.isProcessRunning("zantorprobe")); // nor instance names
    EXPECT_FALSE(platform.killProcess("NoSuchClass"));

    EXPECT_TRUE(platform.killProcess("ZantorProbe"));
    int status = 0;
    EXPECT_TRUE(testsupport::reapChild(sleeper, status, 5s));
    EXPECT_TRUE(WIFSIGNALED(status));

    // The process has gone: its window no longer counts.
    EXPECT_FALSE(platform.isProcessRunning("ZantorProbe"));
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}
