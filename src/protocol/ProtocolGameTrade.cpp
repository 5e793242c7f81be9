#include "protocol/ProtocolGame.h"

#include <string>
#include <tuple>
#include <vector>

#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "protocol/ProtocolGameSupport.h"

// The trade windows and the item detail window: an NPC's offers, the goods
// and money the player can sell with, both sides of a trade between players,
// and the detail lines of one item. Nothing is kept here; the scripts get it
// all.

using namespace protocolgame;

namespace {

// Both balances that pay a trade: the bank and the inventory.
constexpr auto BankBalance = Zan::ResourceTypes_t(0);
constexpr auto InventoryBalance = Zan::ResourceTypes_t(1);

} // namespace

void ProtocolGame::parseItemDetail(const InputMessagePtr& msg)
{
    skip8(msg, 2); // the two bytes that open the message
    skip32(msg); // a value
    skip8(msg); // a byte
    skipString(msg); // the text before the item
    const ItemPtr item = getItem(msg);
    skip8(msg); // the byte after the item
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<std::string, std::string>> details;
    for (int i = 0; i < count; ++i) {
        std::string label = msg->getString();
        std::string value = msg->getString();
        details.emplace_back(std::move(label), std::move(value));
    }
    raise("onParseItemDetail", item->getId(), details);
}

void ProtocolGame::parseOpenNpcTrade(const InputMessagePtr& msg)
{
    if (feature(Zan::GameNpcTradeName))
        skipString(msg); // the name older versions send before the offers
    if (clientVersion() >= 1281) {
        skip16(msg); // a value newer versions add
        skipString(msg); // and a text
    }
    const int count = clientVersion() < 900 ? msg->getU8() : msg->getU16();
    std::vector<std::tuple<ItemPtr, std::string, uint32_t, uint32_t, uint32_t>> offers;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        const uint8_t subType = msg->getU8();
        std::string name = msg->getString();
        const uint32_t a = msg->getU32();
        const uint32_t b = msg->getU32();
        const uint32_t c = msg->getU32();
        // An unknown id still makes an offer, of an item without a valid id.
        const ItemPtr item = Item::create(itemId);
        item->setCount(subType);
        offers.emplace_back(item, std::move(name), a, b, c);
    }
    raise("onOpenNpcTrade", offers);
}

void ProtocolGame::parsePlayerGoods(const InputMessagePtr& msg)
{
    uint64_t money = 0;
    if (clientVersion() >= 1281) {
        if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
            money = player->getResourceBalance(InventoryBalance) + player->getResourceBalance(BankBalance);
    } else if (clientVersion() < 973) {
        money = msg->getU32();
    } else {
        money = msg->getU64();
    }
    const int count = clientVersion() < 1334 ? msg->getU8() : msg->getU16();
    std::vector<std::tuple<ItemPtr, uint16_t>> goods;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        const uint16_t amount = feature(Zan::GameNpcTradeAmountU16) ? msg->getU16() : msg->getU8();
        goods.emplace_back(Item::create(itemId), amount);
    }
    raise("onPlayerGoods", money, goods);
}

void ProtocolGame::readTradeItems(const InputMessagePtr& msg, const char* event)
{
    const std::string name = g_game.formatCreatureName(msg->getString());
    const uint8_t count = msg->getU8();
    std::vector<ItemPtr> items;
    for (int i = 0; i < count; ++i)
        items.push_back(getItem(msg));
    raise(event, name, items);
}

void ProtocolGame::parseOwnTrade(const InputMessagePtr& msg) { readTradeItems(msg, "onOwnTrade"); }

void ProtocolGame::parseCounterTrade(const InputMessagePtr& msg) { readTradeItems(msg, "onCounterTrade"); }
