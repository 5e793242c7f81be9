#pragma once

// The Lua forms of the game layer's records that bound functions return:
// each call pushes a new table, so a script that changes it changes nothing
// native. Found by argument lookup from the binder's templates.

#include "assets/RaceType.h"
#include "assets/ThingType.h"

// {category, name, requiredLevel, restrictVocation, showAs, tradeAs}.
int luavalue_push(const MarketData& market);
// {name, location, salePrice, buyPrice, currencyObjectTypeId,
// currencyQuestFlagDisplayName}; the three numbers as signed 32-bit values.
int luavalue_push(const NPCData& npc);
// {raceId, name, outfit, boss}; the outfit in the scripts' outfit form.
int luavalue_push(const RaceType& race);
