// The creatures the map knows by id, how they leave the map, the local
// player's place after a jump of the centre, and how a widget attached to a
// creature follows its drawing.

#include <cmath>

#include "core/Logger.h"
#include "game/Creature.h"
#include "game/Game.h"
#include "game/LocalPlayer.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "ui/UIWidget.h"

void Map::addCreature(const CreaturePtr& creature)
{
    if (creature)
        m_knownCreatures[creature->getId()] = creature;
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
    const bool ignoreDisplacement = g_game.getFeature(Zan::GameFeature(116));
    const Point walk = creature->getWalkOffset();
    const PointF jump = creature->getJumpOffset();
    const int elevation = creature->getDrawElevation();
    const int dx = ignoreDisplacement ? 0 : creature->getDisplacementX();
    const int dy = ignoreDisplacement ? 0 : creature->getDisplacementY();
    return Point(int(float(walk.x - elevation - dx + 16) * scale) - int(std::round(jump.x * scale)),
                 int(float(walk.y - elevation - dy - 2) * scale) - int(std::round(jump.y * scale)));
}
