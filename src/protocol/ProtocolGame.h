#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/GameConst.h"
#include "game/Outfit.h"
#include "game/ServerSession.h"
#include "game/declarations.h"
#include "net/Protocol.h"
#include "stdext/Position.h"

struct Imbuement;
class ParseFailureRecord;

// The client's side of one game-server session, the game session's
// ServerSession: the login packet, the incoming message dispatcher with every
// server message's parser, and every request the client sends (its writers,
// which the game session's actions call once their checks pass). The game
// session (g_game) makes one per login or replay through makeSession, which
// the start-up hands it, and drops it when the session ends; scripts may make
// their own with ProtocolGame.create and keep callbacks in its field table
// ("onConnect", "getLoginExtendedData", "onOpcode", "onExtendedOpcode").
//
// Threads: everything runs on the thread that polls the game I/O context,
// which is the dispatcher and Lua thread while the main loop runs. Nothing
// is locked.
class ProtocolGame : public Protocol, public ServerSession
{
public:
    ProtocolGame() = default;
    ~ProtocolGame() override;

    // A new protocol as the game session's maker makes it.
    static ServerSessionPtr makeSession();
    // The protocol of g_game's session, or null (the scripts'
    // g_game.getProtocolGame).
    static std::shared_ptr<ProtocolGame> ofSession();

    // Stores the credentials and connects; the login packet goes out when the
    // connection is up (or when the server's challenge arrives).
    void login(std::string_view accountName, std::string_view accountPassword, std::string_view host, uint16_t port,
               std::string_view characterName, std::string_view authenticatorToken,
               std::string_view sessionKey) override;

    // The link as the game session sees it: Protocol's own.
    void setRecorder(const PacketRecorderPtr& recorder) override { Protocol::setRecorder(recorder); }
    void playRecord(const PacketPlayerPtr& player) override { Protocol::playRecord(player); }
    bool isConnected() const override { return Protocol::isConnected(); }
    const ConnectionPtr& getConnection() const override { return Protocol::getConnection(); }
    void disconnect() override { Protocol::disconnect(); }

