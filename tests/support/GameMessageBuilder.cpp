/*
 * Encodes the Wire structs into protocol bytes by appending to a single string, choosing each
 * field's presence and width from the client version and feature bits. The integer writers sit at
 * the bottom, the unit encodings (outfit, item, creature, tile) use them, and the messages combine
 * both. Nothing already written is patched later, so the order of calls is the order on the wire.
 * Nearly every method returns the builder for chaining, and take() hands over the bytes and
 * empties it.
 */
#include "support/GameMessageBuilder.h"

#include <algorithm>

namespace testsupport {

using namespace wirefeature;

namespace {

// item() treats this id apart from its type flags: it gets no duration field, and it gets the
// attribute44 value even when its type does not ask for one.
constexpr uint16_t SpecialItemId = 23398;

} // namespace

// Underground the list goes downwards from two floors above the camera, cut off at maxZ: z = 8
// gives 6, 7, 8, 9, 10 and z = 14 gives 12 to 15. At or above sea level it is 7 up to 0, whatever
// z is. The figures assume the default layout.
std::vector<int> GameAreaLayout::floors(int z) const
{
    std::vector<int> result;
    if (z > seaFloor) {
        for (int nz = z - awareUndergroundRange; nz <= std::min(z + awareUndergroundRange, maxZ); ++nz)
            result.push_back(nz);
    } else {
        for (int nz = seaFloor; nz >= 0; --nz)
            result.push_back(nz);
    }
    return result;
}

GameMessageBuilder& GameMessageBuilder::u8(uint8_t v)
{
    m_bytes.push_back(static_cast<char>(v));
    return *this;
}

// Low byte first, so 0x1234 becomes 34 12. The wider writers split their value in halves and
// inherit this order.
GameMessageBuilder& GameMessageBuilder::u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
GameMessageBuilder& GameMessageBuilder::u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
GameMessageBuilder& GameMessageBuilder::u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }

GameMessageBuilder& GameMessageBuilder::string(std::string_view text)
{
    // The length prefix has 16 bits, so the text must be shorter than 65536 bytes for the prefix
    // to match it.
    u16(static_cast<uint16_t>(text.size()));
    m_bytes.append(text);
    return *this;
}

GameMessageBuilder& GameMessageBuilder::raw(std::string_view bytes)
{
    m_bytes.append(bytes);
    return *this;
}

GameMessageBuilder& GameMessageBuilder::doubleValue(uint8_t precision, uint32_t biased)
{
    return u8(precision).u32(biased);
}

GameMessageBuilder& GameMessageBuilder::position(const WirePosition& p)
{
    return u16(static_cast<uint16_t>(p.x)).u16(static_cast<uint16_t>(p.y)).u8(static_cast<uint8_t>(p.z));
}

GameMessageBuilder& GameMessageBuilder::outfit(const WireOutfit& o, bool withMount)
{
    if (m_profile.has(LooktypeU16))
        u16(o.lookType);
    else
        u8(static_cast<uint8_t>(o.lookType));
    // Look type 0 replaces the colours and addons with the item look, so the two forms differ in
    // length and the reader has to branch on the look type too.
    if (o.lookType != 0) {
        u8(o.head).u8(o.body).u8(o.legs).u8(o.feet);
        if (m_profile.has(PlayerAddons))
            u8(o.addons);
    } else {
        u16(o.auxType);
    }
    if (withMount && m_profile.has(PlayerMounts)) {
        u16(o.mount);
        // Mount colours follow only a real mount: mount 0 on client 1281 ends after its two bytes.
        if (m_profile.clientVersion >= 1281 && o.mount != 0)
            for (const uint8_t c : o.mountColors)
                u8(c);
    }
    if (withMount && m_profile.has(WingsAurasEffectsShaders))
        u16(o.wings).u16(o.aura).u16(o.effect).string(o.shader);
    return *this;
}

