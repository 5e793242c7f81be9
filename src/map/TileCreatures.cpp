// The creatures of a tile: those in its stack, those walking over it, the
// one the mouse would take, and whether they block the way.

#include <algorithm>

#include "game/Creature.h"
#include "game/Thing.h"
#include "map/Map.h"
#include "map/Tile.h"

// Only the flags of the newcomer are merged in here, since an addition cannot make any existing
// flag untrue. Nothing checks for duplicates, so a creature must be added once for each later
// removal.
void Tile::addWalkingCreature(const CreaturePtr& creature)
{
    m_walkingCreatures.push_back(creature);
    addThingFlags(creature);
    g_map.notePictureChange();
}

void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    const auto it = std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature);
    if (it == m_walkingCreatures.end())
        return;
    m_walkingCreatures.erase(it);
    // Another thing on the tile may carry the same flag as the one that left, so the flags are
    // worked out anew instead of being cleared bit by bit.
    rebuildFlags();
    g_map.notePictureChange();
}

// Takes creatures from the stack alone, in stack order. Those listed only in m_walkingCreatures
// are left out.
std::vector<CreaturePtr> Tile::getCreatures() const
{
    std::vector<CreaturePtr> creatures;
    if (!hasFlag(TileFlagHasCreature))
        return creatures;
    for (const ThingPtr& thing : m_things)
        if (thing->isCreature())
            creatures.push_back(std::static_pointer_cast<Creature>(thing));
    return creatures;
}

CreaturePtr Tile::getTopCreature(bool checkAround) const { return std::static_pointer_cast<Creature>(findTopCreature(checkAround)); }

// Prefers the first stacked creature other than the local player, then the local player, then the
// walker added last, and with checkAround a creature stepping in from a neighbour. Without the
// creature flag it returns null before any of these searches.
ThingPtr Tile::findTopCreature(bool checkAround) const
{
    if (!hasFlag(TileFlagHasCreature))
        return nullptr;

    ThingPtr localPlayer;
    for (const ThingPtr& thing : m_things) {
        if (!thing->isCreature())
            continue;
        if (!thing->isLocalPlayer())
            return thing;
        if (!localPlayer)
            localPlayer = thing;
    }
    if (localPlayer)
        return localPlayer;
    if (!m_walkingCreatures.empty())
        return m_walkingCreatures.back();

    if (checkAround) {
        Position neighbours[8];
        m_position.getNeighbours(neighbours);
        for (const Position& pos : neighbours) {
            const TilePtr& tile = g_map.getTile(pos);
            if (!tile)
                continue;
            for (const CreaturePtr& creature : tile->getCreatures()) {
                // One that walks onto this tile and has not made three
                // quarters of its step yet.
                if (creature->isWalking() && creature->getLastStepToPosition() == m_position &&
                    creature->getStepProgress() < 0.75f)
                    return creature;
            }
        }
    }
    return nullptr;
}

// Looks at stacked creatures only. One that is passable, or that cannot be seen, does not block.
bool Tile::hasBlockingCreature() const
{
    for (const ThingPtr& thing : m_things) {
        if (!thing->isCreature())
            continue;
        const auto creature = std::static_pointer_cast<Creature>(thing);
        if (!creature->isPassable() && creature->canBeSeen())
            return true;
    }
    return false;
}

