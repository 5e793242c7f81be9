/*
 * Builds the g_map table for Lua on top of the single global Map object. One binder is made for
 * the table name and the object's address, and each following line hands it a script name and a
 * Map member. Scripts therefore call g_map functions without holding a map instance.
 */
#include "bindings/client/ClientBindings.h"

#include "bindings/client/ClientValueCasts.h"
#include "bindings/framework/SingletonBinder.h"
#include "game/Creature.h"
#include "game/AnimatedText.h"
#include "game/Item.h"
#include "game/StaticText.h"
#include "game/Thing.h"
#include "map/Map.h"
#include "map/Tile.h"

// The one map of the game world for the scripts: its tiles and the things on
// them, the known creatures, the texts over it, the spectator, sight and
// cover questions and the path searches.
void registerMapBindings()
{
    using M = Map;
    // The address is passed, not a copy, so script calls act on the same map the rest of the
    // program uses.
    auto bind = singletonBinder("g_map", &g_map);

    bind("isLookPossible", &M::isLookPossible);
    bind("isCovered", &M::isCovered);
    bind("isCompletelyCovered", &M::isCompletelyCovered);
    bind("addThing", &M::addThing);
    bind("addStaticText", &M::addStaticText);
    bind("addAnimatedText", &M::addAnimatedText);
    bind("getThing", &M::getThing);
    bind("removeThingByPos", &M::removeThingByPos);
    bind("removeThing", &M::removeThing);
    bind("removeThingColor", &M::removeThingColor);
    bind("colorizeThing", &M::colorizeThing);
    bind("clean", &M::clean);
    bind("cleanTile", &M::cleanTile);
    bind("cleanTexts", &M::cleanTexts);
    bind("getTile", &M::getTile);
    bind("getTiles", &M::getTiles);
    bind("setCentralPosition", &M::setCentralPosition);
    bind("getCentralPosition", &M::getCentralPosition);
    bind("getCreatureById", &M::getCreatureById);
    bind("removeCreatureById", &M::removeCreatureById);
    // The spectator searches are separate Map members, each with its own script name. A new
    // variant needs a new name as well, because one name in a Lua table holds one function.
    bind("getSpectators", &M::getSpectators);
    bind("getSpectatorsInRange", &M::getSpectatorsInRange);
    bind("getSpectatorsInRangeEx", &M::getSpectatorsInRangeEx);
    bind("findPath", &M::findPath);
    bind("createTile", &M::createTile);
    bind("setWidth", &M::setWidth);
    bind("setHeight", &M::setHeight);
    bind("getSize", &M::getSize);
    // The binding does not tie these two calls together, so a script that begins the mode has to
    // end it itself.
    bind("beginGhostMode", &M::beginGhostMode);
    bind("endGhostMode", &M::endGhostMode);
    bind("findItemsById", &M::findItemsById);
    bind("setFloatingEffect", &M::setFloatingEffect);
    bind("isDrawingFloatingEffects", &M::isDrawingFloatingEffects);
    bind("getMinimapColor", &M::getMinimapColor);
    bind("isSightClear", &M::isSightClear);
    bind("findEveryPath", &M::findEveryPath);
    bind("getSpectatorsByPattern", &M::getSpectatorsByPattern);
}