GameMessageBuilder& GameMessageBuilder::item(const WireItem& it)
{
    // Without a type table every flag is false, and the item shrinks to its id plus the fields
    // that depend on the profile alone.
    const WireItemType type = typeOf(it.id);
    u16(it.id);
    if (m_profile.clientVersion < 1281 && m_profile.has(ThingMarks))
        u8(it.mark);
    if (type.countField) {
        if (m_profile.has(CountU16))
            u16(it.countOrSubType);
        else
            u8(static_cast<uint8_t>(it.countOrSubType));
    }
    if (m_profile.has(ItemAnimationPhase) && type.animated)
        u8(it.animationPhase);
    if (type.container) {
        if (m_profile.has(ContainerKind)) {
            u8(it.containerKind);
            // The kind fixes how many 32-bit values follow, and two kinds grow at client 1332:
            // kind 9 goes from one to two, kind 11 from two to three.
            size_t values = 0;
            switch (it.containerKind) {
            case 1: case 2: case 8: values = 1; break;
            case 3: values = 2; break;
            case 9: values = m_profile.clientVersion >= 1332 ? 2 : 1; break;
            case 11: values = m_profile.clientVersion >= 1332 ? 3 : 2; break;
            default: break;
            }
            // Always writes the full number of values for the kind: missing ones become 0 and
            // surplus ones are dropped, so the length stays right for any containerValues.
            for (size_t i = 0; i < values; ++i)
                u32(i < it.containerValues.size() ? it.containerValues[i] : 0);
        } else {
            if (m_profile.has(ContainerFirstFlag)) {
                u8(it.containerFlagA);
                if (it.containerFlagA != 0)
                    u32(it.containerValues.size() > 0 ? it.containerValues[0] : 0);
            }
            // The second flag always takes containerValues[1], even when the first flag is 0. With
            // flags 0 and 1 and values {7, 9}, both features on, the bytes are 00, 01, then 9 as
            // 32 bits.
            if (m_profile.has(ContainerSecondFlag)) {
                u8(it.containerFlagB);
                if (it.containerFlagB != 0)
                    u32(it.containerValues.size() > 1 ? it.containerValues[1] : 0);
            }
        }
    }
    if (m_profile.has(ItemPodium) && type.podium) {
        // An empty podium: no outfit, no mount, direction and visibility.
        u16(0);
        if (m_profile.has(PodiumItemLook))
            u16(0);
        u16(0).u8(2).u8(1);
    }
    if (m_profile.has(ItemTier) && type.classified)
        u8(it.tier);
    if (m_profile.has(ItemDuration) && type.expires && it.id != SpecialItemId)
        u32(it.duration).u8(0);
    if (m_profile.has(ItemCharges) && type.wearsOut)
        u32(it.charges).u8(0);
    if (m_profile.has(ItemAttribute44) && (type.attribute44 || it.id == SpecialItemId))
        u16(it.attribute44Value);
    if (m_profile.has(ItemShader))
        string(it.shader);
    if (m_profile.has(ItemTooltip))
        string(it.tooltip);
    return *this;
}

GameMessageBuilder& GameMessageBuilder::creature(const WireCreature& c)
{
    const int version = m_profile.clientVersion;
    u16(c.marker);
    // A turn carries just id and direction, plus the passability byte from client 953. The full
    // forms below have that byte from 854 on.
    if (c.marker == WireCreature::Turn) {
        u32(c.id).u8(c.direction);
        if (version >= 953)
            u8(c.unpassable);
        return *this;
    }
    // A known creature is sent by id alone. An unknown one also names the id to drop from the
    // reader's cache, then its type and name where the version has them.
    if (c.marker == WireCreature::Known) {
        u32(c.id);
    } else {
        u32(c.removeId).u32(c.id);
        if (version >= 910)
            u8(c.type);
        if (version >= 1281 && c.type == 3)
            u32(c.masterId);
        string(c.name);
    }
    u8(c.health).u8(c.direction);
    outfit(c.outfit, true);
    u8(c.lightIntensity).u8(c.lightColor).u16(c.speed);
    if (version >= 1281) {
        // The count is one byte, so the list must hold at most 255 icons for the count to match.
        u8(static_cast<uint8_t>(c.icons.size()));
        for (const WireCreatureIcon& icon : c.icons)
            u8(icon.icon).u8(icon.category).u16(icon.count);
    }
    u8(c.skull).u8(c.shield);
    if (m_profile.has(CreatureEmblems) && c.marker == WireCreature::Unknown)
        u8(c.emblem);
    // Forced to 0 without the feature, so that the branch for 1281 below does not depend on a type
    // that was never written.
    const uint8_t commonType = m_profile.has(ThingMarks) ? c.commonType : 0;
    if (m_profile.has(ThingMarks))
        u8(commonType);
    // Type 3 is followed by a master id and type 0 by a zero byte; other types add nothing.
    // Without ThingMarks a 1281 client therefore still gets the single zero byte.
    if (version >= 1281) {
        if (commonType == 3)
            u32(c.commonMasterId);
        else if (commonType == 0)
            u8(0);
    }
    if (m_profile.has(CreatureIcons))
        u8(c.icon);
    if (m_profile.has(ThingMarks)) {
        u8(c.markColor);
        if (version < 1281)
            u16(0);
    }
    if (version >= 1281)
        u8(0);
    if (version >= 854)
        u8(c.unpassable);
    if (m_profile.has(CreatureShader))
        string(c.shader);
    if (m_profile.has(CreatureAttachedEffects)) {
        u8(static_cast<uint8_t>(c.attachedEffects.size()));
        for (const uint16_t id : c.attachedEffects)
            u16(id);
    }
    return *this;
}

