/*
 * Turns cyclopedia structs into Lua tables, one table for each call. A push opens the table with
 * begin, giving it the number of fields, fills it with one set per field and returns 1, the count
 * of values handed to Lua. Scripts see the string keys, not the member names, so renaming a member
 * leaves them unaffected while changing a key does not. Mounts and familiars go through a shared
 * helper.
 */
#include "game/CyclopediaRecords.h"

#include "game/RecordTable.h"

using recordtable::set;

int luavalue_push(const CyclopediaGeneralStats& stats)
{
    // The 26 equals the number of set calls below, so a field added here has to raise it too. Lua
    // keys are case-sensitive: "XpBoostPercent" and "XpBoostBonusRemainingTime" start with a
    // capital, unlike their members.
    recordtable::begin(26);
    set("xperiencee", stats.experience);
    set("level", stats.level);
    set("levelPercent", stats.levelPercent);
    set("baseExpGain", stats.baseExpGain);
    set("lowLevelExpBonus", stats.lowLevelExpBonus);
    set("XpBoostPercent", stats.xpBoostPercent);
    set("staminaExpBonus", stats.staminaExpBonus);
    set("XpBoostBonusRemainingTime", stats.xpBoostBonusRemainingTime);
    set("canBuyXpBoost", stats.canBuyXpBoost);
    set("health", stats.health);
    set("maxHealth", stats.maxHealth);
    set("mana", stats.mana);
    set("maxMana", stats.maxMana);
    set("soul", stats.soul);
    set("staminaMinutes", stats.staminaMinutes);
    set("regenerationCondition", stats.regenerationCondition);
    set("offlineTrainingTime", stats.offlineTrainingTime);
    set("speed", stats.speed);
    set("baseSpeed", stats.baseSpeed);
    set("capacity", stats.capacity);
    set("baseCapacity", stats.baseCapacity);
    set("freeCapacity", stats.freeCapacity);
    set("magicLevel", stats.magicLevel);
    set("baseMagicLevel", stats.baseMagicLevel);
    set("loyaltyMagicLevel", stats.loyaltyMagicLevel);
    set("magicLevelPercent", stats.magicLevelPercent);
    return 1;
}

int luavalue_push(const CyclopediaCombatStats& stats)
{
    recordtable::begin(7);
    set("weaponElement", stats.weaponElement);
    set("weaponMaxHitChance", stats.weaponMaxHitChance);
    set("weaponElementDamage", stats.weaponElementDamage);
    set("weaponElementType", stats.weaponElementType);
    set("defense", stats.defense);
    set("armor", stats.armor);
    set("haveBlessings", stats.haveBlessings);
    return 1;
}

int luavalue_push(const AppearanceColors& colors)
{
    recordtable::begin(8);
    set("lookHead", colors.lookHead);
    set("lookBody", colors.lookBody);
    set("lookLegs", colors.lookLegs);
    set("lookFeet", colors.lookFeet);
    set("lookMountHead", colors.lookMountHead);
    set("lookMountBody", colors.lookMountBody);
    set("lookMountLegs", colors.lookMountLegs);
    set("lookMountFeet", colors.lookMountFeet);
    return 1;
}

int luavalue_push(const CyclopediaOutfitEntry& entry)
{
    // In Lua the number 0 counts as true, so a script has to compare isCurrent with 0 instead of
    // testing it directly.
    recordtable::begin(5);
    set("lookType", entry.lookType);
    set("name", entry.name);
    set("addons", entry.addons);
    set("type", entry.type);
    set("isCurrent", entry.isCurrent);
    return 1;
}

namespace {

// Takes the base struct, so both derived entries bind without a copy. The overloads below differ
// only in idKey: an id of 5 becomes mountId = 5 for a mount and lookType = 5 for a familiar.
int pushLookEntry(const CyclopediaLookEntry& entry, const char* idKey)
{
    recordtable::begin(4);
    set(idKey, entry.id);
    set("name", entry.name);
    set("type", entry.type);
    set("isCurrent", entry.isCurrent);
    return 1;
}

} // namespace

int luavalue_push(const CyclopediaMountEntry& entry) { return pushLookEntry(entry, "mountId"); }
int luavalue_push(const CyclopediaFamiliarEntry& entry) { return pushLookEntry(entry, "lookType"); }

int luavalue_push(const CyclopediaItemEntry& entry)
{
    recordtable::begin(3);
    set("itemId", entry.itemId);
    set("tier", entry.tier);
    set("amount", entry.amount);
    return 1;
}

int luavalue_push(const CyclopediaItemSummary& summary)
{
    // The five members are lists of CyclopediaItemEntry, whose elements have the itemId, tier and
    // amount keys of the push above.
    recordtable::begin(5);
    set("inventory", summary.inventory);
    set("store", summary.store);
    set("stash", summary.stash);
    set("depot", summary.depot);
    set("inbox", summary.inbox);
    return 1;
}

int luavalue_push(const RecentDeathEntry& entry)
{
    recordtable::begin(2);
    set("timestamp", entry.timestamp);
    set("cause", entry.cause);
    return 1;
}

int luavalue_push(const RecentKillEntry& entry)
{
    recordtable::begin(3);
    set("timestamp", entry.timestamp);
    set("description", entry.description);
    set("status", entry.status);
    return 1;
}
