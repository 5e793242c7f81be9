#include "bindings/framework/FrameworkBindings.h"

#include "core/Logger.h"
#include "bindings/framework/SingletonBinder.h"
#include "stdext/exception.h"

void registerLoggerBindings()
{
    auto& lua = g_luaInterface;
    auto bind = singletonBinder("g_logger", &g_logger);

    bind("log", &Logger::log);
    bind("fireOldMessages", &Logger::fireOldMessages);
    bind("setLogFile", &Logger::setLogFile);
    // The scripts keep their own reference to the log callback: it is held
    // weakly, so a collected function simply stops being called.
    lua.getGlobal("g_logger");
    lua.pushBoundFunction([](LuaInterface* l) -> int {
        l->setStackSize(1);
        Logger::OnLogCallback callback;
        if (l->isFunction(-1))
            callback = luaimpl::makeLuaCallback(-1, true,
                                                std::type_identity<void(Fw::LogLevel, std::string_view, int64_t)>{});
        else if (!l->isNil(-1))
            throw stdext::exception("Logger::setOnLog: a function or nil is expected");
        l->pop();
        g_logger.setOnLog(std::move(callback));
        return 0;
    });
    lua.setField("setOnLog");
    lua.pop();
    bind("debug", &Logger::debug);
    bind("info", &Logger::info);
    bind("warning", &Logger::warning);
    bind("error", &Logger::error);
    bind("fatal", &Logger::fatal);
    bind("setLevel", &Logger::setLevel);
    bind("getLevel", &Logger::getLevel);
}
