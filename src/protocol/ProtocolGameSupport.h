#pragma once

#include <string_view>

#include "core/Logger.h"
#include "game/Game.h"
#include "lua/LuaInterface.h"
#include "stdext/format.h"

// Small helpers the parsers of every message family share.
namespace protocolgame {

inline bool feature(Zan::GameFeature f) { return g_game.getFeature(f); }

inline int clientVersion() { return g_game.getClientVersion(); }

// Raises a field of g_game with the values; its results are dropped.
template<typename... Args>
void raise(std::string_view event, const Args&... args)
{
    g_luaInterface.callGlobalField("g_game", event, args...);
}

// An error line with the reporting function's name appended (pass
// __PRETTY_FUNCTION__); the text is formatted when values follow it.
inline void logError(std::string_view function, std::string_view text)
{
    g_logger.logFunc(Fw::LogError, text, function);
}

template<typename Arg, typename... Args>
void logError(std::string_view function, const char* format, const Arg& arg, const Args&... args)
{
    g_logger.logFunc(Fw::LogError, stdext::format_string(format, arg, args...), function);
}

} // namespace protocolgame
