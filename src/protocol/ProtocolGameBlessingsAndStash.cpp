#include "protocol/ProtocolGame.h"

#include <string>
#include <tuple>
#include <vector>

#include "game/BlessDialogData.h"
#include "protocol/ProtocolGameSupport.h"

// Small window contents handed straight to the scripts: the blessing dialog,
// the supply stash, the quick-loot containers and one store offer's
// description. Nothing is kept.

using namespace protocolgame;

namespace {

// The fewest bytes of a blessing and of a log entry (an empty text).
constexpr int BlessingBytes = 2 + 1 + 1;
constexpr int LogEntryBytes = 4 + 1 + 2;

} // namespace

void ProtocolGame::parseBlessDialog(const InputMessagePtr& msg)
{
    BlessDialogData data;
    data.totalBless = msg->getU8();
    data.blesses.reserve(roomFor(msg, data.totalBless, BlessingBytes));
    for (int i = 0; i < data.totalBless; ++i) {
        BlessDialogData::Blessing& bless = data.blesses.emplace_back();
        bless.blessBitwise = msg->getU16();
        bless.playerBlessCount = msg->getU8();
        bless.store = msg->getU8();
    }
    for (uint8_t* value : {&data.premium, &data.promotion, &data.pvpMinXpLoss, &data.pvpMaxXpLoss, &data.pveExpLoss,
                           &data.equipPvpLoss, &data.equipPveLoss, &data.skull, &data.aol})
        *value = msg->getU8();
    const uint8_t logs = msg->getU8();
    data.logs.reserve(roomFor(msg, logs, LogEntryBytes));
    for (int i = 0; i < logs; ++i) {
        BlessDialogData::LogEntry& entry = data.logs.emplace_back();
        entry.timestamp = static_cast<int32_t>(msg->getU32());
        entry.colorMessage = msg->getU8();
        entry.historyMessage = msg->getString();
    }
    raise("onUpdateBlessDialog", data);
}

void ProtocolGame::parseSupplyStash(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<std::tuple<uint32_t, uint32_t>> items;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        items.emplace_back(itemId, msg->getU32());
    }
    skip16(msg); // the value after the list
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
