#include "protocol/ProtocolGame.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "game/ImbuementRecords.h"
#include "game/Item.h"
#include "protocol/ProtocolGameSupport.h"
#include "stdext/exception.h"

// The imbuement window of one item and the imbuement tracker: the records
// and the items they show go to the scripts; nothing is kept.

using namespace protocolgame;

namespace {

// The fewest bytes of an imbuement (empty texts, no source), of a source or
// a listed item, of a tracked item (an item id alone, no slot) and of one of
// its slots (not present).
constexpr int ImbuementBytes = 4 + 2 + 2 + 2 + 2 + 4 + 1 + 1 + 4 + 1 + 4;
constexpr int SourceBytes = 2 + 2 + 2;
constexpr int ListedItemBytes = 2 + 2;
constexpr int TrackedItemBytes = 1 + 2 + 1;

// An item shown in a window only, with its count; an id that names no item
// type gives an item of id 0.
ItemPtr countedItem(uint16_t id, uint16_t count)
{
    const ItemPtr item = Item::create(id);
    item->setCount(count);
    return item;
}

} // namespace

Imbuement ProtocolGame::getImbuementInfo(const InputMessagePtr& msg)
{
    Imbuement imbuement;
    imbuement.id = static_cast<int32_t>(msg->getU32());
    imbuement.name = msg->getString();
    imbuement.description = msg->getString();
    imbuement.group = msg->getString();
    imbuement.imageId = msg->getU16();
    imbuement.duration = static_cast<int32_t>(msg->getU32());
    imbuement.premiumOnly = msg->getU8() != 0;
    const uint8_t sources = msg->getU8();
    imbuement.sources.reserve(roomFor(msg, sources, SourceBytes));
    for (int i = 0; i < sources; ++i) {
        const uint16_t itemId = msg->getU16();
        std::string description = msg->getString();
        const uint16_t count = msg->getU16();
        imbuement.sources.push_back({countedItem(itemId, count), std::move(description)});
    }
    imbuement.cost = static_cast<int32_t>(msg->getU32());
    imbuement.successRate = msg->getU8();
    imbuement.protectionCost = static_cast<int32_t>(msg->getU32());
    return imbuement;
}

void ProtocolGame::parseImbuementWindow(const InputMessagePtr& msg)
{
    const uint16_t itemId = msg->getU16();
    const ItemPtr item = Item::create(itemId);
    if (!item || item->getId() == 0)
        throw stdext::exception("ProtocolGame::parseImbuementWindow: unable to create item with invalid id %d", itemId);
    if (item->getClassification() > 0)
        skip8(msg); // tier

    // Slot index to {imbuement, and two values the scripts read as numbers}.
    const uint8_t slots = msg->getU8();
    std::map<int32_t, std::tuple<Imbuement, uint32_t, uint32_t>> activeSlots;
    for (int i = 0; i < slots; ++i) {
        if (msg->getU8() != 1)
            continue;
        Imbuement imbuement = getImbuementInfo(msg);
        const uint32_t x = msg->getU32();
        const uint32_t y = msg->getU32();
        activeSlots.emplace(i, std::make_tuple(std::move(imbuement), x, y));
    }

    const uint16_t count = msg->getU16();
    std::vector<Imbuement> imbuements;
    imbuements.reserve(roomFor(msg, count, ImbuementBytes));
    for (int i = 0; i < count; ++i)
        imbuements.push_back(getImbuementInfo(msg));

    // A count of 32 bits is only a claim: the loop ends where the message
    // does.
    const uint32_t listed = msg->getU32();
    std::vector<ItemPtr> items;
    items.reserve(roomFor(msg, listed, ListedItemBytes));
    for (uint32_t i = 0; i < listed; ++i) {
        const uint16_t id = msg->getU16();
        items.push_back(countedItem(id, msg->getU16()));
    }
    raise("onImbuementWindow", itemId, slots, activeSlots, imbuements, items);
}

void ProtocolGame::parseImbuementTracker(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<ImbuementTrackerItem> tracked;
    tracked.reserve(roomFor(msg, count, TrackedItemBytes));
    for (int i = 0; i < count; ++i) {
        ImbuementTrackerItem entry;
        entry.slot = msg->getU8();
        entry.item = getItem(msg);
        // Every slot of the item is listed; one without an imbuement keeps
        // the empty values.
        const uint8_t slots = msg->getU8();
        for (int j = 0; j < slots; ++j) {
            ActiveImbuement& active = entry.slots[static_cast<uint8_t>(j)];
            if (msg->getU8() == 0)
                continue;
            active.name = msg->getString();
            active.iconId = msg->getU16();
            active.duration = static_cast<int32_t>(msg->getU32());
            active.state = msg->getU8() != 0;
        }
        tracked.push_back(std::move(entry));
    }
    raise("onUpdateImbuementTracker", tracked);
}
