#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/GameConst.h"
#include "game/declarations.h"
#include "net/Connection.h"
#include "net/PacketPlayer.h"
#include "net/PacketRecorder.h"
#include "stdext/Position.h"

class Outfit;

// What the game session needs of its link to a game server: the link's life
// (login, replay, recording, its state, the disconnection) and every request
// the client sends. The game protocol implements it; src/protocol sits above
// the game and the map, so the game session makes its sessions through the
// maker the program's start-up hands it (Game::setSessionMaker), and never
// sees the protocol's class.
//
// Threads: as the game session's, the dispatcher and Lua thread.
class ServerSession {
public:
    virtual ~ServerSession() = default;

    // --- the link
    // Keeps the credentials until the login packet is written and connects;
    // the login packet goes out when the link is up (or when the server's
    // challenge arrives).
    virtual void login(std::string_view accountName, std::string_view accountPassword, std::string_view host,
                       uint16_t port, std::string_view characterName, std::string_view authenticatorToken,
                       std::string_view sessionKey) = 0;
    // Records the session's messages (set before the login).
    virtual void setRecorder(const PacketRecorderPtr& recorder) = 0;
    // Replays a record as if a server sent it.
    virtual void playRecord(const PacketPlayerPtr& player) = 0;
    virtual bool isConnected() const = 0;
    // The link's connection (null while there is none, or during a replay).
    virtual const ConnectionPtr& getConnection() const = 0;
    virtual void disconnect() = 0;

    // --- requests: every request the client sends but the login packet.
    // None checks the session's state, which the game session's action does
    // first; a text or list too long for one message raises the message's own
    // exception and nothing is sent.

