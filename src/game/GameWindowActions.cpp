// The requests of the game's windows: NPC and player trade, the market, the
// store, prey, imbuements, the stash, highscores, blessings, quick loot,
// inspection, the bestiary, the cyclopedia and the bosstiary; and the
// outfit window the server opens. Each action checks the action gate (the
// few that go out whenever a session exists say so in Game.h); the request
// itself is the server session's writer.
#include "game/Game.h"

#include "game/AttachedEffect.h"
#include "game/Creature.h"
#include "game/GameLuaEvents.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"

// --- NPC and player trade

void Game::inspectNpcTrade(const ItemPtr& item)
{
    // The test must come before sendGuarded: its arguments read the item and are evaluated before
    // the call, so the gate could not stop a null item from being dereferenced.
    if (!item)
        return;
    // Only a stackable item reports its own count: a stack of 50 sends 50, and an item that does
    // not stack sends 1 whatever its subtype holds.
    sendGuarded(&ServerSession::sendInspectNpcTrade, static_cast<uint16_t>(item->getId()),
                item->isStackable() ? item->getCountOrSubType() : 1);
}

void Game::buyItem(const ItemPtr& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack)
{
    if (!item)
        return;
    // Two quantities travel here. The item's own count or subtype goes as one byte and belongs to
    // the item's description, while the number of items wanted is the separate 16-bit amount.
    sendGuarded(&ServerSession::sendBuyItem, static_cast<uint16_t>(item->getId()),
                static_cast<uint8_t>(item->getCountOrSubType()), amount, ignoreCapacity, buyWithBackpack);
}

void Game::sellItem(const ItemPtr& item, uint16_t amount, bool ignoreEquipped)
{
    if (!item)
        return;
    // Takes getSubType where buyItem takes getCountOrSubType, so the two calls are not
    // interchangeable for the same item. The number to sell is in amount alone.
    sendGuarded(&ServerSession::sendSellItem, static_cast<uint16_t>(item->getId()),
                static_cast<uint8_t>(item->getSubType()), amount, ignoreEquipped);
}

void Game::closeNpcTrade() { sendGuarded(&ServerSession::sendCloseNpcTrade); }

void Game::requestTrade(const ItemPtr& item, const CreaturePtr& creature)
{
    // Both objects are read while the arguments are built, so either one missing ends the call.
    if (!item || !creature)
        return;
    // The item is named by its place, its id and its stack position together, and the partner by
    // creature id. The values are read at the moment of the call, so an item that has moved since
    // it was picked is described by its current position.
    sendGuarded(&ServerSession::sendRequestTrade, item->getPosition(), static_cast<uint16_t>(item->getId()),
                static_cast<uint8_t>(item->getStackPos()), creature->getId());
}

void Game::inspectTrade(bool counterOffer, uint8_t index)
{
    sendGuarded(&ServerSession::sendInspectTrade, counterOffer, index);
}

void Game::acceptTrade() { sendGuarded(&ServerSession::sendAcceptTrade); }

void Game::rejectTrade() { sendGuarded(&ServerSession::sendRejectTrade); }

// --- market

void Game::leaveMarket()
{
    // Skips the action gate, so the market can be left while the player is dead or no longer
    // online. The pointer is copied because the send may end the session and clear m_session.
    if (const ServerSessionPtr session = m_session)
        session->sendLeaveMarket();
    // Raised with or without a session, and without waiting for the server, so the scripts hear of
    // the leave even when no request could be sent.
    raiseGameEvent("onMarketLeave");
}

void Game::browseMarket(uint8_t browseId, uint8_t browseType)
{
    sendGuarded(&ServerSession::sendBrowseMarket, browseId, browseType);
}

void Game::createMarketOffer(uint8_t type, uint16_t itemId, uint8_t itemTier, uint16_t amount, uint64_t price,
                             uint8_t anonymous)
{
    sendGuarded(&ServerSession::sendCreateMarketOffer, type, itemId, itemTier, amount, price, anonymous);
}

// An offer is named by its timestamp and counter together. acceptMarketOffer uses the same pair
// and adds the amount to take, whereas a cancel carries no amount and so concerns the offer as a
// whole.
void Game::cancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    sendGuarded(&ServerSession::sendCancelMarketOffer, timestamp, counter);
}

void Game::acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    sendGuarded(&ServerSession::sendAcceptMarketOffer, timestamp, counter, amount);
}

// --- store

