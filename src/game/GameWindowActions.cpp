// The requests of the game's windows: NPC and player trade, the market, the
// store, prey, imbuements, the stash, highscores, blessings, quick loot,
// inspection, the bestiary, the cyclopedia and the bosstiary; and the
// outfit window the server opens.
#include "game/Game.h"

#include "game/AttachedEffect.h"
#include "game/Creature.h"
#include "game/GameLuaEvents.h"
#include "game/GameRequestFields.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "net/OutputMessage.h"
#include "protocol/ProtocolGame.h"

using gamerequest::addCount;
using gamerequest::addPosition;

namespace {

void addTradeAmount(OutputMessage& msg, uint16_t amount)
{
    if (g_game.getFeature(Zan::GameNpcTradeAmountU16))
        msg.addU16(amount);
    else
        msg.addU8(static_cast<uint8_t>(amount));
}

} // namespace

// --- NPC and player trade

void Game::inspectNpcTrade(const ItemPtr& item)
{
    if (!item)
        return;
    sendGuarded(0x79, [&](OutputMessage& msg) {
        msg.addU16(static_cast<uint16_t>(item->getId()));
        addCount(msg, item->isStackable() ? item->getCountOrSubType() : 1);
    });
}

void Game::buyItem(const ItemPtr& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack)
{
    if (!item)
        return;
    sendGuarded(0x7A, [&](OutputMessage& msg) {
        msg.addU16(static_cast<uint16_t>(item->getId()));
        msg.addU8(static_cast<uint8_t>(item->getCountOrSubType()));
        addTradeAmount(msg, amount);
        msg.addU8(ignoreCapacity ? 1 : 0);
        msg.addU8(buyWithBackpack ? 1 : 0);
    });
}

void Game::sellItem(const ItemPtr& item, uint16_t amount, bool ignoreEquipped)
{
    if (!item)
        return;
    sendGuarded(0x7B, [&](OutputMessage& msg) {
        msg.addU16(static_cast<uint16_t>(item->getId()));
        msg.addU8(static_cast<uint8_t>(item->getSubType()));
        addTradeAmount(msg, amount);
        msg.addU8(ignoreEquipped ? 1 : 0);
    });
}

void Game::closeNpcTrade() { sendGuarded(0x7C); }

void Game::requestTrade(const ItemPtr& item, const CreaturePtr& creature)
{
    if (!item || !creature)
        return;
    sendGuarded(0x7D, [&](OutputMessage& msg) {
        addPosition(msg, item->getPosition());
        msg.addU16(static_cast<uint16_t>(item->getId()));
        msg.addU8(static_cast<uint8_t>(item->getStackPos()));
        msg.addU32(creature->getId());
    });
}

void Game::inspectTrade(bool counterOffer, uint8_t index)
{
    sendGuarded(0x7E, [=](OutputMessage& msg) {
        msg.addU8(counterOffer ? 1 : 0);
        msg.addU8(index);
    });
}

void Game::acceptTrade() { sendGuarded(0x7F); }

void Game::rejectTrade() { sendGuarded(0x80); }

// --- market

void Game::leaveMarket()
{
    sendRequest(m_protocolGame, 0xF4);
    raiseGameEvent("onMarketLeave");
}

void Game::browseMarket(uint8_t browseId, uint8_t browseType)
{
    sendGuarded(0xF5, [=, this](OutputMessage& msg) {
        if (getClientVersion() > 1250) {
            msg.addU8(browseId);
            if (browseType != 0)
                msg.addU16(browseType);
        } else {
            msg.addU16(browseType);
        }
    });
}

void Game::createMarketOffer(uint8_t type, uint16_t itemId, uint8_t itemTier, uint16_t amount, uint64_t price,
                             uint8_t anonymous)
{
    if (const ProtocolGamePtr protocol = actionProtocol())
        protocol->sendCreateMarketOffer(type, itemId, itemTier, amount, price, anonymous);
}

void Game::cancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    sendGuarded(0xF7, [=](OutputMessage& msg) {
        msg.addU32(timestamp);
        msg.addU16(counter);
    });
}

void Game::acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    sendGuarded(0xF8, [=](OutputMessage& msg) {
        msg.addU32(timestamp);
        msg.addU16(counter);
        msg.addU16(amount);
    });
}

// --- store

void Game::openStore(uint8_t serviceType, const std::string& category)
{
    sendGuarded(0xFA, [&](OutputMessage& msg) {
        if (getFeature(Zan::GameStoreServiceType)) {
            msg.addU8(serviceType);
            msg.addString(category);
        }
    });
}

void Game::sendRequestStoreHome()
{
    sendGuarded(0xFB, [](OutputMessage& msg) { msg.addU8(0); });
}

