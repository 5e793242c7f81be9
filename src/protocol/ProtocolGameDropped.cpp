#include "protocol/ProtocolGame.h"

#include "assets/ThingType.h"
#include "game/Item.h"
#include "protocol/ProtocolGameSupport.h"

// Messages whose content the client does not use. Each is still read field
// by field, since the next opcode starts where it ends; nothing is kept.

using namespace protocolgame;


void ProtocolGame::parseDroppedBatch2B(const InputMessagePtr& msg)
{
    skip32(msg, 2); // the two values that open the message
    skip8(msg); // the byte before the count
    const uint8_t n = msg->getU8();
    for (int i = 0; i < n; ++i) {
        skip32(msg); // each entry's leading value
        skip8(msg); // its byte
        skip64(msg, 4); // its four wide values
    }
    if (msg->getU8() != 0) {
        const uint8_t m = msg->getU8();
        for (int i = 0; i < m; ++i) {
            skip32(msg); // each pair's value
            skipString(msg); // its text
        }
    }
}

void ProtocolGame::parseDropped61(const InputMessagePtr& msg) { skip16(msg, 18); } // all eighteen values

void ProtocolGame::parseDroppedBB(const InputMessagePtr& msg)
{
    skip8(msg); // the byte before the kind
    const uint8_t kind = msg->getU8();
    switch (kind) {
    case 0: skip8(msg); break; // the kind's one byte
    case 2:
    case 3: {
        const uint16_t n = msg->getU16();
        for (int i = 0; i < n; ++i) {
            skip16(msg); // each record's value
            skip8(msg); // its byte
        }
        break;
    }
    case 4:
        skip16(msg); // the first value
        skip8(msg); // a byte
        skip16(msg, 2); // two values
        skip8(msg); // the body's last byte
        break;
    case 5:
        skip16(msg); // the first value
        skip8(msg); // a byte
        skip16(msg, 2); // two values, and no last byte
        break;
    default: break;
    }
    skip32(msg); // the value that ends every kind
}

void ProtocolGame::parseDroppedC7(const InputMessagePtr& msg)
{
    const uint16_t n = msg->getU16();
    for (int i = 0; i < n; ++i) {
        skip32(msg); // each entry's leading value
        skip8(msg); // its byte before the type
        const uint8_t type = msg->getU8();
        switch (type) {
        case 0: {
            const std::string text = msg->getString();
            const uint8_t flag = msg->getU8();
            skip8(msg); // the byte after the flag
            if (!text.empty()) {
                skip32(msg); // the value that follows a text
                skip64(msg); // a wide value
                if (flag != 0)
                    skip64(msg); // a further wide value with the flag
            }
            break;
        }
        case 2: {
            skipString(msg); // the entry's text
            skip32(msg); // its value
            if (msg->getU8() != 0)
                skip8(msg, 2); // the two bytes of the flag
            break;
        }
        case 3: {
            skipString(msg); // the entry's text
            skip32(msg); // its value
            const uint8_t flag = msg->getU8();
            if (flag != 0)
                skip8(msg, 2); // the two bytes of the flag
            skip32(msg); // a value
            skipString(msg); // a second text
            skip8(msg); // a byte
            skip64(msg); // a wide value
            if (msg->getU8() != 0)
                skip8(msg, 2); // the two bytes of the second flag
            if (flag != 0)
                skip8(msg); // the byte the first flag adds at the end
            break;
        }
        case 4: {
            skipString(msg); // the entry's text
            skip32(msg); // its value
            if (msg->getU8() != 0) {
                skip8(msg, 2); // the two bytes of the flag
                skip32(msg); // a value
                skip8(msg); // a byte
            } else {
                skip32(msg); // the value that stands without the flag
            }
            break;
        }
        default: break;
        }
    }
}

void ProtocolGame::parseDroppedCD(const InputMessagePtr& msg)
{
    const uint16_t n = msg->getU16();
    const bool newer = clientVersion() >= 1281;
    for (int i = 0; i < n; ++i) {
        const uint16_t itemId = msg->getU16();
        if (!newer) {
            skip32(msg); // the old form's value
            continue;
        }
        const ItemPtr item = Item::create(itemId);
        if (item->getId() != 0 && item->getThingType()->getClassification() > 0)
            skip8(msg); // the tier of an item that has a classification
        skip64(msg); // the value
    }
}

void ProtocolGame::parseDroppedE2(const InputMessagePtr& msg)
{
    skip8(msg); // the first byte
    skip32(msg); // a value
    skip8(msg); // the byte before the flag
    if (msg->getU8() != 0) {
        skipString(msg); // the text of the flag
        if (msg->getU8() != 0)
            skip16(msg); // the value the second flag adds
    } else {
        skip8(msg); // a byte
        skip32(msg); // a value
        skip16(msg); // a short value
    }
    skip16(msg); // the short value that ends the message
}

void ProtocolGame::skipDroppedE4Record(const InputMessagePtr& msg)
{
    const uint8_t a = msg->getU8();
    if (a == 1) {
        skip8(msg); // the byte before the count
        const uint8_t k = msg->getU8();
        for (int i = 0; i < k; ++i) {
            skip16(msg); // each entry's short value
            skipString(msg); // its text
            skip32(msg); // its value
        }
    } else if (a == 2) {
        const uint8_t k = msg->getU8();
        for (int i = 0; i < k; ++i) {
            switch (msg->getU8()) {
            case 1:
                skip16(msg); // each entry's short value
                skipString(msg); // its text
                skip8(msg); // its byte
                break;
            case 2: skip8(msg); break; // an entry of kind 2: one byte
            case 3: skip16(msg); break; // an entry of kind 3: one short value
            default: break;
            }
        }
    }
}

void ProtocolGame::parseDroppedE4(const InputMessagePtr& msg)
{
    const uint8_t n = msg->getU8();
    for (int i = 0; i < n; ++i) {
        skipDroppedE4Record(msg);
        skipDroppedE4Record(msg);
    }
    const uint8_t m = msg->getU8();
    for (int i = 0; i < m; ++i) {
        skipString(msg); // each pair's text
        skip8(msg); // its byte
    }
    skip8(msg); // the byte that ends the message
}

void ProtocolGame::parseDroppedE5(const InputMessagePtr& msg)
{
    const uint8_t n = msg->getU8();
    for (int i = 0; i < n; ++i) {
        skip32(msg); // each entry's value
        skip8(msg); // its byte
        skipString(msg); // its text
        skip16(msg); // its short value
    }
}
