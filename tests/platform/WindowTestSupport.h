#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/InputEvent.h"
#include "platform/PlatformWindow.h"

struct _XDisplay;

namespace windowtest {

// A second connection to the test's X server, playing the user (XTest input)
// and the window manager's side (reading properties, sending requests).
class XClient
{
public:
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    _XDisplay* display() const { return m_display; }
    unsigned long root() const;
    void sync() const;

    void key(unsigned long keysym, bool press) const;
    void tapKey(unsigned long keysym) const;
    void motion(int screenX, int screenY) const;
    void button(unsigned int button, bool press) const;
    void focus(unsigned long window) const;
    bool numLockOn() const;
    void setNumLock(bool on) const;

    std::string property(unsigned long window, const char* name, unsigned long* type = nullptr) const;
    std::vector<long> longProperty(unsigned long window, const char* name) const;
    unsigned long atom(const char* name) const;
    // Root-window offset of the window's client area.
    void windowOrigin(unsigned long window, int& x, int& y) const;
    bool isMapped(unsigned long window) const;

private:
    _XDisplay* m_display = nullptr;
};

// Runs the main thread's side of the loop (clock, main dispatcher, window
// events, the dispatcher the window posts to) until the condition holds or the
// time is up; returns the condition's last value.
bool pumpUntil(PlatformWindow& window, const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(3000), bool updateClock = true);
// Pumps for a while whatever happens.
void pumpFor(PlatformWindow& window, std::chrono::milliseconds duration, bool updateClock = true);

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
