// The player's actions on the map and in containers: walking, looking,
// moving and using things, containers, targets and fight modes. Each checks
// the action gate and keeps the session's state; the request itself is the
// session's writer (game/ServerSession.h).
#include "game/Game.h"

#include <algorithm>

#include "assets/ThingTypeManager.h"
#include "core/Logger.h"
#include "game/Container.h"
#include "game/Creature.h"
#include "game/GameLuaEvents.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "map/Map.h"
#include "map/Tile.h"

namespace {

// The thing id a request names: creatures go by 99.
constexpr uint16_t CreatureThingId = 99;
// The position that stands for the inventory in use requests.
const Position InventoryPosition(65535, 0, 0);
// The z that makes a move go to the thing's parent container.
constexpr uint8_t ParentContainerZ = 254;

// Creature ids do not go into the thing field of a look or move; those requests find a creature by
// position and stack position. Rotate, wrap and use bypass this and send the thing's own id, cut
// to 16 bits.
uint16_t requestThingId(const ThingPtr& thing)
{
    return thing->isCreature() ? CreatureThingId : static_cast<uint16_t>(thing->getId());
}

uint8_t stackPosOf(const ThingPtr& thing) { return static_cast<uint8_t>(thing->getStackPos()); }

// Gives the source position for use() and useWith(). The target of useWith() gets no such fallback
// and is sent with the position it reports.
Position usePosition(const ThingPtr& thing)
{
    const Position position = thing->getPosition();
    return position.isValid() ? position : InventoryPosition;
}

} // namespace

// Folds the gate and the session into one pointer, so callers test only for null. Any caller that
// runs script events or another action first must ask again, since a handler may have closed the
// gate.
ServerSessionPtr Game::actionSession() const { return canPerformGameAction() ? m_session : nullptr; }

uint8_t Game::findEmptyContainerId() const
{
    // Takes the lowest id without an entry: with 0, 1 and 3 open the result is 2. This reserves
    // nothing; the entry appears in processOpenContainer(), so two calls before that return the
    // same id.
    int id = 0;
    while (m_containers.count(id))
        ++id;
    return static_cast<uint8_t>(id);
}

// Closes the measurement that forceWalk() opened. A false firstStep means the timer is running;
// the first call stores the elapsed time and sets the flag, so later calls change nothing until
// forceWalk() restarts the timer.
void Game::measureWalkLatency()
{
    if (m_walk.firstStep)
        return;
    m_walk.latency = static_cast<uint16_t>(m_walk.timer.elapsedMillis());
    m_walk.firstStep = true;
}

// --- walking

bool Game::walk(Zan::Direction direction)
{
    if (!canPerformGameAction() || direction == Zan::InvalidDirection)
        return false;
    // Handlers run before the step is sent, and forceWalk() asks for the session again in case
    // they ended it. A true result therefore means that the gate and direction passed, not that a
    // request went out.
    raiseGameEvent("onWalk", direction);
    forceWalk(direction);
    return true;
}

void Game::forceWalk(Zan::Direction direction)
{
    const ServerSessionPtr session = actionSession();
    if (!session)
        return;
    // The timer restarts when no measurement is open, or when exactly one predicted step is
    // pending. With two pending and a measurement open it keeps running, so the latency still
    // counts from the earlier step.
    if (m_walk.firstStep || m_localPlayer->getPreWalks().size() == 1) {
        m_walk.timer.restart();
        m_walk.firstStep = false;
    }
    session->sendWalk(direction);
    raiseGameEvent("onForceWalk", direction);
}

void Game::autoWalk(const std::vector<Zan::Direction>& directions, const Position& startPos)
{
    if (!canPerformGameAction() || directions.empty())
        return;
    // A path that is too long is refused whole rather than shortened; one of exactly
    // MaxAutoWalkSteps passes.
    if (directions.size() > LocalPlayer::MaxAutoWalkSteps) {
        g_logger.error("Auto walk path too great");
        return;
    }
    // This has to come before the path is sent: follow(nullptr) stops the player's auto walk and
    // sends a follow request of its own.
    if (isFollowing())
        follow(nullptr);
    // Handlers of the follow change may have ended the session.
    const ServerSessionPtr session = actionSession();
    if (!session)
        return;
    const LocalPlayerPtr player = m_localPlayer;

    // The first step is predicted at once when the player stands where the
    // path starts and may step.
    const Zan::Direction first = directions.front();
    const TilePtr& tile = g_map.getTile(startPos.translatedToDirection(first));
    // Only the prediction depends on these tests; the path is sent either way. The emptiness test
    // must stay ahead of back(). If the last predicted position differs from startPos, the player
    // makes no local step here.
    if (tile && !player->getPreWalks().empty() && player->getPreWalks().back() == startPos && tile->isWalkable() &&
        !player->isWalking() && player->canWalk(true))
        player->preWalk(first);

    raiseGameEvent("onAutoWalk", player, directions);
    session->sendAutoWalk(directions);
}

