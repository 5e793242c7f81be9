#include "game/UnjustifiedPoints.h"

#include "lua/luavaluecasts.h"

int luavalue_push(const UnjustifiedPoints& points)
{
    lua_State* L = g_luaInterface.getLuaState();
    lua_createtable(L, 0, 7);
    const auto setField = [L](const char* name, uint8_t value) {
        luavalue_push(value);
        lua_setfield(L, -2, name);
    };
    setField("killsDay", points.killsDay);
    setField("killsDayRemaining", points.killsDayRemaining);
    setField("killsWeek", points.killsWeek);
    setField("killsWeekRemaining", points.killsWeekRemaining);
    setField("killsMonth", points.killsMonth);
    setField("killsMonthRemaining", points.killsMonthRemaining);
    setField("skullTime", points.skullTime);
    return 1;
}
