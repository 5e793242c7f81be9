/*
 * Turns each chat message into one script event. In parseTalk and parseTextMessage a mode byte,
 * translated from the server's numbering, decides which fields stand before the text. parseTalk
 * rejects a mode it does not list, while parseTextMessage reads unlisted ones as plain text and
 * rejects only 255. parseTextMessage also puts its numbers on the map before raising its event.
 * Fields of parseTalk that a feature or mode leaves out reach the scripts as zero or default
 * values.
 */
#include "protocol/ProtocolGame.h"

#include <tuple>
#include <vector>

#include "game/AnimatedText.h"
#include "game/GameEventRecords.h"
#include "game/MessageModes.h"
#include "map/Map.h"
#include "protocol/ProtocolGameSupport.h"
#include "stdext/exception.h"

// Speech, chat channels and the server's text messages; some text messages
// carry numbers that rise over a map position as animated texts.

using namespace protocolgame;

namespace {

// The translated mode of the wire's byte (255: none).
uint8_t readMode(const InputMessagePtr& msg) { return translateMessageModeFromServer(msg->getU8()); }

void addNumber(uint64_t value, uint8_t color, const Position& position)
{
    g_map.addAnimatedText(std::make_shared<AnimatedText>(std::to_string(value), color), position);
}

} // namespace

void ProtocolGame::parseTalk(const InputMessagePtr& msg)
{
    // Without the feature the statement is 0, which also rules out the extra byte after the name.
    const uint32_t statement = feature(Zan::GameMessageStatements) ? msg->getU32() : 0;
    const std::string name = g_game.formatCreatureName(msg->getString());
    if (statement != 0 && clientVersion() > 1280)
        skip8(msg); // the byte after a statement's speaker
    const uint16_t level = feature(Zan::GameMessageLevel) ? msg->getU16() : 0;
    const uint8_t mode = readMode(msg);
    uint16_t channel = 0;
    // Stays default-constructed unless the mode reads it, as channel stays 0; the event carries
    // both whatever the mode.
    Position position;
    switch (mode) {
    case 1: case 2: case 3: case 9: case 11: case 34: case 35: case 43: case 44: case 51: case 56:
        position = getPosition(msg, "ProtocolGame::parseTalk");
        break;
    case 6: case 7: case 8: case 13: channel = msg->getU16(); break;
    case 47: skip32(msg); break; // the one value of mode 47
    case 4: case 5: case 10: case 12: case 14: case 48: case 49: break;
    // Which fields precede this mode's text is not known, so reading on could take other bytes for
    // the text's length.
    default: throw stdext::exception("ProtocolGame::parseTalk: unknown message mode %d", int(mode));
    }
    const std::string text = msg->getString();
    raise("onTalk", name, level, mode, text, channel, position);
}

void ProtocolGame::parseChannelList(const InputMessagePtr& msg)
{
    // With 10 bytes left after the count, 10 / 4 gives 2, so a count of 3 throws before the list
    // is reserved.
    const uint8_t count = msg->getU8();
    // Each entry is at least its id and the name's length.
    if (count > msg->getUnreadSize() / 4)
        throw stdext::exception("ProtocolGame::parseChannelList: %d channels beyond the message", int(count));
    std::vector<gameevents::ChannelEntry> channels;
    channels.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Read into a local first: C++ does not fix the order in which function arguments are
        // evaluated, and the id must be read before the name.
        const uint16_t id = msg->getU16();
        channels.emplace_back(id, msg->getString());
    }
    raise("onChannelList", channels);
}

void ProtocolGame::parseOpenChannel(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    if (feature(Zan::GameChannelPlayerList)) {
        for (int list = 0; list < 2; ++list) {
            const uint16_t players = msg->getU16();
            for (int i = 0; i < players; ++i)
                skipString(msg); // a joined player's name, then an invited one's
        }
    }
    raise("onOpenChannel", id, name);
}

void ProtocolGame::parseOpenPrivateChannel(const InputMessagePtr& msg)
{
    // Capitalised by the rule of creature names.
    raise("onOpenPrivateChannel", g_game.formatCreatureName(msg->getString()));
}

void ProtocolGame::parseOpenOwnPrivateChannel(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    raise("onOpenOwnPrivateChannel", id, name);
}

void ProtocolGame::parseTextMessage(const InputMessagePtr& msg)
{
    const uint8_t code = msg->getU8();
    const uint8_t mode = translateMessageModeFromServer(code);
    // Logs the raw code as well, since the exception for mode 255 does not carry it.
    g_logger.debug(stdext::format_string("[ProtocolGame::parseTextMessage] code: %d, mode: %d", int(code), int(mode)));
    std::string text;
    switch (mode) {
    case 6:
        skip16(msg); // the channel id
        text = msg->getString();
        break;
    case 21: case 22: case 25: {
        const Position position = getPosition(msg, "ProtocolGame::parseTextMessage");
        const uint32_t firstValue = msg->getU32();
        const uint8_t firstColor = msg->getU8();
        const uint32_t secondValue = msg->getU32();
        const uint8_t secondColor = msg->getU8();
        text = msg->getString();
        // Both pairs are already read, so a 0 only suppresses its number: values 120 and 0 show a
        // single "120".
        if (firstValue != 0)
            addNumber(firstValue, firstColor, position);
        if (secondValue != 0)
            addNumber(secondValue, secondColor, position);
        break;
    }
    case 23: case 26: case 41: case 24: case 27: {
        const Position position = getPosition(msg, "ProtocolGame::parseTextMessage");
        // Only modes 24 and 27 widen to eight bytes, and only from 1332; modes 23, 26 and 41 stay
        // at four. A wrong width would shift the colour and the text after it.
        const bool wide = (mode == 24 || mode == 27) && clientVersion() >= 1332;
        const uint64_t value = wide ? msg->getU64() : msg->getU32();
        const uint8_t color = msg->getU8();
        text = msg->getString();
        // Added even when the value is 0, unlike the pairs above.
        addNumber(value, color, position);
        break;
    }
    case 31: case 32: case 33:
        skip16(msg); // the value before the text
        text = msg->getString();
        break;
    case 255: throw stdext::exception("ProtocolGame::parseTextMessage: unknown message mode %d", int(mode));
    default: text = msg->getString(); break;
    }
    raise("onTextMessage", mode, text);
}

void ProtocolGame::parseChannelEvent(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    const uint8_t type = msg->getU8();
    raise("onChannelEvent", id, name, type);
}
