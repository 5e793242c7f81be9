// The direct path search: an A* over the eight neighbours of a position,
// judging positions by the map's tiles inside the aware area and by what the
// minimap remembers outside it.

#include <algorithm>
#include <cmath>

#include "map/Map.h"
#include "map/Minimap.h"
#include "map/PathNodeGrid.h"
#include "map/PathOpenList.h"
#include "map/PathPositionCost.h"
#include "map/Tile.h"

namespace {

struct PathNode
{
    float cost = 0;
    float totalCost = 0;
    Position position;
    int32_t prev = -1;
    Zan::Direction dir = Zan::InvalidDirection;
    // The speed of the node's position, what stepping onto it costs.
    float speed = 100;
};

// What the search knows of one position.
struct PositionView
{
    bool seen = false;
    bool walkable = false;
    bool pathable = false;
    bool creature = false;
    float speed = 100;
};

double straightDistance(const Position& a, const Position& b)
{
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

std::tuple<std::vector<Zan::Direction>, Zan::PathFindResult> Map::findPath(const Position& start, const Position& goal,
                                                                           int32_t maxComplexity, int32_t flags) const
{
    std::vector<Zan::Direction> directions;
    if (start == goal)
        return { directions, Zan::PathFindResultSamePosition };
    if (start.z != goal.z)
        return { directions, Zan::PathFindResultOtherFloor };

    const bool ignoreCreatures = (flags & PathFindIgnoreCreatures) != 0;
    const bool allowUnseen = (flags & PathFindAllowUnseen) != 0;
    const bool allowCreatures = (flags & PathFindAllowCreatures) != 0;
    const bool allowNotPathable = (flags & PathFindAllowNotPathable) != 0;
    const bool allowNotWalkable = (flags & PathFindAllowNotWalkable) != 0;

    // The goal must be enterable, whatever else the flags allow.
    if (isAwareOfPosition(goal)) {
        const TilePtr& tile = getTile(goal);
        if (!tile || !tile->isWalkable(ignoreCreatures))
            return { directions, Zan::PathFindResultNoWay };
    } else if (g_minimap.getTile(goal).hasFlag(MinimapTileBlocksWalk)) {
        return { directions, Zan::PathFindResultNoWay };
    }

    const auto viewOf = [&](const Position& pos) {
        PositionView view;
        if (isAwareOfPosition(pos)) {
            view.seen = true;
            if (const TilePtr& tile = getTile(pos)) {
                view.creature = tile->hasCreatures() && !ignoreCreatures;
                // A tile that may be crossed for its creature is judged
                // without it; the goal's walkability counts its creatures
                // unless they are ignored altogether.
                view.walkable = tile->isWalkable(ignoreCreatures || (allowCreatures && pos != goal));
                view.pathable = tile->isPathable();
                view.speed = tile->getGroundSpeed();
            }
        } else {
            const pathsearch::RememberedPosition remembered = pathsearch::readRemembered(g_minimap.getTile(pos));
            view.seen = remembered.known;
            view.pathable = remembered.pathable;
            view.walkable = remembered.walkable;
            view.speed = remembered.speed;
        }
        return view;
    };
    const auto acceptable = [&](const Position& pos, const PositionView& view) {
        if (pos == goal) {
            if (allowUnseen)
                return !(view.seen && !view.walkable && !allowNotWalkable);
            return view.seen && (view.walkable || allowNotWalkable);
        }
        if (!view.seen)
            return allowUnseen;
        return (!view.creature || allowCreatures) && (view.pathable || allowNotPathable) &&
               (view.walkable || allowNotWalkable);
    };

    // What a position shows does not change during a search, so each is
    // judged once: a position that is not acceptable stays blocked, an
    // acceptable one gets its node the first time it is met.
    std::vector<PathNode> nodes;
    PathNodeGrid nodeAt;
    PathOpenList open;
    // Room for a search of the usual size up front: growing the lists on the
    // way costs more than the search itself.
    const size_t expected = size_t(std::clamp<int64_t>(int64_t(maxComplexity) + 9, 16, 1 << 16));
    nodes.reserve(expected);
    open.reserve(expected);
    nodes.push_back({ 0, 0, start, -1, Zan::InvalidDirection });
    nodeAt.at(start) = 0;

    Zan::PathFindResult result = Zan::PathFindResultNoWay;
    int64_t found = -1;
    uint32_t current = 0;
    for (;;) {
        if (int64_t(nodes.size()) > int64_t(maxComplexity)) {
            result = Zan::PathFindResultTooComplex;
            break;
        }
        const PathNode node = nodes[current];
        if (node.position == goal && (found < 0 || nodes[size_t(found)].cost > node.cost))
            found = current;
        if (found >= 0 && nodes[size_t(found)].cost <= node.totalCost)
            break;

        for (const PathStep& step : PathSteps) {
            Position neighbour;
            if (!stepFrom(node.position, step, neighbour))
                continue;
            int32_t& entry = nodeAt.at(neighbour);
            bool added = false;
            if (entry == PathNodeGrid::Unknown) {
                const PositionView view = viewOf(neighbour);
                if (!acceptable(neighbour, view)) {
                    entry = PathNodeGrid::Blocked;
                    continue;
                }
                entry = int32_t(nodes.size());
                nodes.push_back({ 0, 0, neighbour, -1, Zan::InvalidDirection, view.speed });
                added = true;
            } else if (entry == PathNodeGrid::Blocked) {
                continue;
            }
            PathNode& next = nodes[size_t(entry)];
            const float stepCost = next.speed * (step.diagonal() ? 0.03f : 0.01f);
            const float newCost = stepCost + node.cost;
            if (!added && newCost >= next.cost)
                continue;
            next.prev = int32_t(current);
            next.cost = newCost;
            next.totalCost = float(double(newCost) + straightDistance(neighbour, goal));
            next.dir = step.direction;
            open.push(uint32_t(entry), next.totalCost);
        }

        if (open.empty())
            break;
        current = open.pop();
    }

    if (found >= 0) {
        for (int32_t at = int32_t(found); nodes[size_t(at)].prev >= 0; at = nodes[size_t(at)].prev)
            directions.push_back(nodes[size_t(at)].dir);
        std::reverse(directions.begin(), directions.end());
        result = Zan::PathFindResultOk;
    }
    return { directions, result };
}
