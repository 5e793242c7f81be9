/*
 * Decodes the server's store messages field by field and raises script events with the results;
 * only the coin balances go elsewhere, to the local player. Nothing on the wire names a field, so
 * the reads must keep their order, and the client version, feature flags and earlier bytes decide
 * which fields exist. parseStoreOffers picks one of three offer readers: readOldOffer before 1291,
 * readHomeOffer for the home page, readOffer for the rest. Events follow the reads, so a message
 * that ends early throws before the scripts see a partial record.
 */
#include "protocol/ProtocolGame.h"

#include <string>
#include <tuple>
#include <vector>

#include "game/LocalPlayer.h"
#include "game/StoreRecords.h"
#include "protocol/ProtocolGameSupport.h"

// The in-game store: coin balances, a purchase's outcome, the transaction
// history and the offers of one category or of the home page. The scripts
// draw and run the store; these only read the server's pages for them.

using namespace protocolgame;

namespace {

// The coin balances in the order the wire carries them.
constexpr uint8_t FirstCoinResource = 90;

// Reads n strings into the list.
void readStrings(const InputMessagePtr& msg, int n, std::vector<std::string>& out)
{
    // Appends to what the list already holds; n of 0 adds nothing. Callers read the count as an
    // argument, which is evaluated before this loop, so the count is taken off the message ahead
    // of the strings.
    for (int i = 0; i < n; ++i)
        out.push_back(msg->getString());
}

// The same four bytes taken as signed: 0xFFFFFFFF becomes -1.
int32_t getI32(const InputMessagePtr& msg) { return static_cast<int32_t>(msg->getU32()); }

HomeOffer readHomeOffer(const InputMessagePtr& msg)
{
    HomeOffer offer;
    offer.name = msg->getString();
    offer.unknownByte = msg->getU8();
    offer.id = getI32(msg);
    offer.unknownU16 = msg->getU16();
    offer.price = getI32(msg);
    offer.coinType = msg->getU8();
    // Only the value 1 brings the extra byte and the reason; with another value the next byte is
    // already unknownByte2.
    if (msg->getU8() == 1) {
        skip8(msg); // the byte after a disabled offer's flag
        if (clientVersion() < 1300)
            skipString(msg); // the disabled reason's text, which older versions send in place of its index
        else
            offer.disabledReasonIndex = msg->getU16();
    }
    offer.unknownByte2 = msg->getU8();
    offer.type = msg->getU8();
    // The type decides how much follows: types 1 and 3 take 2 bytes, type 2 takes 6, type 0 a
    // string. An unlisted type takes nothing, and reading goes on at tryOnType.
    switch (offer.type) {
    case 0: offer.icon = msg->getString(); break;
    case 1: offer.mountClientId = msg->getU16(); break;
    case 2:
        offer.sexId = msg->getU16();
        offer.lookHead = msg->getU8();
        offer.lookBody = msg->getU8();
        offer.lookLegs = msg->getU8();
        offer.lookFeet = msg->getU8();
        break;
    case 3: offer.itemType = msg->getU16(); break;
    default: break;
    }
    offer.tryOnType = msg->getU8();
    offer.collection = msg->getU16();
    offer.popularityScore = msg->getU16();
    offer.stateNewUntil = getI32(msg);
    offer.userConfiguration = msg->getU8();
    offer.productsCapacity = msg->getU16();
    return offer;
}

StoreSubOffer readSubOffer(const InputMessagePtr& msg)
{
    StoreSubOffer subOffer;
    subOffer.id = getI32(msg);
    subOffer.count = msg->getU16();
    subOffer.price = getI32(msg);
    subOffer.coinType = msg->getU8();
    subOffer.disabled = msg->getU8() == 1;
    if (subOffer.disabled) {
        // Each reason has to be read although one survives: from 1300 on, 3 reasons take 6 bytes
        // and the third id stays. With 0 reasons reasonIdDisable keeps its initial value.
        const uint8_t reasons = msg->getU8();
        for (int i = 0; i < reasons; ++i) {
            // Only the last reason is kept.
            if (clientVersion() >= 1300)
                subOffer.reasonIdDisable = msg->getU16();
            else
                skipString(msg); // a reason's text, which older versions send
        }
    }
    subOffer.state = msg->getU8();
    if (subOffer.state == 2) {
        subOffer.validUntil = getI32(msg);
        subOffer.basePrice = getI32(msg);
    }
    return subOffer;
}

StoreOffer readOffer(const InputMessagePtr& msg)
{
    StoreOffer offer;
    offer.name = msg->getString();
    const uint8_t subOffers = msg->getU8();
    for (int i = 0; i < subOffers; ++i)
        offer.subOffers.push_back(readSubOffer(msg));
    offer.type = msg->getU8();
    const auto readColours = [&] {
        offer.outfitHead = msg->getU8();
        offer.outfitBody = msg->getU8();
        offer.outfitLegs = msg->getU8();
        offer.outfitFeet = msg->getU8();
    };
    switch (offer.type) {
    case 0: offer.icon = msg->getString(); break;
    case 1: offer.mountId = msg->getU16(); break;
    case 2:
        offer.outfitId = msg->getU16();
        readColours();
        break;
    case 3: offer.itemId = msg->getU16(); break;
    case 4:
        offer.sex = msg->getU8();
        offer.maleOutfitId = msg->getU16();
        offer.femaleOutfitId = msg->getU16();
        readColours();
        break;
    default: break;
    }
    offer.tryOnType = msg->getU8();
    // 1310 itself still takes the text branch; the two-byte collection starts above it.
    if (clientVersion() > 1310)
        offer.collection = msg->getU16();
    else
        skipString(msg); // the text older versions send in place of the collection
    offer.popularityScore = msg->getU16();
    offer.stateNewUntil = getI32(msg);
    offer.configurable = msg->getU8() == 1;
    // Only the number of products is kept; the loop moves the reader past a string and 3 bytes for
    // each.
    const uint16_t products = msg->getU16();
    offer.productsCapacity = products;
    for (int i = 0; i < products; ++i) {
        skipString(msg); // each product's text
        skip8(msg); // its byte
        skip16(msg); // and its value
    }
    return offer;
}

// The offers of a page as the wire wrote them before client 1291.
StoreOffer readOldOffer(const InputMessagePtr& msg)
{
    StoreOffer offer;
    offer.id = getI32(msg);
    offer.name = msg->getString();
    offer.description = msg->getString();
    offer.price = getI32(msg);
    offer.state = msg->getU8();
    // All three conditions must hold for the two values to be read; state 2 alone does not bring
    // them, unlike in readSubOffer.
    if (offer.state == 2 && feature(Zan::GameStoreStates) && clientVersion() >= 1097) {
        offer.stateNewUntil = getI32(msg);
        offer.basePrice = getI32(msg);
    }
    offer.disabled = msg->getU8() == 1;
    if (feature(Zan::GameStoreStates) && offer.disabled)
        offer.reasonIdDisable = msg->getString();
    const uint8_t icons = msg->getU8();
    // Each icon overwrites the one before, so the last one stays, and a count of 0 leaves icon as
    // it was.
    for (int i = 0; i < icons; ++i)
        offer.icon = msg->getString();
    const uint16_t subOffers = msg->getU16();
    for (int i = 0; i < subOffers; ++i) {
        StoreSubOffer subOffer;
        subOffer.name = msg->getString();
        subOffer.description = msg->getString();
        readStrings(msg, msg->getU8(), subOffer.icons);
        subOffer.parent = msg->getString();
        offer.subOffers.push_back(std::move(subOffer));
    }
    return offer;
}

} // namespace

