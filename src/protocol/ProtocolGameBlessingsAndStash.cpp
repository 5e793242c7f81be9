#include "protocol/ProtocolGame.h"

#include <string>
#include <tuple>
#include <vector>

#include "protocol/ProtocolGameSupport.h"

// Small window contents handed straight to the scripts: the supply stash,
// the quick-loot containers and one store offer's description. Nothing is
// kept.

using namespace protocolgame;

void ProtocolGame::parseSupplyStash(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<std::tuple<uint32_t, uint32_t>> items;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        items.emplace_back(itemId, msg->getU32());
    }
    skip16(msg);
    raise("onSupplyStashEnter", items);
}

void ProtocolGame::parseQuickLoot(const InputMessagePtr& msg)
{
    const bool fallback = msg->getU8() != 0;
    const uint8_t count = msg->getU8();
    // The second container of a kind came with this client.
    const bool twoContainers = clientVersion() >= 1332;
    std::vector<std::tuple<uint8_t, uint16_t, uint16_t>> containers;
    for (int i = 0; i < count; ++i) {
        const uint8_t kind = msg->getU8();
        const uint16_t first = msg->getU16();
        const uint16_t second = twoContainers ? msg->getU16() : 0;
        containers.emplace_back(kind, first, second);
    }
    raise("onQuickLootContainers", fallback, containers);
}

void ProtocolGame::parseStoreOfferDescription(const InputMessagePtr& msg)
{
    const uint32_t offerId = msg->getU32();
    const std::string text = msg->getString();
    raise("onParseStoreOfferDescriptions", offerId, text);
}
