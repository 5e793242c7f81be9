#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The pages of a character's cyclopedia record that reach the scripts as
// tables: general and combat statistics, appearances, the item summary and
// the recent deaths and kills. Nothing keeps them: each lives while its
// script event is raised. The pushes make the scripts' tables
// (game/RecordTable.h); found by argument lookup from the script events.

// The table's keys are those the scripts read, "xperiencee" included; the
// experience is the whole 64-bit value, a number.
struct CyclopediaGeneralStats
{
    uint64_t experience = 0;
    uint16_t level = 0;
    uint8_t levelPercent = 0;
    uint16_t baseExpGain = 0;
    uint16_t lowLevelExpBonus = 0;
    uint16_t xpBoostPercent = 0;
    uint16_t staminaExpBonus = 0;
    uint16_t xpBoostBonusRemainingTime = 0;
    uint8_t canBuyXpBoost = 0;
    int32_t health = 0;
    int32_t maxHealth = 0;
    int32_t mana = 0;
    int32_t maxMana = 0;
    uint8_t soul = 0;
    uint16_t staminaMinutes = 0;
    uint16_t regenerationCondition = 0;
    uint16_t offlineTrainingTime = 0;
    uint16_t speed = 0;
    uint16_t baseSpeed = 0;
    int32_t capacity = 0;
    int32_t baseCapacity = 0;
    int32_t freeCapacity = 0;
    uint16_t magicLevel = 0;
    uint16_t baseMagicLevel = 0;
    uint16_t loyaltyMagicLevel = 0;
    uint16_t magicLevelPercent = 0;
};
int luavalue_push(const CyclopediaGeneralStats& stats);

// {weaponElement, weaponMaxHitChance, weaponElementDamage, weaponElementType,
// defense, armor, haveBlessings}.
struct CyclopediaCombatStats
{
    uint8_t weaponElement = 0;
    uint16_t weaponMaxHitChance = 0;
    uint8_t weaponElementDamage = 0;
    uint8_t weaponElementType = 0;
    uint16_t defense = 0;
    uint16_t armor = 0;
    uint8_t haveBlessings = 0;
};
int luavalue_push(const CyclopediaCombatStats& stats);

// {lookHead, lookBody, lookLegs, lookFeet, lookMountHead, lookMountBody,
// lookMountLegs, lookMountFeet}.
struct AppearanceColors
{
    uint8_t lookHead = 0, lookBody = 0, lookLegs = 0, lookFeet = 0;
    uint8_t lookMountHead = 0, lookMountBody = 0, lookMountLegs = 0, lookMountFeet = 0;
};
int luavalue_push(const AppearanceColors& colors);

// {lookType, name, addons, type, isCurrent}; isCurrent is the wire's 32-bit
// value, not a boolean.
struct CyclopediaOutfitEntry
{
    uint16_t lookType = 0;
    std::string name;
    uint8_t addons = 0;
    uint8_t type = 0;
    int32_t isCurrent = 0;
};
int luavalue_push(const CyclopediaOutfitEntry& entry);

// A mount or a familiar: the same fields, under "mountId" or "lookType".
struct CyclopediaLookEntry
{
    uint16_t id = 0;
    std::string name;
    uint8_t type = 0;
    int32_t isCurrent = 0;
};
struct CyclopediaMountEntry : CyclopediaLookEntry {};
struct CyclopediaFamiliarEntry : CyclopediaLookEntry {};
// {mountId, name, type, isCurrent}.
int luavalue_push(const CyclopediaMountEntry& entry);
// {lookType, name, type, isCurrent}.
int luavalue_push(const CyclopediaFamiliarEntry& entry);

// {itemId, tier, amount}.
struct CyclopediaItemEntry
{
    uint16_t itemId = 0;
    uint8_t tier = 0;
    int32_t amount = 0;
};
int luavalue_push(const CyclopediaItemEntry& entry);

// {inventory, store, stash, depot, inbox}: a list each, empty ones included.
struct CyclopediaItemSummary
{
    std::vector<CyclopediaItemEntry> inventory, store, stash, depot, inbox;
};
int luavalue_push(const CyclopediaItemSummary& summary);

// "onCyclopediaCharacterRecentDeaths": {timestamp, cause}.
struct RecentDeathEntry
{
    int32_t timestamp = 0;
    std::string cause;
};
int luavalue_push(const RecentDeathEntry& entry);

// "onCyclopediaCharacterRecentKills": {timestamp, description, status}.
struct RecentKillEntry
{
    int32_t timestamp = 0;
    std::string description;
    uint8_t status = 0;
};
int luavalue_push(const RecentKillEntry& entry);