void Game::turn(Zan::Direction direction) { sendGuarded(&ServerSession::sendTurn, direction); }

void Game::stop()
{
    if (!canPerformGameAction())
        return;
    // Ends a follow but leaves an attack target alone. The follow handlers may close the gate, so
    // the stop request goes through sendGuarded(), which finds the session itself.
    if (isFollowing())
        follow(nullptr);
    sendGuarded(&ServerSession::sendStop);
}

// --- things and containers

void Game::look(const ThingPtr& thing, bool isBattleList)
{
    const ServerSessionPtr session = actionSession();
    if (!session || !thing)
        return;
    // All three conditions are needed for the request by creature id. On version 960 a creature
    // picked in the battle list is looked at through its position, with 99 as its thing id.
    if (isBattleList && thing->isCreature() && getProtocolVersion() >= 961)
        session->sendLookInBattleList(thing->getId());
    else
        session->sendLook(thing->getPosition(), requestThingId(thing), stackPosOf(thing));
}

void Game::move(const ThingPtr& thing, const Position& toPos, int count)
{
    // A move to the place where the thing already is sends nothing.
    if (!thing || thing->getPosition() == toPos)
        return;
    // The count is raised to at least 1, so a caller passing 0 or -1 still moves one.
    sendGuarded(&ServerSession::sendMove, thing->getPosition(), requestThingId(thing), stackPosOf(thing), toPos,
                std::max(count, 1));
}

void Game::moveToParentContainer(const ThingPtr& thing, int count)
{
    // Counts of zero or less are refused here because move() would turn them into 1.
    if (!canPerformGameAction() || !thing || count <= 0)
        return;
    // Only z changes: (65535, 64, 3) becomes (65535, 64, 254). The changed z also gets the request
    // past the same-position test in move().
    Position position = thing->getPosition();
    position.z = ParentContainerZ;
    move(thing, position, count);
}

void Game::rotate(const ThingPtr& thing)
{
    if (!thing)
        return;
    sendGuarded(&ServerSession::sendRotate, thing->getPosition(), static_cast<uint16_t>(thing->getId()),
                stackPosOf(thing));
}

void Game::wrap(const ThingPtr& thing)
{
    if (!thing)
        return;
    sendGuarded(&ServerSession::sendWrap, thing->getPosition(), static_cast<uint16_t>(thing->getId()),
                stackPosOf(thing));
}

void Game::use(const ThingPtr& thing)
{
    const ServerSessionPtr session = actionSession();
    if (!session || !thing)
        return;
    // Read once before sending, so that the onUse handlers receive the same position, id and stack
    // position as the request.
    const Position position = usePosition(thing);
    const auto id = static_cast<uint16_t>(thing->getId());
    const uint8_t stackPos = stackPosOf(thing);
    // A container opens in a window of its own.
    session->sendUseItem(position, id, stackPos, findEmptyContainerId());
    raiseGameEvent("onUse", position, id, stackPos, 0);
}

void Game::useWith(const ItemPtr& item, const ThingPtr& toThing)
{
    const ServerSessionPtr session = actionSession();
    if (!session || !item || !toThing)
        return;
    const Position position = usePosition(item);
    const auto id = static_cast<uint16_t>(item->getId());
    const uint8_t stackPos = stackPosOf(item);
    // A creature is named by its full id alone, so the request needs no position for it. Any other
    // target is named by position, 16-bit id and stack position.
    if (toThing->isCreature())
        session->sendUseOnCreature(position, id, stackPos, toThing->getId());
    else
        session->sendUseItemWith(position, id, stackPos, toThing->getPosition(),
                                  static_cast<uint16_t>(toThing->getId()), stackPosOf(toThing));
    raiseGameEvent("onUseWith", position, id, toThing, stackPos);
}

void Game::useInventoryItem(uint16_t itemId)
{
    const ServerSessionPtr session = actionSession();
    // Id 0 and ids beyond the loaded item types are refused: with a table of 5000 entries, 4999 is
    // the last one accepted.
    if (!session || itemId == 0 || itemId >= g_things.getThingTypes(ThingCategoryItem).size())
        return;
    session->sendUseItem(InventoryPosition, itemId, 0, 0);
    raiseGameEvent("onUse", InventoryPosition, itemId, 0, 0);
}

