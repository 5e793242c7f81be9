#include "bindings/framework/FrameworkBindings.h"

void registerFrameworkLuaFunctions()
{
    registerApplicationBindings();
    registerLoggerBindings();
    registerClockBindings();
    registerDispatcherBindings();
    registerResourcesBindings();
}