void Game::openStore(uint8_t serviceType, const std::string& category)
{
    sendGuarded(&ServerSession::sendOpenStore, serviceType, category);
}

// Shares its name with the session's writer, but this is the guarded way in; the same holds for
// the other methods here whose names begin with send, except sendStatusTrackerBestiary, which
// skips the gate.
void Game::sendRequestStoreHome() { sendGuarded(&ServerSession::sendRequestStoreHome); }

void Game::requestStoreOffers(const std::string& categoryName, const std::string& subCategory, uint8_t sortOrder,
                              uint8_t serviceType)
{
    sendGuarded(&ServerSession::sendRequestStoreOffers, categoryName, subCategory, sortOrder, serviceType);
}

void Game::sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType)
{
    sendGuarded(&ServerSession::sendRequestStoreOfferById, offerId, sortOrder, serviceType);
}

void Game::sendRequestStoreSearch(const std::string& searchText, uint8_t sortOrder, uint8_t serviceType)
{
    sendGuarded(&ServerSession::sendRequestStoreSearch, searchText, sortOrder, serviceType);
}

// The name, sex and location are handed over for every product type; nothing here picks the ones
// that a given type uses.
void Game::buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t sex,
                         const std::string& location)
{
    sendGuarded(&ServerSession::sendBuyStoreOffer, offerId, productType, name, sex, location);
}

// Sets the page size in 8 bits, while requestTransactionHistory takes it in 32 bits along with a
// page number, so a size above 255 can be passed only there.
void Game::openTransactionHistory(uint8_t entriesPerPage)
{
    sendGuarded(&ServerSession::sendOpenTransactionHistory, entriesPerPage);
}

void Game::requestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    sendGuarded(&ServerSession::sendRequestTransactionHistory, page, entriesPerPage);
}

void Game::transferCoins(const std::string& recipient, uint16_t amount)
{
    sendGuarded(&ServerSession::sendTransferCoins, recipient, amount);
}

// --- prey, imbuement, stash, highscores, blessings

void Game::preyAction(uint8_t slot, uint8_t actionType, uint16_t index)
{
    sendGuarded(&ServerSession::sendPreyAction, slot, actionType, index);
}

void Game::preyRequest() { sendGuarded(&ServerSession::sendPreyRequest); }

void Game::applyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm)
{
    sendGuarded(&ServerSession::sendApplyImbuement, slot, imbuementId, protectionCharm);
}

void Game::clearImbuement(uint8_t slot) { sendGuarded(&ServerSession::sendClearImbuement, slot); }

void Game::closeImbuingWindow() { sendGuarded(&ServerSession::sendCloseImbuingWindow); }

void Game::imbuementDurations(bool isOpen) { sendGuarded(&ServerSession::sendImbuementDurations, isOpen); }

void Game::stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos)
{
    sendGuarded(&ServerSession::sendStashWithdraw, itemId, count, stackPos);
}

void Game::requestHighscore(uint8_t action, uint8_t category, uint32_t vocation, const std::string& world,
                            uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t totalPages)
{
    sendGuarded(&ServerSession::sendRequestHighscore, action, category, vocation, world, worldType, battlEye, page,
                totalPages);
}

void Game::requestBless() { sendGuarded(&ServerSession::sendRequestBless); }

// --- quick loot, inspection, item information

void Game::sendQuickLoot(uint8_t variant, const ItemPtr& item)
{
    // The item is handed on as a pointer and not read here, so there is no null test as in the
    // trade actions: a null item reaches the writer as it is.
    sendGuarded(&ServerSession::sendQuickLoot, variant, item);
}

// The size is the caller's own figure and is not derived from listedItems or compared with it, so
// a caller that changes the list has to update both.
void Game::requestQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& listedItems)
{
    sendGuarded(&ServerSession::sendQuickLootBlackWhiteList, filter, size, listedItems);
}

void Game::openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                  uint8_t stackPos, bool useMainAsFallback)
{
    sendGuarded(&ServerSession::sendOpenContainerQuickLoot, action, category, position, itemId, stackPos,
                useMainAsFallback);
}

void Game::inspectionNormalObject(const Position& position)
{
    sendGuarded(&ServerSession::sendInspectionNormalObject, position);
}

void Game::inspectionObject(Zan::InspectObjectTypes inspectionType, uint16_t itemId, uint8_t itemCount)
{
    // Only the types 1 and 3 make a request. Any other value, 2 included, is dropped without a
    // message or an event.
    if (inspectionType != 1 && inspectionType != 3)
        return;
    sendGuarded(&ServerSession::sendInspectionObject, inspectionType, itemId, itemCount);
}

