#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace testsupport {

// Writes game-server message bodies for tests, the fuzz seeds and the
// benchmarks: plain fields, the unit encodings (positions, outfits, items,
// creatures, tiles, whole areas) and the messages built from them. It knows
// the wire, not the client: every field follows the generation the profile
// names, and whatever depends on a thing type comes from the item-type table
// the builder is given. One body may hold several server messages; the
// builder only appends.
//
//     GameMessageBuilder out(profile, FakeGameTypes::wireTypes());
//     out.loginSuccess(0x10000001).enterGame().mapDescription(world);
//     server.send(out.take());

namespace wirefeature {

// The feature numbers the fake server's wire depends on.
enum : int {
    ProtocolChecksum = 1,
    AccountNames = 2,
    ChallengeOnLogin = 3,
    DoubleFreeCapacity = 6,
    DoubleExperience = 7,
    TotalCapacity = 8,
    SkillsBase = 9,
    RegenerationTime = 10,
    PlayerMounts = 12,
    EnvironmentEffect = 13,
    CreatureEmblems = 14,
    ItemAnimationPhase = 15,
    OfflineTrainingTime = 20,
    DoubleHealth = 28,
    DoubleSkills = 29,
    LoginPending = 35,
    SpeedFormula = 36,
    ContainerPagination = 40,
    ThingMarks = 41,
    LooktypeU16 = 42,
    PlayerStamina = 43,
    PlayerAddons = 44,
    MessageStatements = 45,
    MessageLevel = 46,
    PlayerStateU16 = 48,
    BaseSkillU16 = 53,
    CreatureIcons = 54,
    PremiumExpiration = 57,
    MessageSizeCheck = 61,
    LoginZeroByte = 62,
    LoginPacketEncryption = 63,
    ClientVersionU32 = 64,
    ContentRevision = 65,
    ExperienceBonus = 66,
    Authenticator = 67,
    SessionKey = 69,
    IngameStore = 73,
    AdditionalSkills = 76,
    DoubleLevel = 78,
    Soul = 79,
    VocationFlag = 82,
    ContainerFirstFlag = 83,
    ContainerSecondFlag = 84,
    ItemPodium = 85,
    ItemTier = 86,
    ItemCharges = 87,
    ItemDuration = 88,
    PodiumItemLook = 89,
    SequencedPackets = 90,
    SpellIdsU16 = 91,
    LoginExtraByte = 92,
    SkillsTrailingByte = 94,
    ItemShader = 101,
    CreatureShader = 102,
    CreatureAttachedEffects = 103,
    CountU16 = 104,
    ContainerKind = 106,
    PlayerStateCounter = 108,
    FullSpecialSkills = 109,
    NoBugReportFlag = 111,
    ItemAttribute44 = 112,
    ContainerSeekZero = 113,
    ItemTooltip = 117,
    WingsAurasEffectsShaders = 118,
};

} // namespace wirefeature

// The generation a message is written for, as the client's g_game is set.
struct GameWireProfile
{
    uint16_t protocolVersion = 1098;
    uint16_t clientVersion = 1098;
    std::bitset<126> features;

    bool has(int feature) const { return feature >= 0 && feature < 126 && features.test(feature); }
    GameWireProfile& with(std::initializer_list<int> on)
    {
        for (const int f : on)
            features.set(f);
        return *this;
    }
    GameWireProfile& without(std::initializer_list<int> off)
    {
        for (const int f : off)
            features.reset(f);
        return *this;
    }
};

// How the client's floors and aware range are configured (the defaults).
struct GameAreaLayout
{
    int left = 8, top = 6, right = 9, bottom = 7;
    int seaFloor = 7, undergroundFloor = 8, awareUndergroundRange = 2, maxZ = 15;

    int width() const { return left + 1 + right; }
    int height() const { return top + 1 + bottom; }
    // The floors a map description covers for camera floor z, in wire order.
    std::vector<int> floors(int z) const;
};

struct WirePosition
{
    int x = 0, y = 0, z = 0;
    bool operator==(const WirePosition&) const = default;
};

