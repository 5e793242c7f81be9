#include "game/ImbuementRecords.h"

#include "game/Item.h"
#include "game/RecordTables.h"

using recordtables::setField;

int luavalue_push(const Imbuement& imbuement)
{
    lua_State* L = g_luaInterface.getLuaState();
    lua_createtable(L, 0, 11);
    setField(L, "id", imbuement.id);
    setField(L, "name", imbuement.name);
    setField(L, "description", imbuement.description);
    setField(L, "group", imbuement.group);
    setField(L, "imageId", imbuement.imageId);
    setField(L, "duration", imbuement.duration);
    setField(L, "premiumOnly", imbuement.premiumOnly);
    lua_createtable(L, static_cast<int>(imbuement.sources.size()), 0);
    int index = 0;
    for (const auto& [item, description] : imbuement.sources) {
        lua_createtable(L, 0, 2);
        setField(L, "item", item);
        setField(L, "description", description);
        lua_rawseti(L, -2, ++index);
    }
    lua_setfield(L, -2, "sources");
    setField(L, "cost", imbuement.cost);
    setField(L, "successRate", imbuement.successRate);
    setField(L, "protectionCost", imbuement.protectionCost);
    return 1;
}

int luavalue_push(const ImbuementTrackerItem& item)
{
    lua_State* L = g_luaInterface.getLuaState();
    lua_createtable(L, 0, 3);
    setField(L, "slot", item.slot);
    setField(L, "item", item.item);
    lua_createtable(L, static_cast<int>(item.slots.size()), 0);
    for (const auto& [slotId, active] : item.slots) {
        lua_createtable(L, 0, 5);
        setField(L, "id", slotId);
        setField(L, "name", active.name);
        setField(L, "iconId", active.iconId);
        setField(L, "duration", active.duration);
        setField(L, "state", active.state);
        lua_rawseti(L, -2, slotId + 1);
    }
    lua_setfield(L, -2, "slots");
    return 1;
}
