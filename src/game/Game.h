#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/Timer.h"
#include "game/GameConst.h"
#include "game/UnjustifiedPoints.h"
#include "game/declarations.h"
#include "runtime/ScheduledEvent.h"

// The game session g_game: the one door between the scripts and the game
// server. It owns the local player, the protocol object of the current
// connection, the targets, the open containers, the VIP list, the fight modes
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
    // Starts a login to a world; raises stdext::exception while online or
    // logging, while no protocol version is set, or for a record name that
    // could leave the records folder. An empty record name records nothing.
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
    bool isLogging() const { return !m_online && m_protocolGame; }
    bool isDead() const { return m_dead; }
    bool isAttacking() const;
    bool isFollowing() const;
    bool isConnectionOk() const;

    int64_t getPing() const { return m_ping; }
    uint16_t getServerBeat() const { return m_serverBeat; }
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    const ProtocolGamePtr& getProtocolGame() const { return m_protocolGame; }
    const CreaturePtr& getAttackingCreature() const { return m_attackingCreature; }
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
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

    uint8_t getWalkMaxSteps() const { return m_walkMaxSteps; }
    void setWalkMaxSteps(uint8_t steps) { m_walkMaxSteps = steps; }

    void enableTileThingLuaCallback(bool enabled) { m_tileThingsLuaCallback = enabled; }
    bool isTileThingLuaCallbackEnabled() const { return m_tileThingsLuaCallback; }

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
    // description; read by the creatures' step timing, zeroed by the local
    // player's pre-walk timeout.
    uint16_t getWalkLatency() const { return m_walkLatency; }
    void setWalkLatency(uint16_t latency) { m_walkLatency = latency; }

    // --- entry points the game protocol calls
    void processGameStart();
    void processEnterGame();
    void processPingBack();
    void processDisconnect();
    void processOpenContainer(uint8_t containerId, const ItemPtr& containerItem, const std::string& name,
                              uint8_t capacity, bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked,
                              bool hasPages, uint16_t containerSize, uint16_t firstIndex);
    void processInventoryChange(uint8_t slot, const ItemPtr& item);
    void processVipAdd(uint32_t id, const std::string& name, uint32_t state, const std::string& text, uint32_t value,
                       bool flag, const std::vector<uint8_t>& groupIds);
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
    void checkCanStartSession() const;
    void checkConnection();
    void schedulePing();
    void cancelTimers();

    LocalPlayerPtr m_localPlayer;
    CreaturePtr m_attackingCreature;
    CreaturePtr m_followingCreature;
    ProtocolGamePtr m_protocolGame;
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
    uint16_t m_walkLatency = 0;
    bool m_walkFirstStep = true;
    Timer m_walkTimer;
    uint8_t m_walkMaxSteps = 1;
    uint8_t m_openPvpSituations = 0;
    uint16_t m_serverBeat = 50;
    uint16_t m_pingDelay = 1000;
    uint32_t m_pingsSent = 0;
    uint32_t m_pingsReceived = 0;
    uint32_t m_actionSequence = 0;
    std::string m_characterName;
    std::string m_worldName;
    std::vector<uint8_t> m_gmActions;
    ContainerMap m_containers;
    VipMap m_vips;
    Timer m_pingTimer;
    int64_t m_ping = -1;
};

extern Game g_game;
