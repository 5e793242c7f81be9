#include "bindings/framework/FrameworkBindings.h"

#include "core/Logger.h"
#include "bindings/framework/SingletonBinder.h"

void registerLoggerBindings()
{
    auto bind = singletonBinder("g_logger", &g_logger);

    bind("log", &Logger::log);
    bind("fireOldMessages", &Logger::fireOldMessages);
    bind("setLogFile", &Logger::setLogFile);
    // Held weakly: the scripts keep their own reference to the log callback,
    // and a collected function simply stops being called.
    bind("setOnLog", [](const LuaWeakCallback<void(Fw::LogLevel, std::string_view, int64_t)>& callback) {
        g_logger.setOnLog(callback.function);
    });
    bind("debug", &Logger::debug);
    bind("info", &Logger::info);
    bind("warning", &Logger::warning);
    bind("error", &Logger::error);
    bind("fatal", &Logger::fatal);
    bind("setLevel", &Logger::setLevel);
    bind("getLevel", &Logger::getLevel);
}
