#include "protocol/ProtocolGame.h"

#include <tuple>
#include <vector>

#include "game/BosstiaryRecords.h"
#include "game/Container.h"
#include "game/GameEventRecords.h"
#include "game/Item.h"
#include "protocol/ProtocolGameSupport.h"

// The windows of open containers: the server opens, closes and changes them
// under a small id, and keeps the client's copy of each page in step. The
// bosstiary list shares their opcode range.

using namespace protocolgame;

void ProtocolGame::parseOpenContainer(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    const ItemPtr containerItem = getItem(msg);
    const std::string name = msg->getString();
    const uint8_t capacity = msg->getU8();
    const bool hasParent = msg->getU8() != 0;
    if (clientVersion() >= 1281)
        skip8(msg); // the byte after the parent flag

    bool isUnlocked = true;
    bool hasPages = false;
    uint16_t containerSize = 0;
    uint16_t firstIndex = 0;
    if (feature(Zan::GameContainerPagination)) {
        isUnlocked = msg->getU8() != 0;
        hasPages = msg->getU8() != 0;
        containerSize = msg->getU16();
        firstIndex = msg->getU16();
    }

    // Grown item by item: the count is the server's word, the items are what
    // the bytes hold.
    const uint8_t itemCount = msg->getU8();
    std::vector<ItemPtr> items;
    for (int i = 0; i < itemCount; ++i)
        items.push_back(getItem(msg));

    if (feature(Zan::GameContainerSeekZero)) {
        skip8(msg); // the byte before the records
        const uint8_t records = msg->getU8();
        for (int i = 0; i < records; ++i) {
            skip8(msg); // each record's byte
            skipString(msg); // and its text
        }
    }
    if (clientVersion() >= 1340)
        skip8(msg, 2); // the two bytes that end the message

    g_game.processOpenContainer(containerId, containerItem, name, capacity, hasParent, items, isUnlocked, hasPages,
                                containerSize, firstIndex);
}

void ProtocolGame::parseCloseContainer(const InputMessagePtr& msg)
{
    g_game.processCloseContainer(msg->getU8());
}

void ProtocolGame::parseContainerAddItem(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    const int slot = feature(Zan::GameContainerPagination) ? msg->getU16() : 0;
    const ItemPtr item = getItem(msg);
    if (const ContainerPtr container = g_game.getContainer(containerId))
        container->onAddItem(item, slot);
}

void ProtocolGame::parseContainerUpdateItem(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    const int slot = feature(Zan::GameContainerPagination) ? msg->getU16() : msg->getU8();
    const ItemPtr item = getItem(msg);
    if (const ContainerPtr container = g_game.getContainer(containerId))
        container->onUpdateItem(slot, item);
}

void ProtocolGame::parseContainerRemoveItem(const InputMessagePtr& msg)
{
    const uint8_t containerId = msg->getU8();
    int slot = 0;
    ItemPtr lastItem;
    if (feature(Zan::GameContainerPagination)) {
        slot = msg->getU16();
        // The item that moves up into view from the next page, if any.
        if (const uint16_t itemId = msg->getU16(); itemId != 0)
            lastItem = getItem(msg, itemId);
    } else {
        slot = msg->getU8();
    }
    if (const ContainerPtr container = g_game.getContainer(containerId))
        container->onRemoveItem(slot, lastItem);
}

void ProtocolGame::parseBosstiaryInfo(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<BosstiaryEntry> entries;
    for (int i = 0; i < count; ++i) {
        BosstiaryEntry entry;
        entry.raceId = static_cast<int32_t>(msg->getU32());
        entry.category = msg->getU8();
        entry.kills = static_cast<int32_t>(msg->getU32());
        skip8(msg); // the byte after the kills
        entry.isTrackerActived = msg->getU8();
        entries.push_back(entry);
    }
    raise("onParseSendBosstiary", entries);
}
