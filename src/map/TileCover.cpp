// The tile's cover answers, cached per first floor, and the local player's
// shot at it. The map view asks the cover questions for every visible tile
// of every frame, so each answer is worked out once per first floor.

#include <algorithm>
#include <cstdlib>

#include "assets/GameConfig.h"
#include "game/Game.h"
#include "game/LocalPlayer.h"
#include "map/Map.h"
#include "map/Tile.h"

namespace {

// The cache bits of a first floor: the answer is known, and the answer.
struct CoverBits
{
    uint32_t computed;
    uint32_t result;
};

CoverBits coverBits(int firstFloor)
{
    // Shift counts taken modulo 32, so a negative or large first floor still
    // names a bit of the word.
    const int resultShift = firstFloor + g_gameConfig.getMapMaxZ();
    return { uint32_t(1) << (uint32_t(firstFloor) & 31), uint32_t(1) << (uint32_t(resultShift) & 31) };
}

} // namespace

bool Tile::isCovered(int8_t firstFloor)
{
    if (m_position.z == 0 || m_position.z == firstFloor)
        return false;
    const CoverBits bits = coverBits(firstFloor);
    if ((m_coveredCache & bits.computed) == 0) {
        m_coveredCache |= bits.computed;
        if (g_map.isCovered(m_position, uint8_t(firstFloor)))
            m_coveredCache |= bits.result;
    }
    return (m_coveredCache & bits.result) != 0;
}

bool Tile::isCompletelyCovered(uint8_t firstFloor, bool resetCache)
{
    if (m_position.z == 0 || m_position.z == firstFloor)
        return false;
    if (resetCache) {
        m_completelyCoveredCache = 0;
        m_coveredCache = 0;
    }
    // What moves or shines must stay drawn: such a tile is asked again
    // every time instead of being cached.
    if (hasFlag(TileFlagHasCreature) || hasFlag(TileFlagHasLight) || !m_walkingCreatures.empty())
        return false;
    const CoverBits bits = coverBits(firstFloor);
    if ((m_completelyCoveredCache & bits.computed) == 0) {
        m_completelyCoveredCache |= bits.computed;
        if (g_map.isCompletelyCovered(m_position, firstFloor)) {
            m_completelyCoveredCache |= bits.result;
            m_coveredCache |= bits.computed | bits.result;
        }
    }
    return (m_completelyCoveredCache & bits.result) != 0;
}

bool Tile::canShoot(int distance) const
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player)
        return false;
    // Where the player will stand once its predicted steps are confirmed.
    const Position from = player->isPreWalking() ? player->getLastPrewalkingPosition() : player->getPosition();
    if (distance > 0) {
        const int64_t dx = std::abs(int64_t(from.x) - m_position.x);
        const int64_t dy = std::abs(int64_t(from.y) - m_position.y);
        if (std::max(dx, dy) > distance)
            return false;
    }
    return g_map.isSightClear(from, m_position);
}