void Game::requestStoreOffers(const std::string& categoryName, const std::string& subCategory, uint8_t sortOrder,
                              uint8_t serviceType)
{
    sendGuarded(0xFB, [&](OutputMessage& msg) {
        msg.addU8(2);
        msg.addString(categoryName);
        msg.addString(subCategory);
        msg.addU8(sortOrder);
        msg.addU8(serviceType);
    });
}

void Game::sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType)
{
    sendGuarded(0xFB, [=](OutputMessage& msg) {
        msg.addU8(4);
        msg.addU32(offerId);
        msg.addU8(sortOrder);
        msg.addU8(serviceType);
    });
}

void Game::sendRequestStoreSearch(const std::string& searchText, uint8_t sortOrder, uint8_t serviceType)
{
    sendGuarded(0xFB, [&](OutputMessage& msg) {
        msg.addU8(5);
        msg.addString(searchText);
        msg.addU8(sortOrder);
        msg.addU8(serviceType);
    });
}

void Game::buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t sex,
                         const std::string& location)
{
    sendGuarded(0xFC, [&](OutputMessage& msg) {
        msg.addU32(offerId);
        msg.addU8(productType);
        if (productType >= 1 && productType <= 5)
            msg.addString(name);
        if (productType == 3 || productType == 5)
            msg.addU8(sex);
        if (productType == 5)
            msg.addString(location);
    });
}

void Game::openTransactionHistory(uint8_t entriesPerPage)
{
    sendGuarded(0xFD, [=](OutputMessage& msg) { msg.addU8(entriesPerPage); });
}

void Game::requestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    sendGuarded(0xFE, [=, this](OutputMessage& msg) {
        if (getClientVersion() > 1096) {
            msg.addU32(page);
            msg.addU8(static_cast<uint8_t>(entriesPerPage));
        } else {
            msg.addU16(static_cast<uint16_t>(page));
            msg.addU32(entriesPerPage);
        }
    });
}

void Game::transferCoins(const std::string& recipient, uint16_t amount)
{
    sendGuarded(0xEF, [&](OutputMessage& msg) {
        msg.addString(recipient);
        msg.addU16(amount);
    });
}

// --- prey, imbuement, stash, highscores, blessings

void Game::preyAction(uint8_t slot, uint8_t actionType, uint16_t index)
{
    sendGuarded(0xEB, [=](OutputMessage& msg) {
        msg.addU8(slot);
        msg.addU8(actionType);
        if (actionType == 2 || actionType == 5)
            msg.addU8(static_cast<uint8_t>(index));
        else if (actionType == 4)
            msg.addU16(index);
    });
}

void Game::preyRequest() { sendGuarded(0xED); }

void Game::applyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm)
{
    sendGuarded(0xD5, [=](OutputMessage& msg) {
        msg.addU8(slot);
        msg.addU32(imbuementId);
        msg.addU8(protectionCharm ? 1 : 0);
    });
}

void Game::clearImbuement(uint8_t slot)
{
    sendGuarded(0xD6, [=](OutputMessage& msg) { msg.addU8(slot); });
}

void Game::closeImbuingWindow() { sendGuarded(0xD7); }

void Game::imbuementDurations(bool isOpen)
{
    sendGuarded(0x60, [=](OutputMessage& msg) { msg.addU8(isOpen ? 1 : 0); });
}

void Game::stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos)
{
    sendGuarded(0x28, [=](OutputMessage& msg) {
        msg.addU8(3); // the withdraw action of the stash request
        msg.addU16(itemId);
        msg.addU32(count);
        msg.addU8(stackPos);
    });
}

void Game::requestHighscore(uint8_t action, uint8_t category, uint32_t vocation, const std::string& world,
                            uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t totalPages)
{
    if (const ProtocolGamePtr protocol = actionProtocol())
        protocol->sendRequestHighscore(action, category, vocation, world, worldType, battlEye, page, totalPages);
}

void Game::requestBless() { sendGuarded(0xCF); }

// --- quick loot, inspection, item information

void Game::sendQuickLoot(uint8_t variant, const ItemPtr& item)
{
    sendGuarded(0x8F, [&](OutputMessage& msg) {
        if (getClientVersion() >= 1332)
            msg.addU8(variant);
        const bool placed = item && item->getPosition().isValid();
        addPosition(msg, placed ? item->getPosition() : Position(0, 0, 0));
        if (variant != 2) {
            msg.addU16(item ? static_cast<uint16_t>(item->getId()) : 0);
            msg.addU8(item ? static_cast<uint8_t>(item->getStackPos()) : 0);
        }
    });
}

void Game::requestQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& listedItems)
{
    sendGuarded(0x91, [&](OutputMessage& msg) {
        msg.addU8(filter);
        // The size goes out as the script gave it.
        msg.addU16(size);
        for (const uint16_t id : listedItems)
            msg.addU16(id);
    });
}

