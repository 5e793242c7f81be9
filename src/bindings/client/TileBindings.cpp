#include "bindings/client/ClientBindings.h"

#include "bindings/client/ClientValueCasts.h"
#include "game/Creature.h"
#include "game/Item.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "map/Tile.h"

// One map position with its things, for the scripts: what lies there and in
// which order, what the mouse would act on, the questions of the flag word,
// the selection, the cover answers, the text and countdown over it, its fill
// colour and the local player's shot at it. Tiles come only from the map.
void registerTileBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<Tile, AttachableObject>();
    const auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<Tile>(name, member); };

    using T = Tile;
    bind("clean", &T::clean);
    bind("addThing", &T::addThing);
    bind("getThing", &T::getThing);
    bind("getThings", &T::getThings);
    bind("getItems", &T::getItems);
    bind("getThingStackPos", &T::getThingStackPos);
    bind("getThingCount", &T::getThingCount);
    bind("getTopThing", &T::getTopThing);
    bind("removeThing", &T::removeThing);
    bind("getTopLookThing", &T::getTopLookThing);
    bind("getTopUseThing", &T::getTopUseThing);
    bind("getTopCreature", &T::getTopCreature);
    bind("getTopMoveThing", &T::getTopMoveThing);
    bind("getTopMultiUseThing", &T::getTopMultiUseThing);
    bind("getPosition", &T::getPosition);
    bind("getCreatures", &T::getCreatures);
    bind("getGround", &T::getGround);
    bind("isWalkable", &T::isWalkable);
    bind("hasElevation", &T::hasElevation);
    bind("isFullGround", &T::isFullGround);
    bind("isFullyOpaque", &T::isFullyOpaque);
    bind("isLookPossible", &T::isLookPossible);
    bind("hasCreatures", &T::hasCreatures);
    bind("isEmpty", &T::isEmpty);
    bind("isClickable", &T::isClickable);
    bind("isPathable", &T::isPathable);
    bind("select", &T::select);
    bind("unselect", &T::unselect);
    bind("isSelected", &T::isSelected);
    bind("isCovered", &T::isCovered);
    bind("isCompletelyCovered", &T::isCompletelyCovered);
    bind("setText", &T::setText);
    bind("getText", &T::getText);
    bind("setTimer", &T::setTimer);
    bind("getTimer", &T::getTimer);
    bind("setFill", &T::setFill);
    bind("canShoot", &T::canShoot);
}
