#include "bindings/framework/FrameworkBindings.h"

#include "core/EventDispatcher.h"
#include "bindings/framework/SingletonBinder.h"

void registerDispatcherBindings()
{
    auto bind = singletonBinder("g_dispatcher", &g_dispatcher);
    bind("addEvent", &EventDispatcher::addEvent);
    bind("scheduleEvent", &EventDispatcher::scheduleEvent);
    bind("cycleEvent", &EventDispatcher::cycleEvent);
}

void registerEventBindings()
{
    auto& lua = g_luaInterface;

    lua.declareClass<Event>();
    lua.addClassMemberFunction<Event>("cancel", &Event::cancel);
    lua.addClassMemberFunction<Event>("execute", &Event::execute);
    lua.addClassMemberFunction<Event>("isCanceled", &Event::isCanceled);
    lua.addClassMemberFunction<Event>("isExecuted", &Event::isExecuted);

    lua.declareClass<ScheduledEvent, Event>();
    lua.addClassMemberFunction<ScheduledEvent>("nextCycle", &ScheduledEvent::nextCycle);
    lua.addClassMemberFunction<ScheduledEvent>("ticks", &ScheduledEvent::ticks);
    lua.addClassMemberFunction<ScheduledEvent>("remainingTicks", &ScheduledEvent::remainingTicks);
    lua.addClassMemberFunction<ScheduledEvent>("delay", &ScheduledEvent::delay);
    lua.addClassMemberFunction<ScheduledEvent>("cyclesExecuted", &ScheduledEvent::cyclesExecuted);
    lua.addClassMemberFunction<ScheduledEvent>("maxCycles", &ScheduledEvent::maxCycles);
}
