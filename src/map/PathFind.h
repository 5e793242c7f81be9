#pragma once

#include <cstdint>
#include <vector>

#include "stdext/Position.h"

namespace Zan {

// The outcome of a path search.
enum PathFindResult : uint8_t
{
    PathFindResultOk = 0,
    PathFindResultSamePosition = 1,
    PathFindResultOtherFloor = 2,
    // The search opened more positions than it was allowed before it found a route.
    PathFindResultTooComplex = 3,
    PathFindResultNoWay = 4,
};

} // namespace Zan

// The bits of findPath's flags.
enum PathFindFlag : int32_t
{
    // Positions the client never saw may be entered, the goal among them.
    PathFindAllowUnseen = 1,
    // A tile holding a creature may be crossed.
    PathFindAllowCreatures = 2,
    PathFindAllowNotPathable = 4,
    // A tile that is not walkable may be crossed or be the goal.
    PathFindAllowNotWalkable = 8,
    // Creatures count for nothing, also when the walkability is judged.
    PathFindIgnoreCreatures = 16,
};

// The shared vocabulary of the path searches.

// What the asynchronous path search hands its callback.
struct PathFindResult
{
    Zan::PathFindResult status = Zan::PathFindResultNoWay;
    std::vector<Zan::Direction> path;
    int complexity = 0;
    Position start;
    Position destination;
};
