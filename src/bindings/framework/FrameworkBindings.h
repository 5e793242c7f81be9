#pragma once

// The framework's Lua API, registered once by the application right after the
// Lua state is created, in this order.
void registerFrameworkLuaFunctions();

void registerApplicationBindings();
void registerLoggerBindings();
void registerClockBindings();
void registerDispatcherBindings();
void registerResourcesBindings();
