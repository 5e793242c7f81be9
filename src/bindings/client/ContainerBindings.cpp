/*
 * Lets scripts query a container through functions that each forward to the native member of the
 * same name. Container names no base class here, so an item's functions are not reached through
 * it.
 */
#include "bindings/client/ClientBindings.h"

#include "game/Container.h"
#include "game/Item.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

// An open container window, read only: the game changes it.
void registerContainerBindings()
{
    auto& lua = g_luaInterface;
    // Has to come before the first bind, since the functions go into the class this call declares.
    lua.declareClass<Container>();
    const auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<Container>(name, member); };

    using C = Container;
    bind("getItem", &C::getItem);
    bind("getItems", &C::getItems);
    bind("getItemsCount", &C::getItemsCount);
    bind("getSlotPosition", &C::getSlotPosition);
    bind("getName", &C::getName);
    bind("getId", &C::getId);
    bind("getCapacity", &C::getCapacity);
    bind("getContainerItem", &C::getContainerItem);
    bind("hasParent", &C::hasParent);
    bind("isClosed", &C::isClosed);
    bind("isUnlocked", &C::isUnlocked);
    bind("hasPages", &C::hasPages);
    bind("getSize", &C::getSize);
    bind("getFirstIndex", &C::getFirstIndex);
}
