#include "game/BlessDialogData.h"

#include "game/RecordTables.h"

using recordtables::setField;

int luavalue_push(const BlessDialogData& data)
{
    lua_State* L = g_luaInterface.getLuaState();
    lua_createtable(L, 0, 12);
    setField(L, "totalBless", data.totalBless);
    lua_createtable(L, static_cast<int>(data.blesses.size()), 0);
    int index = 0;
    for (const BlessDialogData::Blessing& bless : data.blesses) {
        lua_createtable(L, 0, 3);
        setField(L, "blessBitwise", bless.blessBitwise);
        setField(L, "playerBlessCount", bless.playerBlessCount);
        setField(L, "store", bless.store);
        lua_rawseti(L, -2, ++index);
    }
    lua_setfield(L, -2, "blesses");
    setField(L, "premium", data.premium);
    setField(L, "promotion", data.promotion);
    setField(L, "pvpMinXpLoss", data.pvpMinXpLoss);
    setField(L, "pvpMaxXpLoss", data.pvpMaxXpLoss);
    setField(L, "pveExpLoss", data.pveExpLoss);
    setField(L, "equipPvpLoss", data.equipPvpLoss);
    setField(L, "equipPveLoss", data.equipPveLoss);
    setField(L, "skull", data.skull);
    setField(L, "aol", data.aol);
    lua_createtable(L, static_cast<int>(data.logs.size()), 0);
    index = 0;
    for (const BlessDialogData::LogEntry& entry : data.logs) {
        lua_createtable(L, 0, 3);
        setField(L, "timestamp", entry.timestamp);
        setField(L, "colorMessage", entry.colorMessage);
        setField(L, "historyMessage", entry.historyMessage);
        lua_rawseti(L, -2, ++index);
    }
    lua_setfield(L, -2, "logs");
    return 1;
}
