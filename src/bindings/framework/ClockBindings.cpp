/*
 * Gives scripts a g_clock table over the global Clock object, with its time readings in several
 * units.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "core/Clock.h"
#include "bindings/framework/SingletonBinder.h"

void registerClockBindings()
{
    auto bind = singletonBinder("g_clock", &g_clock);

    bind("micros", &Clock::micros);
    bind("millis", &Clock::millis);
    bind("seconds", &Clock::seconds);
    bind("realMillis", &Clock::realMillis);
    bind("realMicros", &Clock::realMicros);
}
