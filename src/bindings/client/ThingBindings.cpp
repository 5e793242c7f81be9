/*
 * Registers Thing as a Lua class based on AttachableObject. No create function is bound, so
 * scripts only call these members on things they were given. All of them go through one lambda
 * that fixes the class to Thing.
 */
#include "bindings/client/ClientBindings.h"

#include "bindings/client/ClientValueCasts.h"
#include "game/Container.h"
#include "game/Thing.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "map/Tile.h"

// Every thing on the map: identity and place, type tests, the thing type's
// flags and market data, and the presentation kept on the thing.
void registerThingBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<Thing, AttachableObject>();
    const auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<Thing>(name, member); };

    using T = Thing;
    bind("setId", &T::setId);
    // setShader and setAnimate have no reader of the same name here, while setId, setPosition and
    // setMarked can be read back through getId, getPosition and isMarked.
    bind("setShader", &T::setShader);
    bind("setPosition", &T::setPosition);
    bind("setMarked", &T::setMarked);
    bind("setAnimate", &T::setAnimate);
    bind("isMarked", &T::isMarked);
    bind("getId", &T::getId);
    bind("getTile", &T::getTile);
    bind("getPosition", &T::getPosition);
    bind("getStackPos", &T::getStackPos);
    bind("getMarketData", &T::getMarketData);
    bind("getNpcSaleData", &T::getNpcSaleData);
    bind("getMeanPrice", &T::getMeanPrice);
    bind("getStackPriority", &T::getStackPriority);
    bind("getParentContainer", &T::getParentContainer);
    // A pointer to a virtual member still calls the override of the object's real class. Where
    // these tests are virtual, one binding on Thing therefore answers correctly for each derived
    // class.
    bind("isItem", &T::isItem);
    bind("isMonster", &T::isMonster);
    bind("isNpc", &T::isNpc);
    bind("isCreature", &T::isCreature);
    bind("isEffect", &T::isEffect);
    bind("isMissile", &T::isMissile);
    bind("isPlayer", &T::isPlayer);
    bind("isLocalPlayer", &T::isLocalPlayer);
    bind("isGround", &T::isGround);
    bind("isGroundBorder", &T::isGroundBorder);
    bind("isOnBottom", &T::isOnBottom);
    bind("isOnTop", &T::isOnTop);
    // Many of these flag names are bound on ThingType too, but the lists differ: isWritable and
    // isNotWalkable, for example, exist only there, so a script needs the thing's type to ask
    // them. A flag added to one class does not appear on the other.
    bind("isContainer", &T::isContainer);
    bind("isForceUse", &T::isForceUse);
    bind("isMultiUse", &T::isMultiUse);
    bind("isRotateable", &T::isRotateable);
    bind("isNotMoveable", &T::isNotMoveable);
    bind("isPickupable", &T::isPickupable);
    bind("isIgnoreLook", &T::isIgnoreLook);
    bind("isStackable", &T::isStackable);
    bind("isHookSouth", &T::isHookSouth);
    bind("isTranslucent", &T::isTranslucent);
    bind("isFullGround", &T::isFullGround);
    bind("isMarketable", &T::isMarketable);
    bind("isUsable", &T::isUsable);
    bind("isWrapable", &T::isWrapable);
    bind("isUnwrapable", &T::isUnwrapable);
    bind("isTopEffect", &T::isTopEffect);
    bind("isLyingCorpse", &T::isLyingCorpse);
    bind("getDefaultAction", &T::getDefaultAction);
    bind("getClassification", &T::getClassification);
    bind("setHighlight", &T::setHighlight);
    bind("isHighlighted", &T::isHighlighted);
    bind("getExactSize", &T::getExactSize);
    bind("getScaleFactor", &T::getScaleFactor);
    bind("setScaleFactor", &T::setScaleFactor);
    bind("canAnimate", &T::canAnimate);
}
