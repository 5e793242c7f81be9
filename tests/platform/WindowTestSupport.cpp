/*
 * Drives a window from the test's thread and records the input it reports. pumpUntil hands one
 * pass of the loop to testsupport::eventually, which repeats it while waiting, and pumpFor is the
 * same wait with a condition that cannot hold. awaitEarlierRequests pumps nothing and just watches
 * the title through the test's connection. EventLog keeps events in order of arrival, and its
 * filters preserve that order.
 */
#include "WindowTestSupport.h"


#include "core/Clock.h"
#include "runtime/EventDispatcher.h"
#include "support/Eventually.h"

namespace windowtest {

bool pumpUntil(PlatformWindow& window, const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               bool updateClock)
{
    return testsupport::eventually(condition, timeout, [&] {
        if (updateClock)
            g_clock.update();
        // Work posted by other threads runs before the window reads its events, and what the
        // window posts meanwhile runs in the same pass.
        g_mainDispatcher.poll();
        window.poll();
        g_dispatcher.poll();
    });
}

void pumpFor(PlatformWindow& window, std::chrono::milliseconds duration, bool updateClock)
{
    pumpUntil(window, [] { return false; }, duration, updateClock);
}

bool awaitEarlierRequests(PlatformWindow& window, const XClient& x, std::chrono::milliseconds timeout)
{
    static int marks = 0;
    // A new number for each call, so a title left by an earlier call cannot end the wait early.
    const std::string mark = "mark " + std::to_string(++marks);
    window.setTitle(mark);
    const unsigned long xid = static_cast<X11Window&>(window).getNativeWindow();
    return testsupport::eventually([&] { return x.property(xid, "WM_NAME") == mark; }, timeout);
}

void EventLog::attach(PlatformWindow& window)
{
    window.setOnInputEvent([this](const InputEvent& e) {
        entries.push_back({ e.type, e.keyCode, e.keyText, e.mouseButton, e.wheelDirection, e.mousePosition,
                            e.keyboardModifiers, e.autoRepeatTicks });
    });
}

std::vector<EventLog::Entry> EventLog::ofType(Fw::InputEventType type) const
{
    std::vector<Entry> result;
    for (const Entry& e : entries)
        if (e.type == type)
            result.push_back(e);
    return result;
}

std::vector<EventLog::Entry> EventLog::keyEvents() const
{
    std::vector<Entry> result;
    for (const Entry& e : entries)
        if (e.type == Fw::KeyDownInputEvent || e.type == Fw::KeyPressInputEvent || e.type == Fw::KeyUpInputEvent)
            result.push_back(e);
    return result;
}

} // namespace windowtest
