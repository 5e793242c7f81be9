#include "bindings/framework/FrameworkBindings.h"

#include "core/Clock.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

void registerClockBindings()
{
    auto& lua = g_luaInterface;
    lua.declareSingleton("g_clock");
    auto bind = [&lua](std::string_view name, auto member) { lua.addSingletonFunction<Clock>("g_clock", name, member, &g_clock); };

    bind("micros", &Clock::micros);
    bind("millis", &Clock::millis);
    bind("seconds", &Clock::seconds);
    bind("realMillis", &Clock::realMillis);
    bind("realMicros", &Clock::realMicros);
}
