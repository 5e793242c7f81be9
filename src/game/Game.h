#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Timer.h"
#include "game/GameConst.h"
#include "game/Outfit.h"
#include "game/ServerSession.h"
#include "game/UnjustifiedPoints.h"
#include "game/declarations.h"
#include "runtime/ScheduledEvent.h"
#include "stdext/Position.h"

// The server's step-speed formula: the three coefficients of its login data,
// in the order it sends them. All three non-zero (and the speed-formula
// feature on) make a creature's step speed follow the formula.
struct SpeedFormula
{
    double first = 0.0;
    double second = 0.0;
    double third = 0.0;

    bool isSet() const { return first != 0.0 && second != 0.0 && third != 0.0; }
};

// The game session g_game: the one door between the scripts and the game
// server. It owns the local player, the server session of the current
// connection (game/ServerSession.h), the targets, the open containers, the VIP list, the fight modes
// and the ping timing, and it answers for the generation the scripts choose
// before logging in (protocol version, client version, game features; those
// three are kept in g_gameGeneration, where the layers below the game read
// them). The protocol calls its process* entry points; its script events are
// raised on the global table g_game.
//
// Threads: everything runs on the dispatcher and Lua thread (the draw
// thread), the timers included. The versions and features are also read
// without a lock from the draw thread's pool tasks: they change only while
// offline, when no world is drawn.
class Game
{
public:
    // A VIP entry: name, state, text, value, flag, group ids. Scripts get it
    // as a list in this order.
    using Vip = std::tuple<std::string, uint32_t, std::string, uint32_t, bool, std::vector<uint8_t>>;
    // Kept in ascending id, so that every listing agrees on every run.
    using ContainerMap = std::map<int, ContainerPtr>;
    using VipMap = std::map<uint32_t, Vip>;