GameMessageBuilder& GameMessageBuilder::thing(const WireThing& t)
{
    if (const auto* it = std::get_if<WireItem>(&t))
        return item(*it);
    return creature(std::get<WireCreature>(t));
}

GameMessageBuilder& GameMessageBuilder::tile(const WireTile& t, uint8_t skip)
{
    if (m_profile.has(EnvironmentEffect))
        u16(t.environment.value_or(0));
    for (const WireThing& th : t.things)
        thing(th);
    // The low byte goes first, so skip 5 is sent as 05 FF. The high byte FF is what tells the
    // marker from the id of another thing.
    return u16(static_cast<uint16_t>(0xFF00 | skip));
}

// Collects every tile before writing, because a run of empty tiles may cross from one column or
// floor into the next.
GameMessageBuilder& GameMessageBuilder::area(int x, int y, const std::vector<int>& floors, int width, int height,
                                             const std::function<int(int floor)>& offsetOf, const WireWorld& world)
{
    std::vector<std::optional<WireTile>> tiles;
    // Negative sizes are raised to 0 before the cast, which would otherwise turn them into a huge
    // reservation. The loops below then add no tiles.
    tiles.reserve(floors.size() * static_cast<size_t>(std::max(0, width)) * static_cast<size_t>(std::max(0, height)));
    for (const int z : floors) {
        const int offset = offsetOf(z);
        for (int i = 0; i < width; ++i)
            for (int j = 0; j < height; ++j) {
                std::optional<WireTile> t = world ? world({x + offset + i, y + offset + j, z}) : std::nullopt;
                // A tile with neither things nor environment counts as skipped, except with
                // EnvironmentEffect, where it keeps a description of its own.
                if (t && t->empty() && !m_profile.has(EnvironmentEffect))
                    t.reset();
                tiles.push_back(std::move(t));
            }
    }
    size_t i = 0;
    // Each description covers its own tile plus up to 255 empty ones after it. For 2016 empty
    // tiles (eight floors of 18 by 14) that makes seven descriptions with skip 255 and a last one
    // with skip 223.
    while (i < tiles.size()) {
        size_t j = i + 1;
        uint8_t run = 0;
        while (j < tiles.size() && !tiles[j] && run < 255) {
            ++run;
            ++j;
        }
        tile(tiles[i] ? *tiles[i] : WireTile{}, run);
        i = j;
    }
    return *this;
}

GameMessageBuilder& GameMessageBuilder::challenge(uint32_t timestamp, uint8_t random)
{
    return opcode(0x1F).u32(timestamp).u8(random);
}

