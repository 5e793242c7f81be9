// The creatures the map knows by id, how they leave the map, the local
// player's place after a jump of the centre, and how a widget attached to a
// creature follows its drawing.

#include "map/Map.h"

void Map::addCreature(const CreaturePtr&) {}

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

void Map::takeCreaturesOffTheMap() {}
void Map::removeUnawareCreatures() {}
void Map::placeLocalPlayerAtCentre() {}
Point Map::creatureWidgetOffset(const ThingPtr&, float) { return Point(); }