    // The login packet. Sent once per session: a second call is refused with
    // a log line. Credentials are wiped once it is sent.
    void sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);

    // --- requests: the writers of game/ServerSession.h, each built as
    // protocol/ProtocolGameSupport.h says.

    // The session.
    void sendEnterGame() override;
    void sendPingBack() override;
    void sendLogout() override;
    void sendPing() override;
    void sendExtendedOpcode(uint8_t opcode, const std::string& buffer) override;
    void sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode) override;
    void sendChangeMapAwareRange(uint8_t xrange, uint8_t yrange) override;
    void sendTyping(bool typing) override;

    // Walking, things, containers and targets.
    void sendWalk(Zan::Direction direction) override;
    void sendAutoWalk(const std::vector<Zan::Direction>& path) override;
    void sendTurn(Zan::Direction direction) override;
    void sendStop() override;
    void sendLook(const Position& position, uint16_t thingId, uint8_t stackPos) override;
    void sendLookInBattleList(uint32_t creatureId) override;
    void sendMove(const Position& fromPos, uint16_t thingId, uint8_t stackPos, const Position& toPos, int count) override;
    void sendRotate(const Position& position, uint16_t itemId, uint8_t stackPos) override;
    void sendWrap(const Position& position, uint16_t itemId, uint8_t stackPos) override;
    void sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index) override;
    void sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos, const Position& toPos,
                         uint16_t toThingId, uint8_t toStackPos) override;
    void sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId) override;
    void sendUpContainer(uint8_t containerId) override;
    void sendCloseContainer(uint8_t containerId) override;
    void sendRefreshContainer(uint8_t containerId) override;
    void sendSeekInContainer(uint8_t containerId, uint16_t index) override;
    void sendBrowseField(const Position& position) override;
    void sendEquipItem(const ItemPtr& item) override;
    void sendGmTeleport(const Position& position) override;
    void sendMountStatus(bool mounted) override;
    void sendRequestItemInfo(uint8_t subType, uint16_t itemId, uint8_t index) override;
    void sendAttack(uint32_t creatureId, uint32_t sequence) override;
    void sendFollow(uint32_t creatureId, uint32_t sequence) override;
    void sendCancelAttackAndFollow() override;

    // Talk, channels, the party, the outfit, the VIP list, reports, windows
    // and quests.
    void sendTalk(Zan::MessageMode mode, uint16_t channelId, const std::string& receiver, const std::string& message) override;
    void sendOpenPrivateChannel(const std::string& receiver) override;
    void sendRequestChannels() override;
    void sendJoinChannel(uint16_t channelId) override;
    void sendLeaveChannel(uint16_t channelId) override;
    void sendCloseNpcChannel() override;
    void sendOpenOwnChannel() override;
    void sendInviteToOwnChannel(const std::string& name) override;
    void sendExcludeFromOwnChannel(const std::string& name) override;
    void sendPartyInvite(uint32_t creatureId) override;
    void sendPartyJoin(uint32_t creatureId) override;
    void sendPartyRevokeInvitation(uint32_t creatureId) override;
    void sendPartyPassLeadership(uint32_t creatureId) override;
    void sendPartyLeave() override;
    void sendPartyShareExperience(bool active) override;
    void sendRequestOutfit() override;
    void sendChangeOutfit(const Outfit& outfit) override;
    void sendAddVip(const std::string& name) override;
    void sendRemoveVip(uint32_t playerId) override;
    void sendEditVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                     const std::vector<uint8_t>& groupIds) override;
    void sendEditVipGroups(Zan::GroupsEditInfoType_t action, uint8_t groupId, const std::string& groupName) override;
    void sendOpenRuleViolation(const std::string& reporter) override;
    void sendCloseRuleViolation(const std::string& reporter) override;
    void sendCancelRuleViolation() override;
    void sendBugReport(const std::string& comment) override;
    void sendRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                           const std::string& statement, uint16_t statementId, bool ipBanishment) override;
    void sendDebugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d) override;
    void sendEditText(uint32_t id, const std::string& text) override;
    void sendEditList(uint32_t id, uint8_t doorId, const std::string& text) override;
    void sendAnswerModalDialog(uint32_t dialog, uint8_t button, uint8_t choice) override;
    void sendRequestQuestLog() override;
    void sendRequestQuestLine(uint16_t questId) override;

    // Trade, market, store and the other windows.
    void sendInspectNpcTrade(uint16_t itemId, int count) override;
    void sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack) override;
    void sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreEquipped) override;
    void sendCloseNpcTrade() override;
    void sendRequestTrade(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId) override;
    void sendInspectTrade(bool counterOffer, uint8_t index) override;
    void sendAcceptTrade() override;
    void sendRejectTrade() override;
    void sendLeaveMarket() override;
    void sendBrowseMarket(uint8_t browseId, uint8_t browseType) override;
    void sendCreateMarketOffer(uint8_t type, uint16_t itemId, uint8_t itemTier, uint16_t amount, uint64_t price,
                               uint8_t anonymous) override;
    void sendCancelMarketOffer(uint32_t timestamp, uint16_t counter) override;
    void sendAcceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount) override;
    void sendOpenStore(uint8_t serviceType, const std::string& category) override;
    void sendRequestStoreHome() override;
    void sendRequestStoreOffers(const std::string& categoryName, const std::string& subCategory, uint8_t sortOrder,
                                uint8_t serviceType) override;
    void sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType) override;
    void sendRequestStoreSearch(const std::string& searchText, uint8_t sortOrder, uint8_t serviceType) override;
    void sendBuyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t sex,
                           const std::string& location) override;
    void sendOpenTransactionHistory(uint8_t entriesPerPage) override;
    void sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage) override;
    void sendTransferCoins(const std::string& recipient, uint16_t amount) override;
    void sendPreyAction(uint8_t slot, uint8_t actionType, uint16_t index) override;
    void sendPreyRequest() override;
    void sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm) override;
    void sendClearImbuement(uint8_t slot) override;
    void sendCloseImbuingWindow() override;
    void sendImbuementDurations(bool isOpen) override;
    void sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos) override;
    void sendRequestHighscore(uint8_t type, uint8_t category, uint32_t vocation, const std::string& world,
                              uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t totalPages) override;
    void sendRequestBless() override;
    void sendQuickLoot(uint8_t variant, const ItemPtr& item) override;
    void sendQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& listedItems) override;
    void sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                    uint8_t stackPos, bool useMainAsFallback) override;
    void sendInspectionNormalObject(const Position& position) override;
    void sendInspectionObject(Zan::InspectObjectTypes inspectionType, uint16_t itemId, uint8_t itemCount) override;
    void sendRequestBestiary() override;
    void sendRequestBestiaryOverview(const std::string& categoryName) override;
    void sendRequestBestiarySearch(uint16_t raceId) override;
    void sendBuyCharmRune(uint8_t runeId, uint8_t action, uint16_t raceId) override;
    void sendRequestCharacterInfo(uint32_t playerId, Zan::CyclopediaCharacterInfoType_t infoType,
                                  uint16_t entriesPerPage, uint16_t page) override;
    void sendCyclopediaHouseAuction(Zan::CyclopediaHouseAuctionType_t type, uint32_t houseId, uint32_t timestamp,
                                    uint64_t bidValue, const std::string& name) override;
    void sendRequestBosstiaryInfo() override;
    void sendRequestBossSlotInfo() override;
    void sendRequestBossSlotAction(uint8_t action, uint32_t raceId) override;
    void sendStatusTrackerBestiary(uint16_t raceId, bool status) override;

    // The 5-byte wire position: uint16 x, uint16 y, uint8 z.
    static void addPosition(const OutputMessagePtr& message, const Position& position);

    // Reads every server message of one game message in turn.
    void parseMessage(const InputMessagePtr& msg);

    bool isGameInitialized() const { return m_gameInitialized; }
    bool isMapKnown() const { return m_mapKnown; }
    bool isExtendedOpcodesEnabled() const { return m_extendedOpcodesEnabled; }
    const std::string& getCharacterName() const { return m_characterName; }
    // Whether any secret (account name, password, token, session key) is
    // still held: they are wiped once the login packet has been sent.
    bool holdsCredentials() const
    {
        return !m_accountName.empty() || !m_accountPassword.empty() || !m_authenticatorToken.empty() ||
               !m_sessionKey.empty();
    }

    // The readers of things, creatures, items and positions that every
    // message naming one uses. A position on a floor above the map's highest
    // ends the message as a failed parse, with a line naming the parser.
    Position getPosition(const InputMessagePtr& msg, std::string_view parser);
    // The position a step or floor change starts from: the message's with
    // game feature 31, else the map's centre; either refused as above.
    Position getMovePosition(const InputMessagePtr& msg, std::string_view parser);
    Outfit getOutfit(const InputMessagePtr& msg, bool parseMount = true);
    ThingPtr getThing(const InputMessagePtr& msg);
    ThingPtr getMappedThing(const InputMessagePtr& msg);
    CreaturePtr getCreature(const InputMessagePtr& msg, int type = 0);
    ItemPtr getItem(const InputMessagePtr& msg, int id = 0);
    int setTileDescription(const InputMessagePtr& msg, Position position);
    void skipCreatureIcons(const InputMessagePtr& msg);

    // The map areas: one floor, or every aware floor around camera floor z.
    int setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height, int offset, int skip);
    void setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height);

    // Prey, market and highscores: the feature windows' messages, raised
    // to the scripts as plain values and tables. Public so that a fuzz
    // target can drive one parser alone.
    struct PreyMonster
    {
        std::string name;
        Outfit outfit;
    };
    struct MarketOffer
    {
        uint32_t time = 0;
        uint16_t counter = 0;
        uint8_t action = 0;
        uint16_t itemId = 0;
        uint16_t amount = 0;
        uint64_t price = 0;
        std::string text;
        uint8_t state = 0;
        uint16_t browse = 0; // what was browsed: a kind or an item id
    };
    void parsePreyData(const InputMessagePtr& msg);
    PreyMonster getPreyMonster(const InputMessagePtr& msg);
    std::vector<PreyMonster> getPreyMonsters(const InputMessagePtr& msg);
    void parseMarketEnter(const InputMessagePtr& msg);
    void parseMarketEnterOld(const InputMessagePtr& msg);
    void parseMarketDetail(const InputMessagePtr& msg);
    void parseMarketBrowse(const InputMessagePtr& msg);
    // Reads one offer; raises "onMarketReadOffer" for it when announce is
    // set. The text is kept when it is announced or keepText is set, and
    // skipped otherwise. Inline, and defined beside its one caller in
    // ProtocolGameMarket.cpp: compiled into a browse's loop, an offer that
    // no handler wants costs little more than its reads.
    inline MarketOffer getMarketOffer(const InputMessagePtr& msg, uint8_t action, uint16_t browse,
                                      bool announce = true, bool keepText = true);
    void parseHighscores(const InputMessagePtr& msg);
    // The wall clock of the market statistics, in seconds since 1970 (tests
    // set their own; nullptr: the system clock), and the time value the
    // statistics entries carry: the start of yesterday, UTC.
    using MarketClock = int64_t (*)();
    static void setMarketClock(MarketClock clock);
    static uint32_t marketStatisticsTime();

