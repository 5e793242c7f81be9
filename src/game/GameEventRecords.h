#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "game/declarations.h"

// The native forms of the game events that carry lists, tuples and records.
// The code that reads a server message or runs a player action collects its
// data into these and raises the event on g_game; the generic pushes turn a
// std::vector into an array table (an empty one into {}), a tuple into an
// array table whose member k sits at index k (an empty object leaves its
// index nil), and each record below into a table of its own keys. The
// widths say which values reach the scripts as integers (8-, 16- and signed
// 32-bit) and which as numbers (unsigned 32-bit and 64-bit). Nothing is
// converted unless the event has a handler.

namespace gameevents {

// "onChannelList": channel id and name.
using ChannelEntry = std::tuple<uint16_t, std::string>;
// "onVipGroupChange": group id, name, whether the player may edit it.
using VipGroupEntry = std::tuple<uint8_t, std::string, bool>;
// "onQuestLog": quest id, name, completed.
using QuestEntry = std::tuple<uint16_t, std::string, bool>;
// "onQuestLine": mission name, description, mission id.
using QuestMissionEntry = std::tuple<std::string, std::string, uint16_t>;
// "onPlayerGoods": the item and its amount.
using GoodsEntry = std::tuple<ItemPtr, uint16_t>;
// "onModalDialog": a button or a choice, id and text.
using DialogChoice = std::tuple<uint8_t, std::string>;
// "onParseItemDetail": a description's label and text.
using ItemDetailEntry = std::tuple<std::string, std::string>;
// "onParseCyclopediaCharacterBadges": badge id and name.
using BadgeEntry = std::tuple<uint32_t, std::string>;
// "onOpenNpcTrade": the item, its name, weight, buy and sell prices.
using NpcTradeEntry = std::tuple<ItemPtr, std::string, uint32_t, uint32_t, uint32_t>;
// "onProcessHighscores": a world or category (id and name), a vocation (id
// and name), and one ranked entry: rank, name, title, vocation, world,
// level, whether it is the player, points.
using HighscoreCategory = std::tuple<uint32_t, std::string>;
using HighscoreVocation = std::tuple<uint8_t, std::string>;
using HighscoreEntry = std::tuple<uint32_t, std::string, std::string, uint8_t, std::string, uint16_t, uint8_t, uint64_t>;
// The cyclopedia's general and combat statistics: an 8-bit or a 16-bit id
// (a skill, an element) with its value.
using StatEntry = std::tuple<uint8_t, uint16_t>;
using WideStatEntry = std::tuple<uint16_t, uint16_t>;

} // namespace gameevents

// "onCyclopediaCharacterRecentDeaths": {timestamp, cause}.
struct RecentDeathEntry
{
    int32_t timestamp = 0;
    std::string cause;
};
// "onCyclopediaCharacterRecentKills": {timestamp, description, status}.
struct RecentKillEntry
{
    int32_t timestamp = 0;
    std::string description;
    uint8_t status = 0;
};
// "onParseBestiaryRaces": {race, bestClass, count, unlockedCount}.
struct BestiaryRaceEntry
{
    uint8_t race = 0;
    std::string bestClass;
    uint16_t count = 0;
    uint16_t unlockedCount = 0;
};
// "onParseBestiaryOverview": {id, currentLevel, occurrence,
// creatureAnimusMasteryBonus}.
struct BestiaryOverviewEntry
{
    uint16_t id = 0;
    uint8_t currentLevel = 0;
    uint8_t occurrence = 0;
    uint16_t creatureAnimusMasteryBonus = 0;
};
// "onParseSendBosstiary": {raceId, category, kills, isTrackerActived}; the
// tracker flag is the wire's byte, an integer to the scripts.
struct BosstiaryEntry
{
    int32_t raceId = 0;
    uint8_t category = 0;
    int32_t kills = 0;
    uint8_t isTrackerActived = 0;
};

// Tables with their keys set in the order above, found by argument lookup
// from the generic pushes and the call-outs.
int luavalue_push(const RecentDeathEntry& entry);
int luavalue_push(const RecentKillEntry& entry);
int luavalue_push(const BestiaryRaceEntry& entry);
int luavalue_push(const BestiaryOverviewEntry& entry);
int luavalue_push(const BosstiaryEntry& entry);
