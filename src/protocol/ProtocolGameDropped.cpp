#include "protocol/ProtocolGame.h"

#include "assets/ThingType.h"
#include "game/Item.h"
#include "protocol/ProtocolGameSupport.h"

// Messages whose content the client does not use. Each is still read field
// by field, since the next opcode starts where it ends; nothing is kept.

using namespace protocolgame;


void ProtocolGame::parseDroppedBatch2B(const InputMessagePtr& msg)
{
    skip32(msg, 2);
    skip8(msg);
    const uint8_t n = msg->getU8();
    for (int i = 0; i < n; ++i) {
        skip32(msg);
        skip8(msg);
        skip64(msg, 4);
    }
    if (msg->getU8() != 0) {
        const uint8_t m = msg->getU8();
        for (int i = 0; i < m; ++i) {
            skip32(msg);
            skipString(msg);
        }
    }
}

void ProtocolGame::parseDropped61(const InputMessagePtr& msg) { skip16(msg, 18); }

void ProtocolGame::parseDroppedBB(const InputMessagePtr& msg)
{
    skip8(msg);
    const uint8_t kind = msg->getU8();
    switch (kind) {
    case 0: skip8(msg); break;
    case 2:
    case 3: {
        const uint16_t n = msg->getU16();
        for (int i = 0; i < n; ++i) {
            skip16(msg);
            skip8(msg);
        }
        break;
    }
    case 4:
        skip16(msg);
        skip8(msg);
        skip16(msg, 2);
        skip8(msg);
        break;
    case 5:
        skip16(msg);
        skip8(msg);
        skip16(msg, 2);
        break;
    default: break;
    }
    skip32(msg);
}

void ProtocolGame::parseDroppedC7(const InputMessagePtr& msg)
{
    const uint16_t n = msg->getU16();
    for (int i = 0; i < n; ++i) {
        skip32(msg);
        skip8(msg);
        const uint8_t type = msg->getU8();
        switch (type) {
        case 0: {
            const std::string text = msg->getString();
            const uint8_t flag = msg->getU8();
            skip8(msg);
            if (!text.empty()) {
                skip32(msg);
                skip64(msg);
                if (flag != 0)
                    skip64(msg);
            }
            break;
        }
        case 2: {
            skipString(msg);
            skip32(msg);
            if (msg->getU8() != 0)
                skip8(msg, 2);
            break;
        }
        case 3: {
            skipString(msg);
            skip32(msg);
            const uint8_t flag = msg->getU8();
            if (flag != 0)
                skip8(msg, 2);
            skip32(msg);
            skipString(msg);
            skip8(msg);
            skip64(msg);
            if (msg->getU8() != 0)
                skip8(msg, 2);
            if (flag != 0)
                skip8(msg);
            break;
        }
        case 4: {
            skipString(msg);
            skip32(msg);
            if (msg->getU8() != 0) {
                skip8(msg, 2);
                skip32(msg);
                skip8(msg);
            } else {
                skip32(msg);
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
            skip32(msg);
            continue;
        }
        const ItemPtr item = Item::create(itemId);
        if (item->getId() != 0 && item->getThingType()->getClassification() > 0)
            skip8(msg);
        skip64(msg);
    }
}

void ProtocolGame::parseDroppedE2(const InputMessagePtr& msg)
{
    skip8(msg);
    skip32(msg);
    skip8(msg);
    if (msg->getU8() != 0) {
        skipString(msg);
        if (msg->getU8() != 0)
            skip16(msg);
    } else {
        skip8(msg);
        skip32(msg);
        skip16(msg);
    }
    skip16(msg);
}

void ProtocolGame::skipDroppedE4Record(const InputMessagePtr& msg)
{
    const uint8_t a = msg->getU8();
    if (a == 1) {
        skip8(msg);
        const uint8_t k = msg->getU8();
        for (int i = 0; i < k; ++i) {
            skip16(msg);
            skipString(msg);
            skip32(msg);
        }
    } else if (a == 2) {
        const uint8_t k = msg->getU8();
        for (int i = 0; i < k; ++i) {
            switch (msg->getU8()) {
            case 1:
                skip16(msg);
                skipString(msg);
                skip8(msg);
                break;
            case 2: skip8(msg); break;
            case 3: skip16(msg); break;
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
        skipString(msg);
        skip8(msg);
    }
    skip8(msg);
}

void ProtocolGame::parseDroppedE5(const InputMessagePtr& msg)
{
    const uint8_t n = msg->getU8();
    for (int i = 0; i < n; ++i) {
        skip32(msg);
        skip8(msg);
        skipString(msg);
        skip16(msg);
    }
}
