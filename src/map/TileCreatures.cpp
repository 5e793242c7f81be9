// The creatures of a tile: those in its stack, those walking over it, the
// one the mouse would take, and whether they block the way.

#include <algorithm>

#include "game/Thing.h"
#include "map/Tile.h"

void Tile::addWalkingCreature(const CreaturePtr& creature) { m_walkingCreatures.push_back(creature); }

void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    const auto it = std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature);
    if (it == m_walkingCreatures.end())
        return;
    m_walkingCreatures.erase(it);
    rebuildFlags();
}

std::vector<CreaturePtr> Tile::getCreatures() const { return {}; }

CreaturePtr Tile::getTopCreature(bool) const { return nullptr; }

ThingPtr Tile::findTopCreature(bool) const { return nullptr; }

bool Tile::hasBlockingCreature() const { return false; }
