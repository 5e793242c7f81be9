// The requests of the game's windows: NPC and player trade, the market, the
// store, prey, imbuements, the stash, blessings, quick loot, inspection, the
// bestiary, the cyclopedia and the bosstiary.
#include "protocol/ProtocolGame.h"

#include "game/Item.h"
#include "protocol/ProtocolGameSupport.h"

using namespace protocolgame;

namespace {

// An NPC trade's amount: two bytes with the feature, else one.
void addTradeAmount(OutputMessage& msg, uint16_t amount)
{
    // Shared by buying and selling so that both change width together. The one-byte form holds
    // amounts up to 255, so a caller that asks for more needs the feature.
    if (feature(Zan::GameNpcTradeAmountU16))
        addField(msg, amount);
    else
        addField(msg, static_cast<uint8_t>(amount));
}

// The store's offer requests share their opcode; the first byte says which.
constexpr uint8_t StoreHomePage = 0;
// These constants are typed as uint8_t because a field's type sets its width on the wire. What
// follows the byte differs for each: nothing for the home page, otherwise a category, an offer id
// or a search text first.
constexpr uint8_t StoreOffersOfCategory = 2;
constexpr uint8_t StoreOfferById = 4;
constexpr uint8_t StoreSearch = 5;

} // namespace

// --- NPC and player trade

void ProtocolGame::sendInspectNpcTrade(uint16_t itemId, int count)
{
    const auto msg = request(ClientOpcode::InspectNpcTrade, itemId);
    // The count is a plain int and is left to addCount, as in sendMove and sendEquipItem, instead
    // of being cast to a width here.
    addCount(*msg, count);
    send(msg);
}

void ProtocolGame::sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity,
                               bool buyWithBackpack)
{
    const auto msg = request(ClientOpcode::BuyItem, itemId, subType);
    // The amount stands in the middle of the message, so a width the server does not expect would
    // also shift the two flags behind it.
    addTradeAmount(*msg, amount);
    addField(*msg, ignoreCapacity);
    addField(*msg, buyWithBackpack);
    send(msg);
}

void ProtocolGame::sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreEquipped)
{
    // Starts like a purchase, but only one flag follows the amount.
    const auto msg = request(ClientOpcode::SellItem, itemId, subType);
    addTradeAmount(*msg, amount);
    addField(*msg, ignoreEquipped);
    send(msg);
}

void ProtocolGame::sendCloseNpcTrade() { send(request(ClientOpcode::CloseNpcTrade)); }

void ProtocolGame::sendRequestTrade(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    // The item is named by position, id and stack place; the creature id at the end names the
    // partner.
    send(request(ClientOpcode::RequestTrade, position, itemId, stackPos, creatureId));
}

void ProtocolGame::sendInspectTrade(bool counterOffer, uint8_t index)
{
    send(request(ClientOpcode::InspectTrade, counterOffer, index));
}

void ProtocolGame::sendAcceptTrade() { send(request(ClientOpcode::AcceptTrade)); }

void ProtocolGame::sendRejectTrade() { send(request(ClientOpcode::RejectTrade)); }

// --- market

void ProtocolGame::sendLeaveMarket() { send(request(ClientOpcode::LeaveMarket)); }

void ProtocolGame::sendBrowseMarket(uint8_t browseId, uint8_t browseType)
{
    const auto msg = request(ClientOpcode::BrowseMarket);
    // Versions from 1251 on send browseId as a byte and add browseType, widened to two bytes, only
    // when it is not 0: id 3 with type 0 is the byte 3 alone. Version 1250 and older ignore
    // browseId and write the two bytes of browseType even when it is 0.
    if (clientVersion() > 1250) {
        addField(*msg, browseId);
        if (browseType != 0)
            addField(*msg, uint16_t(browseType));
    } else {
        addField(*msg, uint16_t(browseType));
    }
    send(msg);
}

// Timestamp and counter together name an offer, here as in sendAcceptMarketOffer, so both must
// come from the same offer.
void ProtocolGame::sendCancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    send(request(ClientOpcode::CancelMarketOffer, timestamp, counter));
}

// Takes an amount after the offer's timestamp and counter, whereas cancelling concerns the offer
// as a whole.
void ProtocolGame::sendAcceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    send(request(ClientOpcode::AcceptMarketOffer, timestamp, counter, amount));
}

// --- store

void ProtocolGame::sendOpenStore(uint8_t serviceType, const std::string& category)
{
    const auto msg = request(ClientOpcode::OpenStore);
    // Without the feature the store is opened by the bare opcode, and both arguments are ignored.
    if (feature(Zan::GameStoreServiceType)) {
        addField(*msg, serviceType);
        addField(*msg, category);
    }
    send(msg);
}

void ProtocolGame::sendRequestStoreHome() { send(request(ClientOpcode::RequestStoreOffers, StoreHomePage)); }

