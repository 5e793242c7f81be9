/*
 * Turns the bosstiary records into Lua tables, one overload for each record type. The slots table
 * is the largest: setSlot writes its three slots, using the BosstiarySlot overload for a slot's
 * details, and the unlocked bosses follow as a list.
 */
#include "game/BosstiaryRecords.h"

#include "game/RecordTable.h"

using recordtable::set;

int luavalue_push(const BosstiaryEntry& entry)
{
    recordtable::begin(4);
    set("raceId", entry.raceId);
    set("category", entry.category);
    set("kills", entry.kills);
    set("isTrackerActived", entry.isTrackerActived);
    return 1;
}

int luavalue_push(const BosstiarySlot& slot)
{
    recordtable::begin(7);
    set("bossRace", slot.bossRace);
    set("killCount", slot.killCount);
    set("lootBonus", slot.lootBonus);
    set("killBonus", slot.killBonus);
    set("bossRaceRepeat", slot.bossRaceRepeat);
    set("removePrice", slot.removePrice);
    set("inactive", slot.inactive);
    return 1;
}

int luavalue_push(const BosstiaryUnlockedBoss& boss)
{
    recordtable::begin(2);
    set("bossId", boss.bossId);
    set("bossRace", boss.bossRace);
    return 1;
}

namespace {

// Writes one slot's share of the flat slots table. The flag and the id are set in every case;
// without a record the data key stays absent, so scripts must check it for nil before indexing it.
void setSlot(const char* unlockedKey, bool unlocked, const char* idKey, int32_t id, const char* dataKey,
             const std::optional<BosstiarySlot>& data)
{
    set(unlockedKey, unlocked);
    set(idKey, id);
    if (data)
        set(dataKey, *data);
}

} // namespace

int luavalue_push(const BosstiarySlotsData& data)
{
    // 15 is the full table: 4 totals, 3 keys for each of 3 slots and 2 for the unlocked bosses.
    // With no slot records, 12 are set.
    recordtable::begin(15);
    set("playerPoints", data.playerPoints);
    set("totalPointsNextBonus", data.totalPointsNextBonus);
    set("currentBonus", data.currentBonus);
    set("nextBonus", data.nextBonus);
    setSlot("isSlotOneUnlocked", data.isSlotOneUnlocked, "bossIdSlotOne", data.bossIdSlotOne, "slotOneData",
            data.slotOneData);
    setSlot("isSlotTwoUnlocked", data.isSlotTwoUnlocked, "bossIdSlotTwo", data.bossIdSlotTwo, "slotTwoData",
            data.slotTwoData);
    setSlot("isTodaySlotUnlocked", data.isTodaySlotUnlocked, "boostedBossId", data.boostedBossId, "todaySlotData",
            data.todaySlotData);
    set("bossesUnlocked", data.bossesUnlocked);
    set("bossesUnlockedData", data.bossesUnlockedData);
    return 1;
}
