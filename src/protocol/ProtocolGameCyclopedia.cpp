#include "protocol/ProtocolGame.h"

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "game/CyclopediaRecords.h"
#include "game/GameEventRecords.h"
#include "game/Item.h"
#include "protocol/ProtocolGameSupport.h"

// One page of a character's cyclopedia record: read whole into plain values
// and tables for the page's one event. Some pages are read and dropped, and
// a page the client has no window for ends the message's page quietly.

using namespace protocolgame;

namespace {

using Pair16 = std::array<uint16_t, 2>;
using ByteValuePairs = std::vector<gameevents::StatEntry>;

ByteValuePairs readByteValuePairs(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    ByteValuePairs pairs;
    for (int i = 0; i < count; ++i) {
        const uint8_t key = msg->getU8();
        pairs.emplace_back(key, msg->getU16());
    }
    return pairs;
}

// An indexed value followed by a field this client has no use for.
void readIndexedValue(const InputMessagePtr& msg, uint16_t index, std::vector<Pair16>& list)
{
    const uint16_t value = msg->getU16();
    skip16(msg); // the field that follows the value
    list.push_back({index, value});
}

std::vector<CyclopediaItemEntry> readItemList(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<CyclopediaItemEntry> items;
    for (int i = 0; i < count; ++i) {
        CyclopediaItemEntry entry;
        entry.itemId = msg->getU16();
        // Only items of an upgrade class carry a tier.
        if (Item::create(entry.itemId)->getClassification() > 0)
            entry.tier = msg->getU8();
        entry.amount = static_cast<int32_t>(msg->getU32());
        items.push_back(entry);
    }
    return items;
}

template<typename Entry>
std::vector<Entry> readLookEntries(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        Entry entry;
        entry.id = msg->getU16();
        entry.name = msg->getString();
        entry.type = msg->getU8();
        entry.isCurrent = static_cast<int32_t>(msg->getU32());
        entries.push_back(std::move(entry));
    }
    return entries;
}

void readGeneralStats(const InputMessagePtr& msg)
{
    CyclopediaGeneralStats stats;
    stats.experience = msg->getU64();
    stats.level = msg->getU16();
    stats.levelPercent = msg->getU8();
    stats.baseExpGain = msg->getU16();
    if (feature(Zan::GameFourthCoinBalance))
        skip32(msg); // the value the fourth coin balance adds
    stats.lowLevelExpBonus = msg->getU16();
    stats.xpBoostPercent = msg->getU16();
    stats.staminaExpBonus = msg->getU16();
    stats.xpBoostBonusRemainingTime = msg->getU16();
    stats.canBuyXpBoost = msg->getU8();
    stats.health = static_cast<int32_t>(msg->getU32());
    stats.maxHealth = static_cast<int32_t>(msg->getU32());
    stats.mana = static_cast<int32_t>(msg->getU32());
    stats.maxMana = static_cast<int32_t>(msg->getU32());
    stats.soul = msg->getU8();
    stats.staminaMinutes = msg->getU16();
    stats.regenerationCondition = msg->getU16();
    stats.offlineTrainingTime = msg->getU16();
    stats.speed = msg->getU16();
    stats.baseSpeed = msg->getU16();
    stats.capacity = static_cast<int32_t>(msg->getU32());
    stats.baseCapacity = static_cast<int32_t>(msg->getU32());
    stats.freeCapacity = static_cast<int32_t>(msg->getU32());
    skip8(msg, 2); // the two bytes after the free capacity
    stats.magicLevel = msg->getU16();
    stats.baseMagicLevel = msg->getU16();
    stats.loyaltyMagicLevel = msg->getU16();
    stats.magicLevelPercent = msg->getU16();

    // The skills: level, base level and percent (sent in hundredths).
    std::vector<std::array<uint16_t, 3>> skills;
    for (int i = 0; i < 7; ++i) {
        skip8(msg); // the byte before each skill's level
        const uint16_t level = msg->getU16();
        const uint16_t base = msg->getU16();
        skip16(msg); // the value between the base level and the percent
        const uint16_t percent = msg->getU16();
        skills.push_back({level, base, static_cast<uint16_t>(percent / 100)});
    }
    const ByteValuePairs extra = readByteValuePairs(msg);
    raise("onParseCyclopediaCharacterGeneralStats", stats, skills, extra);
}

