/*
 * Reads short notices about players and creatures, takes each one's fields off the message in wire
 * order, and then updates the game, a creature or the scripts. Creatures are looked up on the map
 * by id, and an unknown id is logged without stopping the messages that follow. Stored values are
 * set before their event is raised, so handlers find the new state.
 */
#include "protocol/ProtocolGame.h"

#include <vector>

#include "game/Creature.h"
#include "game/LocalPlayer.h"
#include "game/UnjustifiedPoints.h"
#include "map/Map.h"
#include "protocol/ProtocolGameSupport.h"

// Small messages about the player's standing rather than about the map: the
// game-master actions it may report, a creature's coloured mark, the
// creatures that trap it, a player's helpers and its unjustified kills.

using namespace protocolgame;

namespace {

constexpr int MaxTrappers = 8;

} // namespace

void ProtocolGame::parseGMActions(const InputMessagePtr& msg)
{
    // The message carries no count, so the client version decides it: 845 reads 23 bytes and 850
    // reads 20. A wrong number would misplace the start of the next message.
    const int count = clientVersion() >= 850 ? 20 : clientVersion() >= 840 ? 23 : 32;
    std::vector<uint8_t> actions;
    actions.reserve(count);
    for (int i = 0; i < count; ++i)
        actions.push_back(msg->getU8());
    g_game.setGMActions(actions);
    raise("onGMActions", actions);
}

void ProtocolGame::parseCreatureMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t color = msg->getU8();
    if (const CreaturePtr creature = g_map.getCreatureById(id))
        creature->addTimedSquare(color);
    else
        logError(__PRETTY_FUNCTION__, "ProtocolGame::parseCreatureMark: could not get creature with id %d", id);
}

void ProtocolGame::parseTrappers(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    // Too many is only logged; the loop still reads every id to reach the message's end.
    if (count > MaxTrappers)
        logError(__PRETTY_FUNCTION__, "ProtocolGame::parseTrappers: too many trappers");
    for (int i = 0; i < count; ++i) {
        const uint32_t id = msg->getU32();
        if (!g_map.getCreatureById(id))
            logError(__PRETTY_FUNCTION__, "ProtocolGame::parseTrappers: could not get creature with id %d", id);
    }
}

void ProtocolGame::parsePlayerHelpers(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t helpers = msg->getU16();
    // The id only decides whether the event is raised; scripts receive the number alone.
    if (g_map.getCreatureById(id))
        raise("onPlayerHelpersUpdate", helpers);
    else
        logError(__PRETTY_FUNCTION__, "ProtocolGame::parsePlayerHelpers: could not get creature with id %d", id);
}

void ProtocolGame::parseUnjustifiedPoints(const InputMessagePtr& msg)
{
    // All seven bytes are read before any check, so the message is consumed even when its values
    // are not applied.
    UnjustifiedPoints points;
    points.killsDay = msg->getU8();
    points.killsDayRemaining = msg->getU8();
    points.killsWeek = msg->getU8();
    points.killsWeekRemaining = msg->getU8();
    points.killsMonth = msg->getU8();
    points.killsMonthRemaining = msg->getU8();
    points.skullTime = msg->getU8();

    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    const ServerSessionPtr& session = g_game.getSession();
    const bool applies = g_game.isOnline() && player && !g_game.isDead() && session && session->isConnected() &&
                         feature(Zan::GameUnjustifiedPoints);
    // Values equal to the stored ones raise no event.
    if (!applies || points == g_game.getUnjustifiedPoints())
        return;
    g_game.setUnjustifiedPoints(points);
    raise("onUnjustifiedPointsChange", points);
}
