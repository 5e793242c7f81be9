/*
 * Registers ThingType as a Lua class without a declared base, with a create function and a long
 * list of members bound through one lambda. Scripts can also look kinds up through the g_things
 * table and then ask these questions of the result. The order of the lines has no effect on the
 * calls, as each name is registered on its own.
 */
#include "bindings/client/ClientBindings.h"

#include "assets/ThingType.h"
#include "bindings/client/ClientValueCasts.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

// Read access to one kind of thing for the scripts; setPathable is the one
// writer. The flag predicates lie between the value getters in the order the
// scripts' API lists them.
void registerThingTypeBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<ThingType>();
    // This only makes a default-constructed object; it does not enter it into g_things, so it
    // stands for no loaded kind.
    lua.addClassStaticFunction<ThingType>("create", [] { return std::make_shared<ThingType>(); });
    // The local lua reference is captured by reference, so the lambda must not outlive this
    // function. The class is fixed as ThingType, and an overloaded member would need a cast to be
    // passed as auto.
    const auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<ThingType>(name, member); };

    using T = ThingType;
    bind("getId", &T::getId);
    bind("getClothSlot", &T::getClothSlot);
    bind("getCategory", &T::getCategory);
    bind("getSize", &T::getSize);
    bind("getWidth", &T::getWidth);
    bind("getHeight", &T::getHeight);
    bind("getDisplacement", &T::getDisplacement);
    bind("getDisplacementX", &T::getDisplacementX);
    bind("getDisplacementY", &T::getDisplacementY);
    bind("getRealSize", &T::getRealSize);
    bind("getLayers", &T::getLayers);
    bind("getNumPatternX", &T::getNumPatternX);
    bind("getNumPatternY", &T::getNumPatternY);
    bind("getNumPatternZ", &T::getNumPatternZ);
    bind("getAnimationPhases", &T::getAnimationPhases);
    bind("getGroundSpeed", &T::getGroundSpeed);
    bind("getMaxTextLength", &T::getMaxTextLength);
    // Some values here have a matching test further down: getLight and hasLight, getElevation and
    // hasElevation, getDisplacement and hasDisplacement, getLensHelp and hasLensHelp. When adding
    // such a value, bind both halves.
    bind("getLight", &T::getLight);
    bind("getMinimapColor", &T::getMinimapColor);
    bind("getLensHelp", &T::getLensHelp);
    bind("getElevation", &T::getElevation);
    bind("isGround", &T::isGround);
    bind("isGroundBorder", &T::isGroundBorder);
    bind("isOnBottom", &T::isOnBottom);
    bind("isOnTop", &T::isOnTop);
    bind("isContainer", &T::isContainer);
    bind("isStackable", &T::isStackable);
    bind("isForceUse", &T::isForceUse);
    bind("isMultiUse", &T::isMultiUse);
    bind("isWritable", &T::isWritable);
    bind("isChargeable", &T::isChargeable);
    bind("isWritableOnce", &T::isWritableOnce);
    bind("isFluidContainer", &T::isFluidContainer);
    bind("isSplash", &T::isSplash);
    bind("isNotWalkable", &T::isNotWalkable);
    bind("isNotMoveable", &T::isNotMoveable);
    bind("blockProjectile", &T::blockProjectile);
    bind("isNotPathable", &T::isNotPathable);
    // Mind the opposite senses of the names: the setter speaks of pathable, while the reader just
    // above it speaks of not pathable.
    bind("setPathable", &T::setPathable);
    bind("isPickupable", &T::isPickupable);
    bind("isHangable", &T::isHangable);
    bind("isHookSouth", &T::isHookSouth);
    bind("isHookEast", &T::isHookEast);
    bind("isRotateable", &T::isRotateable);
    bind("hasLight", &T::hasLight);
    bind("isDontHide", &T::isDontHide);
    bind("isTranslucent", &T::isTranslucent);
    bind("hasDisplacement", &T::hasDisplacement);
    bind("hasElevation", &T::hasElevation);
    bind("isLyingCorpse", &T::isLyingCorpse);
    bind("isAnimateAlways", &T::isAnimateAlways);
    // The capital M in the middle differs from getMinimapColor above. Lua names are case
    // sensitive, so both spellings are part of what scripts rely on, and making them alike would
    // break callers.
    bind("hasMiniMapColor", &T::hasMiniMapColor);
    bind("hasLensHelp", &T::hasLensHelp);
    bind("isFullGround", &T::isFullGround);
    bind("isIgnoreLook", &T::isIgnoreLook);
    bind("isCloth", &T::isCloth);
    bind("isMarketable", &T::isMarketable);
    bind("getMarketData", &T::getMarketData);
    bind("getNpcSaleData", &T::getNpcSaleData);
    bind("getMeanPrice", &T::getMeanPrice);
    bind("isUsable", &T::isUsable);
    bind("isWrapable", &T::isWrapable);
    bind("isUnwrapable", &T::isUnwrapable);
    bind("isTopEffect", &T::isTopEffect);
    bind("getSprites", &T::getSprites);
    bind("hasAttribute", &T::hasAttribute);
    bind("getClassification", &T::getClassification);
    bind("hasWearOut", &T::hasWearOut);
    bind("hasClockExpire", &T::hasClockExpire);
    bind("hasExpire", &T::hasExpire);
    bind("hasExpireStop", &T::hasExpireStop);
    bind("isPodium", &T::isPodium);
    bind("getDefaultAction", &T::getDefaultAction);
    bind("getName", &T::getName);
    bind("getDescription", &T::getDescription);
}
