#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "game/declarations.h"

// The native forms of the game events that carry lists and tuples. The code
// that reads a server message or runs a player action collects its data into
// these and raises the event on g_game; the generic pushes turn a std::vector
// into an array table (an empty one into {}), a tuple into an array table
// whose member k sits at index k (an empty object leaves its index nil). The
// records with named keys are declared with their families (such as
// game/CyclopediaRecords.h, game/BestiaryRecords.h, game/BosstiaryRecords.h),
// each with its table's keys and its push (game/RecordTable.h). The widths
// say which values reach the scripts as integers (8-, 16- and signed 32-bit)
// and which as numbers (unsigned 32-bit and 64-bit). Nothing is converted
// unless the event has a handler.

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
