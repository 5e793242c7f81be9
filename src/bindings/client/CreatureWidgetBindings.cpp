/*
 * Makes the creature widget available to scripts as UICreature, with a factory and functions of
 * its own on top of what UIWidget offers through the base chain. UIWidget comes from the
 * framework's registration, which therefore has to run first.
 */
#include "bindings/client/ClientBindings.h"

#include "game/Creature.h"
#include "game/OutfitLua.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "map/UICreature.h"

// The widget that shows one creature, or an outfit on a creature of its own.
void registerCreatureWidgetBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<UICreature, UIWidget>();
    lua.addClassStaticFunction<UICreature>("create", [] { return std::make_shared<UICreature>(); });
    // A creature and an outfit go in through two separate functions, since a Lua table key holds
    // only one.
    lua.addClassMemberFunction<UICreature>("setCreature", &UICreature::setCreature);
    lua.addClassMemberFunction<UICreature>("setOutfit", &UICreature::setOutfit);
    lua.addClassMemberFunction<UICreature>("setCreatureSize", &UICreature::setCreatureSize);
    lua.addClassMemberFunction<UICreature>("getCreature", &UICreature::getCreature);
    lua.addClassMemberFunction<UICreature>("getCreatureSize", &UICreature::getCreatureSize);
    lua.addClassMemberFunction<UICreature>("getDirection", &UICreature::getDirection);
    lua.addClassMemberFunction<UICreature>("setCenter", &UICreature::setCenter);
    // The setting is written with setCenter but read with isCentered; no getCenter is bound.
    lua.addClassMemberFunction<UICreature>("isCentered", &UICreature::isCentered);
}