    Game();
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // --- session
    // What makes the session of a login or a replay: the game protocol's,
    // handed over by the program's start-up (the protocol builds on the game
    // layer, which knows it only as a ServerSession).
    using SessionMaker = ServerSessionPtr (*)();
    void setSessionMaker(SessionMaker maker) { m_sessionMaker = maker; }
    // Starts a login to a world; raises stdext::exception while online or
    // logging, while no protocol version is set, for a record name that
    // could leave the records folder, or when no session maker was handed
    // over. An empty record name records nothing.
    void loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                    const std::string& worldHost, uint16_t worldPort, const std::string& characterName,
                    const std::string& authenticatorToken, const std::string& sessionKey,
                    const std::string& recordTo);
    // Replays records/<file> as if a server sent it; the same refusals.
    void playRecord(const std::string& file);
    void cancelLogin();
    void forceLogout();
    void safeLogout();

    // Sends one ping when the protocol is connected and every ping sent so
    // far was answered.
    void ping();
    void setPingDelay(uint16_t delay) { m_pingDelay = delay; }
    uint16_t getPingDelay() const { return m_pingDelay; }

    // Guarded, and only with the aware-range feature.
    void changeMapAwareRange(uint8_t xrange, uint8_t yrange);

    // The action gate every player action checks first: online, a local
    // player that is not dead, a protocol that reports itself connected.
    bool canPerformGameAction() const;

    bool isOnline() const { return m_online; }
    bool isLogging() const { return !m_online && m_session; }
    bool isDead() const { return m_dead; }
    bool isAttacking() const;
    bool isFollowing() const;
    bool isConnectionOk() const;

    int64_t getPing() const { return m_ping; }
    uint16_t getServerBeat() const { return m_serverBeat; }
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    // The session of the current login or replay, or null.
    const ServerSessionPtr& getSession() const { return m_session; }
    const CreaturePtr& getAttackingCreature() const { return m_attackingCreature; }
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    // The sequence number the last attack or follow request carried; the
    // server names it when it cancels that target.
    uint32_t getActionSequence() const { return m_actionSequence; }
    // Only store the targets; the attack and follow actions decide them.
    void setAttackingCreature(const CreaturePtr& creature) { m_attackingCreature = creature; }
    void setFollowingCreature(const CreaturePtr& creature) { m_followingCreature = creature; }
    std::string getCharacterName() const { return m_characterName; }
    std::string getWorldName() const { return m_worldName; }
    std::vector<uint8_t> getGMActions() const { return m_gmActions; }
    bool isGM() const { return !m_gmActions.empty(); }
    bool canReportBugs() const { return m_canReportBugs; }
    UnjustifiedPoints getUnjustifiedPoints() const { return m_unjustifiedPoints; }
    uint8_t getOpenPvpSituations() const { return m_openPvpSituations; }

    uint8_t getWalkMaxSteps() const { return m_walk.maxSteps; }
    void setWalkMaxSteps(uint8_t steps) { m_walk.maxSteps = steps; }

    void enableTileThingLuaCallback(bool enabled) { m_tileThingsLuaCallback = enabled; }
    bool isTileThingLuaCallbackEnabled() const { return m_tileThingsLuaCallback; }

    // --- player actions: movement and world. Each passes the action gate
    // first and does nothing (false, -1 or null) when it fails; a text or
    // list too long for one message raises the message's exception and
    // nothing is sent.
    bool walk(Zan::Direction direction);
    void forceWalk(Zan::Direction direction);
    void autoWalk(const std::vector<Zan::Direction>& directions, const Position& startPos);
    void turn(Zan::Direction direction);
    void stop();
    void look(const ThingPtr& thing, bool isBattleList = false);
    void move(const ThingPtr& thing, const Position& toPos, int count);
    void moveToParentContainer(const ThingPtr& thing, int count);
    void rotate(const ThingPtr& thing);
    void wrap(const ThingPtr& thing);
    void use(const ThingPtr& thing);
    void useWith(const ItemPtr& item, const ThingPtr& toThing);
    void useInventoryItem(uint16_t itemId);
    void useInventoryItemWith(uint16_t itemId, const ThingPtr& toThing);
    // No gate, sends nothing: the open containers in ascending id, each in
    // slot order; a sub type of -1 matches every sub type.
    ItemPtr findItemInContainers(uint32_t itemId, int subType, uint8_t tier) const;
    int open(const ItemPtr& item, const ContainerPtr& previousContainer);
    void openParent(const ContainerPtr& container);
    void close(const ContainerPtr& container);
    void refreshContainer(const ContainerPtr& container);
    void seekInContainer(uint8_t containerId, uint16_t index);
    void browseField(const Position& position);
    void equipItem(const ItemPtr& item);
    void sendGmTeleport(const Position& position);
    void mount(bool mounted);
    void requestItemInfo(const ItemPtr& item, uint8_t index);

    // Targets and fight modes. attack and follow take null to cancel; the
    // protocol also calls attack(null) to drop a target.
    void attack(CreaturePtr creature);
    void cancelAttack() { attack(nullptr); }
    void follow(CreaturePtr creature);
    void cancelFollow() { follow(nullptr); }
    void cancelAttackAndFollow();
    void setFightMode(Zan::FightModes mode);
    void setChaseMode(Zan::ChaseModes mode);
    void setSafeFight(bool on);
    void setPVPMode(Zan::PVPModes mode);

    // --- talk, channels, party, outfit, VIP list, reports, windows, quests
    void talk(const std::string& message);
    void talkChannel(Zan::MessageMode mode, uint16_t channelId, const std::string& message);
    void talkPrivate(Zan::MessageMode mode, const std::string& receiver, const std::string& message);
    void openPrivateChannel(const std::string& receiver);
    void requestChannels();
    void joinChannel(uint16_t channelId);
    void leaveChannel(uint16_t channelId);
    void closeNpcChannel();
    void openOwnChannel();
    void inviteToOwnChannel(const std::string& name);
    void excludeFromOwnChannel(const std::string& name);
    void partyInvite(uint32_t creatureId);
    void partyJoin(uint32_t creatureId);
    void partyRevokeInvitation(uint32_t creatureId);
    void partyPassLeadership(uint32_t creatureId);
    void partyLeave();
    void partyShareExperience(bool active);
    void requestOutfit();
    void changeOutfit(const Outfit& outfit);
    void addVip(const std::string& name);
    void removeVip(uint32_t playerId);
    void editVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                 const std::vector<uint8_t>& groupIds);
    void editVipGroups(Zan::GroupsEditInfoType_t action, uint8_t groupId, const std::string& groupName);
    void openRuleViolation(const std::string& reporter);
    void closeRuleViolation(const std::string& reporter);
    void cancelRuleViolation();
    void reportBug(const std::string& comment);
    void reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                             const std::string& statement, uint16_t statementId, bool ipBanishment);
    // Sent whenever a session exists, also while logging in.
    void debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
    void editText(uint32_t id, const std::string& text);
    void editList(uint32_t id, uint8_t doorId, const std::string& text);
    void answerModalDialog(uint32_t dialog, uint8_t button, uint8_t choice);
    void requestQuestLog();
    void requestQuestLine(uint16_t questId);

    // --- trade, market, store and the other windows
    void inspectNpcTrade(const ItemPtr& item);
    void buyItem(const ItemPtr& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack);
    void sellItem(const ItemPtr& item, uint16_t amount, bool ignoreEquipped);
    void closeNpcTrade();
    void requestTrade(const ItemPtr& item, const CreaturePtr& creature);
    void inspectTrade(bool counterOffer, uint8_t index);
    void acceptTrade();
    void rejectTrade();
    // Sent whenever a session exists; "onMarketLeave" is raised always.
    void leaveMarket();
    void browseMarket(uint8_t browseId, uint8_t browseType);
    void createMarketOffer(uint8_t type, uint16_t itemId, uint8_t itemTier, uint16_t amount, uint64_t price,
                           uint8_t anonymous);
    void cancelMarketOffer(uint32_t timestamp, uint16_t counter);
    void acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount);
    void openStore(uint8_t serviceType, const std::string& category);
    void sendRequestStoreHome();
    void requestStoreOffers(const std::string& categoryName, const std::string& subCategory, uint8_t sortOrder,
                            uint8_t serviceType);
    void sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType);
    void sendRequestStoreSearch(const std::string& searchText, uint8_t sortOrder, uint8_t serviceType);
    void buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t sex,
                       const std::string& location);
    void openTransactionHistory(uint8_t entriesPerPage);
    void requestTransactionHistory(uint32_t page, uint32_t entriesPerPage);
    void transferCoins(const std::string& recipient, uint16_t amount);
    void preyAction(uint8_t slot, uint8_t actionType, uint16_t index);
    void preyRequest();
    void applyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm);
    void clearImbuement(uint8_t slot);
    void closeImbuingWindow();
    void imbuementDurations(bool isOpen);
    void stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos);
    void requestHighscore(uint8_t action, uint8_t category, uint32_t vocation, const std::string& world,
                          uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t totalPages);
    void requestBless();
    void sendQuickLoot(uint8_t variant, const ItemPtr& item);
    void requestQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& listedItems);
    void openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                uint8_t stackPos, bool useMainAsFallback);
    void inspectionNormalObject(const Position& position);
    void inspectionObject(Zan::InspectObjectTypes inspectionType, uint16_t itemId, uint8_t itemCount);
    void requestBestiary();
    void requestBestiaryOverview(const std::string& categoryName);
    void requestBestiarySearch(uint16_t raceId);
    void BuyCharmRune(uint8_t runeId, uint8_t action, uint16_t raceId);
    void requestCharacterInfo(uint32_t playerId, Zan::CyclopediaCharacterInfoType_t infoType, uint16_t entriesPerPage,
                              uint16_t page);
    void sendCyclopediaHouseAuction(Zan::CyclopediaHouseAuctionType_t type, uint32_t houseId, uint32_t timestamp,
                                    uint64_t bidValue, const std::string& name);
    void requestBosstiaryInfo();
    void requestBossSlootInfo();
    void requestBossSlotAction(uint8_t action, uint32_t raceId);
    // Sent whenever a session exists, also while logging in.
    void sendStatusTrackerBestiary(uint16_t raceId, bool status);

    // The outfit window the server opened: preview creatures facing south
    // (the player's attached effects copied to the first; a mount preview
    // only with mounts) and the lists as the protocol read them.
    using OutfitEntry = std::tuple<uint16_t, std::string, uint8_t, uint8_t>;
    using MountEntry = std::tuple<uint16_t, std::string, uint8_t>;
    using NamedEntry = std::tuple<uint16_t, std::string>;
    void processOpenOutfitWindow(const Outfit& currentOutfit, const std::vector<OutfitEntry>& outfits,
                                 const std::vector<MountEntry>& mounts, const std::vector<NamedEntry>& familiars,
                                 const std::vector<NamedEntry>& wings, const std::vector<NamedEntry>& auras,
                                 const std::vector<NamedEntry>& effects, const std::vector<NamedEntry>& shaders);

    // The walk-latency measurement: the protocol calls this at each map or
    // floor description; after a first step it stores the milliseconds
    // since that step and waits for the next first step.
    void measureWalkLatency();

    // The open container under id, or null; never adds an entry.
    ContainerPtr getContainer(int id) const;
    const ContainerMap& getContainers() const { return m_containers; }
    const VipMap& getVips() const { return m_vips; }

    // --- fight state, as last sent to or by the server
    Zan::FightModes getFightMode() const { return m_fightMode; }
    Zan::ChaseModes getChaseMode() const { return m_chaseMode; }
    Zan::PVPModes getPVPMode() const { return m_pvpMode; }
    bool isSafeFight() const { return m_safeFight; }

    // --- what the protocol's parsers store
    void setServerBeat(uint16_t beat) { m_serverBeat = beat; }
    // Kept across sessions, as the server sends it only with its login.
    void setSpeedFormula(const SpeedFormula& formula) { m_speedFormula = formula; }
    const SpeedFormula& getSpeedFormula() const { return m_speedFormula; }
    void setCanReportBugs(bool enabled) { m_canReportBugs = enabled; }
    void setDead(bool dead) { m_dead = dead; }
    void setUnjustifiedPoints(const UnjustifiedPoints& points) { m_unjustifiedPoints = points; }
    void setOpenPvpSituations(uint8_t situations) { m_openPvpSituations = situations; }
    void setGMActions(const std::vector<uint8_t>& actions) { m_gmActions = actions; }
    // The server's combat modes, stored as they are (nothing is sent back).
    void setCombatModes(Zan::FightModes fightMode, Zan::ChaseModes chaseMode, bool safeFight, Zan::PVPModes pvpMode)
    {
        m_fightMode = fightMode;
        m_chaseMode = chaseMode;
        m_safeFight = safeFight;
        m_pvpMode = pvpMode;
    }

    // Milliseconds between the first step of a walk and the next map
    // description, which the followed player's predicted steps last at least.
    uint16_t getWalkLatency() const { return m_walk.latency; }
    void setWalkLatency(uint16_t latency) { m_walk.latency = latency; }

    // --- entry points the game protocol calls
    void processGameStart();
    void processEnterGame();
    void processPingBack();
    void processDisconnect();
    void processOpenContainer(uint8_t containerId, const ItemPtr& containerItem, const std::string& name,
                              uint8_t capacity, bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked,
                              bool hasPages, uint16_t containerSize, uint16_t firstIndex);
    // Empties the entry of an open container, flags it closed and raises its
    // "onClose"; an id that is not open changes nothing (no entry is made).
    void processCloseContainer(uint8_t containerId);
    void processInventoryChange(uint8_t slot, const ItemPtr& item);
    // The VIP list a server fills is bounded, far above what a real one
    // holds (a few hundred entries with their short names and texts): an
    // entry that would take it beyond either limit is dropped, with one
    // warning a session.
    static constexpr size_t VipLimit = 10000;
    static constexpr size_t VipTextLimit = size_t(8) << 20; // bytes of names and texts
    void processVipAdd(uint32_t id, const std::string& name, uint32_t state, const std::string& text, uint32_t value,
                       bool flag, const std::vector<uint8_t>& groupIds);
    // Sets the state of an entry the server added; a change for any other id
    // is dropped, with one line a session.
    void processVipStateChange(uint32_t id, uint32_t state);

    // Puts the session into its initial state; versions, features, custom
    // OS, ping delay, walk max steps and the tile switch stay.
    void resetGameStates();

    // --- features and versions
    // Features: a number of 126 or more raises std::out_of_range
    // "invalid bitset position" and changes nothing.
    bool getFeature(Zan::GameFeature feature) const { return g_gameGeneration.getFeature(feature); }
    void setFeature(Zan::GameFeature feature, bool enabled) { g_gameGeneration.setFeature(feature, enabled); }
    void enableFeature(Zan::GameFeature feature) { setFeature(feature, true); }
    void disableFeature(Zan::GameFeature feature) { setFeature(feature, false); }
    void resetFeatures() { g_gameGeneration.resetFeatures(); }

    // Versions: 0 (unset) or 740 up to the configured last supported version.
    // Raise stdext::exception for a refused change; raise the Lua events
    // "onProtocolVersionChange" and "onClientVersionChange" on g_game.
    void setProtocolVersion(uint16_t version);
    int getProtocolVersion() const { return g_gameGeneration.getProtocolVersion(); }
    void setClientVersion(uint16_t version);
    int getClientVersion() const { return g_gameGeneration.getClientVersion(); }

    // The appearance catalog is used from protocol 1281 on, unless the
    // legacy-assets feature is on.
    bool isUsingProtobuf() const { return g_gameGeneration.isUsingProtobuf(); }

    void setCustomOs(Zan::OperatingSystem_t os) { m_customOs = os; }
    Zan::OperatingSystem_t getOs() const;

    // With the capitalised-names feature: every letter a to z that starts the
    // name or follows a blank becomes upper case.
    std::string formatCreatureName(const std::string& name) const;

