/*
 * Adds three classes that chain to Thing, each with its own way to create an object from a script.
 * Item gets the bulk of the functions, while effects and missiles get a factory and one or two
 * setters. A function not bound here is looked up in Thing's table, so Thing has to be declared
 * before any of them.
 */
#include "bindings/client/ClientBindings.h"

#include "bindings/client/ClientValueCasts.h"
#include "game/Effect.h"
#include "game/Item.h"
#include "game/Missile.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

// Items, magic effects and missiles: each a factory and its own members on
// top of Thing. The Thing members bound again here answer as Thing's.
void registerItemBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<Item, Thing>();
    // Item::create is a named static function and can be bound as it is, whereas Effect and
    // Missile wrap make_shared in a lambda.
    lua.addClassStaticFunction<Item>("create", &Item::create);
    const auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<Item>(name, member); };
    // Thing's members listed again for items take any thing as their object.
    const auto bindThing = [&lua](std::string_view name, auto member) {
        using Signature = typename luabinder::member_traits<decltype(member)>::signature;
        // The signature is read from the member pointer's type and passed as an empty
        // type_identity, which only names a type. Naming Thing as the object class widens what is
        // accepted: the function sits in Item's table, yet a creature given as its object is taken
        // too.
        lua.addClassFunction<Item>(name, luabinder::bind_member<Thing>(member, std::type_identity<Signature>{}));
    };

    using I = Item;
    bind("clone", &I::clone);
    bind("setCount", &I::setCount);
    bind("setTooltip", &I::setTooltip);
    bind("setTier", &I::setTier);
    bind("getCount", &I::getCount);
    bind("getSubType", &I::getSubType);
    bind("getCountOrSubType", &I::getCountOrSubType);
    bindThing("getId", &Thing::getId);
    bind("getTooltip", &I::getTooltip);
    bind("getDurationTime", &I::getDurationTime);
    bind("getTier", &I::getTier);
    bind("getCharges", &I::getCharges);
    bindThing("isStackable", &Thing::isStackable);
    bindThing("isMarketable", &Thing::isMarketable);
    bindThing("isFluidContainer", &Thing::isFluidContainer);
    bindThing("getMarketData", &Thing::getMarketData);
    // Sale and buy prices reach Lua as signed 32-bit numbers: a salePrice of 3000000000 would be
    // read as -1294967296.
    bindThing("getNpcSaleData", &Thing::getNpcSaleData);
    bindThing("getMeanPrice", &Thing::getMeanPrice);
    bindThing("getClothSlot", &Thing::getClothSlot);
    bind("hasWearOut", &I::hasWearOut);
    bind("hasClockExpire", &I::hasClockExpire);
    bind("hasExpire", &I::hasExpire);
    bind("hasExpireStop", &I::hasExpireStop);
}

// Needs Thing but not Item; its place after the items comes from the fixed order of the pass.
void registerEffectBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<Effect, Thing>();
    // The new effect is default-built, and a script gives it its id afterwards with setId.
    lua.addClassStaticFunction<Effect>("create", [] { return std::make_shared<Effect>(); });
    // The member is Thing's but the class named is Effect, so the entry lands in Effect's table
    // alone. Item gets no setId from it.
    lua.addClassMemberFunction<Effect>("setId", &Thing::setId);
}

void registerMissileBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<Missile, Thing>();
    lua.addClassStaticFunction<Missile>("create", [] { return std::make_shared<Missile>(); });
    lua.addClassMemberFunction<Missile>("setId", &Thing::setId);
    // Only missiles have this second setter; a script calls it besides setId on a newly created
    // one.
    lua.addClassMemberFunction<Missile>("setPath", &Missile::setPath);
}
