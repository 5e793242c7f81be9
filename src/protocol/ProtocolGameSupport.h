#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include "core/Logger.h"
#include "game/Creature.h"
#include "game/Game.h"
#include "lua/LuaInterface.h"
#include "net/InputMessage.h"
#include "stdext/Position.h"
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

// A position in its text form, for log lines.
inline std::string positionText(const Position& position)
{
    std::ostringstream out;
    out << position;
    return out.str();
}

// Stores a creature's value and raises its event (creature, value) only
// when the value changed.
template<typename Get, typename Set>
void changeCreatureValue(const CreaturePtr& creature, uint8_t value, Get get, Set set, std::string_view event)
{
    if ((creature.get()->*get)() == value)
        return;
    (creature.get()->*set)(value);
    creature->callLuaField(event, value);
}

// Reads n values of a width, or a string, and drops them.
inline void skip8(const InputMessagePtr& msg, int n = 1) { msg->skipBytes(static_cast<uint32_t>(n)); }
inline void skip16(const InputMessagePtr& msg, int n = 1) { msg->skipBytes(2u * static_cast<uint32_t>(n)); }
inline void skip32(const InputMessagePtr& msg, int n = 1) { msg->skipBytes(4u * static_cast<uint32_t>(n)); }
inline void skip64(const InputMessagePtr& msg, int n = 1) { msg->skipBytes(8u * static_cast<uint32_t>(n)); }
inline void skipString(const InputMessagePtr& msg) { msg->skipBytes(msg->getU16()); }

} // namespace protocolgame