// Works like useWith() without an item object: the source is just an id at the inventory position
// with stack position 0.
void Game::useInventoryItemWith(uint16_t itemId, const ThingPtr& toThing)
{
    const ServerSessionPtr session = actionSession();
    if (!session || !toThing)
        return;
    if (toThing->isCreature())
        session->sendUseOnCreature(InventoryPosition, itemId, 0, toThing->getId());
    else
        session->sendUseItemWith(InventoryPosition, itemId, 0, toThing->getPosition(),
                                  static_cast<uint16_t>(toThing->getId()), stackPosOf(toThing));
    raiseGameEvent("onUseWith", InventoryPosition, itemId, toThing, 0);
}

// Returns the first match among the containers that have an entry in m_containers, without
// descending into items that are containers themselves. A subType of -1 matches any subtype, but
// tier has no such wildcard: tier 0 finds only items of tier 0.
ItemPtr Game::findItemInContainers(uint32_t itemId, int subType, uint8_t tier) const
{
    for (const auto& [id, container] : m_containers) {
        if (!container)
            continue;
        for (const ItemPtr& item : container->getItems()) {
            if (item && item->getId() == itemId && (subType == -1 || item->getSubType() == subType) &&
                item->getTier() == tier)
                return item;
        }
    }
    return nullptr;
}

int Game::open(const ItemPtr& item, const ContainerPtr& previousContainer)
{
    const ServerSessionPtr session = actionSession();
    if (!session || !item)
        return -1;
    // Reusing the previous container's id makes the new one take its place in
    // processOpenContainer(); without one, a free id is chosen. The caller gets the id that was
    // requested, or -1 when nothing was sent.
    const int id = previousContainer ? previousContainer->getId() : findEmptyContainerId();
    session->sendUseItem(item->getPosition(), static_cast<uint16_t>(item->getId()), stackPosOf(item),
                          static_cast<uint8_t>(id));
    return id;
}

void Game::openParent(const ContainerPtr& container)
{
    if (!container)
        return;
    sendGuarded(&ServerSession::sendUpContainer, static_cast<uint8_t>(container->getId()));
}

// Only asks for the close. The container keeps its entry and its id until processCloseContainer()
// runs.
void Game::close(const ContainerPtr& container)
{
    if (!container)
        return;
    sendGuarded(&ServerSession::sendCloseContainer, static_cast<uint8_t>(container->getId()));
}

void Game::refreshContainer(const ContainerPtr& container)
{
    if (!container)
        return;
    sendGuarded(&ServerSession::sendRefreshContainer, static_cast<uint8_t>(container->getId()));
}

void Game::seekInContainer(uint8_t containerId, uint16_t index)
{
    if (!getFeature(Zan::GameContainerPagination))
        return;
    sendGuarded(&ServerSession::sendSeekInContainer, containerId, index);
}

void Game::browseField(const Position& position)
{
    if (!getFeature(Zan::GameBrowseField))
        return;
    sendGuarded(&ServerSession::sendBrowseField, position);
}

void Game::equipItem(const ItemPtr& item)
{
    if (!item)
        return;
    sendGuarded(&ServerSession::sendEquipItem, item);
}

void Game::sendGmTeleport(const Position& position) { sendGuarded(&ServerSession::sendGmTeleport, position); }

void Game::mount(bool mounted)
{
    // Tested before the feature so that a call outside the game returns quietly instead of logging
    // an error about the protocol.
    if (!canPerformGameAction())
        return;
    if (!getFeature(Zan::GamePlayerMounts)) {
        g_logger.error("ProtocolGame::sendMountStatus does not support the current protocol.");
        return;
    }
    sendGuarded(&ServerSession::sendMountStatus, mounted);
}

void Game::requestItemInfo(const ItemPtr& item, uint8_t index)
{
    if (!item)
        return;
    sendGuarded(&ServerSession::sendRequestItemInfo, static_cast<uint8_t>(item->getSubType()),
                static_cast<uint16_t>(item->getId()), index);
}

// --- targets and fight modes

uint32_t Game::nextActionSequence(const CreaturePtr& target)
{
    // Older servers count the requests; newer ones name the target.
    if (getProtocolVersion() < 963)
        return ++m_actionSequence;
    // Without a target the last number stays: after attacking creature 500, the cancelling request
    // carries id 0 with sequence 500. Below version 963 a cancel takes a new number like any other
    // request.
    if (target)
        m_actionSequence = target->getId();
    return m_actionSequence;
}

