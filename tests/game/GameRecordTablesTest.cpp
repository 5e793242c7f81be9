// The scripts' tables of the bestiary, bosstiary and cyclopedia records:
// which keys a record's state lets in, and where the values sit.
#include <gtest/gtest.h>

#include <string>

#include "game/BestiaryRecords.h"
#include "game/BosstiaryRecords.h"
#include "game/CyclopediaRecords.h"
#include "support/LuaTestSupport.h"
#include "lua/luavaluecasts.h"

namespace {

// Converts C++ records to Lua tables and checks from Lua which keys are present and what they
// hold. A record is pushed, stored as the global r and read by a short script that leaves its
// answer in another global for the C++ side. pushedKeys does this for the key names and leaves r
// in place, so a test can go on to inspect the same table until the next push replaces it.
class RecordTables : public luatest::LuaTest
{
protected:
    // The sorted keys of the pushed table, joined by blanks.
    template<typename Record>
    std::string pushedKeys(const Record& record)
    {
        luavalue_push(record);
        // Setting the global also pops the table, which leaves the Lua stack as it was.
        lua_setglobal(g_luaInterface.getLuaState(), "r");
        // The keys are sorted because pairs has no fixed order; capitals come before small letters
        // in the expected lists.
        EXPECT_TRUE(run("local k = {} for key in pairs(r) do k[#k + 1] = tostring(key) end table.sort(k) "
                        "keys = table.concat(k, ' ')"));
        return global("keys");
    }
};

} // namespace

TEST_F(RecordTables, BestiaryPageHoldsTheKeysOfItsLevel)
{
    // The keys are compared letter by letter, so ocorrence must stay spelled as the scripts' table
    // has it.
    const std::string common = "AnimusMasteryBonus AnimusMasteryPoints class currentLevel difficulty id killCounter "
                               "lastProgressKillCount loot ocorrence secondUnlock thirdDifficulty";
    const std::string charm = "AnimusMasteryBonus AnimusMasteryPoints armor attackMode charmValue class currentLevel "
                              "difficulty experience id killCounter lastProgressKillCount loot maxHealth mitigation "
                              "ocorrence secondUnlock speed thirdDifficulty";
    const std::string all = "AnimusMasteryBonus AnimusMasteryPoints armor attackMode charmValue class combat "
                            "currentLevel difficulty experience id killCounter lastProgressKillCount location loot "
                            "maxHealth mitigation ocorrence secondUnlock speed thirdDifficulty";
    // Level 2 adds armor, attackMode, charmValue, experience, maxHealth, mitigation and speed;
    // level 3 adds combat and location, and level 4 nothing more.
    const std::pair<int, std::string> cases[] = {{0, common}, {1, common}, {2, charm}, {3, all}, {4, all}};
    for (const auto& [level, keys] : cases) {
        BestiaryMonsterData data;
        data.currentLevel = uint8_t(level);
        // Combat is filled at each level, so its absence below 3 comes from the level and not from
        // an empty list.
        data.combat = {{0, 10}};
        EXPECT_EQ(pushedKeys(data), keys) << "level " << level;
    }
}

TEST_F(RecordTables, BestiaryCombatSitsAtTheElementPlusOne)
{
    BestiaryMonsterData data;
    data.currentLevel = 3;
    // Elements 3 and 0 land at indexes 4 and 1, whatever their order in the list. The script
    // counts with pairs, as the length operator is unreliable with a hole at 2.
    data.combat = {{3, 25}, {0, 10}};
    data.killCounter = -1;
    luavalue_push(data);
    lua_setglobal(g_luaInterface.getLuaState(), "r");
    ASSERT_TRUE(run("local n = 0 for _ in pairs(r.combat) do n = n + 1 end "
                    "text = n .. ' ' .. r.combat[1] .. ' ' .. tostring(r.combat[2]) .. ' ' .. r.combat[4] .. ' ' .. "
                    "r.killCounter"));
    EXPECT_EQ(global("text"), "2 10 nil 25 -1");
}

TEST_F(RecordTables, AnAbsentBossSlotLeavesOnlyItsFlagAndId)
{
    BosstiarySlotsData data;
    data.isSlotOneUnlocked = true;
    data.bossIdSlotOne = 5;
    // A slot with default values still counts as present and gives slotOneData; the second slot is
    // never assigned, so its key is missing although its flag is set.
    data.slotOneData = BosstiarySlot{};
    data.isSlotTwoUnlocked = true;
    data.bossIdSlotTwo = 0;
    EXPECT_EQ(pushedKeys(data), "boostedBossId bossIdSlotOne bossIdSlotTwo bossesUnlocked bossesUnlockedData "
                                "currentBonus isSlotOneUnlocked isSlotTwoUnlocked isTodaySlotUnlocked nextBonus "
                                "playerPoints slotOneData totalPointsNextBonus");
    // Here the flag is a real boolean, unlike the integer flag in the event's boss list.
    ASSERT_TRUE(run("text = type(r.isSlotTwoUnlocked) .. ' ' .. r.bossIdSlotTwo .. ' ' .. type(r.bossesUnlockedData) "
                    ".. ' ' .. r.slotOneData.killCount"));
    EXPECT_EQ(global("text"), "boolean 0 table 0");
}

TEST_F(RecordTables, CyclopediaRecordsKeepTheWholeExperienceAndEmptyLists)
{
    CyclopediaGeneralStats stats;
    // The added 1 exposes rounding: the value must read 1099511627777, while 32 bits would leave
    // just 1.
    stats.experience = (1ull << 40) + 1;
    stats.maxMana = -1;
    luavalue_push(stats);
    lua_setglobal(g_luaInterface.getLuaState(), "r");
    ASSERT_TRUE(run("text = string.format('%.0f', r.xperiencee) .. ' ' .. r.maxMana"));
    EXPECT_EQ(global("text"), "1099511627777 -1");

    EXPECT_EQ(pushedKeys(CyclopediaItemSummary{}), "depot inbox inventory stash store");
    // An empty list must be a table of length 0; a missing one would make the length operator
    // raise an error and fail the run.
    ASSERT_TRUE(run("text = '' for _, k in ipairs({'inventory', 'store', 'stash', 'depot', 'inbox'}) do "
                    "text = text .. type(r[k]) .. #r[k] .. ' ' end"));
    EXPECT_EQ(global("text"), "table0 table0 table0 table0 table0 ");

    CyclopediaMountEntry mount;
    mount.id = 368;
    EXPECT_EQ(pushedKeys(mount), "isCurrent mountId name type");
    CyclopediaFamiliarEntry familiar;
    EXPECT_EQ(pushedKeys(familiar), "isCurrent lookType name type");
}
