#include "bindings/client/ClientValueCasts.h"

#include "game/OutfitLua.h"
#include "lua/luavaluecasts.h"

namespace {

lua_State* state() { return g_luaInterface.getLuaState(); }

template<typename T>
void setField(const char* name, const T& value)
{
    luavalue_push(value);
    lua_setfield(state(), -2, name);
}

// The low 8 bits of an integer field of the table at index; a missing or
// non-numeric field reads 0.
uint8_t byteField(int index, const char* name)
{
    lua_getfield(state(), index, name);
    uint8_t value = 0;
    luavalue_cast(-1, value);
    lua_pop(state(), 1);
    return value;
}

// A race's look as the outfit the scripts read, in the one outfit form: the
// parts a race has no value for are those of a default outfit.
Outfit outfitOf(const RaceOutfit& look)
{
    Outfit outfit;
    outfit.setId(look.lookType);
    outfit.setAuxId(look.auxType);
    outfit.setAddons(look.addons);
    outfit.setHead(look.head);
    outfit.setBody(look.body);
    outfit.setLegs(look.legs);
    outfit.setFeet(look.feet);
    return outfit;
}

} // namespace

int luavalue_push(const MarketData& market)
{
    lua_createtable(state(), 0, 6);
    setField("category", market.category);
    setField("name", market.name);
    setField("requiredLevel", market.requiredLevel);
    setField("restrictVocation", market.restrictVocation);
    setField("showAs", market.showAs);
    setField("tradeAs", market.tradeAs);
    return 1;
}

int luavalue_push(const NPCData& npc)
{
    lua_createtable(state(), 0, 6);
    setField("name", npc.name);
    setField("location", npc.location);
    setField("salePrice", static_cast<int32_t>(npc.salePrice));
    setField("buyPrice", static_cast<int32_t>(npc.buyPrice));
    setField("currencyObjectTypeId", static_cast<int32_t>(npc.currencyObjectTypeId));
    setField("currencyQuestFlagDisplayName", npc.currencyQuestFlagDisplayName);
    return 1;
}

int luavalue_push(const RaceType& race)
{
    lua_createtable(state(), 0, 4);
    setField("raceId", race.raceId);
    setField("name", race.name);
    setField("outfit", outfitOf(race.outfit));
    setField("boss", race.boss);
    return 1;
}

bool luavalue_cast(int index, Light& out)
{
    if (!lua_istable(state(), index))
        return false;
    index = g_luaInterface.absIndex(index);
    out.color = byteField(index, "color");
    out.intensity = byteField(index, "intensity");
    return true;
}
