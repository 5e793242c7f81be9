#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/InputEvent.h"
#include "platform/PlatformWindow.h"
#include "platform/x11/X11Window.h"
#include "support/XClient.h"

namespace windowtest {

using testsupport::XClient;

// Runs the main thread's side of the loop (clock, main dispatcher, window
// events, the dispatcher the window posts to) until the condition holds or the
// time is up; returns the condition's last value.
bool pumpUntil(PlatformWindow& window, const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(3000), bool updateClock = true);
// Pumps for a while whatever happens.
void pumpFor(PlatformWindow& window, std::chrono::milliseconds duration, bool updateClock = true);

// The window's connection hands its requests to the X server in order: once
// a title asked for after them is there, as the test's connection reads it,
// so is all the window asked before (and the events those requests sent are
// on their way to the test's connection ahead of that answer). Whether the
// title came within the time.
bool awaitEarlierRequests(PlatformWindow& window, const XClient& x,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

// Records every input event a window hands on.
struct EventLog
{
    struct Entry
    {
        Fw::InputEventType type;
        Fw::Key key;
        std::string text;
        Fw::MouseButton button;
        Fw::MouseWheelDirection wheel;
        Point position;
        int modifiers;
        int autoRepeatTicks;
    };
    void attach(PlatformWindow& window);
    std::vector<Entry> ofType(Fw::InputEventType type) const;
    std::vector<Entry> keyEvents() const; // key down, press and up only
    std::vector<Entry> entries;
};

} // namespace windowtest
