#include "protocol/ProtocolGame.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "assets/ThingTypeManager.h"
#include "game/LocalPlayer.h"
#include "protocol/ProtocolGameSupport.h"

// The market window's messages: entering the market with the stock, one
// item's detail page and the answer to a browse. Everything goes to the
// scripts as plain values; nothing is kept.

using namespace protocolgame;

namespace {

// The description text at index 16 exists only where the server says so.
constexpr int SixteenthText = 16;

// Browse values that name a list of many items rather than one item.
constexpr uint16_t BrowseOwnOffers = 1;
constexpr uint16_t BrowseOwnHistory = 2;
constexpr uint16_t BrowseOwnHistoryOld = 65534;
constexpr uint16_t BrowseOwnOffersOld = 65535;
constexpr uint8_t BrowseKindItem = 3;

// The fewest bytes an offer takes (time, counter, amount, a 32-bit price).
constexpr int MinimumOfferBytes = 4 + 2 + 2 + 4;

ProtocolGame::MarketClock s_marketClock = nullptr;

int64_t secondsSinceEpoch() { return s_marketClock ? s_marketClock() : static_cast<int64_t>(std::time(nullptr)); }

// Whether an item id carries a tier byte after it: a classified item type.
// An id outside the item types is the null type, which has no class.
bool classified(uint16_t id)
{
    const ThingTypeList& types = g_things.getThingTypes(ThingCategoryItem);
    return id != 0 && id < types.size() && types[id] && types[id]->getClassification() > 0;
}

void skipTier(const InputMessagePtr& msg, uint16_t id)
{
    if (classified(id))
        skip8(msg); // the item's tier
}

// Whether a field of g_game holds something to call; off the Lua thread the
// look-up logs its warning and finds nothing.
bool handled(std::string_view event)
{
    if (!g_luaInterface.pushGlobalField("g_game", event))
        return false;
    g_luaInterface.pop();
    return true;
}

} // namespace

void ProtocolGame::setMarketClock(MarketClock clock) { s_marketClock = clock; }

uint32_t ProtocolGame::marketStatisticsTime()
{
    // The start of the day before today (UTC): the statistics cover whole
    // days up to yesterday.
    constexpr int64_t Day = 86400;
    const int64_t now = std::max<int64_t>(secondsSinceEpoch(), Day);
    return static_cast<uint32_t>(now / Day * Day - Day);
}

void ProtocolGame::parseMarketEnter(const InputMessagePtr& msg)
{
    const uint8_t offers = msg->getU8();
    const uint16_t n = msg->getU16();
    std::vector<std::array<uint16_t, 3>> stock;
    stock.reserve(std::min<size_t>(n, static_cast<size_t>(msg->getUnreadSize()) / 4));
    for (int i = 0; i < n; ++i) {
        const uint16_t id = msg->getU16();
        const uint16_t tier = classified(id) ? msg->getU8() : 0;
        const uint16_t count = msg->getU16();
        stock.push_back({id, count, tier});
    }
    raise("onMarketEnter", stock, offers, int32_t(-1), int32_t(-1));
}

void ProtocolGame::parseMarketEnterOld(const InputMessagePtr& msg)
{
    const uint64_t balance = clientVersion() >= 981 ? msg->getU64() : msg->getU32();
    uint8_t vocation = 0;
    if (clientVersion() < 950) {
        vocation = msg->getU8();
    } else if (const LocalPlayerPtr& player = g_game.getLocalPlayer()) {
        vocation = player->getVocation();
    }
    // (No local player, as before the login: vocation 0.)
    const uint8_t offers = msg->getU8();
    const uint16_t n = msg->getU16();
    std::vector<std::array<uint16_t, 2>> stock;
    stock.reserve(std::min<size_t>(n, static_cast<size_t>(msg->getUnreadSize()) / 4));
    for (int i = 0; i < n; ++i) {
        const uint16_t id = msg->getU16();
        stock.push_back({id, msg->getU16()});
    }
    raise("onMarketEnter", stock, offers, balance, vocation);
}