void readCombatStats(const InputMessagePtr& msg)
{
    std::vector<Pair16> specialSkills;
    if (feature(Zan::GameAdditionalSkills)) {
        const bool full = feature(Zan::GameFullSpecialSkills);
        for (uint16_t index = 7; index <= 12; ++index) {
            if ((index == 10 || index == 12) && !full)
                continue;
            readIndexedValue(msg, index, specialSkills);
        }
    }
    std::vector<Pair16> newerSkills;
    if (clientVersion() >= 1281) {
        const uint16_t last = clientVersion() >= 1332 ? 16 : 15;
        for (uint16_t index = 13; index <= last; ++index)
            readIndexedValue(msg, index, newerSkills);
    }
    skip16(msg, 3); // the three values before the five
    std::vector<uint16_t> values;
    for (int i = 0; i < 5; ++i)
        values.push_back(msg->getU16());
    skip16(msg); // the value after the five

    CyclopediaCombatStats stats;
    stats.haveBlessings = msg->getU8();
    skip8(msg); // the byte after the blessings
    stats.weaponMaxHitChance = msg->getU16();
    stats.weaponElement = msg->getU8();
    stats.weaponElementDamage = msg->getU8();
    stats.weaponElementType = msg->getU8();
    stats.armor = msg->getU16();
    stats.defense = msg->getU16();
    const double mitigation = msg->getDouble();
    const ByteValuePairs absorbs = readByteValuePairs(msg);

    const uint8_t count = msg->getU8();
    std::vector<gameevents::WideStatEntry> reductions;
    for (int i = 0; i < count; ++i) {
        const uint16_t x = msg->getU16();
        reductions.emplace_back(x, msg->getU16());
    }
    raise("onParseCyclopediaCharacterCombatStats", stats, mitigation, specialSkills, newerSkills, values, absorbs,
          reductions);
}

template<typename Entry, typename Read>
std::vector<Entry> readHistory(const InputMessagePtr& msg, Read read)
{
    skip16(msg, 2); // the two values before the count
    const uint16_t count = msg->getU16();
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(read());
    return entries;
}

void readRecentDeaths(const InputMessagePtr& msg)
{
    const auto deaths = readHistory<RecentDeathEntry>(msg, [&msg] {
        RecentDeathEntry death;
        death.timestamp = static_cast<int32_t>(msg->getU32());
        death.cause = msg->getString();
        return death;
    });
    raise("onCyclopediaCharacterRecentDeaths", deaths);
}

void readRecentKills(const InputMessagePtr& msg)
{
    const auto kills = readHistory<RecentKillEntry>(msg, [&msg] {
        RecentKillEntry kill;
        kill.timestamp = static_cast<int32_t>(msg->getU32());
        kill.description = msg->getString();
        kill.status = msg->getU8();
        return kill;
    });
    raise("onCyclopediaCharacterRecentKills", kills);
}

void readItemSummary(const InputMessagePtr& msg)
{
    CyclopediaItemSummary summary;
    summary.inventory = readItemList(msg);
    summary.store = readItemList(msg);
    summary.stash = readItemList(msg);
    summary.depot = readItemList(msg);
    summary.inbox = readItemList(msg);
    raise("onUpdateCyclopediaCharacterItemSummary", summary);
}