GameMessageBuilder& GameMessageBuilder::loginSuccess(uint32_t playerId, uint16_t serverBeat, bool canReportBugs)
{
    opcode(0x17).u32(playerId).u16(serverBeat);
    // With precision 3 the biased values read back as 857.36, 261.29 and -4795.01.
    if (m_profile.has(SpeedFormula))
        doubleValue(3, 0x7FFFFFFFu + 857360).doubleValue(3, 0x7FFFFFFFu + 261290).doubleValue(3, 0x7FFFFFFFu - 4795010);
    if (!m_profile.has(NoBugReportFlag))
        u8(canReportBugs ? 1 : 0);
    // Two separate version steps, so a 1098 client gets both zero bytes and a 1054 client just the
    // first.
    if (m_profile.clientVersion >= 1054)
        u8(0);
    if (m_profile.clientVersion >= 1058)
        u8(0);
    if (m_profile.has(IngameStore))
        string("store").u16(25);
    if (m_profile.clientVersion >= 1281) {
        u8(0);
        if (m_profile.has(LoginExtraByte))
            u8(0);
    }
    return *this;
}

GameMessageBuilder& GameMessageBuilder::mapDescription(const WirePosition& center, const WireWorld& world)
{
    opcode(0x64).position(center);
    // The area starts left and top of the camera, so x = 100 covers 92 to 109 by default. The
    // offset shifts floors for perspective: with the camera on 7, floor 5 is read two tiles
    // further along both axes, and for a camera on 8, floor 10 is read two tiles back.
    return area(center.x - m_layout.left, center.y - m_layout.top, m_layout.floors(center.z), m_layout.width(),
                m_layout.height(), [z = center.z](int floor) { return z - floor; }, world);
}

GameMessageBuilder& GameMessageBuilder::playerStats(const WirePlayerStats& st)
{
    const int version = m_profile.clientVersion;
    const bool wideHealth = m_profile.has(DoubleHealth);
    // Health and mana share this width. Without DoubleHealth just the low 16 bits are sent, so
    // test values should stay below 65536.
    const auto health = [&](uint32_t v) { return wideHealth ? u32(v) : u16(static_cast<uint16_t>(v)); };
    opcode(0xA0);
    health(st.health);
    health(st.maxHealth);
    if (m_profile.has(DoubleFreeCapacity))
        u32(st.freeCapacity);
    else
        u16(static_cast<uint16_t>(st.freeCapacity));
    if (version < 1281 && m_profile.has(TotalCapacity))
        u32(st.totalCapacity);
    if (m_profile.has(DoubleExperience))
        u64(st.experience);
    else
        u32(static_cast<uint32_t>(st.experience));
    if (m_profile.has(DoubleLevel))
        u16(st.level);
    else
        u8(static_cast<uint8_t>(st.level));
    u8(st.levelPercent);
    if (m_profile.has(ExperienceBonus)) {
        // Up to client 1096 the bonus is one double of value 0. Later it is a row of zero 16-bit
        // fields, five before 1281 and four from then on.
        if (version <= 1096) {
            doubleValue(0, 0x7FFFFFFFu);
        } else {
            u16(0);
            if (version < 1281)
                u16(0);
            u16(0).u16(0).u16(0);
        }
    }
    health(st.mana);
    health(st.maxMana);
    // From 1281 the magic level leaves this message, and playerSkills() writes it instead.
    if (version < 1281) {
        u8(st.magicLevel);
        if (m_profile.has(SkillsBase))
            u8(st.baseMagicLevel);
        u8(st.magicLevelPercent);
    }
    if (m_profile.has(Soul))
        u8(st.soul);
    if (m_profile.has(PlayerStamina))
        u16(st.stamina);
    if (m_profile.has(SkillsBase))
        u16(st.baseSpeed);
    if (m_profile.has(RegenerationTime))
        u16(st.regenerationTime);
    if (m_profile.has(OfflineTrainingTime))
        u16(st.offlineTrainingTime);
    if (version >= 1097)
        u16(0).u8(0);
    if (version >= 1281) {
        if (wideHealth)
            u32(0).u32(0);
        else
            u16(0).u16(0);
    }
    return *this;
}

