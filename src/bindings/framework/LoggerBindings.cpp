#include "bindings/framework/FrameworkBindings.h"

#include "core/Logger.h"
#include "bindings/framework/SingletonBinder.h"
#include "stdext/string.h"

void registerLoggerBindings()
{
    auto bind = singletonBinder("g_logger", &g_logger);

    // The scripts log what the server and the login service send (names,
    // texts): each of their calls is one line, its control characters
    // escaped, so no outside text can forge lines or reach a console raw.
    bind("log", [](Fw::LogLevel level, std::string_view message) { g_logger.log(level, stdext::escape_controls(message)); });
    bind("fireOldMessages", &Logger::fireOldMessages);
    bind("setLogFile", &Logger::setLogFile);
    // Held weakly: the scripts keep their own reference to the log callback,
    // and a collected function simply stops being called.
    bind("setOnLog", [](const LuaWeakCallback<void(Fw::LogLevel, std::string_view, int64_t)>& callback) {
        g_logger.setOnLog(callback.function);
    });
    bind("debug", &Logger::debug); // never written
    bind("info", [](std::string_view message) { g_logger.info(stdext::escape_controls(message)); });
    bind("warning", [](std::string_view message) { g_logger.warning(stdext::escape_controls(message)); });
    bind("error", [](std::string_view message) { g_logger.error(stdext::escape_controls(message)); });
    bind("fatal", [](std::string_view message) { g_logger.fatal(stdext::escape_controls(message)); });
    bind("setLevel", &Logger::setLevel);
    bind("getLevel", &Logger::getLevel);
}