void readAppearances(const InputMessagePtr& msg)
{
    // Colours the message does not carry stay 0.
    AppearanceColors colors;
    const uint16_t outfitCount = msg->getU16();
    std::vector<CyclopediaOutfitEntry> outfits;
    for (int i = 0; i < outfitCount; ++i) {
        CyclopediaOutfitEntry entry;
        entry.lookType = msg->getU16();
        entry.name = msg->getString();
        entry.addons = msg->getU8();
        entry.type = msg->getU8();
        entry.isCurrent = static_cast<int32_t>(msg->getU32());
        outfits.push_back(std::move(entry));
    }
    if (outfitCount > 0) {
        colors.lookHead = msg->getU8();
        colors.lookBody = msg->getU8();
        colors.lookLegs = msg->getU8();
        colors.lookFeet = msg->getU8();
    }
    const auto mounts = readLookEntries<CyclopediaMountEntry>(msg);
    if (!mounts.empty()) {
        colors.lookMountHead = msg->getU8();
        colors.lookMountBody = msg->getU8();
        colors.lookMountLegs = msg->getU8();
        colors.lookMountFeet = msg->getU8();
    }
    const auto familiars = readLookEntries<CyclopediaFamiliarEntry>(msg);
    raise("onParseCyclopediaCharacterAppearances", colors, outfits, mounts, familiars);
}

void readStoreSummary(const InputMessagePtr& msg)
{
    const uint32_t first = msg->getU32();
    const uint32_t second = msg->getU32();
    const uint8_t named = msg->getU8();
    std::vector<std::tuple<std::string, uint8_t>> namedValues;
    for (int i = 0; i < named; ++i) {
        std::string text = msg->getString();
        namedValues.emplace_back(std::move(text), msg->getU8());
    }
    const uint8_t c1 = msg->getU8();
    const uint8_t c2 = msg->getU8();
    const uint8_t c3 = msg->getU8();
    const bool flag = msg->getU8() != 0;
    const uint8_t c4 = msg->getU8();
    // Each byte is an offset from 1000.
    const uint8_t offsets = msg->getU8();
    std::vector<uint16_t> values;
    for (int i = 0; i < offsets; ++i)
        values.push_back(static_cast<uint16_t>(msg->getU8() + 1000));
    skip8(msg); // the byte after the offsets
    const uint16_t count = msg->getU16();
    std::vector<std::tuple<uint16_t, std::string, uint8_t>> entries;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        std::string text = msg->getString();
        entries.emplace_back(id, std::move(text), msg->getU8());
    }
    raise("onParseCyclopediaStoreSummary", first, second, namedValues, c1, c2, c3, flag, c4, values, entries);
}

void readBadges(const InputMessagePtr& msg)
{
    const uint8_t f1 = msg->getU8();
    const uint8_t f2 = msg->getU8();
    const uint8_t f3 = msg->getU8();
    const std::string title = msg->getString();
    const uint8_t count = msg->getU8();
    std::vector<gameevents::BadgeEntry> badges;
    for (int i = 0; i < count; ++i) {
        const uint32_t id = msg->getU32();
        badges.emplace_back(id, msg->getString());
    }
    raise("onParseCyclopediaCharacterBadges", f1, f2, f3, title, badges);
}

void skipTitles(const InputMessagePtr& msg)
{
    skip8(msg); // the byte before the count
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        skipString(msg); // each entry's first text
        skipString(msg); // its second text
        skip8(msg, 2); // and its two bytes
    }
}

} // namespace

void ProtocolGame::parseCyclopediaCharacterInfo(const InputMessagePtr& msg)
{
    const uint8_t page = msg->getU8();
    // A page the server could not make ends here, quietly.
    if (msg->getU8() != 0)
        return;
    switch (page) {
    case 0:
        // The character's base information: read and dropped.
        skipString(msg); // the first text of the base information
        skipString(msg); // the second text
        skip16(msg); // a value before the outfit
        getOutfit(msg);
        skip8(msg); // the byte after the outfit
        if (feature(Zan::GameFourthCoinBalance))
            skip8(msg); // the byte the fourth coin balance adds
        skipString(msg); // the text that ends the page
        break;
    case 1: readGeneralStats(msg); break;
    case 2: readCombatStats(msg); break;
    case 3: readRecentDeaths(msg); break;
    case 4: readRecentKills(msg); break;
    case 6: readItemSummary(msg); break;
    case 7: readAppearances(msg); break;
    case 8: readStoreSummary(msg); break;
    case 10: readBadges(msg); break;
    case 11: skipTitles(msg); break;
    default: break;
    }
}