GameMessageBuilder& GameMessageBuilder::playerSkills(uint16_t level)
{
    const int version = m_profile.clientVersion;
    opcode(0xA1);
    if (version >= 1281)
        u16(level).u16(level).u16(0).u16(0);
    // Seven skills, each a level, an optional base level and a tail of one zero byte, or four from
    // 1281. With DoubleSkills, SkillsBase and BaseSkillU16 on a 1098 client that is 5 bytes each,
    // 35 in all.
    for (int skill = 0; skill <= 6; ++skill) {
        if (m_profile.has(DoubleSkills))
            u16(level);
        else
            u8(static_cast<uint8_t>(level));
        if (m_profile.has(SkillsBase)) {
            if (m_profile.has(BaseSkillU16))
                u16(level);
            else
                u8(static_cast<uint8_t>(level));
        }
        if (version >= 1281)
            u16(0).u16(0);
        else
            u8(0);
    }
    if (m_profile.has(AdditionalSkills)) {
        const int special = m_profile.has(FullSpecialSkills) ? 6 : 4;
        for (int i = 0; i < special; ++i)
            u16(0).u16(0);
    }
    if (m_profile.has(SkillsTrailingByte))
        u8(0);
    if (version >= 1281) {
        const int more = version >= 1332 ? 4 : 3;
        for (int i = 0; i < more; ++i)
            u16(0).u16(0);
        u32(40000).u32(0);
    }
    return *this;
}

GameMessageBuilder& GameMessageBuilder::playerProfile(bool premium, uint8_t vocation)
{
    opcode(0x9F).u8(premium ? 1 : 0);
    if (m_profile.has(PremiumExpiration))
        u32(0);
    u8(vocation);
    if (m_profile.has(VocationFlag))
        u8(0);
    // A zero spell count, so no spell ids follow and their width does not matter here.
    u16(0);
    if (m_profile.clientVersion > 1280)
        u8(0);
    return *this;
}

GameMessageBuilder& GameMessageBuilder::playerStates()
{
    opcode(0xA2);
    // The version is tested first: from 1281 the field has 32 bits even if PlayerStateU16 is set.
    if (m_profile.clientVersion >= 1281) {
        u32(0);
        if (m_profile.has(PlayerStateCounter))
            u8(0);
    } else if (m_profile.has(PlayerStateU16)) {
        u16(0);
    } else {
        u8(0);
    }
    return *this;
}

GameMessageBuilder& GameMessageBuilder::openContainer(uint8_t id, const WireItem& containerItem, std::string_view name,
                                                      uint8_t capacity, const std::vector<WireItem>& items,
                                                      bool hasParent)
{
    const int version = m_profile.clientVersion;
    opcode(0x6E).u8(id).item(containerItem).string(name).u8(capacity).u8(hasParent ? 1 : 0);
    if (version >= 1281)
        u8(0);
    // Describes a single page: the total equals the number of items sent and the first index is 0.
    if (m_profile.has(ContainerPagination))
        u8(1).u8(0).u16(static_cast<uint16_t>(items.size())).u16(0);
    // This count is one byte, so a page must hold at most 255 items to be read back correctly.
    u8(static_cast<uint8_t>(items.size()));
    for (const WireItem& it : items)
        item(it);
    if (m_profile.has(ContainerSeekZero))
        u8(0).u8(0);
    if (version >= 1340)
        u8(0).u8(0);
    return *this;
}

GameMessageBuilder& GameMessageBuilder::talk(std::string_view name, uint16_t level, uint8_t serverMode,
                                             const WirePosition& from, std::string_view text, uint32_t statementId)
{
    opcode(0xAA);
    // Without the feature the id counts as 0, which also suppresses the extra byte after the name,
    // since that byte goes with a nonzero statement.
    const uint32_t statement = m_profile.has(MessageStatements) ? statementId : 0;
    if (m_profile.has(MessageStatements))
        u32(statement);
    string(name);
    if (statement != 0 && m_profile.clientVersion > 1280)
        u8(0);
    if (m_profile.has(MessageLevel))
        u16(level);
    return u8(serverMode).position(from).string(text);
}

std::string GameMessageBuilder::take()
{
    std::string out = std::move(m_bytes);
    // A moved-from string has unspecified contents, so it is cleared explicitly to let the next
    // message start empty.
    m_bytes.clear();
    return out;
}

} // namespace testsupport
