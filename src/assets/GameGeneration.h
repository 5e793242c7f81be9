#pragma once

#include <array>
#include <cstdint>

namespace Zan {

// The game features, by number (0 to 125). The scripts choose the features of
// a server by number; every feature native code tests has its one name here,
// with what it turns on, and no code tests a feature by its number.
enum GameFeature : uint8_t {
    // Login, framing and the session.
    GameProtocolChecksum = 1,      // the frames carry an Adler-32 checksum
    GameAccountNames = 2,          // the login names the account by text, not by number
    GameChallengeOnLogin = 3,      // the server's challenge comes first and the login packet answers it
    GameClientPing = 24,           // the client pings the server (one-byte ping)
    GameExtendedClientPing = 25,   // the client pings as extended opcode 2
    GameLoginPending = 35,         // logins may be pending, the game starts at enter-game, VIP states are a byte
    GameMessageSizeCheck = 61,     // a frame's body starts with its own size
    GameLoginZeroByte = 62,        // a zero byte before the login packet's encrypted block
    GameLoginPacketEncryption = 63, // the login packet's block is RSA encrypted and XTEA follows
    GameClientVersionU32 = 64,     // the login packet carries the client version as uint32
    GameContentRevision = 65,      // the login packet carries the assets' content revision
    GameAuthenticator = 67,        // the login packet carries the authenticator token
    GameSessionKey = 69,           // the login packet names the session key and character, not the account
    GameSequencedPackets = 90,     // the frames carry a sequence number instead of a checksum
    GameIngameStore = 73,          // the login answer carries the store's text and value
    GameNoBugReportFlag = 111,     // the login answer has no can-report-bugs byte
    GameChangeMapAwareRange = 30,  // the client may ask for another aware range
    GameMapMovePosition = 31,      // a creature move names the moved thing by its position
    GameAttackSequence = 32,       // attack and follow requests and the target's cancel carry a sequence number
    GameSpeedFormula = 36,         // the login answer carries the speed formula, and steps last by it
    GameDeathAmount = 4,           // the death message carries the penalty's amount
    GameDeathKind = 70,            // the death message carries its kind

    // Assets and drawing.
    GameSpritesU32 = 18,           // sprite ids are uint32
    GameSpritesAlphaChannel = 56,  // sprites carry an alpha channel
    GameEnhancedAnimations = 59,   // thing types carry animation phase durations
    GameIdleAnimations = 71,       // thing types carry an idle animation
    GameLegacyAssets = 100,        // legacy assets even on protocols that use the appearance catalog
    GameNegativeOffset = 116,      // creatures are drawn without their displacement
    GameItemAnimationPhase = 15,   // an item on the wire names its animation phase
    GameFluidColorCodes = 47,      // fluids are named by the server's colour codes
    GameEnvironmentEffect = 13,    // a tile description may start with an environment value
    GameEffectPatternsFromOffset = 80, // an effect's pattern follows its position's offset
    GameSmoothWalkElevation = 115, // a walking creature's elevation changes smoothly
    GameLatencyAdaptiveCamera = 124, // the camera follows the walk by the measured latency
    GameNpcInformationColor = 33,  // NPC names are drawn in the information colour
    GameAnimatedTextDrift = 34,    // animated texts drift while they rise
    GameKeepUnawareTiles = 72,     // tiles that leave the aware range stay until the map is cleaned
    GameWideTileSweep = 125,       // the sweep of tiles keeps four aware ranges around the camera
    GameLyingCorpsesUnflagged = 81, // lying corpses do not mark their tile

    // Creatures.
    GameFormatCreatureName = 22,   // creature names are capitalised
    GameCreatureEmblems = 14,      // a new creature carries its emblem
    GameThingMarks = 41,           // creatures carry their type and a mark colour, items a mark
    GameCreatureIcons = 54,        // creatures carry an icon
    GameCreatureShader = 102,      // creatures carry a shader name
    GameCreatureAttachedEffects = 103, // creatures carry their attached effects
    GamePlayerStateU16 = 48,       // the player's states are a uint16
    GamePlayerStateCounter = 108,  // the player's states are followed by a counter

    // Outfits and mounts.
    GamePlayerMounts = 12,         // mounts: outfits carry one and the player may mount
    GameLooktypeU16 = 42,          // look types are uint16
    GamePlayerAddons = 44,         // outfits carry addons
    GameNamedOutfits = 49,         // the outfit window names outfits and mounts
    GameWingsAurasEffectsShaders = 118, // outfits carry wings, an aura, an effect and a shader
    GameFamiliars = 123,           // outfits carry a familiar