protected:
    void onConnect() override;
    void onRecv(const InputMessagePtr& msg) override;
    void onError(const std::error_code& error) override;

private:
    std::shared_ptr<ProtocolGame> self() { return std::static_pointer_cast<ProtocolGame>(shared_from_this()); }
    void wipeCredentials();
    bool hookConsumesOpcode(int opcode, const InputMessagePtr& msg);
    // False for an opcode outside the table ("unhandled opcode").
    bool dispatchOpcode(int opcode, const InputMessagePtr& msg);
    // A null error: the opcode is outside the table ("unhandled opcode N").
    void reportParseFailure(const InputMessagePtr& msg, int opcode, int prevOpcode, const char* error);

    // Session messages.
    void parseChallenge(const InputMessagePtr& msg);
    void parsePendingGame(const InputMessagePtr& msg);
    void parseLogin(const InputMessagePtr& msg);
    void parseEnterGame(const InputMessagePtr& msg);
    void parseUpdateNeeded(const InputMessagePtr& msg);
    void parseLoginError(const InputMessagePtr& msg);
    void parseLoginAdvice(const InputMessagePtr& msg);
    void parseLoginWait(const InputMessagePtr& msg);
    void parseSessionEnd(const InputMessagePtr& msg);
    void parsePing(const InputMessagePtr& msg);
    void parsePingBack(const InputMessagePtr& msg);
    void parseDeath(const InputMessagePtr& msg);
    void parseExtendedOpcode(const InputMessagePtr& msg);

    // GM actions and player notices.
    void parseGMActions(const InputMessagePtr& msg);
    void parseCreatureMark(const InputMessagePtr& msg);
    void parseTrappers(const InputMessagePtr& msg);
    void parsePlayerHelpers(const InputMessagePtr& msg);
    void parseUnjustifiedPoints(const InputMessagePtr& msg);

    // Creature state.
    void parseCreatureData(const InputMessagePtr& msg);
    void parseCreatureHealth(const InputMessagePtr& msg);
    void parseCreatureLight(const InputMessagePtr& msg);
    void parseCreatureOutfit(const InputMessagePtr& msg);
    void parseCreatureSpeed(const InputMessagePtr& msg);
    void parseCreatureSkulls(const InputMessagePtr& msg);
    void parseCreatureShields(const InputMessagePtr& msg);
    void parseCreatureUnpass(const InputMessagePtr& msg);
    void parseCreaturesMark(const InputMessagePtr& msg);
    void parseCreatureType(const InputMessagePtr& msg);

    // Player and world state.
    void parseCanReportBugs(const InputMessagePtr& msg);
    void parseChangeMapAwareRange(const InputMessagePtr& msg);
    void parseFeatures(const InputMessagePtr& msg);
    void parseTakeScreenshot(const InputMessagePtr& msg);
    void parseAddInventoryItem(const InputMessagePtr& msg);
    void parseRemoveInventoryItem(const InputMessagePtr& msg);
    void parseWorldLight(const InputMessagePtr& msg);
    void parseBlessings(const InputMessagePtr& msg);
    void parsePlayerStates(const InputMessagePtr& msg);
    void parseCancelTarget(const InputMessagePtr& msg);
    void parseSpellCooldown(const InputMessagePtr& msg);
    void parseSpellGroupCooldown(const InputMessagePtr& msg);
    void parseMultiUseCooldown(const InputMessagePtr& msg);
    void parseCancelWalk(const InputMessagePtr& msg);
    void parseWalkWait(const InputMessagePtr& msg);
    void parseOpenPvpSituations(const InputMessagePtr& msg);
    void parseVipState(const InputMessagePtr& msg);
    void parseResourceBalance(const InputMessagePtr& msg);
    void parseWorldTime(const InputMessagePtr& msg);

    // Local player state.
    void skipByteList(const InputMessagePtr& msg);
    void parsePlayerProfile(const InputMessagePtr& msg);
    void parseLocalPlayerStats(const InputMessagePtr& msg);
    void parseLocalPlayerSkills(const InputMessagePtr& msg);
    void parseFightModes(const InputMessagePtr& msg);

    // Effects, missiles and animated texts.
    void parseMagicEffect(const InputMessagePtr& msg);
    void parseRemoveMagicEffect(const InputMessagePtr& msg);
    void parseAnimatedText(const InputMessagePtr& msg);
    void parseDistanceMissile(const InputMessagePtr& msg);
    void parseDroppedCombatStats(const InputMessagePtr& msg);

    // Attached effects, shaders and typing.
    void parseAttachedEffect(const InputMessagePtr& msg);
    void parseDetachEffect(const InputMessagePtr& msg);
    void parseCreatureShader(const InputMessagePtr& msg);
    void parseMapShader(const InputMessagePtr& msg);
    void parseCreatureTyping(const InputMessagePtr& msg);

    // Talk, channels and texts.
    void parseTalk(const InputMessagePtr& msg);
    void parseChannelList(const InputMessagePtr& msg);
    void parseOpenChannel(const InputMessagePtr& msg);
    void parseOpenPrivateChannel(const InputMessagePtr& msg);
    void parseOpenOwnPrivateChannel(const InputMessagePtr& msg);
    void parseTextMessage(const InputMessagePtr& msg);
    void parseChannelEvent(const InputMessagePtr& msg);

    // Map descriptions and floor changes.
    void parseMapDescription(const InputMessagePtr& msg);
    void parseFloorDescription(const InputMessagePtr& msg);
    void parseMapSlice(const InputMessagePtr& msg, int dx, int dy);
    void parseUpdateTile(const InputMessagePtr& msg);
    void parseTileAddThing(const InputMessagePtr& msg);
    void parseTileTransformThing(const InputMessagePtr& msg);
    void parseTileRemoveThing(const InputMessagePtr& msg);
    void parseCreatureMove(const InputMessagePtr& msg);
    void parseFloorChangeUp(const InputMessagePtr& msg);
    void parseFloorChangeDown(const InputMessagePtr& msg);
    void placeLocalPlayerAt(const Position& position);
    void announceMapDescription(const Position& position, const Position& oldPosition);
    Position localPlayerOldPosition() const;
    void settleWalkTimer();

    // The bestiary, the cyclopedia, its tracker and the boss slots, the
    // blessings, the supply stash, quick loot, store descriptions and the
    // imbuements: each message is read whole into plain values for one event
    // of the scripts; nothing is kept.
    void parseBestiaryRaces(const InputMessagePtr& msg);
    void parseBestiaryOverview(const InputMessagePtr& msg);
    void parseBestiaryMonsterData(const InputMessagePtr& msg);
    void parseBestiaryCharmsData(const InputMessagePtr& msg);
    void parseCyclopediaCharacterInfo(const InputMessagePtr& msg);
    void parseCyclopediaTracker(const InputMessagePtr& msg);
    void parseBosstiarySlots(const InputMessagePtr& msg);
    void parseBlessDialog(const InputMessagePtr& msg);
    void parseSupplyStash(const InputMessagePtr& msg);
    void parseQuickLoot(const InputMessagePtr& msg);
    void parseStoreOfferDescription(const InputMessagePtr& msg);
    void parseImbuementWindow(const InputMessagePtr& msg);
    void parseImbuementTracker(const InputMessagePtr& msg);
    // One imbuement, as both parts of the window list it.
    Imbuement getImbuementInfo(const InputMessagePtr& msg);
    // A fuzz target drives one of these parsers alone.
    friend struct ProtocolGameFuzzAccess;
    // Containers, trade and item details, window and store notices, store
    // messages, windows and dialogs, the outfit window and the VIP list.
    void parseOpenContainer(const InputMessagePtr& msg);
    void parseCloseContainer(const InputMessagePtr& msg);
    void parseContainerAddItem(const InputMessagePtr& msg);
    void parseContainerUpdateItem(const InputMessagePtr& msg);
    void parseContainerRemoveItem(const InputMessagePtr& msg);
    void parseBosstiaryInfo(const InputMessagePtr& msg);
    void parseItemDetail(const InputMessagePtr& msg);
    void parseOpenNpcTrade(const InputMessagePtr& msg);
    void parsePlayerGoods(const InputMessagePtr& msg);
    void parseOwnTrade(const InputMessagePtr& msg);
    void parseCounterTrade(const InputMessagePtr& msg);
    void parseCloseNpcTrade(const InputMessagePtr& msg);
    void parseCloseTrade(const InputMessagePtr& msg);
    void parseCloseForgeWindow(const InputMessagePtr& msg);
    void parseRuleViolationChannel(const InputMessagePtr& msg);
    void parseRuleViolationRemove(const InputMessagePtr& msg);
    void parseRuleViolationCancel(const InputMessagePtr& msg);
    void parseRuleViolationLock(const InputMessagePtr& msg);
    void parseCloseChannel(const InputMessagePtr& msg);
    void parseTutorialHint(const InputMessagePtr& msg);
    void parseStoreError(const InputMessagePtr& msg);
    void parsePreyFreeRerolls(const InputMessagePtr& msg);
    void parsePreyTimeLeft(const InputMessagePtr& msg);
    void parsePreyRerollPrice(const InputMessagePtr& msg);
    void parseCloseImbuementWindow(const InputMessagePtr& msg);
    void parseStoreCoinBalance(const InputMessagePtr& msg);
    void parseStoreCategories(const InputMessagePtr& msg);
    void parseCoinBalance(const InputMessagePtr& msg);
    void parseStorePurchaseStatus(const InputMessagePtr& msg);
    void parseStoreHistory(const InputMessagePtr& msg);
    void parseStoreOffers(const InputMessagePtr& msg);
    void parseEditText(const InputMessagePtr& msg);
    void parseEditList(const InputMessagePtr& msg);
    void skipOutfitItemReport(const InputMessagePtr& msg);
    void parseAutomapFlag(const InputMessagePtr& msg);
    void parseQuestLog(const InputMessagePtr& msg);
    void parseQuestLine(const InputMessagePtr& msg);
    void parseItemInfo(const InputMessagePtr& msg);
    void parseModalDialog(const InputMessagePtr& msg);
    void parseOpenOutfitWindow(const InputMessagePtr& msg);
    void parseVipAdd(const InputMessagePtr& msg);
    void parseVipLogoutOrGroups(const InputMessagePtr& msg);
    void readTradeItems(const InputMessagePtr& msg, const char* event);
    // The store's offer pages alone, for its fuzz target and benchmark.
    friend struct StoreOffersDriver;

    // Messages read and dropped: those of the dispatcher itself, then those
    // with readers of their own.
    void parseDroppedBatch2B(const InputMessagePtr& msg);
    void parseDropped61(const InputMessagePtr& msg);
    void parseDroppedBB(const InputMessagePtr& msg);
    void parseDroppedC7(const InputMessagePtr& msg);
    void parseDroppedCD(const InputMessagePtr& msg);
    void parseDroppedE2(const InputMessagePtr& msg);
    void parseDroppedE4(const InputMessagePtr& msg);
    void skipDroppedE4Record(const InputMessagePtr& msg);
    void parseDroppedE5(const InputMessagePtr& msg);

    // Made at the session's first message that fails to parse.
    std::shared_ptr<ParseFailureRecord> m_parseFailures;
    bool m_extendedOpcodesEnabled = false;
    bool m_gameInitialized = false;
    bool m_mapKnown = false;
    bool m_firstRecv = true;
    bool m_loginSent = false;
    std::string m_accountName;
    std::string m_accountPassword;
    std::string m_authenticatorToken;
    std::string m_sessionKey;
    std::string m_characterName;
    LocalPlayerPtr m_localPlayer;
};

using ProtocolGamePtr = std::shared_ptr<ProtocolGame>;
