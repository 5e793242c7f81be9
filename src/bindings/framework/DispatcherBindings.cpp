/*
 * Lets scripts queue Lua functions on g_dispatcher and control the resulting events. A callback is
 * first turned into a plain std::function and then handed to the dispatcher, whose return value
 * goes back to the script. The event classes themselves are registered separately.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "runtime/EventDispatcher.h"
#include "bindings/framework/SingletonBinder.h"

void registerDispatcherBindings()
{
    // The events hold their Lua functions weakly: a script keeps its own
    // reference until the event has run. An event made for nil runs nothing
    // but still counts as executed once its turn came.
    using Callback = LuaWeakCallback<void()>;
    // Nil is tested when the event is created, not when it runs. The return type is spelled out
    // because the two returns have different types.
    const auto work = [](const Callback& callback) -> std::function<void()> {
        if (callback.function)
            return callback.function;
        return [] {};
    };
    auto bind = singletonBinder("g_dispatcher", &g_dispatcher);
    // The helper is captured by copy, since the bound function outlives this registration call.
    bind("addEvent", [work](const Callback& callback) { return g_dispatcher.addEvent(work(callback)); });
    bind("scheduleEvent", [work](const Callback& callback, int32_t delay) {
        return g_dispatcher.scheduleEvent(work(callback), delay);
    });
    bind("cycleEvent", [work](const Callback& callback, int32_t delay) {
        return g_dispatcher.cycleEvent(work(callback), delay);
    });
}

void registerEventBindings()
{
    auto& lua = g_luaInterface;

    lua.declareClass<Event>();
    lua.addClassMemberFunction<Event>("cancel", &Event::cancel);
    lua.addClassMemberFunction<Event>("execute", &Event::execute);
    lua.addClassMemberFunction<Event>("isCanceled", &Event::isCanceled);
    lua.addClassMemberFunction<Event>("isExecuted", &Event::isExecuted);

    // Names Event as its base, so Event has to be declared above.
    lua.declareClass<ScheduledEvent, Event>();
    lua.addClassMemberFunction<ScheduledEvent>("nextCycle", &ScheduledEvent::nextCycle);
    lua.addClassMemberFunction<ScheduledEvent>("ticks", &ScheduledEvent::ticks);
    lua.addClassMemberFunction<ScheduledEvent>("remainingTicks", &ScheduledEvent::remainingTicks);
    lua.addClassMemberFunction<ScheduledEvent>("delay", &ScheduledEvent::delay);
    lua.addClassMemberFunction<ScheduledEvent>("cyclesExecuted", &ScheduledEvent::cyclesExecuted);
    lua.addClassMemberFunction<ScheduledEvent>("maxCycles", &ScheduledEvent::maxCycles);
}
