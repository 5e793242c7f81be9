#include "bindings/client/ClientBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "game/Container.h"
#include "game/Game.h"
#include "game/LocalPlayer.h"
#include "lua/LuaInterface.h"
#include "protocol/ProtocolGame.h"

// g_game: the table of the game session, also the one on which the session
// raises its script events ("onGameStart", "onProtocolVersionChange" ...).
void registerGameBindings()
{
    using G = Game;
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
    bind("getProtocolGame", &G::getProtocolGame);
    bind("getProtocolVersion", &G::getProtocolVersion);
    bind("setProtocolVersion", &G::setProtocolVersion);
    bind("getClientVersion", &G::getClientVersion);
    bind("setClientVersion", &G::setClientVersion);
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
}
