// The creatures the map knows by id, how they leave the map, the local
// player's place after a jump of the centre, and how a widget attached to a
// creature follows its drawing.

#include <algorithm>
#include <cmath>

#include "core/Logger.h"
#include "game/Creature.h"
#include "game/Game.h"
#include "game/LocalPlayer.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "stdext/format.h"
#include "ui/UIWidget.h"

void Map::addCreature(const CreaturePtr& creature)
{
    if (!creature)
        return;
    CreaturePtr& known = m_knownCreatures[creature->getId()];
    if (known == creature)
        return;
    known = creature;
    m_creatureArrivals.emplace_back(creature->getId(), creature.get());
    if (m_knownCreatures.size() > std::max(KnownCreatureLimit, m_creatureRoundAfter))
        forgetOldCreatures();
    // Stale entries (ids forgotten or taken over) never outnumber the live.
    if (m_creatureArrivals.size() > 2 * m_knownCreatures.size() + 64) {
        std::erase_if(m_creatureArrivals, [this](const auto& arrival) {
            const auto it = m_knownCreatures.find(arrival.first);
            return it == m_knownCreatures.end() || it->second.get() != arrival.second;
        });
    }
}

bool Map::isOnATile(const CreaturePtr& creature) const
{
    const TilePtr& tile = getTile(creature->getPosition());
    return tile && tile->getThingStackPos(creature) != -1;
}

void Map::forgetOldCreatures()
{
    // Creatures on a tile or the local player go to the back: at most one
    // round over the arrivals, which holds more than the tiles can.
    for (size_t left = m_creatureArrivals.size(); left > 0 && m_knownCreatures.size() > KnownCreatureLimit; --left) {
        const auto arrival = m_creatureArrivals.front();
        m_creatureArrivals.pop_front();
        const auto it = m_knownCreatures.find(arrival.first);
        if (it == m_knownCreatures.end() || it->second.get() != arrival.second)
            continue;
        const CreaturePtr& creature = it->second;
        if (creature->isLocalPlayer() || isOnATile(creature)) {
            m_creatureArrivals.push_back(arrival);
            continue;
        }
        if (!m_creatureLimitWarned) {
            m_creatureLimitWarned = true;
            g_logger.warning(stdext::format_string(
                "Map::addCreature: more than %d creatures are known; the one known longest that stands on no tile is "
                "forgotten for each new one",
                int(KnownCreatureLimit)));
        }
        m_knownCreatures.erase(it);
    }
    // A round that left the table over its limit met only creatures on
    // tiles: the next round waits for some more arrivals instead of walking
    // them all again for each one.
    m_creatureRoundAfter = m_knownCreatures.size() > KnownCreatureLimit ? m_knownCreatures.size() + 256 : 0;
}

CreaturePtr Map::getCreatureById(uint32_t id) const
{
    const auto it = m_knownCreatures.find(id);
    return it == m_knownCreatures.end() ? nullptr : it->second;
}

void Map::removeCreatureById(uint32_t id)
{
    if (id != 0)
        m_knownCreatures.erase(id);
}

void Map::takeCreaturesOffTheMap()
{
    // A copy: a creature's disappearance may reach the table.
    const auto creatures = m_knownCreatures;
    for (const auto& [id, creature] : creatures) {
        if (const UIWidgetPtr widget = creature->getWidgetInformation(); widget && !widget->isDestroyed())
            removeAttachedWidget(widget);
        creature->setWidgetInformation(nullptr);
        removeThing(creature);
    }
}

void Map::removeUnawareCreatures()
{
    const auto creatures = m_knownCreatures;
    for (const auto& [id, creature] : creatures)
        if (!isAwareOfPosition(creature->getPosition()))
            removeThing(creature);
}

void Map::placeLocalPlayerAtCentre()
{
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    if (!player || player->getPosition() == m_centralPosition)
        return;
    const TilePtr& tile = getTile(player->Thing::getPosition());
    if (tile && tile->getThingStackPos(player) != -1)
        return;
    if (!player->isRemoved())
        player->onDisappear();
    player->setPosition(m_centralPosition);
    player->onAppear();
    g_logger.debug("forced player position update");
}

Point Map::creatureWidgetOffset(const ThingPtr& thing, float scale)
{
    const auto creature = std::static_pointer_cast<Creature>(thing);
    const bool ignoreDisplacement = g_game.getFeature(Zan::GameNegativeOffset);
    const Point walk = creature->getWalkOffset();
    const PointF jump = creature->getJumpOffset();
    const int elevation = creature->getDrawElevation();
    const int dx = ignoreDisplacement ? 0 : creature->getDisplacementX();
    const int dy = ignoreDisplacement ? 0 : creature->getDisplacementY();
    return Point(int(float(walk.x - elevation - dx + 16) * scale) - int(std::round(jump.x * scale)),
                 int(float(walk.y - elevation - dy - 2) * scale) - int(std::round(jump.y * scale)));
}
