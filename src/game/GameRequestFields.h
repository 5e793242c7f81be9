#pragma once

#include <cstdint>

#include "game/Game.h"
#include "net/OutputMessage.h"
#include "stdext/Position.h"

// Fields that several of the session's request families write.
namespace gamerequest {

// The 5-byte wire position: uint16 x, uint16 y, uint8 z.
inline void addPosition(OutputMessage& msg, const Position& position)
{
    msg.addU16(static_cast<uint16_t>(position.x));
    msg.addU16(static_cast<uint16_t>(position.y));
    msg.addU8(position.z);
}

// A count of things: two bytes with the wide-count feature, else one.
inline void addCount(OutputMessage& msg, int count)
{
    if (g_game.getFeature(Zan::GameCountU16))
        msg.addU16(static_cast<uint16_t>(count));
    else
        msg.addU8(static_cast<uint8_t>(count));
}

} // namespace gamerequest