void ProtocolGame::sendRequestStoreOffers(const std::string& categoryName, const std::string& subCategory,
                                          uint8_t sortOrder, uint8_t serviceType)
{
    // Both names are written even when one is empty, so the sort order and the service type keep
    // their place.
    send(request(ClientOpcode::RequestStoreOffers, StoreOffersOfCategory, categoryName, subCategory, sortOrder,
                 serviceType));
}

void ProtocolGame::sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType)
{
    // Ends in sort order and service type like the category and search requests; only the part
    // that selects the offers differs.
    send(request(ClientOpcode::RequestStoreOffers, StoreOfferById, offerId, sortOrder, serviceType));
}

void ProtocolGame::sendRequestStoreSearch(const std::string& searchText, uint8_t sortOrder, uint8_t serviceType)
{
    send(request(ClientOpcode::RequestStoreOffers, StoreSearch, searchText, sortOrder, serviceType));
}

void ProtocolGame::sendBuyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t sex,
                                     const std::string& location)
{
    const auto msg = request(ClientOpcode::BuyStoreOffer, offerId, productType);
    // The product types 1 to 5 are named (a character name, a new name ...);
    // 3 and 5 also take the sex, 5 a location.
    if (productType >= 1 && productType <= 5)
        addField(*msg, name);
    // The fields build up in a fixed order: type 1 sends the name, type 3 name and sex, type 5
    // name, sex and location. Type 0, or one above 5, ends after the offer id and the type.
    if (productType == 3 || productType == 5)
        addField(*msg, sex);
    if (productType == 5)
        addField(*msg, location);
    send(msg);
}

void ProtocolGame::sendOpenTransactionHistory(uint8_t entriesPerPage)
{
    send(request(ClientOpcode::OpenTransactionHistory, entriesPerPage));
}

void ProtocolGame::sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    const auto msg = request(ClientOpcode::RequestTransactionHistory);
    // The two forms swap widths. From 1097 on the page takes four bytes and the entries one, five
    // in all; up to 1096 the page takes two and the entries four, six in all. Page 2 with 10
    // entries thus differs in length as well as in layout.
    if (clientVersion() > 1096) {
        addField(*msg, page);
        addField(*msg, static_cast<uint8_t>(entriesPerPage));
    } else {
        addField(*msg, static_cast<uint16_t>(page));
        addField(*msg, entriesPerPage);
    }
    send(msg);
}

void ProtocolGame::sendTransferCoins(const std::string& recipient, uint16_t amount)
{
    send(request(ClientOpcode::TransferCoins, recipient, amount));
}

// --- prey, imbuement, stash, blessings

void ProtocolGame::sendPreyAction(uint8_t slot, uint8_t actionType, uint16_t index)
{
    // The index is sent for three actions only, in two widths: action 2 with index 7 adds one
    // byte, action 4 with index 300 adds two. For other actions it is ignored and the message ends
    // after the action type.
    const auto msg = request(ClientOpcode::PreyAction, slot, actionType);
    // Actions 2 and 5 pick a monster of the list, 4 one by its race.
    if (actionType == 2 || actionType == 5)
        addField(*msg, static_cast<uint8_t>(index));
    else if (actionType == 4)
        addField(*msg, index);
    send(msg);
}

void ProtocolGame::sendPreyRequest() { send(request(ClientOpcode::PreyRequest)); }

void ProtocolGame::sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm)
{
    send(request(ClientOpcode::ApplyImbuement, slot, imbuementId, protectionCharm));
}

void ProtocolGame::sendClearImbuement(uint8_t slot) { send(request(ClientOpcode::ClearImbuement, slot)); }

void ProtocolGame::sendCloseImbuingWindow() { send(request(ClientOpcode::CloseImbuingWindow)); }

void ProtocolGame::sendImbuementDurations(bool isOpen) { send(request(ClientOpcode::ImbuementDurations, isOpen)); }

void ProtocolGame::sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos)
{
    constexpr uint8_t Withdraw = 3; // the withdraw action of the stash request
    // The action byte goes first, ahead of the item. The count is four bytes wide, unlike the
    // two-byte amounts of the trade and market requests.
    send(request(ClientOpcode::Stash, Withdraw, itemId, count, stackPos));
}

void ProtocolGame::sendRequestBless() { send(request(ClientOpcode::RequestBless)); }

// --- quick loot, inspection

void ProtocolGame::sendQuickLoot(uint8_t variant, const ItemPtr& item)
{
    const auto msg = request(ClientOpcode::QuickLoot);
    // Below 1332 the variant is not sent, yet it still decides further down whether the item's id
    // and stack place follow.
    if (clientVersion() >= 1332)
        addField(*msg, variant);
    // No item, or one that is nowhere on the map, is named by position 0.
    const bool placed = item && item->getPosition().isValid();
    // The item pointer is tested before its position is read, so a null item is allowed here and
    // ends up as position 0.
    addField(*msg, placed ? item->getPosition() : Position(0, 0, 0));
    // Variant 2 ends after the position. The others add id and stack place, both 0 for a null
    // item; an item whose position is not valid still sends its own id and stack place.
    if (variant != 2) {
        addField(*msg, item ? static_cast<uint16_t>(item->getId()) : uint16_t(0));
        addField(*msg, item ? static_cast<uint8_t>(item->getStackPos()) : uint8_t(0));
    }
    send(msg);
}

