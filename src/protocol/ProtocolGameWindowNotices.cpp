#include "protocol/ProtocolGame.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/StoreRecords.h"
#include "protocol/ProtocolGameSupport.h"

// Messages that only tell the scripts something: close a trade, forge,
// imbuement window or channel, the rule-violation channel, a tutorial hint,
// prey rerolls and times, and the store's errors, coin balance and category
// tree. None of their values is kept here.

using namespace protocolgame;

namespace {

// The category list a hostile message could make explode: every child is
// listed under each top-level category of its parent's name, and again after
// it. An honest tree is a small fraction of this.
constexpr uint64_t MaxStoreCategoryEntries = 65536;

} // namespace

void ProtocolGame::parseCloseNpcTrade(const InputMessagePtr&) { raise("onCloseNpcTrade"); }

void ProtocolGame::parseCloseTrade(const InputMessagePtr&) { raise("onCloseTrade"); }

void ProtocolGame::parseCloseForgeWindow(const InputMessagePtr&) { raise("onCloseForgeCloseWindows"); }

void ProtocolGame::parseRuleViolationChannel(const InputMessagePtr& msg)
{
    raise("onRuleViolationChannel", msg->getU16());
}

void ProtocolGame::parseRuleViolationRemove(const InputMessagePtr& msg)
{
    if (clientVersion() >= 1200) {
        skip64(msg, 2); // the two values newer versions send in place of the text
        return;
    }
    raise("onRuleViolationRemove", msg->getString());
}

void ProtocolGame::parseRuleViolationCancel(const InputMessagePtr& msg)
{
    raise("onRuleViolationCancel", msg->getString());
}

void ProtocolGame::parseRuleViolationLock(const InputMessagePtr&) { raise("onRuleViolationLock"); }

void ProtocolGame::parseCloseChannel(const InputMessagePtr& msg) { raise("onCloseChannel", msg->getU16()); }

void ProtocolGame::parseTutorialHint(const InputMessagePtr& msg) { raise("onTutorialHint", msg->getU8()); }

void ProtocolGame::parseStoreError(const InputMessagePtr& msg)
{
    const uint8_t errorType = msg->getU8();
    const std::string message = msg->getString();
    // The scripts take the message first.
    raise("onParseStoreError", message, errorType);
}

void ProtocolGame::parsePreyFreeRerolls(const InputMessagePtr& msg)
{
    if (feature(Zan::GamePreyWildcards)) {
        skip32(msg); // the wildcards' value
        return;
    }
    const uint8_t slot = msg->getU8();
    const uint16_t value = msg->getU16();
    raise("onPreyFreeRerolls", slot, value);
}

void ProtocolGame::parsePreyTimeLeft(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const uint16_t timeLeft = msg->getU16();
    raise("onPreyTimeLeft", slot, timeLeft);
}

void ProtocolGame::parsePreyRerollPrice(const InputMessagePtr& msg)
{
    const uint32_t price = msg->getU32();
    uint8_t a = 0;
    uint8_t b = 0;
    if (g_game.getProtocolVersion() >= 1230) {
        a = msg->getU8();
        b = msg->getU8();
        skip32(msg, 2); // the two values after a and b
        skip8(msg, 2); // and two bytes
    }
    raise("onPreyRerollPrice", price, a, b);
}

void ProtocolGame::parseCloseImbuementWindow(const InputMessagePtr&) { raise("onCloseImbuementWindow"); }

void ProtocolGame::parseStoreCoinBalance(const InputMessagePtr& msg)
{
    if (clientVersion() < 1291) {
        skip8(msg); // the one byte older versions send
        return;
    }
    if (msg->getU8() == 0)
        return;
    skip8(msg, 2); // the two bytes after the update flag
    const uint32_t first = msg->getU32();
    const uint32_t second = msg->getU32();
    skip32(msg); // the value after the second balance
    if (feature(Zan::GameFourthCoinBalance))
        skip32(msg); // the fourth coin balance
    raise("onParseStoreGetCoin", first, second);
}

void ProtocolGame::parseStoreCategories(const InputMessagePtr& msg)
{
    if (clientVersion() <= 1100)
        parseCoinBalance(msg);

    const uint16_t count = msg->getU16();
    std::vector<StoreCategory> categories;
    for (int i = 0; i < count; ++i) {
        StoreCategory category;
        category.name = msg->getString();
        if (clientVersion() < 1291)
            skipString(msg); // the description older versions send
        if (feature(Zan::GameStoreStates))
            category.state = msg->getU8();
        const uint8_t icons = msg->getU8();
        for (int j = 0; j < icons; ++j)
            category.icons.push_back(msg->getString());
        category.parent = msg->getString();
        categories.push_back(std::move(category));
    }
    if (clientVersion() >= 1332)
        skip8(msg, 2); // the two bytes after the categories

    // The children of each parent name, in message order.
    std::unordered_map<std::string_view, std::vector<size_t>> children;
    for (size_t i = 0; i < categories.size(); ++i)
        if (!categories[i].parent.empty())
            children[categories[i].parent].push_back(i);
    const auto childrenOf = [&children](const std::string& name) -> const std::vector<size_t>* {
        const auto it = children.find(name);
        return it != children.end() ? &it->second : nullptr;
    };

    // Each top-level category with copies of its children, then the children
    // themselves: counted before anything is copied.
    uint64_t entries = 0;
    for (const StoreCategory& category : categories) {
        if (!category.parent.empty())
            continue;
        const std::vector<size_t>* own = childrenOf(category.name);
        entries += 1 + 2 * (own ? own->size() : 0);
    }
    if (entries > MaxStoreCategoryEntries) {
        logError(__PRETTY_FUNCTION__,
                 "ProtocolGame::parseStoreCategories: the category tree of %d categories would list %lld entries, "
                 "more than %d; it is dropped",
                 static_cast<int>(categories.size()), static_cast<long long>(entries),
                 static_cast<int>(MaxStoreCategoryEntries));
        return;
    }

    std::vector<StoreCategory> list;
    list.reserve(static_cast<size_t>(entries));
    for (const StoreCategory& category : categories) {
        if (!category.parent.empty())
            continue;
        list.push_back(category);
        const std::vector<size_t>* own = childrenOf(category.name);
        if (!own)
            continue;
        StoreCategory& top = list.back();
        for (const size_t child : *own)
            top.subCategories.push_back(categories[child]);
        for (const size_t child : *own)
            list.push_back(categories[child]);
    }
    raise("onParseStoreGetCategories", list);
}