    // The session; the enter-game request and the ping answer are the
    // protocol's own answers to the server.
    virtual void sendEnterGame() = 0;
    virtual void sendPingBack() = 0;
    virtual void sendLogout() = 0;
    virtual void sendPing() = 0;
    virtual void sendExtendedOpcode(uint8_t opcode, const std::string& buffer) = 0;
    virtual void sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode) = 0;
    virtual void sendChangeMapAwareRange(uint8_t xrange, uint8_t yrange) = 0;
    virtual void sendTyping(bool typing) = 0;

    // Walking, things, containers and targets. A direction without a step
    // (or a turn) sends nothing.
    virtual void sendWalk(Zan::Direction direction) = 0;
    virtual void sendAutoWalk(const std::vector<Zan::Direction>& path) = 0;
    virtual void sendTurn(Zan::Direction direction) = 0;
    virtual void sendStop() = 0;
    virtual void sendLook(const Position& position, uint16_t thingId, uint8_t stackPos) = 0;
    virtual void sendLookInBattleList(uint32_t creatureId) = 0;
    virtual void sendMove(const Position& fromPos, uint16_t thingId, uint8_t stackPos, const Position& toPos,
                          int count) = 0;
    virtual void sendRotate(const Position& position, uint16_t itemId, uint8_t stackPos) = 0;
    virtual void sendWrap(const Position& position, uint16_t itemId, uint8_t stackPos) = 0;
    virtual void sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index) = 0;
    virtual void sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos, const Position& toPos,
                                 uint16_t toThingId, uint8_t toStackPos) = 0;
    virtual void sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos,
                                   uint32_t creatureId) = 0;
    virtual void sendUpContainer(uint8_t containerId) = 0;
    virtual void sendCloseContainer(uint8_t containerId) = 0;
    virtual void sendRefreshContainer(uint8_t containerId) = 0;
    virtual void sendSeekInContainer(uint8_t containerId, uint16_t index) = 0;
    virtual void sendBrowseField(const Position& position) = 0;
    virtual void sendEquipItem(const ItemPtr& item) = 0;
    virtual void sendGmTeleport(const Position& position) = 0;
    virtual void sendMountStatus(bool mounted) = 0;
    virtual void sendRequestItemInfo(uint8_t subType, uint16_t itemId, uint8_t index) = 0;
    virtual void sendAttack(uint32_t creatureId, uint32_t sequence) = 0;
    virtual void sendFollow(uint32_t creatureId, uint32_t sequence) = 0;
    virtual void sendCancelAttackAndFollow() = 0;

    // Talk, channels, the party, the outfit, the VIP list, reports, windows
    // and quests. An empty talk message sends nothing; one over 255 bytes
    // logs "message too large" and sends nothing.
    virtual void sendTalk(Zan::MessageMode mode, uint16_t channelId, const std::string& receiver,
                          const std::string& message) = 0;
    virtual void sendOpenPrivateChannel(const std::string& receiver) = 0;
    virtual void sendRequestChannels() = 0;
    virtual void sendJoinChannel(uint16_t channelId) = 0;
    virtual void sendLeaveChannel(uint16_t channelId) = 0;
    virtual void sendCloseNpcChannel() = 0;
    virtual void sendOpenOwnChannel() = 0;
    virtual void sendInviteToOwnChannel(const std::string& name) = 0;
    virtual void sendExcludeFromOwnChannel(const std::string& name) = 0;
    virtual void sendPartyInvite(uint32_t creatureId) = 0;
    virtual void sendPartyJoin(uint32_t creatureId) = 0;
    virtual void sendPartyRevokeInvitation(uint32_t creatureId) = 0;
    virtual void sendPartyPassLeadership(uint32_t creatureId) = 0;
    virtual void sendPartyLeave() = 0;
    virtual void sendPartyShareExperience(bool active) = 0;
    virtual void sendRequestOutfit() = 0;
    virtual void sendChangeOutfit(const Outfit& outfit) = 0;
    virtual void sendAddVip(const std::string& name) = 0;
    virtual void sendRemoveVip(uint32_t playerId) = 0;
    // A group list of more than 255 ids (its count is one byte) is refused
    // with a log line; without the VIP groups feature the list is not sent.
    virtual void sendEditVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                             const std::vector<uint8_t>& groupIds) = 0;
    virtual void sendEditVipGroups(Zan::GroupsEditInfoType_t action, uint8_t groupId, const std::string& groupName) = 0;
    virtual void sendOpenRuleViolation(const std::string& reporter) = 0;
    virtual void sendCloseRuleViolation(const std::string& reporter) = 0;
    virtual void sendCancelRuleViolation() = 0;
    virtual void sendBugReport(const std::string& comment) = 0;
    virtual void sendRuleViolation(const std::string& target, uint8_t reason, uint8_t action,
                                   const std::string& comment, const std::string& statement, uint16_t statementId,
                                   bool ipBanishment) = 0;
    virtual void sendDebugReport(const std::string& a, const std::string& b, const std::string& c,
                                 const std::string& d) = 0;
    virtual void sendEditText(uint32_t id, const std::string& text) = 0;
    virtual void sendEditList(uint32_t id, uint8_t doorId, const std::string& text) = 0;
    virtual void sendAnswerModalDialog(uint32_t dialog, uint8_t button, uint8_t choice) = 0;
    virtual void sendRequestQuestLog() = 0;
    virtual void sendRequestQuestLine(uint16_t questId) = 0;

    // Trade, market, store and the other windows.
    virtual void sendInspectNpcTrade(uint16_t itemId, int count) = 0;
    virtual void sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity,
                             bool buyWithBackpack) = 0;
    virtual void sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreEquipped) = 0;
    virtual void sendCloseNpcTrade() = 0;
    virtual void sendRequestTrade(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId) = 0;
    virtual void sendInspectTrade(bool counterOffer, uint8_t index) = 0;
    virtual void sendAcceptTrade() = 0;
    virtual void sendRejectTrade() = 0;
    virtual void sendLeaveMarket() = 0;
    virtual void sendBrowseMarket(uint8_t browseId, uint8_t browseType) = 0;
    virtual void sendCreateMarketOffer(uint8_t type, uint16_t itemId, uint8_t itemTier, uint16_t amount, uint64_t price,
                                       uint8_t anonymous) = 0;
    virtual void sendCancelMarketOffer(uint32_t timestamp, uint16_t counter) = 0;
    virtual void sendAcceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount) = 0;
    virtual void sendOpenStore(uint8_t serviceType, const std::string& category) = 0;
    virtual void sendRequestStoreHome() = 0;
    virtual void sendRequestStoreOffers(const std::string& categoryName, const std::string& subCategory,
                                        uint8_t sortOrder, uint8_t serviceType) = 0;
    virtual void sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType) = 0;
    virtual void sendRequestStoreSearch(const std::string& searchText, uint8_t sortOrder, uint8_t serviceType) = 0;
    virtual void sendBuyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t sex,
                                   const std::string& location) = 0;
    virtual void sendOpenTransactionHistory(uint8_t entriesPerPage) = 0;
    virtual void sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage) = 0;
    virtual void sendTransferCoins(const std::string& recipient, uint16_t amount) = 0;
    virtual void sendPreyAction(uint8_t slot, uint8_t actionType, uint16_t index) = 0;
    virtual void sendPreyRequest() = 0;
    virtual void sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm) = 0;
    virtual void sendClearImbuement(uint8_t slot) = 0;
    virtual void sendCloseImbuingWindow() = 0;
    virtual void sendImbuementDurations(bool isOpen) = 0;
    virtual void sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos) = 0;
    virtual void sendRequestHighscore(uint8_t type, uint8_t category, uint32_t vocation, const std::string& world,
                                      uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t totalPages) = 0;
    virtual void sendRequestBless() = 0;
    virtual void sendQuickLoot(uint8_t variant, const ItemPtr& item) = 0;
    virtual void sendQuickLootBlackWhiteList(uint8_t filter, uint16_t size,
                                             const std::vector<uint16_t>& listedItems) = 0;
    virtual void sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                            uint8_t stackPos, bool useMainAsFallback) = 0;
    virtual void sendInspectionNormalObject(const Position& position) = 0;
    virtual void sendInspectionObject(Zan::InspectObjectTypes inspectionType, uint16_t itemId, uint8_t itemCount) = 0;
    virtual void sendRequestBestiary() = 0;
    virtual void sendRequestBestiaryOverview(const std::string& categoryName) = 0;
    virtual void sendRequestBestiarySearch(uint16_t raceId) = 0;
    virtual void sendBuyCharmRune(uint8_t runeId, uint8_t action, uint16_t raceId) = 0;
    virtual void sendRequestCharacterInfo(uint32_t playerId, Zan::CyclopediaCharacterInfoType_t infoType,
                                          uint16_t entriesPerPage, uint16_t page) = 0;
    virtual void sendCyclopediaHouseAuction(Zan::CyclopediaHouseAuctionType_t type, uint32_t houseId,
                                            uint32_t timestamp, uint64_t bidValue, const std::string& name) = 0;
    virtual void sendRequestBosstiaryInfo() = 0;
    virtual void sendRequestBossSlotInfo() = 0;
    virtual void sendRequestBossSlotAction(uint8_t action, uint32_t raceId) = 0;
    virtual void sendStatusTrackerBestiary(uint16_t raceId, bool status) = 0;
};