void Game::openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                  uint8_t stackPos, bool useMainAsFallback)
{
    if (const ProtocolGamePtr protocol = actionProtocol())
        protocol->sendOpenContainerQuickLoot(action, category, position, itemId, stackPos, useMainAsFallback);
}

void Game::inspectionNormalObject(const Position& position)
{
    sendGuarded(0xCD, [&](OutputMessage& msg) {
        msg.addU8(0);
        addPosition(msg, position);
    });
}

void Game::inspectionObject(Zan::InspectObjectTypes inspectionType, uint16_t itemId, uint8_t itemCount)
{
    if (inspectionType != 1 && inspectionType != 3)
        return;
    sendGuarded(0xCD, [=](OutputMessage& msg) {
        msg.addU8(inspectionType);
        msg.addU16(itemId);
        msg.addU8(itemCount);
    });
}

// --- bestiary, charms, cyclopedia, bosstiary

void Game::requestBestiary() { sendGuarded(0xE1); }

void Game::requestBestiaryOverview(const std::string& categoryName)
{
    sendGuarded(0xE2, [&](OutputMessage& msg) {
        msg.addU8(0);
        msg.addString(categoryName);
    });
}

void Game::requestBestiarySearch(uint16_t raceId)
{
    sendGuarded(0xE3, [=](OutputMessage& msg) { msg.addU16(raceId); });
}

void Game::BuyCharmRune(uint8_t runeId, uint8_t action, uint16_t raceId)
{
    sendGuarded(0xE4, [=](OutputMessage& msg) {
        msg.addU8(runeId);
        msg.addU8(action);
        msg.addU16(raceId);
    });
}

void Game::requestCharacterInfo(uint32_t playerId, Zan::CyclopediaCharacterInfoType_t infoType,
                                uint16_t entriesPerPage, uint16_t page)
{
    sendGuarded(0xE5, [=](OutputMessage& msg) {
        msg.addU32(playerId);
        msg.addU8(infoType);
        if (infoType == 3 || infoType == 4) {
            msg.addU16(entriesPerPage);
            msg.addU16(page);
        }
    });
}

void Game::sendCyclopediaHouseAuction(Zan::CyclopediaHouseAuctionType_t type, uint32_t houseId, uint32_t timestamp,
                                      uint64_t bidValue, const std::string& name)
{
    sendGuarded(0xAD, [&](OutputMessage& msg) {
        msg.addU8(type);
        switch (type) {
        case 0:
            msg.addString(name);
            break;
        case 1:
            msg.addU32(houseId);
            msg.addU64(bidValue);
            break;
        case 2:
            msg.addU32(houseId);
            msg.addU32(timestamp);
            break;
        case 3:
            msg.addU32(houseId);
            msg.addU32(timestamp);
            msg.addString(name);
            msg.addU64(bidValue);
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            msg.addU32(houseId);
            break;
        default:
            break;
        }
    });
}

void Game::requestBosstiaryInfo() { sendGuarded(0xAE); }

void Game::requestBossSlootInfo() { sendGuarded(0xAF); }

void Game::requestBossSlotAction(uint8_t action, uint32_t raceId)
{
    sendGuarded(0xB0, [=](OutputMessage& msg) {
        msg.addU8(action);
        msg.addU32(raceId);
    });
}

void Game::sendStatusTrackerBestiary(uint16_t raceId, bool status)
{
    sendRequest(m_protocolGame, 0x2A, [=](OutputMessage& msg) {
        msg.addU16(raceId);
        msg.addU8(status ? 1 : 0);
    });
}

// --- the outfit window

void Game::processOpenOutfitWindow(const Outfit& currentOutfit, const std::vector<OutfitEntry>& outfits,
                                   const std::vector<MountEntry>& mounts, const std::vector<NamedEntry>& familiars,
                                   const std::vector<NamedEntry>& wings, const std::vector<NamedEntry>& auras,
                                   const std::vector<NamedEntry>& effects, const std::vector<NamedEntry>& shaders)
{
    const auto preview = std::make_shared<Creature>();
    preview->setDirection(Zan::South);
    preview->setOutfit(currentOutfit);
    if (m_localPlayer) {
        for (const AttachedEffectPtr& effect : m_localPlayer->getAttachedEffects())
            preview->attachEffect(effect->clone());
    }

    CreaturePtr mountPreview;
    if (getFeature(Zan::GamePlayerMounts)) {
        Outfit mountOutfit;
        mountOutfit.setCategory(ThingCategoryCreature);
        mountOutfit.setId(currentOutfit.getMount());
        mountPreview = std::make_shared<Creature>();
        mountPreview->setDirection(Zan::South);
        mountPreview->setOutfit(mountOutfit);
    }

    raiseGameEvent("onOpenOutfitWindow", preview, outfits, mountPreview, mounts, familiars, wings, auras, effects,
                   shaders);
}
