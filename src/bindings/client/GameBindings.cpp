/*
 * Installs the g_game table, through which scripts drive the session: each entry ties a Lua name
 * to a member of the one global Game object or to a small lambda. Nothing bound here runs during
 * registration, only later when a script calls it. A table key holds one function, so variants
 * that differ in their arguments have names of their own, and binding a name twice would leave one
 * of the two unreachable.
 */
#include "bindings/client/ClientBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "bindings/client/ClientValueCasts.h"
#include "game/Container.h"
#include "game/Creature.h"
#include "game/Game.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "game/OutfitLua.h"
#include "lua/LuaInterface.h"
#include "protocol/ProtocolGame.h"

// g_game: the table of the game session, also the one on which the session
// raises its script events ("onGameStart", "onProtocolVersionChange" ...).
void registerGameBindings()
{
    using G = Game;
    // The table name and the object are given once, so the lines below need only a name and a
    // function. Member pointers and plain lambdas are both accepted.
    auto bind = singletonBinder("g_game", &g_game);

    // --- session, connection and state
    bind("loginWorld", &G::loginWorld);
    bind("playRecord", &G::playRecord);
    bind("cancelLogin", &G::cancelLogin);
    bind("forceLogout", &G::forceLogout);
    bind("safeLogout", &G::safeLogout);
    bind("ping", &G::ping);
    bind("setPingDelay", &G::setPingDelay);
    bind("changeMapAwareRange", &G::changeMapAwareRange);
    bind("canReportBugs", &G::canReportBugs);
    bind("isOnline", &G::isOnline);
    bind("isLogging", &G::isLogging);
    // Asks the session, not a creature: Creature has an isDead of its own in its class table.
    bind("isDead", &G::isDead);
    bind("isAttacking", &G::isAttacking);
    bind("isFollowing", &G::isFollowing);
    bind("isConnectionOk", &G::isConnectionOk);
    // Scripts see the ping's low 32 bits.
    bind("getPing", [] { return static_cast<int32_t>(g_game.getPing()); });
    bind("getContainer", &G::getContainer);
    bind("getContainers", &G::getContainers);
    bind("getVips", &G::getVips);
    bind("getAttackingCreature", &G::getAttackingCreature);
    bind("getFollowingCreature", &G::getFollowingCreature);
    bind("getServerBeat", &G::getServerBeat);
    bind("getLocalPlayer", &G::getLocalPlayer);
    // The lambda asks ofSession on each call, so a script gets the answer of that moment and not
    // one fixed at registration. It is called on the class ProtocolGame, not on the Game object.
    bind("getProtocolGame", [] { return ProtocolGame::ofSession(); });
    // Two separate pairs follow, one for the protocol version and one for the client version. Each
    // setter runs its own Game member, so they are not interchangeable.
    bind("getProtocolVersion", &G::getProtocolVersion);
    bind("setProtocolVersion", &G::setProtocolVersion);
    bind("getClientVersion", &G::getClientVersion);
    bind("setClientVersion", &G::setClientVersion);
    // Written as setCustomOs but read as getOs; no getCustomOs is bound.
    bind("setCustomOs", &G::setCustomOs);
    bind("getOs", &G::getOs);
    bind("getCharacterName", &G::getCharacterName);
    bind("getWorldName", &G::getWorldName);
    bind("getGMActions", &G::getGMActions);
    bind("getFeature", &G::getFeature);
    bind("setFeature", &G::setFeature);
    bind("enableFeature", &G::enableFeature);
    bind("disableFeature", &G::disableFeature);
    bind("isGM", &G::isGM);
    bind("isUsingProtobuf", &G::isUsingProtobuf);
    bind("enableTileThingLuaCallback", &G::enableTileThingLuaCallback);
    bind("isTileThingLuaCallbackEnabled", &G::isTileThingLuaCallbackEnabled);
    bind("getWalkMaxSteps", &G::getWalkMaxSteps);
    bind("setWalkMaxSteps", &G::setWalkMaxSteps);

    // --- movement, items, containers and combat
    bind("walk", &G::walk);
    // LocalPlayer has an autoWalk as well. This entry runs Game's member and that one the
    // player's, so redirecting one leaves scripts that use the other unchanged.
    bind("autoWalk", &G::autoWalk);
    bind("forceWalk", &G::forceWalk);
    bind("turn", &G::turn);
    bind("stop", &G::stop);
    bind("look", &G::look);
    bind("move", &G::move);
    bind("moveToParentContainer", &G::moveToParentContainer);
    bind("rotate", &G::rotate);
    bind("wrap", &G::wrap);
    bind("use", &G::use);
    // The forms ending in With are members of their own, not use or useInventoryItem with an
    // optional argument. A script has to pick the right one by name.
    bind("useWith", &G::useWith);
    bind("useInventoryItem", &G::useInventoryItem);
    bind("useInventoryItemWith", &G::useInventoryItemWith);
    bind("findItemInContainers", &G::findItemInContainers);
    bind("open", &G::open);
    bind("openParent", &G::openParent);
    bind("close", &G::close);
    bind("refreshContainer", &G::refreshContainer);
    bind("attack", &G::attack);
    // Attack and follow can be cancelled singly or, with cancelAttackAndFollow below, through one
    // call. All three are separate members.
    bind("cancelAttack", &G::cancelAttack);
    bind("follow", &G::follow);
    bind("cancelFollow", &G::cancelFollow);
    bind("cancelAttackAndFollow", &G::cancelAttackAndFollow);
    bind("setChaseMode", &G::setChaseMode);
    bind("setFightMode", &G::setFightMode);
    bind("setPVPMode", &G::setPVPMode);
    // Read back with isSafeFight, unlike the three modes above, whose getters begin with get.
    bind("setSafeFight", &G::setSafeFight);
    bind("getChaseMode", &G::getChaseMode);
    bind("getFightMode", &G::getFightMode);
    bind("getPVPMode", &G::getPVPMode);
    // The result needs a Lua conversion that is visible in this file, as the binder finds it by
    // argument lookup. ClientValueCasts.h brings in game/UnjustifiedPoints.h.
    bind("getUnjustifiedPoints", &G::getUnjustifiedPoints);
    bind("getOpenPvpSituations", &G::getOpenPvpSituations);
    bind("isSafeFight", &G::isSafeFight);
    bind("equipItem", &G::equipItem);
    bind("mount", &G::mount);
    bind("requestItemInfo", &G::requestItemInfo);

    // --- talk, channels, party, outfit, VIP list and reports
    bind("talk", &G::talk);
    // The three ways to talk take their targets through different members, so each is its own
    // entry.
    bind("talkChannel", &G::talkChannel);
    bind("talkPrivate", &G::talkPrivate);
    bind("openPrivateChannel", &G::openPrivateChannel);
    bind("requestChannels", &G::requestChannels);
    bind("joinChannel", &G::joinChannel);
    bind("leaveChannel", &G::leaveChannel);
    bind("closeNpcChannel", &G::closeNpcChannel);
    bind("openOwnChannel", &G::openOwnChannel);
    bind("inviteToOwnChannel", &G::inviteToOwnChannel);
    bind("excludeFromOwnChannel", &G::excludeFromOwnChannel);
    bind("partyInvite", &G::partyInvite);
    bind("partyJoin", &G::partyJoin);
    bind("partyRevokeInvitation", &G::partyRevokeInvitation);
    bind("partyPassLeadership", &G::partyPassLeadership);
    bind("partyLeave", &G::partyLeave);
    bind("partyShareExperience", &G::partyShareExperience);
    bind("requestOutfit", &G::requestOutfit);
    bind("changeOutfit", &G::changeOutfit);
    // Changes to the VIP list go through these four entries; the list itself is read with getVips,
    // bound in the first group.
    bind("addVip", &G::addVip);
    bind("removeVip", &G::removeVip);
    bind("editVip", &G::editVip);
    bind("editVipGroups", &G::editVipGroups);
    // Name and member are paired by hand. A line that gave "closeRuleViolation" the member
    // cancelRuleViolation would still compile, so both halves need a look when a line is copied.
    bind("openRuleViolation", &G::openRuleViolation);
    bind("closeRuleViolation", &G::closeRuleViolation);
    bind("cancelRuleViolation", &G::cancelRuleViolation);
    bind("reportBug", &G::reportBug);
    bind("reportRuleViolation", &G::reportRuleViolation);
    bind("debugReport", &G::debugReport);
    bind("editText", &G::editText);
    bind("editList", &G::editList);
    bind("requestQuestLog", &G::requestQuestLog);
    bind("requestQuestLine", &G::requestQuestLine);

    // --- trade, store, market and other requests
    bind("inspectNpcTrade", &G::inspectNpcTrade);
    bind("buyItem", &G::buyItem);
    bind("sellItem", &G::sellItem);
    bind("closeNpcTrade", &G::closeNpcTrade);
    bind("requestTrade", &G::requestTrade);
    bind("inspectTrade", &G::inspectTrade);
    bind("acceptTrade", &G::acceptTrade);
    bind("rejectTrade", &G::rejectTrade);
    bind("answerModalDialog", &G::answerModalDialog);
    bind("browseField", &G::browseField);
    bind("seekInContainer", &G::seekInContainer);
    bind("buyStoreOffer", &G::buyStoreOffer);
    // The send prefix is part of the Lua name here and absent from others such as
    // requestStoreOffers. Scripts depend on the exact spelling, so evening the names out breaks
    // their calls.
    bind("sendRequestStoreSearch", &G::sendRequestStoreSearch);
    bind("sendRequestStoreOfferById", &G::sendRequestStoreOfferById);
    bind("sendRequestStoreHome", &G::sendRequestStoreHome);
    bind("requestTransactionHistory", &G::requestTransactionHistory);
    bind("requestStoreOffers", &G::requestStoreOffers);
    bind("openStore", &G::openStore);
    bind("transferCoins", &G::transferCoins);
    bind("openTransactionHistory", &G::openTransactionHistory);
    bind("leaveMarket", &G::leaveMarket);
    bind("browseMarket", &G::browseMarket);
    bind("createMarketOffer", &G::createMarketOffer);
    bind("cancelMarketOffer", &G::cancelMarketOffer);
    bind("acceptMarketOffer", &G::acceptMarketOffer);
    bind("preyAction", &G::preyAction);
    bind("preyRequest", &G::preyRequest);
    bind("applyImbuement", &G::applyImbuement);
    bind("clearImbuement", &G::clearImbuement);
    bind("closeImbuingWindow", &G::closeImbuingWindow);
    bind("stashWithdraw", &G::stashWithdraw);
    bind("requestHighscore", &G::requestHighscore);
    // Reads like a field but is a function: without the call parentheses a script gets the
    // function itself, not a result.
    bind("imbuementDurations", &G::imbuementDurations);
    bind("requestBless", &G::requestBless);
    bind("sendQuickLoot", &G::sendQuickLoot);
    bind("requestQuickLootBlackWhiteList", &G::requestQuickLootBlackWhiteList);
    bind("openContainerQuickLoot", &G::openContainerQuickLoot);
    bind("sendGmTeleport", &G::sendGmTeleport);
    bind("inspectionNormalObject", &G::inspectionNormalObject);
    bind("inspectionObject", &G::inspectionObject);
    bind("requestBestiary", &G::requestBestiary);
    bind("requestBestiaryOverview", &G::requestBestiaryOverview);
    bind("requestBestiarySearch", &G::requestBestiarySearch);
    // Lua names are case-sensitive, so scripts must write this one with its capital B;
    // buyCharmRune would be nil.
    bind("BuyCharmRune", &G::BuyCharmRune);
    bind("requestCharacterInfo", &G::requestCharacterInfo);
    bind("requestBosstiaryInfo", &G::requestBosstiaryInfo);
    // Spelled with a double o, in the Lua name as in the member, while the next entry has Slot.
    // Correcting only the string would still compile and leave scripts that use the present name
    // with nil.
    bind("requestBossSlootInfo", &G::requestBossSlootInfo);
    bind("requestBossSlotAction", &G::requestBossSlotAction);
    bind("sendStatusTrackerBestiary", &G::sendStatusTrackerBestiary);
    // A new entry needs a member in Game, a line here and, if its arguments or result are of a
    // type new to the binder, a Lua conversion visible in this file.
    bind("sendCyclopediaHouseAuction", &G::sendCyclopediaHouseAuction);
}
