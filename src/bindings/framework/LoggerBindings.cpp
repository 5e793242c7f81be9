#include "bindings/framework/FrameworkBindings.h"

#include "core/Logger.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

void registerLoggerBindings()
{
    auto& lua = g_luaInterface;
    lua.declareSingleton("g_logger");
    auto bind = [&lua](std::string_view name, auto member) { lua.addSingletonFunction<Logger>("g_logger", name, member, &g_logger); };

    bind("log", &Logger::log);
    bind("fireOldMessages", &Logger::fireOldMessages);
    bind("setLogFile", &Logger::setLogFile);
    bind("setOnLog", &Logger::setOnLog);
    bind("debug", &Logger::debug);
    bind("info", &Logger::info);
    bind("warning", &Logger::warning);
    bind("error", &Logger::error);
    bind("fatal", &Logger::fatal);
    bind("setLevel", &Logger::setLevel);
    bind("getLevel", &Logger::getLevel);
}