// A first byte of 0 means no balances follow, and the player keeps the old values.
// parseStoreCategories also calls this for clients up to 1100, with its categories following in
// the same message.
void ProtocolGame::parseCoinBalance(const InputMessagePtr& msg)
{
    if (msg->getU8() == 0)
        return;
    std::vector<uint32_t> balances;
    balances.push_back(msg->getU32());
    balances.push_back(msg->getU32());
    if (clientVersion() >= 1281) {
        balances.push_back(msg->getU32());
        if (feature(Zan::GameFourthCoinBalance))
            balances.push_back(msg->getU32());
    }
    // The player is looked up only after the balances are read: returning earlier would leave them
    // in the message, and parseStoreCategories would take them for its category count.
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player)
        return;
    // The index gives the resource: balance 0 goes to 90, balance 3 to 93. The push order above
    // therefore must not change.
    for (size_t i = 0; i < balances.size(); ++i)
        player->setResourceBalance(static_cast<Zan::ResourceTypes_t>(FirstCoinResource + i), balances[i]);
}

void ProtocolGame::parseStorePurchaseStatus(const InputMessagePtr& msg)
{
    skip8(msg); // the byte before the message
    const std::string message = msg->getString();
    // Before 1291 two more values follow, raised as their own event ahead of the status;
    // parseStoreCoinBalance raises that event for newer clients.
    if (clientVersion() < 1291) {
        const uint32_t x = msg->getU32();
        const uint32_t y = msg->getU32();
        raise("onParseStoreGetCoin", x, y);
    }
    raise("onParseStoreGetPurchaseStatus", message);
}

