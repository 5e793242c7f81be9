/*
 * Turns the blessing dialog's record into one Lua table, whose "blesses" and "logs" lists are
 * built from the two smaller overloads.
 */
#include "game/BlessDialogData.h"

#include "game/RecordTable.h"

using recordtable::set;

int luavalue_push(const BlessDialogData::Blessing& bless)
{
    recordtable::begin(3);
    set("blessBitwise", bless.blessBitwise);
    set("playerBlessCount", bless.playerBlessCount);
    set("store", bless.store);
    return 1;
}

int luavalue_push(const BlessDialogData::LogEntry& entry)
{
    recordtable::begin(3);
    set("timestamp", entry.timestamp);
    set("colorMessage", entry.colorMessage);
    set("historyMessage", entry.historyMessage);
    return 1;
}

// The premium and promotion fields are bytes, not bools. Lua treats the number 0 as true, so a
// script has to compare them with 0 and not test them directly.
int luavalue_push(const BlessDialogData& data)
{
    recordtable::begin(12);
    set("totalBless", data.totalBless);
    set("blesses", data.blesses);
    set("premium", data.premium);
    set("promotion", data.promotion);
    set("pvpMinXpLoss", data.pvpMinXpLoss);
    set("pvpMaxXpLoss", data.pvpMaxXpLoss);
    set("pveExpLoss", data.pveExpLoss);
    set("equipPvpLoss", data.equipPvpLoss);
    set("equipPveLoss", data.equipPveLoss);
    set("skull", data.skull);
    set("aol", data.aol);
    set("logs", data.logs);
    return 1;
}
