#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The bosstiary's bosses, its slots, the player's points and bonuses, as
// the messages bring them to the scripts. The pushes make the scripts' tables
// (game/RecordTable.h); found by argument lookup from the script events.

// "onParseSendBosstiary": {raceId, category, kills, isTrackerActived}; the
// tracker flag is the wire's byte, an integer to the scripts.
struct BosstiaryEntry
{
    int32_t raceId = 0;
    uint8_t category = 0;
    int32_t kills = 0;
    uint8_t isTrackerActived = 0;
};
int luavalue_push(const BosstiaryEntry& entry);

// {bossRace, killCount, lootBonus, killBonus, bossRaceRepeat, removePrice,
// inactive}.
struct BosstiarySlot
{
    uint8_t bossRace = 0;
    int32_t killCount = 0;
    uint16_t lootBonus = 0;
    uint8_t killBonus = 0;
    uint8_t bossRaceRepeat = 0;
    int32_t removePrice = 0;
    uint8_t inactive = 0;
};
int luavalue_push(const BosstiarySlot& slot);

struct BosstiaryUnlockedBoss
{
    int32_t bossId = 0;
    uint8_t bossRace = 0;
};
int luavalue_push(const BosstiaryUnlockedBoss& boss);

// A slot's record is there only for an unlocked slot with a boss in it; the
// table then has its "slotOneData", "slotTwoData" or "todaySlotData" key.
struct BosstiarySlotsData
{
    int32_t playerPoints = 0;
    int32_t totalPointsNextBonus = 0;
    uint16_t currentBonus = 0;
    uint16_t nextBonus = 0;
    bool isSlotOneUnlocked = false;
    int32_t bossIdSlotOne = 0;
    std::optional<BosstiarySlot> slotOneData;
    bool isSlotTwoUnlocked = false;
    int32_t bossIdSlotTwo = 0;
    std::optional<BosstiarySlot> slotTwoData;
    bool isTodaySlotUnlocked = false;
    int32_t boostedBossId = 0;
    std::optional<BosstiarySlot> todaySlotData;
    bool bossesUnlocked = false;
    std::vector<BosstiaryUnlockedBoss> bossesUnlockedData;
};
int luavalue_push(const BosstiarySlotsData& data);
