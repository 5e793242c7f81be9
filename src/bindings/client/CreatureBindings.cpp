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
    lua.declareClass<Creature, Thing>();
}

void registerPlayerBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<Player, Creature>();
    lua.declareClass<Npc, Creature>();
    lua.declareClass<Monster, Creature>();

    lua.declareClass<LocalPlayer, Player>();
    const auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<LocalPlayer>(name, member); };

    using P = LocalPlayer;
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
    bind("autoWalk", &P::autoWalk);
    bind("getResourceBalance", &P::getResourceBalance);
    bind("setResourceBalance", &P::setResourceBalance);
    bind("getTotalMoney", &P::getTotalMoney);
}
