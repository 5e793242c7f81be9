#pragma once

#include <array>
#include <cstdint>

namespace Zan {

// A game feature number (0 to 125). The scripts choose the features of a
// server by number; the names here are only those native code tests.
enum GameFeature : uint8_t {
    GameProtocolChecksum = 1,
    GameAccountNames = 2,
    GameChallengeOnLogin = 3,
    GameDeathAmount = 4,
    GamePlayerMounts = 12,
    GameEnvironmentEffect = 13,
    GameCreatureEmblems = 14,
    GameItemAnimationPhase = 15,
    GameSpritesU32 = 18,
    GameFormatCreatureName = 22,
    GameClientPing = 24,
    GameExtendedClientPing = 25,
    GameChangeMapAwareRange = 30,
    GameMapMovePosition = 31,
    GameAttackSequence = 32,
    GameNpcInformationColor = 33,
    GameAnimatedTextDrift = 34,
    GameLoginPending = 35,
    GameSpeedFormula = 36,
    GameNpcTradeAmountU16 = 39,
    GameContainerPagination = 40,
    GameThingMarks = 41,
    GameLooktypeU16 = 42,
    GamePlayerAddons = 44,
    GameFluidColorCodes = 47,
    GamePVPMode = 50,
    GameVipInfo = 52,
    GameCreatureIcons = 54,
    GameSpritesAlphaChannel = 56,
    GameBrowseField = 58,
    GameEnhancedAnimations = 59,
    GameMessageSizeCheck = 61,
    GameLoginZeroByte = 62,
    GameLoginPacketEncryption = 63,
    GameClientVersionU32 = 64,
    GameContentRevision = 65,
    GameAuthenticator = 67,
    GameUnjustifiedPoints = 68,
    GameSessionKey = 69,
    GameDeathKind = 70,
    GameIdleAnimations = 71,
    GameIngameStore = 73,
    GameStoreServiceType = 75,
    GameEffectPatternsFromOffset = 80,
    GameContainerFirstFlag = 83,
    GameContainerSecondFlag = 84,
    GameItemPodium = 85,
    GameItemTier = 86,
    GameItemCharges = 87,
    GameItemDuration = 88,
    GamePodiumItemLook = 89,
    GameSequencedPackets = 90,
    GameLoginExtraByte = 92,
    GameMissileTypes = 95,
    GameVipGroups = 96,
    GameLegacyAssets = 100,
    GameItemShader = 101,
    GameCreatureShader = 102,
    GameCreatureAttachedEffects = 103,
    GameCountU16 = 104,
    GameContainerKind = 106,
    GameNoBugReportFlag = 111,
    GameItemAttribute44 = 112,
    GameContainerSeekZero = 113,
    GameSmoothWalkElevation = 115,
    GameNegativeOffset = 116,
    GameItemTooltip = 117,
    GameWingsAurasEffectsShaders = 118,
    GameFamiliars = 123,
    GameLatencyAdaptiveCamera = 124,
    LastGameFeature = 126,
};

} // namespace Zan

// The generation of game server the client speaks to, as the scripts chose it
// on g_game: the protocol version, the client version and the game features.
// The asset loaders and the sound catalog read it here; the game session
// (Game) checks and raises the changes and stores them here, so g_game keeps
// answering for them.
//
// Threads: changed on the Lua thread; read without a lock from the draw thread
// and the pool tasks (it changes only while offline, when no world is drawn).
class GameGeneration
{
public:
    // Features: a number of 126 or more raises std::out_of_range
    // "invalid bitset position" and changes nothing.
    bool getFeature(Zan::GameFeature feature) const
    {
        // Asked for in every message parser: inline, with the range check.
        if (feature >= FeatureCount) [[unlikely]]
            checkFeature(feature);
        return (m_features[feature / 64] >> (feature % 64)) & 1;
    }
    void setFeature(Zan::GameFeature feature, bool enabled);
    void resetFeatures() { m_features = {}; }

    uint16_t getProtocolVersion() const { return m_protocolVersion; }
    void setProtocolVersion(uint16_t version) { m_protocolVersion = version; }
    uint16_t getClientVersion() const { return m_clientVersion; }
    void setClientVersion(uint16_t version) { m_clientVersion = version; }

    // The appearance catalog is used from protocol 1281 on, unless the
    // legacy-assets feature is on.
    bool isUsingProtobuf() const;

private:
    static constexpr unsigned FeatureCount = Zan::LastGameFeature;
    static void checkFeature(Zan::GameFeature feature);

    uint16_t m_protocolVersion = 0;
    uint16_t m_clientVersion = 0;
    // Feature n is bit n mod 64 of word n / 64.
    std::array<uint64_t, 2> m_features{};
};

// Constant-initialised: part of the program image, it needs no start-up step.
extern constinit GameGeneration g_gameGeneration;
