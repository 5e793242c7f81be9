#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "core/Logger.h"
#include "game/Creature.h"
#include "game/Game.h"
#include "lua/LuaInterface.h"
#include "map/Map.h"
#include "net/InputMessage.h"
#include "net/OutputMessage.h"
#include "protocol/ClientOpcode.h"
#include "stdext/Position.h"
#include "stdext/format.h"

// Small helpers the parsers and the request writers of every message family
// share.
namespace protocolgame {

inline bool feature(Zan::GameFeature f) { return g_game.getFeature(f); }

inline int clientVersion() { return g_game.getClientVersion(); }

// Raises a field of g_game with the values; its results are dropped.
template<typename... Args>
void raise(std::string_view event, const Args&... args)
{
    g_luaInterface.callGlobalField("g_game", event, args...);
}

// Raises a field of another global table.
template<typename... Args>
void raiseOn(std::string_view global, std::string_view event, const Args&... args)
{
    g_luaInterface.callGlobalField(global, event, args...);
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

// The creature of the id, or the error line "ProtocolGame::<handler>: could
// not get creature with id <id>" from the reporting function.
inline CreaturePtr knownCreature(uint32_t id, std::string_view handler, std::string_view function)
{
    CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature)
        logError(function, "ProtocolGame::%s: could not get creature with id %d", std::string(handler), id);
    return creature;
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

// What a list may reserve for the count a message claims: no more entries
// than the bytes left could hold at their fewest bytes each. The reading
// loop itself ends at the message's end, where the reader throws.
inline size_t roomFor(const InputMessagePtr& msg, uint64_t count, int fewestBytes)
{
    const auto left = static_cast<uint64_t>(std::max(msg->getUnreadSize(), 0));
    return static_cast<size_t>(std::min<uint64_t>(count, left / static_cast<uint64_t>(fewestBytes)));
}

// Reads n values of a width, or a string, and drops them; a message that
// ends inside them fails as the n reads would (InputMessage::skipValues).
// Inline everywhere, as the message's own reads are: a parser skips field
// after field, and in a large group of sources the compiler would otherwise
// make each a call.
[[gnu::always_inline]] inline void skip8(const InputMessagePtr& msg, uint32_t n = 1)
{
    msg->skipValues(1, n);
}
[[gnu::always_inline]] inline void skip16(const InputMessagePtr& msg, uint32_t n = 1)
{
    msg->skipValues(2, n);
}
[[gnu::always_inline]] inline void skip32(const InputMessagePtr& msg, uint32_t n = 1)
{
    msg->skipValues(4, n);
}
[[gnu::always_inline]] inline void skip64(const InputMessagePtr& msg, uint32_t n = 1)
{
    msg->skipValues(8, n);
}
// The length is read first; a length past the message's end fails as
// getString does, after the length.
[[gnu::always_inline]] inline void skipString(const InputMessagePtr& msg) { msg->skipBytes(msg->getU16()); }

// Reads n records of values of the given widths and drops them: a record
// run the message holds whole is passed in one step, one that it ends
// inside is read value by value, so it fails where the reads would.
template<uint32_t... Widths>
[[gnu::always_inline]] inline void skipRecords(const InputMessagePtr& msg, uint32_t n)
{
    constexpr uint32_t recordSize = (Widths + ...);
    if (!msg->canRead(static_cast<int64_t>(recordSize) * n)) [[unlikely]] {
        for (uint32_t i = 0; i < n; ++i)
            (msg->skipValues(Widths, 1), ...);
    }
    msg->skipBytes(recordSize * n);
}

// --- requests. Every request the client sends is built one way: request()
// makes the message with its opcode (protocol/ClientOpcode.h) and the fields
// that every generation writes alike, addField and the helpers below add the
// rest, and the writer sends it through its protocol. A field is written by
// its type, so each argument names its width: a value of another type (an
// int, an enumeration) is cast to the width the wire gives it.
inline void addField(OutputMessage& msg, uint8_t value) { msg.addU8(value); }
inline void addField(OutputMessage& msg, uint16_t value) { msg.addU16(value); }
inline void addField(OutputMessage& msg, uint32_t value) { msg.addU32(value); }
inline void addField(OutputMessage& msg, uint64_t value) { msg.addU64(value); }
// A flag is one byte, 1 or 0.
inline void addField(OutputMessage& msg, bool value) { msg.addU8(value ? 1 : 0); }
// A text is its uint16 length and its bytes.
inline void addField(OutputMessage& msg, const std::string& value) { msg.addString(value); }
// A position is 5 bytes: uint16 x, uint16 y (the low 16 bits of each), uint8 z.
inline void addField(OutputMessage& msg, const Position& position)
{
    msg.addU16(static_cast<uint16_t>(position.x));
    msg.addU16(static_cast<uint16_t>(position.y));
    msg.addU8(position.z);
}
template<typename T>
void addField(OutputMessage& msg, const T& value) = delete;

template<typename... Fields>
OutputMessagePtr request(ClientOpcode opcode, const Fields&... fields)
{
    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(static_cast<uint8_t>(opcode));
    (addField(*msg, fields), ...);
    return msg;
}

// A count of things: two bytes with the wide-count feature, else one.
inline void addCount(OutputMessage& msg, int count)
{
    if (feature(Zan::GameCountU16))
        msg.addU16(static_cast<uint16_t>(count));
    else
        msg.addU8(static_cast<uint8_t>(count));
}

} // namespace protocolgame
