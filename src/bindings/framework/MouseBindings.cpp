/*
 * Fills the g_mouse table with members of the global Mouse object, covering cursor setup, a push
 * and pop pair, and two state queries.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "platform/Mouse.h"

void registerMouseBindings()
{
    auto bind = singletonBinder("g_mouse", &g_mouse);

    bind("loadCursors", &Mouse::loadCursors);
    bind("addCursor", &Mouse::addCursor);
    bind("pushCursor", &Mouse::pushCursor);
    bind("popCursor", &Mouse::popCursor);
    bind("isCursorChanged", &Mouse::isCursorChanged);
    bind("isPressed", &Mouse::isPressed);
}