    // The player's statistics and skills.
    GameDoubleFreeCapacity = 6,    // free capacity is a uint32
    GameDoubleExperience = 7,      // experience is a uint64
    GameTotalCapacity = 8,         // the statistics carry the total capacity
    GameSkillsBase = 9,            // skills, magic level and speed carry their base values
    GamePlayerRegenerationTime = 10, // the statistics carry the regeneration time
    GameOfflineTrainingTime = 20,  // the statistics carry the offline training time
    GameDoubleHealth = 28,         // health and mana are uint32
    GameDoubleSkills = 29,         // skills are uint16
    GamePlayerStamina = 43,        // the statistics carry the stamina
    GameBaseSkillU16 = 53,         // base skills are uint16
    GamePremiumExpiration = 57,    // the player's profile carries the premium expiration
    GameExperienceBonus = 66,      // the statistics carry the experience bonus
    GameAdditionalSkills = 76,     // the special skills follow the skills
    GameDoubleLevel = 78,          // the level is a uint16
    GameSoul = 79,                 // the statistics carry the soul points
    GameVocationFlag = 82,         // the player's profile carries the vocation
    GameSpellIdsU16 = 91,          // spell ids are uint16
    GameSkillsTrailingByte = 94,   // the skills end with one more byte
    GameFullSpecialSkills = 109,   // the special skills are all sent

    // Talk, channels and windows.
    GameChannelPlayerList = 11,    // an opened channel lists its players
    GameMessageStatements = 45,    // talk carries a statement id
    GameMessageLevel = 46,         // talk carries the speaker's level
    GameAutomapRemove = 38,        // a minimap mark may be removed
    GameEditTextThirdText = 51,    // the text window carries a third text
    GameVipInfo = 52,              // VIP entries carry a text, an icon and a login flag
    GameVipGroups = 96,            // VIP entries belong to groups
    GamePVPMode = 50,              // the fight modes carry the PvP mode
    GameBrowseField = 58,          // the player may browse a field
    GameUnjustifiedPoints = 68,    // the server reports the unjustified points

    // Items and containers.
    GameNpcTradeName = 5,          // NPC trade entries carry the item's name
    GameNpcTradeAmountU16 = 39,    // NPC trade amounts are uint16
    GameContainerPagination = 40,  // containers come in pages the player may seek
    GameContainerFirstFlag = 83,   // an item carries a first container byte and its value
    GameContainerSecondFlag = 84,  // an item carries a second container byte and its value
    GameItemPodium = 85,           // a podium item carries its outfit
    GameItemTier = 86,             // items carry a tier
    GameItemCharges = 87,          // items that wear out carry their charges
    GameItemDuration = 88,         // items that expire carry their duration
    GamePodiumItemLook = 89,       // a podium may show an item
    GameItemShader = 101,          // items carry a shader name, and the text window carries its item whole
    GameCountU16 = 104,            // counts of things are uint16
    GameContainerKind = 106,       // an item carries its container kind
    GameItemAttribute44 = 112,     // items of attribute 44 carry one more value
    GameContainerSeekZero = 113,   // a container seek ends with a zero byte
    GameItemTooltip = 117,         // items carry a tooltip

    // Effects and missiles.
    GameMagicEffectU16 = 16,       // magic effect ids are uint16
    GameDistanceEffectU16 = 77,    // missile ids are uint16
    GameCombatStatsList = 93,      // combat statistics come as a list
    GameMissileTypes = 95,         // the missile message carries a kind first
    GameEffectU16 = 105,           // the effect list's and the effect removal's ids are uint16
    GameCombatStatsExtra = 119,    // combat statistics carry an extra value

    // The store, the market, prey and the cyclopedia.
    GameStoreStates = 74,          // store categories and offers carry their states
    GameStoreServiceType = 75,     // opening the store names its service type and category
    GameFourthCoinBalance = 92,    // a fourth coin balance, and the bytes the login answer and cyclopedia add
    GamePreyWildcards = 97,        // the prey window carries the wildcards
    GameMarketSixteenthText = 110, // a market item's details carry a sixteenth text

    LastGameFeature = 126,
};

// The feature a number names, where the number comes from outside (the
// server's feature list, a generation's table); the accessors refuse one of
// LastGameFeature or more.
constexpr GameFeature featureNumbered(uint8_t number) { return static_cast<GameFeature>(number); }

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
