#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the bestiary windows are fed: the classes, a class's overview, one
// creature's page and the charms. Nothing keeps them: each lives while its
// script event is raised. The pushes make the scripts' tables
// (game/RecordTable.h); found by argument lookup from the script events.

// "onParseBestiaryRaces": {race, bestClass, count, unlockedCount}.
struct BestiaryRaceEntry
{
    uint8_t race = 0;
    std::string bestClass;
    uint16_t count = 0;
    uint16_t unlockedCount = 0;
};
int luavalue_push(const BestiaryRaceEntry& entry);

// "onParseBestiaryOverview": {id, currentLevel, occurrence,
// creatureAnimusMasteryBonus}.
struct BestiaryOverviewEntry
{
    uint16_t id = 0;
    uint8_t currentLevel = 0;
    uint8_t occurrence = 0;
    uint16_t creatureAnimusMasteryBonus = 0;
};
int luavalue_push(const BestiaryOverviewEntry& entry);

// {itemId, diffculty, specialEvent, name, amount}: the keys are spelled as
// the scripts read them.
struct BestiaryLootEntry
{
    uint16_t itemId = 0;
    uint8_t difficulty = 0;
    uint8_t specialEvent = 0;
    std::string name;
    uint8_t amount = 0;
};
int luavalue_push(const BestiaryLootEntry& loot);

// One creature's page. The deeper the player's knowledge (the current
// level), the more of it the server sends, and the table holds only that:
// the charm and combat values from level 2, the resistances ("combat") and
// the location from level 3.
struct BestiaryMonsterData
{
    uint16_t id = 0;
    std::string bestClass;
    uint8_t currentLevel = 0;
    uint16_t animusMasteryBonus = 0;
    uint16_t animusMasteryPoints = 0;
    int32_t killCounter = 0;
    uint16_t thirdDifficulty = 0;
    uint16_t secondUnlock = 0;
    uint16_t lastProgressKillCount = 0;
    uint8_t difficulty = 0;
    uint8_t occurrence = 0;
    std::vector<BestiaryLootEntry> loot;
    uint16_t charmValue = 0;
    uint8_t attackMode = 0;
    int32_t maxHealth = 0;
    int32_t experience = 0;
    uint16_t speed = 0;
    uint16_t armor = 0;
    double mitigation = 0;
    // Element to value; the table holds element e at index e + 1.
    std::map<uint8_t, uint16_t> combat;
    std::string location;
};
int luavalue_push(const BestiaryMonsterData& data);

struct BestiaryCharm
{
    uint8_t id = 0;
    std::string name;
    std::string description;
    uint16_t unlockPrice = 0;
    bool unlocked = false;
    bool assignedStatus = false;
    uint16_t raceId = 0;
    int32_t removeRuneCost = 0;
};
int luavalue_push(const BestiaryCharm& charm);

// {points, charms, finishedMonsters}.
struct BestiaryCharmsData
{
    int32_t points = 0;
    std::vector<BestiaryCharm> charms;
    std::vector<uint16_t> finishedMonsters;
};
int luavalue_push(const BestiaryCharmsData& data);