private:
    // The session an action sends through: the current one when the action
    // gate passes, else null.
    ServerSessionPtr actionSession() const;
    // Sends a request (one of the session's writers, with the arguments) when
    // the action gate passes; nothing happens otherwise.
    template<typename... Params, typename... Args>
    void sendGuarded(void (ServerSession::*writer)(Params...), Args&&... args) const
    {
        if (const ServerSessionPtr session = actionSession())
            (session.get()->*writer)(std::forward<Args>(args)...);
    }
    void sendFightModes();
    uint8_t findEmptyContainerId() const;
    uint32_t nextActionSequence(const CreaturePtr& target);
    void checkCanStartSession() const;
    void checkConnection();
    void schedulePing();
    void armPing(int32_t delay);
    void cancelTimers();

    LocalPlayerPtr m_localPlayer;
    CreaturePtr m_attackingCreature;
    CreaturePtr m_followingCreature;
    ServerSessionPtr m_session;
    SessionMaker m_sessionMaker = nullptr;
    Zan::FightModes m_fightMode = Zan::FightBalanced;
    Zan::ChaseModes m_chaseMode = Zan::DontChase;
    Zan::PVPModes m_pvpMode = Zan::WhiteDove;
    Zan::OperatingSystem_t m_customOs = Zan::OsNone;
    UnjustifiedPoints m_unjustifiedPoints;
    ScheduledEventPtr m_pingEvent;
    ScheduledEventPtr m_checkConnectionEvent;
    bool m_tileThingsLuaCallback = false;
    bool m_online = false;
    bool m_dead = false;
    bool m_connectionFailWarned = false;
    bool m_safeFight = true;
    bool m_canReportBugs = false;
    // The walk requests: how many steps the local player may predict ahead
    // (the scripts set it, and it stays across sessions), and the walk
    // latency measured from a walk's first step to the next map
    // description. Only forceWalk starts a measurement, measureWalkLatency
    // ends it, the pre-walk timeout and a cancelled prediction zero the
    // latency, and resetGameStates starts the measurement again.
    struct WalkRequests
    {
        uint16_t latency = 0;
        bool firstStep = true;
        Timer timer;
        uint8_t maxSteps = 1;
    } m_walk;
    SpeedFormula m_speedFormula;
    uint8_t m_openPvpSituations = 0;
    uint16_t m_serverBeat = 50;
    uint16_t m_pingDelay = 1000;
    int64_t m_pingDue = 0; // when the pending ping event sends the question
    uint32_t m_pingsSent = 0;
    uint32_t m_pingsReceived = 0;
    uint32_t m_actionSequence = 0;
    std::string m_characterName;
    std::string m_worldName;
    std::vector<uint8_t> m_gmActions;
    ContainerMap m_containers;
    VipMap m_vips;
    static size_t vipTextBytes(const Vip& vip) { return std::get<0>(vip).size() + std::get<2>(vip).size(); }
    // The bytes of the entries' names and texts.
    size_t m_vipTextBytes = 0;
    bool m_vipLimitWarned = false;
    bool m_unknownVipWarned = false;
    Timer m_pingTimer;
    int64_t m_ping = -1;
};

extern Game g_game;
