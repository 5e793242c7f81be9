#include "bindings/client/ClientValueCasts.h"

#include "game/OutfitLua.h"
#include "game/RecordTable.h"

namespace {

lua_State* state() { return g_luaInterface.getLuaState(); }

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

using recordtable::set;

int luavalue_push(const MarketData& market)
{
    recordtable::begin(6);
    set("category", market.category);
    set("name", market.name);
    set("requiredLevel", market.requiredLevel);
    set("restrictVocation", market.restrictVocation);
    set("showAs", market.showAs);
    set("tradeAs", market.tradeAs);
    return 1;
}

int luavalue_push(const NPCData& npc)
{
    recordtable::begin(6);
    set("name", npc.name);
    set("location", npc.location);
    set("salePrice", static_cast<int32_t>(npc.salePrice));
    set("buyPrice", static_cast<int32_t>(npc.buyPrice));
    set("currencyObjectTypeId", static_cast<int32_t>(npc.currencyObjectTypeId));
    set("currencyQuestFlagDisplayName", npc.currencyQuestFlagDisplayName);
    return 1;
}

int luavalue_push(const RaceType& race)
{
    recordtable::begin(4);
    set("raceId", race.raceId);
    set("name", race.name);
    set("outfit", outfitOf(race.outfit));
    set("boss", race.boss);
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
