/*
 * Builds the Lua class chain for creatures: Creature on Thing, then Player, Npc and Monster on
 * Creature, and LocalPlayer on Player. A call looks in the object's own class table first and then
 * up the chain, so what is bound on Creature serves the local player too. The work is split in two
 * functions because the registration pass declares other classes between them, and the second
 * relies on the first having run. Both only install functions; no bound member runs during
 * registration.
 */
#include "bindings/client/ClientBindings.h"

#include "bindings/client/ClientValueCasts.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "game/Monster.h"
#include "game/Npc.h"
#include "game/OutfitLua.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "ui/UIWidget.h"

// The creatures of the world: Creature right after Thing; then, after the
// texts, the classes the protocol makes (Player, Npc and Monster, which add
// nothing) and the local player's members.
void registerCreatureBindings()
{
    auto& lua = g_luaInterface;
    // Thing must already be declared at this point, because the new class table is chained to its
    // base's table right here.
    lua.declareClass<Creature, Thing>();
    // A constructor has no address to bind, so a lambda wraps it. Each call makes a new default
    // creature held by a shared pointer.
    lua.addClassStaticFunction<Creature>("create", [] { return std::make_shared<Creature>(); });
    const auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<Creature>(name, member); };

    using C = Creature;
    bind("getId", &C::getId);
    bind("getMasterId", &C::getMasterId);
    bind("getName", &C::getName);
    bind("getHealthPercent", &C::getHealthPercent);
    bind("getSpeed", &C::getSpeed);
    bind("getBaseSpeed", &C::getBaseSpeed);
    bind("getSkull", &C::getSkull);
    bind("getShield", &C::getShield);
    bind("getEmblem", &C::getEmblem);
    bind("getType", &C::getType);
    bind("getIcon", &C::getIcon);
    // Outfits cross into Lua through the conversions of game/OutfitLua.h. The binder finds them by
    // argument lookup, so that header has to be visible in this file.
    bind("setOutfit", &C::setOutfit);
    bind("getOutfit", &C::getOutfit);
    bind("getDirection", &C::getDirection);
    bind("getStepDuration", &C::getStepDuration);
    bind("getStepProgress", &C::getStepProgress);
    bind("getWalkTicksElapsed", &C::getWalkTicksElapsed);
    bind("getStepTicksLeft", &C::getStepTicksLeft);
    bind("setDirection", &C::setDirection);
    // These are not the setters for getSkull and its neighbours above. They take the textures, and
    // no setter for the values themselves is bound.
    bind("setSkullTexture", &C::setSkullTexture);
    bind("setShieldTexture", &C::setShieldTexture);
    bind("setEmblemTexture", &C::setEmblemTexture);
    bind("setTypeTexture", &C::setTypeTexture);
    bind("setIconTexture", &C::setIconTexture);
    bind("setStaticWalking", &C::setStaticWalking);
    // Scripts can show and hide the static square, while for the timed square only the two queries
    // further down are bound.
    bind("showStaticSquare", &C::showStaticSquare);
    bind("hideStaticSquare", &C::hideStaticSquare);
    bind("isWalking", &C::isWalking);
    bind("isInvisible", &C::isInvisible);
    bind("isDead", &C::isDead);
    bind("isRemoved", &C::isRemoved);
    bind("canBeSeen", &C::canBeSeen);
    bind("jump", &C::jump);
    bind("setMountShader", &C::setMountShader);
    bind("setDrawOutfitColor", &C::setDrawOutfitColor);
    // AttachedEffect binds a setter of the same name in its own class table, but only creatures
    // have the query that follows.
    bind("setDisableWalkAnimation", &C::setDisableWalkAnimation);
    bind("isDisabledWalkAnimation", &C::isDisabledWalkAnimation);
    bind("isTimedSquareVisible", &C::isTimedSquareVisible);
    bind("getTimedSquareColor", &C::getTimedSquareColor);
    bind("isStaticSquareVisible", &C::isStaticSquareVisible);
    bind("getStaticSquareColor", &C::getStaticSquareColor);
    bind("setBounce", &C::setBounce);
    bind("setTyping", &C::setTyping);
    bind("getTyping", &C::getTyping);
    // A separate entry from setTyping: each runs its own member, and neither binding calls the
    // other.
    bind("sendTyping", &C::sendTyping);
    bind("setTypingIconTexture", &C::setTypingIconTexture);
    bind("getWidgetInformation", &C::getWidgetInformation);
    bind("setWidgetInformation", &C::setWidgetInformation);
    bind("isFullHealth", &C::isFullHealth);
    bind("isCovered", &C::isCovered);
    bind("setText", &C::setText);
    bind("getText", &C::getText);
    bind("clearText", &C::clearText);
    bind("canShoot", &C::canShoot);
}

