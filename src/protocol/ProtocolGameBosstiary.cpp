/*
 * Turns two server messages into script events. The tracker message is a flat list of fixed-size
 * rows. The slots message is uneven: a header of points and bonuses, three slot entries that share
 * one pair of helpers, then a boss list sent only when its flag is set. Optional parts sit between
 * required ones, so each read must keep its place and its condition.
 */
#include "protocol/ProtocolGame.h"

#include <tuple>
#include <vector>

#include "game/BosstiaryRecords.h"
#include "protocol/ProtocolGameSupport.h"

// The cyclopedia's tracker list and the bosstiary's slots: read whole into
// plain values for one event each; the client keeps none of it.

using namespace protocolgame;

namespace {

// Takes 14 bytes (1+4+2+1+1+4+1); reading more or fewer here shifts every field that follows the
// slot.
BosstiarySlot readSlot(const InputMessagePtr& msg)
{
    BosstiarySlot slot;
    slot.bossRace = msg->getU8();
    slot.killCount = static_cast<int32_t>(msg->getU32());
    slot.lootBonus = msg->getU16();
    slot.killBonus = msg->getU8();
    slot.bossRaceRepeat = msg->getU8();
    slot.removePrice = static_cast<int32_t>(msg->getU32());
    slot.inactive = msg->getU8();
    return slot;
}

// A slot's flag and boss id; its record follows only for an unlocked slot
// that holds a boss.
void readSlotEntry(const InputMessagePtr& msg, bool& unlocked, int32_t& bossId, std::optional<BosstiarySlot>& data)
{
    unlocked = msg->getU8() != 0;
    bossId = static_cast<int32_t>(msg->getU32());
    // An unlocked slot without a boss ends after 5 bytes, one with a boss after 5 + 14 = 19. When
    // nothing is read, data keeps what it held.
    if (unlocked && bossId != 0)
        data = readSlot(msg);
}

} // namespace

void ProtocolGame::parseCyclopediaTracker(const InputMessagePtr& msg)
{
    const uint8_t trackerType = msg->getU8();
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint16_t, uint32_t, uint16_t, uint16_t, uint16_t, uint8_t>> entries;
    for (int i = 0; i < count; ++i) {
        const uint16_t f1 = msg->getU16();
        const uint32_t f2 = msg->getU32();
        const uint16_t f3 = msg->getU16();
        const uint16_t f4 = msg->getU16();
        const uint16_t f5 = msg->getU16();
        // Only the last field is read inside the call: C++ does not fix the order in which
        // arguments are evaluated.
        entries.emplace_back(f1, f2, f3, f4, f5, msg->getU8());
    }
    raise("onParseCyclopediaTracker", trackerType, entries);
}

void ProtocolGame::parseBosstiarySlots(const InputMessagePtr& msg)
{
    BosstiarySlotsData data;
    data.playerPoints = static_cast<int32_t>(msg->getU32());
    data.totalPointsNextBonus = static_cast<int32_t>(msg->getU32());
    data.currentBonus = msg->getU16();
    data.nextBonus = msg->getU16();
    readSlotEntry(msg, data.isSlotOneUnlocked, data.bossIdSlotOne, data.slotOneData);
    readSlotEntry(msg, data.isSlotTwoUnlocked, data.bossIdSlotTwo, data.slotTwoData);
    readSlotEntry(msg, data.isTodaySlotUnlocked, data.boostedBossId, data.todaySlotData);
    data.bossesUnlocked = msg->getU8() != 0;
    if (data.bossesUnlocked) {
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i) {
            BosstiaryUnlockedBoss boss;
            boss.bossId = static_cast<int32_t>(msg->getU32());
            boss.bossRace = msg->getU8();
            data.bossesUnlockedData.push_back(boss);
        }
    }
    raise("onParseBosstiarySlots", data);
}