// What the wire carries for an item of a type: the optional fields.
struct WireItemType
{
    bool countField = false; // stackable, fluid container, splash, chargeable
    bool animated = false;   // more than one animation phase
    bool container = false;
    bool podium = false;
    bool classified = false;
    bool expires = false; // clock expire, expire or expire stop
    bool wearsOut = false;
    bool attribute44 = false;
};
using WireItemTypes = std::function<WireItemType(uint16_t id)>;

struct WireOutfit
{
    uint16_t lookType = 0;
    uint16_t auxType = 0; // the item look when lookType is 0 (0: invisible)
    uint8_t head = 0, body = 0, legs = 0, feet = 0, addons = 0;
    uint16_t mount = 0;
    uint8_t mountColors[4] = {};
    uint16_t wings = 0, aura = 0, effect = 0;
    std::string shader;
};

struct WireItem
{
    uint16_t id = 0;
    uint16_t countOrSubType = 1;
    uint8_t mark = 0;
    uint8_t animationPhase = 0;
    // Container attributes: the kind (feature 106) and its values, or the two
    // flag and value pairs (features 83, 84).
    uint8_t containerKind = 0;
    std::vector<uint32_t> containerValues;
    uint8_t containerFlagA = 0, containerFlagB = 0;
    uint8_t tier = 0;
    uint32_t duration = 0;
    uint32_t charges = 0;
    uint16_t attribute44Value = 0;
    std::string shader;
    std::string tooltip;
};

struct WireCreatureIcon
{
    uint8_t icon = 0, category = 0;
    uint16_t count = 0;
};

struct WireCreature
{
    enum Marker : uint16_t { Unknown = 0x61, Known = 0x62, Turn = 0x63 };
    Marker marker = Unknown;
    uint32_t removeId = 0;
    uint32_t id = 0;
    uint8_t type = 1;       // the type byte of an unknown creature (client 910 on)
    uint32_t masterId = 0;  // after type 3, client 1281 on
    std::string name;
    uint8_t health = 100;
    uint8_t direction = 2;
    WireOutfit outfit;
    uint8_t lightIntensity = 0, lightColor = 215;
    uint16_t speed = 220;
    std::vector<WireCreatureIcon> icons; // client 1281 on
    uint8_t skull = 0, shield = 0, emblem = 0;
    uint8_t commonType = 0;       // feature 41
    uint32_t commonMasterId = 0;  // after common type 3, client 1281 on
    uint8_t icon = 0;             // feature 54
    uint8_t markColor = 255;      // feature 41
    uint8_t unpassable = 1;       // client 854 on
    std::string shader;           // feature 102
    std::vector<uint16_t> attachedEffects; // feature 103
};

using WireThing = std::variant<WireItem, WireCreature>;

struct WireTile
{
    std::optional<uint16_t> environment; // written with feature 13 (0 when absent)
    std::vector<WireThing> things;
    bool empty() const { return !environment && things.empty(); }
};

// The local player's statistics (0xA0); the profile decides each width.
struct WirePlayerStats
{
    uint32_t health = 150, maxHealth = 200;
    uint32_t freeCapacity = 40000, totalCapacity = 40000; // hundredths
    uint64_t experience = 1000;
    uint16_t level = 8;
    uint8_t levelPercent = 40;
    uint32_t mana = 30, maxMana = 60;
    uint8_t magicLevel = 3, baseMagicLevel = 3, magicLevelPercent = 0;
    uint8_t soul = 100;
    uint16_t stamina = 2520;
    uint16_t baseSpeed = 220;
    uint16_t regenerationTime = 0, offlineTrainingTime = 0;
};

// The tile at a position, or nothing for a tile the wire leaves empty.
using WireWorld = std::function<std::optional<WireTile>(const WirePosition&)>;

class GameMessageBuilder
{
public:
    explicit GameMessageBuilder(GameWireProfile profile = {}, WireItemTypes types = {}, GameAreaLayout layout = {})
        : m_profile(profile), m_types(std::move(types)), m_layout(layout)
    {
    }

    const GameWireProfile& profile() const { return m_profile; }
    const GameAreaLayout& layout() const { return m_layout; }