void ProtocolGame::sendQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& listedItems)
{
    // The size goes out as the script gave it.
    const auto msg = request(ClientOpcode::QuickLootBlackWhiteList, filter, size);
    // The ids follow without a count of their own, so the size sent before them is what tells the
    // reader how many there are; the caller must make it match the list.
    for (const uint16_t id : listedItems)
        addField(*msg, id);
    send(msg);
}

void ProtocolGame::sendInspectionNormalObject(const Position& position)
{
    constexpr uint8_t OnTheMap = 0; // the inspection of a thing on the map
    // Shares its opcode with sendInspectionObject. The first byte tells the two apart: here a
    // position follows it, there an item id and a count.
    send(request(ClientOpcode::Inspection, OnTheMap, position));
}

void ProtocolGame::sendInspectionObject(Zan::InspectObjectTypes inspectionType, uint16_t itemId, uint8_t itemCount)
{
    send(request(ClientOpcode::Inspection, static_cast<uint8_t>(inspectionType), itemId, itemCount));
}

// --- bestiary, charms, cyclopedia, bosstiary

void ProtocolGame::sendRequestBestiary() { send(request(ClientOpcode::RequestBestiary)); }

void ProtocolGame::sendRequestBestiaryOverview(const std::string& categoryName)
{
    constexpr uint8_t ByClass = 0; // an overview of one class, by its name
    // The zero byte must precede the name, as it tells the reader that a name follows.
    send(request(ClientOpcode::BestiaryOverview, ByClass, categoryName));
}

void ProtocolGame::sendRequestBestiarySearch(uint16_t raceId) { send(request(ClientOpcode::BestiarySearch, raceId)); }

void ProtocolGame::sendBuyCharmRune(uint8_t runeId, uint8_t action, uint16_t raceId)
{
    send(request(ClientOpcode::BuyCharmRune, runeId, action, raceId));
}

void ProtocolGame::sendRequestCharacterInfo(uint32_t playerId, Zan::CyclopediaCharacterInfoType_t infoType,
                                            uint16_t entriesPerPage, uint16_t page)
{
    const auto msg = request(ClientOpcode::CharacterInfo, playerId, static_cast<uint8_t>(infoType));
    // The recent deaths (3) and kills (4) come in pages.
    if (infoType == 3 || infoType == 4) {
        // The page size goes before the page number: 10 entries of page 2 are sent as 10, then 2.
        // For other info types both arguments are ignored and the message ends after the type.
        addField(*msg, entriesPerPage);
        addField(*msg, page);
    }
    send(msg);
}

void ProtocolGame::sendCyclopediaHouseAuction(Zan::CyclopediaHouseAuctionType_t type, uint32_t houseId,
                                              uint32_t timestamp, uint64_t bidValue, const std::string& name)
{
    const auto msg = request(ClientOpcode::CyclopediaHouseAuction, static_cast<uint8_t>(type));
    // Each type sends only the arguments it needs, and the rest are dropped without notice. Type 1
    // with house 20 and a bid of 500 sends 20 and 500; types 4 to 7 send the house id alone. A
    // type outside 0 to 7 goes out as its own byte with nothing after it.
    switch (type) {
    case 0: addField(*msg, name); break;
    case 1:
        addField(*msg, houseId);
        addField(*msg, bidValue);
        break;
    case 2:
        addField(*msg, houseId);
        addField(*msg, timestamp);
        break;
    case 3:
        // The one type that uses all four arguments. The name goes before the bid, the reverse of
        // the parameter order.
        addField(*msg, houseId);
        addField(*msg, timestamp);
        addField(*msg, name);
        addField(*msg, bidValue);
        break;
    case 4:
    case 5:
    case 6:
    case 7: addField(*msg, houseId); break;
    default: break;
    }
    send(msg);
}

void ProtocolGame::sendRequestBosstiaryInfo() { send(request(ClientOpcode::BosstiaryInfo)); }

void ProtocolGame::sendRequestBossSlotInfo() { send(request(ClientOpcode::BossSlotInfo)); }

void ProtocolGame::sendRequestBossSlotAction(uint8_t action, uint32_t raceId)
{
    send(request(ClientOpcode::BossSlotAction, action, raceId));
}

void ProtocolGame::sendStatusTrackerBestiary(uint16_t raceId, bool status)
{
    // The status says whether the race is to be tracked, so one request serves for both switching
    // it on and off.
    send(request(ClientOpcode::BestiaryTracker, raceId, status));
}