void Game::attack(CreaturePtr creature)
{
    if (!canPerformGameAction() || (creature && creature == m_localPlayer))
        return;
    // Attacking the current target again cancels it: the second attack on the same creature
    // becomes null and sends id 0.
    if (creature == m_attackingCreature)
        creature = nullptr;
    // Attack and follow exclude each other. The nested follow(nullptr) cannot call back into
    // attack(), because its matching branch needs a creature.
    if (creature && isFollowing())
        follow(nullptr);
    const ServerSessionPtr session = actionSession();
    if (!session)
        return;

    // The member changes before the event, so handlers asking for the target already see the new
    // one.
    const CreaturePtr previous = m_attackingCreature;
    m_attackingCreature = creature;
    if (previous != creature)
        raiseGameEvent("onAttackingCreatureChange", creature, previous);
    if (m_localPlayer)
        m_localPlayer->stopAutoWalk();

    // Taken after the event because a handler may attack or follow too. On older servers, with the
    // counter at 7, the handler's request takes 8 and this one 9, matching the order of sending.
    const uint32_t sequence = nextActionSequence(creature);
    session->sendAttack(creature ? creature->getId() : 0, sequence);
}

void Game::follow(CreaturePtr creature)
{
    if (!canPerformGameAction() || (creature && creature == m_localPlayer))
        return;
    if (creature == m_followingCreature)
        creature = nullptr;
    // Going from an attack to a follow sends two requests, first the attack with id 0 and then the
    // follow. With the older counter at 4 they carry 5 and 6.
    if (creature && isAttacking())
        attack(nullptr);
    const ServerSessionPtr session = actionSession();
    if (!session)
        return;

    const CreaturePtr previous = m_followingCreature;
    m_followingCreature = creature;
    if (previous != creature)
        raiseGameEvent("onFollowingCreatureChange", creature, previous);
    if (m_localPlayer)
        m_localPlayer->stopAutoWalk();

    const uint32_t sequence = nextActionSequence(creature);
    session->sendFollow(creature ? creature->getId() : 0, sequence);
}

void Game::cancelAttackAndFollow()
{
    if (!canPerformGameAction())
        return;
    // Both targets are cleared by hand rather than through follow(nullptr) and attack(nullptr),
    // which would each send a request and take a sequence. A target already removed from the map
    // fails this test, so it stays set and raises no event.
    if (isFollowing()) {
        const CreaturePtr previous = std::move(m_followingCreature);
        m_followingCreature.reset();
        raiseGameEvent("onFollowingCreatureChange", CreaturePtr(), previous);
    }
    if (isAttacking()) {
        const CreaturePtr previous = std::move(m_attackingCreature);
        m_attackingCreature.reset();
        raiseGameEvent("onAttackingCreatureChange", CreaturePtr(), previous);
    }
    // The handlers above may have ended the session. The targets stay cleared even when the
    // request can no longer be sent.
    const ServerSessionPtr session = actionSession();
    if (!session)
        return;
    m_localPlayer->stopAutoWalk();
    session->sendCancelAttackAndFollow();
    raiseGameEvent("onCancelAttackAndFollow");
}

// The four modes travel together, so a change of one resends the rest. The gate is not tested
// here; the setters below do that before calling.
void Game::sendFightModes()
{
    if (const ServerSessionPtr session = m_session)
        session->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
}

void Game::setFightMode(Zan::FightModes mode)
{
    if (!canPerformGameAction() || mode == m_fightMode)
        return;
    // The member must be set before sendFightModes(), which reads the values from the members.
    // Setting the current mode again returns earlier, with no request and no event.
    m_fightMode = mode;
    sendFightModes();
    raiseGameEvent("onFightModeChange", mode);
}

void Game::setChaseMode(Zan::ChaseModes mode)
{
    if (!canPerformGameAction() || mode == m_chaseMode)
        return;
    m_chaseMode = mode;
    sendFightModes();
    raiseGameEvent("onChaseModeChange", mode);
}

void Game::setSafeFight(bool on)
{
    if (!canPerformGameAction() || on == m_safeFight)
        return;
    m_safeFight = on;
    sendFightModes();
    raiseGameEvent("onSafeFightChange", on);
}

void Game::setPVPMode(Zan::PVPModes mode)
{
    // Without the feature the mode keeps its value, which still goes out with each change of the
    // other modes.
    if (!canPerformGameAction() || !getFeature(Zan::GamePVPMode) || mode == m_pvpMode)
        return;
    m_pvpMode = mode;
    sendFightModes();
    raiseGameEvent("onPVPModeChange", mode);
}