    // Plain fields, little-endian.
    GameMessageBuilder& u8(uint8_t v);
    GameMessageBuilder& u16(uint16_t v);
    GameMessageBuilder& u32(uint32_t v);
    GameMessageBuilder& u64(uint64_t v);
    GameMessageBuilder& string(std::string_view text);
    GameMessageBuilder& raw(std::string_view bytes);
    GameMessageBuilder& zeros(size_t count) { return raw(std::string(count, '\0')); }
    GameMessageBuilder& opcode(uint8_t v) { return u8(v); }
    // A double as its precision and biased value: (v - 2147483647) / 10^p.
    GameMessageBuilder& doubleValue(uint8_t precision, uint32_t biased);
    GameMessageBuilder& position(const WirePosition& p);

    // The unit encodings.
    GameMessageBuilder& outfit(const WireOutfit& outfit, bool withMount = true);
    // An item: its id, then the fields its type and the profile ask for (the
    // same bytes stand for an item where a thing is read).
    GameMessageBuilder& item(const WireItem& item);
    // A creature with its marker (a thing's first field).
    GameMessageBuilder& creature(const WireCreature& creature);
    GameMessageBuilder& thing(const WireThing& thing);
    // A tile description's things, then the end marker with the skip count.
    GameMessageBuilder& tile(const WireTile& tile, uint8_t skip);
    // The tiles of an area (columns first) on the given floors, each floor
    // shifted by offsetOf(floor); empty tiles are run-length coded across the
    // whole area. A run longer than 255 is broken by an empty description.
    GameMessageBuilder& area(int x, int y, const std::vector<int>& floors, int width, int height,
                             const std::function<int(int floor)>& offsetOf, const WireWorld& world);

    // Session messages.
    GameMessageBuilder& challenge(uint32_t timestamp, uint8_t random);
    // 0x17 with the fields the profile asks for.
    GameMessageBuilder& loginSuccess(uint32_t playerId, uint16_t serverBeat = 50, bool canReportBugs = true);
    GameMessageBuilder& pendingGame() { return opcode(0x0A); }
    GameMessageBuilder& enterGame() { return opcode(0x0F); }
    // 0x64 at the camera position with every aware floor.
    GameMessageBuilder& mapDescription(const WirePosition& center, const WireWorld& world);

    // The local player's state, each field as wide as the profile makes it.
    GameMessageBuilder& playerStats(const WirePlayerStats& stats = {});
    // 0xA1: magic level (newer clients) and every skill at one level.
    GameMessageBuilder& playerSkills(uint16_t level = 10);
    // 0x9F: premium, vocation and no spells.
    GameMessageBuilder& playerProfile(bool premium = false, uint8_t vocation = 1);
    // 0xA2: no state.
    GameMessageBuilder& playerStates();
    // 0x78: an item in an inventory slot.
    GameMessageBuilder& inventoryItem(uint8_t slot, const WireItem& item) { return opcode(0x78).u8(slot).item(item); }
    // 0x6E: a container window holding the items, on one page.
    GameMessageBuilder& openContainer(uint8_t id, const WireItem& containerItem, std::string_view name,
                                      uint8_t capacity, const std::vector<WireItem>& items, bool hasParent = false);
    // 0xAA: a creature's speech in a mode with a position (the server's
    // mode byte), as the profile's generation writes it.
    GameMessageBuilder& talk(std::string_view name, uint16_t level, uint8_t serverMode, const WirePosition& from,
                             std::string_view text, uint32_t statementId = 1);
    // 0xB4 in a mode that carries only its text (the server's mode byte).
    GameMessageBuilder& textMessage(uint8_t serverMode, std::string_view text) { return opcode(0xB4).u8(serverMode).string(text); }
    // 0x32: an extended opcode and its text.
    GameMessageBuilder& extendedOpcode(uint8_t extended, std::string_view text) { return opcode(0x32).u8(extended).string(text); }

    const std::string& bytes() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }
    // The bytes so far; the builder starts empty again.
    std::string take();

private:
    WireItemType typeOf(uint16_t id) const { return m_types ? m_types(id) : WireItemType{}; }

    GameWireProfile m_profile;
    WireItemTypes m_types;
    GameAreaLayout m_layout;
    std::string m_bytes;
};

} // namespace testsupport