void ProtocolGame::parseMarketDetail(const InputMessagePtr& msg)
{
    const uint16_t itemId = msg->getU16();
    if (clientVersion() > 1280)
        skipTier(msg, itemId);

    const int last = clientVersion() >= 1282 ? 23 : clientVersion() >= 1270 ? 22 : clientVersion() >= 1100 ? 17 : 15;
    const bool sixteenth = feature(Zan::GameMarketSixteenthText);
    std::map<int32_t, std::string> descriptions;
    for (int i = 1; i <= last; ++i) {
        if (i == SixteenthText && !sixteenth)
            continue;
        std::string text = msg->getString();
        if (!text.empty())
            descriptions.emplace(i, std::move(text));
    }

    const uint32_t time = marketStatisticsTime();
    const bool wide = clientVersion() >= 1281;
    const auto readStatistics = [&](uint64_t kind) {
        const uint8_t n = msg->getU8();
        std::vector<std::array<uint64_t, 6>> entries;
        entries.reserve(n);
        for (int i = 0; i < n; ++i) {
            const uint32_t count = msg->getU32();
            std::array<uint64_t, 3> values{};
            for (uint64_t& value : values)
                value = wide ? msg->getU64() : msg->getU32();
            entries.push_back({time, kind, count, values[0], values[1], values[2]});
        }
        return entries;
    };
    const auto purchases = readStatistics(0);
    const auto sales = readStatistics(1);
    raise("onMarketDetail", itemId, descriptions, purchases, sales);
}

ProtocolGame::MarketOffer ProtocolGame::getMarketOffer(const InputMessagePtr& msg, uint8_t action,
                                                              uint16_t browse, bool announce, bool keepText)
{
    const bool ownOffers = browse == BrowseOwnOffers || browse == BrowseOwnOffersOld;
    const bool ownHistory = browse == BrowseOwnHistory || browse == BrowseOwnHistoryOld;
    const bool wide = clientVersion() >= 1281;
    // The numbers are read into locals before the offer is filled in: as far
    // as the compiler knows, a store into the offer could change the message,
    // and it would load the message's bounds again before every read.
    InputMessage& in = *msg;
    const uint32_t time = in.getU32();
    const uint16_t counter = in.getU16();
    uint16_t itemId = browse;
    if (ownOffers || ownHistory) {
        itemId = in.getU16();
        if (wide)
            skipTier(msg, itemId);
    }
    const uint16_t amount = in.getU16();
    const uint64_t price = wide ? in.getU64() : in.getU32();

    MarketOffer offer;
    offer.time = time;
    offer.counter = counter;
    offer.action = action;
    offer.itemId = itemId;
    offer.amount = amount;
    offer.price = price;
    offer.browse = browse;
    if (ownOffers)
        offer.state = in.getU8();
    else if (!ownHistory && (announce || keepText))
        offer.text = in.getString();
    else if (!ownHistory)
        in.skipBytes(in.getU16()); // the offer's text, which no one here wants

    if (announce)
        raise("onMarketReadOffer", offer.action, offer.amount, offer.counter, offer.itemId, offer.text, offer.price,
              offer.state, offer.time, offer.browse);
    return offer;
}

void ProtocolGame::parseMarketBrowse(const InputMessagePtr& msg)
{
    uint16_t browse;
    if (clientVersion() >= 1281) {
        browse = msg->getU8();
        if (browse == BrowseKindItem) {
            browse = msg->getU16();
            skipTier(msg, browse);
        }
    } else {
        browse = msg->getU16();
    }

    // With neither handler no script runs during the walk, so none can set
    // one meanwhile: the offers are read and nothing is built.
    const bool announce = handled("onMarketReadOffer");
    const bool collect = announce || handled("onMarketBrowse");
    std::vector<std::array<uint64_t, 8>> offers;
    std::vector<std::string> texts;
    for (uint8_t action = 0; action < 2; ++action) {
        const uint32_t n = msg->getU32();
        // A count is only a claim: the loop ends at the message's end, and
        // no more is reserved than the bytes left can hold.
        if (collect) {
            const size_t room = offers.size() + static_cast<size_t>(msg->getUnreadSize()) / MinimumOfferBytes;
            const size_t wanted = std::min<size_t>(offers.size() + n, room);
            offers.reserve(wanted);
            texts.reserve(wanted);
        }
        for (uint32_t i = 0; i < n; ++i) {
            MarketOffer offer = getMarketOffer(msg, action, browse, announce, collect);
            if (!collect)
                continue;
            offers.push_back({offer.action, offer.amount, offer.counter, offer.itemId, offer.price, offer.state,
                              offer.time, offer.browse});
            texts.push_back(std::move(offer.text));
        }
    }
    if (collect)
        raise("onMarketBrowse", offers, texts);
}