// --- bestiary, charms, cyclopedia, bosstiary

void Game::requestBestiary() { sendGuarded(&ServerSession::sendRequestBestiary); }

void Game::requestBestiaryOverview(const std::string& categoryName)
{
    sendGuarded(&ServerSession::sendRequestBestiaryOverview, categoryName);
}

void Game::requestBestiarySearch(uint16_t raceId) { sendGuarded(&ServerSession::sendRequestBestiarySearch, raceId); }

void Game::BuyCharmRune(uint8_t runeId, uint8_t action, uint16_t raceId)
{
    sendGuarded(&ServerSession::sendBuyCharmRune, runeId, action, raceId);
}

// The page size comes before the page number here, the reverse of requestTransactionHistory. Both
// are integers, so swapped arguments would still compile.
void Game::requestCharacterInfo(uint32_t playerId, Zan::CyclopediaCharacterInfoType_t infoType, uint16_t entriesPerPage,
                                uint16_t page)
{
    sendGuarded(&ServerSession::sendRequestCharacterInfo, playerId, infoType, entriesPerPage, page);
}

void Game::sendCyclopediaHouseAuction(Zan::CyclopediaHouseAuctionType_t type, uint32_t houseId, uint32_t timestamp,
                                      uint64_t bidValue, const std::string& name)
{
    sendGuarded(&ServerSession::sendCyclopediaHouseAuction, type, houseId, timestamp, bidValue, name);
}

void Game::requestBosstiaryInfo() { sendGuarded(&ServerSession::sendRequestBosstiaryInfo); }

void Game::requestBossSlootInfo() { sendGuarded(&ServerSession::sendRequestBossSlotInfo); }

void Game::requestBossSlotAction(uint8_t action, uint32_t raceId)
{
    sendGuarded(&ServerSession::sendRequestBossSlotAction, action, raceId);
}

// Goes out whenever a session exists, without the tests for being online and alive, so a tracker
// change made while the player is dead is still sent. The copied pointer keeps the session alive
// during the send.
void Game::sendStatusTrackerBestiary(uint16_t raceId, bool status)
{
    if (const ServerSessionPtr session = m_session)
        session->sendStatusTrackerBestiary(raceId, status);
}

// --- the outfit window

void Game::processOpenOutfitWindow(const Outfit& currentOutfit, const std::vector<OutfitEntry>& outfits,
                                   const std::vector<MountEntry>& mounts, const std::vector<NamedEntry>& familiars,
                                   const std::vector<NamedEntry>& wings, const std::vector<NamedEntry>& auras,
                                   const std::vector<NamedEntry>& effects, const std::vector<NamedEntry>& shaders)
{
    // The window gets creatures made for it alone. They take their looks from the server's message
    // and are not placed on the map here, so turning or dressing them in the window leaves the
    // local player as it is.
    const auto preview = std::make_shared<Creature>();
    preview->setDirection(Zan::South);
    preview->setOutfit(currentOutfit);
    // Without a local player the preview is still shown, only with no attached effects.
    if (m_localPlayer) {
        // Each effect is cloned because the original stays attached to the player; attaching the
        // same object to both creatures would make them share its state.
        for (const AttachedEffectPtr& effect : m_localPlayer->getAttachedEffects())
            preview->attachEffect(effect->clone());
    }

    // Stays null when the mounts feature is off, and is passed to the event that way, so the
    // handler has to expect a missing mount preview.
    CreaturePtr mountPreview;
    if (getFeature(Zan::GamePlayerMounts)) {
        Outfit mountOutfit;
        mountOutfit.setCategory(ThingCategoryCreature);
        // The mount is shown as a creature of its own: its id becomes the main id of a fresh
        // outfit. If the current outfit has id 128 and mount 368, the first preview wears 128 with
        // its mount and the second is just 368.
        mountOutfit.setId(currentOutfit.getMount());
        mountPreview = std::make_shared<Creature>();
        mountPreview->setDirection(Zan::South);
        mountPreview->setOutfit(mountOutfit);
    }

    // Handlers receive these nine values by position, with the mount preview between the outfits
    // and the mounts. Adding or moving one changes what every later parameter of a handler means,
    // so the scripts must change along with it.
    raiseGameEvent("onOpenOutfitWindow", preview, outfits, mountPreview, mounts, familiars, wings, auras, effects,
                   shaders);
}
