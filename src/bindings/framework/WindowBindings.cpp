/*
 * Makes the platform window callable from scripts under the name g_window. The one function
 * creates a binder for that singleton and then calls it once per method, pairing a script-side
 * name with a member pointer, so no wrapper functions are written here. Each name occurs once, so
 * the order of the calls does not matter.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "platform/PlatformWindow.h"

// The virtual members keep their dispatch through the member pointers, so the
// X11 window answers them; the plain members read the window's atomic fields
// and are safe on whichever thread the scripts run.
void registerWindowBindings()
{
    // Carries the singleton's script name and address, so that each call below supplies only what
    // differs between methods.
    auto bind = singletonBinder("g_window", &g_window);

    // The compiler checks the pointer but not the string: renaming a C++ method leaves the script
    // name as it is, and a mistyped string still builds. A bare member pointer picks one function
    // only while its name is not overloaded; a second overload would need a cast here.
    bind("move", &PlatformWindow::move);
    bind("resize", &PlatformWindow::resize);
    bind("show", &PlatformWindow::show);
    bind("hide", &PlatformWindow::hide);
    bind("poll", &PlatformWindow::poll);
    bind("maximize", &PlatformWindow::maximize);
    bind("restoreMouseCursor", &PlatformWindow::restoreMouseCursor);
    bind("showMouse", &PlatformWindow::showMouse);
    bind("hideMouse", &PlatformWindow::hideMouse);
    bind("setTitle", &PlatformWindow::setTitle);
    bind("setMouseCursor", &PlatformWindow::setMouseCursor);
    bind("setMinimumSize", &PlatformWindow::setMinimumSize);
    bind("setFullscreen", &PlatformWindow::setFullscreen);
    bind("setVerticalSync", &PlatformWindow::setVerticalSync);
    bind("setIcon", &PlatformWindow::setIcon);
    bind("setClipboardText", &PlatformWindow::setClipboardText);
    bind("getDisplaySize", &PlatformWindow::getDisplaySize);
    bind("getClipboardText", &PlatformWindow::getClipboardText);
    bind("getPlatformType", &PlatformWindow::getPlatformType);
    bind("getDisplayWidth", &PlatformWindow::getDisplayWidth);
    bind("getDisplayHeight", &PlatformWindow::getDisplayHeight);
    bind("getUnmaximizedSize", &PlatformWindow::getUnmaximizedSize);
    bind("getSize", &PlatformWindow::getSize);
    bind("getWidth", &PlatformWindow::getWidth);
    bind("getHeight", &PlatformWindow::getHeight);
    bind("getUnmaximizedPos", &PlatformWindow::getUnmaximizedPos);
    bind("getPosition", &PlatformWindow::getPosition);
    bind("getX", &PlatformWindow::getX);
    bind("getY", &PlatformWindow::getY);
    bind("getMousePosition", &PlatformWindow::getMousePosition);
    bind("getKeyboardModifiers", &PlatformWindow::getKeyboardModifiers);
    bind("isKeyPressed", &PlatformWindow::isKeyPressed);
    bind("isMouseButtonPressed", &PlatformWindow::isMouseButtonPressed);
    bind("isVisible", &PlatformWindow::isVisible);
    bind("isFullscreen", &PlatformWindow::isFullscreen);
    bind("isMaximized", &PlatformWindow::isMaximized);
    bind("hasFocus", &PlatformWindow::hasFocus);
    bind("getDisplayDensity", &PlatformWindow::getDisplayDensity);
    bind("setKeyDelay", &PlatformWindow::setKeyDelay);
}
