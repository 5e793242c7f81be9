#pragma once

#include <string>
#include <vector>

struct _XDisplay;

namespace testsupport {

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
    // Asks the window to close (WM_DELETE_WINDOW), as a window manager does
    // when the user clicks its close button.
    void requestClose(unsigned long window) const;

private:
    _XDisplay* m_display = nullptr;
};

} // namespace testsupport