// Runs as its own step late in the pass. Creature has to be declared by then, because three of the
// four classes here chain directly to its table.
void registerPlayerBindings()
{
    auto& lua = g_luaInterface;
    // These three tables stay empty. A call such as getName on a monster is not found in Monster
    // and is answered by Creature, one step up.
    lua.declareClass<Player, Creature>();
    lua.declareClass<Npc, Creature>();
    lua.declareClass<Monster, Creature>();

    // Player has to come first, as LocalPlayer chains to it. Looking up getName on the local
    // player goes through LocalPlayer and Player and ends at Creature.
    lua.declareClass<LocalPlayer, Player>();
    const auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<LocalPlayer>(name, member); };

    using P = LocalPlayer;
    // No name from here on repeats one bound for Creature. Reusing one would hide Creature's
    // function for the local player, while other creatures kept theirs.
    bind("unlockWalk", &P::unlockWalk);
    bind("lockWalk", &P::lockWalk);
    bind("isWalkLocked", &P::isWalkLocked);
    bind("canWalk", &P::canWalk);
    bind("setStates", &P::setStates);
    bind("setSkill", &P::setSkill);
    bind("setHealth", &P::setHealth);
    bind("setTotalCapacity", &P::setTotalCapacity);
    bind("setFreeCapacity", &P::setFreeCapacity);
    bind("setExperience", &P::setExperience);
    bind("setLevel", &P::setLevel);
    bind("setMana", &P::setMana);
    bind("setMagicLevel", &P::setMagicLevel);
    bind("setSoul", &P::setSoul);
    bind("setStamina", &P::setStamina);
    bind("setKnown", &P::setKnown);
    bind("setInventoryItem", &P::setInventoryItem);
    bind("getStates", &P::getStates);
    bind("getSkillLevel", &P::getSkillLevel);
    bind("getSkillBaseLevel", &P::getSkillBaseLevel);
    bind("getSkillLevelPercent", &P::getSkillLevelPercent);
    bind("getHealth", &P::getHealth);
    bind("getMaxHealth", &P::getMaxHealth);
    bind("getFreeCapacity", &P::getFreeCapacity);
    bind("getExperience", &P::getExperience);
    bind("getLevel", &P::getLevel);
    bind("getLevelPercent", &P::getLevelPercent);
    bind("getMana", &P::getMana);
    bind("getMaxMana", &P::getMaxMana);
    bind("getMagicLevel", &P::getMagicLevel);
    bind("getMagicLevelPercent", &P::getMagicLevelPercent);
    bind("getSoul", &P::getSoul);
    bind("getStamina", &P::getStamina);
    // Scripts can only read this: offline training and regeneration times have no setter bound,
    // and neither have the vocation, the blessings and the premium state further down.
    bind("getOfflineTrainingTime", &P::getOfflineTrainingTime);
    bind("getRegenerationTime", &P::getRegenerationTime);
    bind("getBaseMagicLevel", &P::getBaseMagicLevel);
    bind("getTotalCapacity", &P::getTotalCapacity);
    bind("getInventoryItem", &P::getInventoryItem);
    bind("getVocation", &P::getVocation);
    bind("getBlessings", &P::getBlessings);
    bind("isPremium", &P::isPremium);
    bind("isKnown", &P::isKnown);
    bind("preWalk", &P::preWalk);
    bind("hasSight", &P::hasSight);
    bind("isAutoWalking", &P::isAutoWalking);
    bind("stopAutoWalk", &P::stopAutoWalk);
    bind("isServerWalking", &P::isServerWalking);
    bind("isPreWalking", &P::isPreWalking);
    // Not the same entry as g_game's autoWalk: this one runs LocalPlayer's member on the player
    // object the script holds.
    bind("autoWalk", &P::autoWalk);
    bind("getResourceBalance", &P::getResourceBalance);
    bind("setResourceBalance", &P::setResourceBalance);
    // No setter is bound for the total, unlike for the resource balance above.
    bind("getTotalMoney", &P::getTotalMoney);
}