void ProtocolGame::parseStoreHistory(const InputMessagePtr& msg)
{
    uint32_t page = 0;
    uint32_t pageCount = 0;
    if (clientVersion() > 1096) {
        page = msg->getU32();
        pageCount = msg->getU32();
    } else {
        // Older servers send other values here; the pages stay 0.
        skip16(msg); // the value older servers send in place of the pages
        skip8(msg); // and their byte
    }
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint32_t, uint8_t, int32_t, uint8_t, std::string>> entries;
    for (int i = 0; i < count; ++i) {
        if (clientVersion() >= 1291) {
            skip32(msg); // the value before each entry's fields
            const uint32_t a = msg->getU32();
            const uint8_t b = msg->getU8();
            const int32_t c = getI32(msg);
            const uint8_t d = msg->getU8();
            std::string text = msg->getString();
            skip8(msg); // the byte after the entry's text
            entries.emplace_back(a, b, c, d, std::move(text));
        } else {
            const uint32_t a = msg->getU32();
            const uint8_t b = msg->getU8();
            const int32_t c = getI32(msg);
            std::string text = msg->getString();
            // This layout lacks the byte stored fourth, so a fixed 1 fills its place and the
            // scripts get one tuple shape from either layout.
            entries.emplace_back(a, b, c, 1, std::move(text));
        }
    }
    raise("onParseStoreGetHistory", page, pageCount, entries);
}

void ProtocolGame::parseStoreOffers(const InputMessagePtr& msg)
{
    StoreData data;
    data.categoryName = msg->getString();
    if (clientVersion() < 1291) {
        // Old pages carry only a name and offers; the other members of data keep their initial
        // values.
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i)
            data.storeOffers.push_back(readOldOffer(msg));
        raise("onParseStoreCreateProducts", data);
        return;
    }

    data.redirectId = getI32(msg);
    skip8(msg); // the byte after the redirect id
    readStrings(msg, msg->getU8(), data.menuFilter);
    skipString(msg); // the text after the menu filter
    if (clientVersion() >= 1310)
        readStrings(msg, msg->getU16(), data.disableReasons);
    const uint16_t count = msg->getU16();
    // The name alone picks the layout, by exact match, and the count read above serves either
    // list.
    if (data.categoryName == "Home") {
        for (int i = 0; i < count; ++i)
            data.homeOffers.push_back(readHomeOffer(msg));
        const uint8_t banners = msg->getU8();
        for (int i = 0; i < banners; ++i) {
            StoreBanner banner;
            banner.image = msg->getString();
            banner.bannerType = msg->getU8();
            banner.offerId = getI32(msg);
            banner.unknownByte1 = msg->getU8();
            banner.unknownByte2 = msg->getU8();
            data.banners.push_back(std::move(banner));
        }
        data.bannerDelay = msg->getU8();
        raise("onParseStoreCreateHome", data);
        return;
    }

    for (int i = 0; i < count; ++i)
        data.storeOffers.push_back(readOffer(msg));
    // Only a search page ends in this flag; for another category the read would ask for a byte its
    // layout does not have.
    if (data.categoryName == "Search")
        data.tooManyResults = msg->getU8() == 1;
    raise("onParseStoreCreateProducts", data);
}
