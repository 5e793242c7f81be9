// The path map of every reachable position: a flood outward from one
// position, cheapest first, recording for each position it takes the cost,
// the steps, the last step's direction and the previous position. Scripts
// shape it with their option table.

#include <algorithm>

#include <absl/container/flat_hash_map.h>

#include "core/Logger.h"
#include "game/Creature.h"
#include "map/EveryPathOptions.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "map/PathOpenList.h"
#include "map/Tile.h"
#include "stdext/format.h"

namespace {

using pathsearch::Node;

// The minimap colours of stairs and ladders.
bool isStairColour(uint8_t colour) { return colour >= 210 && colour <= 213; }

struct FloodView
{
    bool seen = false;
    bool walkable = false;
    bool pathable = false;
    bool stair = false;
    bool creatureBlocked = false;
    float speed = 1000;
};

// Whether a creature that is not the local player stands in the way there.
bool hasBlockingCreature(const Tile& tile)
{
    if (!tile.hasCreatures())
        return false;
    for (const ThingPtr& thing : tile.getThings()) {
        if (!thing->isCreature() || thing->isLocalPlayer())
            continue;
        if (!static_cast<const Creature&>(*thing).isPassable())
            return true;
    }
    return false;
}

} // namespace

Map::PathMap Map::findEveryPath(const Position& start, int32_t maxDistance, const std::map<std::string, std::string>& rawOptions) const
{
    const EveryPathOptions options = EveryPathOptions::parse(rawOptions);
    PathMap result;

    const auto viewOf = [&](const Position& pos) {
        FloodView view;
        if (isAwareOfPosition(pos)) {
            if (const TilePtr& tile = getTile(pos)) {
                view.seen = true;
                view.walkable = tile->isWalkable(true);
                view.pathable = tile->isPathable();
                view.stair = !view.pathable && isStairColour(tile->getMinimapColor());
                view.speed = tile->getGroundSpeed();
                view.creatureBlocked = hasBlockingCreature(*tile);
            }
        } else if (!options.allowOnlyVisibleTiles) {
            const MinimapTile& record = g_minimap.getTile(pos);
            view.seen = (record.flags & (MinimapTileSeen | MinimapTileBlocksPath | MinimapTileBlocksWalk)) != 0;
            view.pathable = !record.hasFlag(MinimapTileBlocksPath);
            view.walkable = !record.hasFlag(MinimapTileBlocksWalk);
            view.stair = !view.pathable && isStairColour(record.color);
            view.speed = float(record.speed) * 10;
        }
        return view;
    };
    const auto tooFar = [&](const Position& pos) {
        if (options.maxDistance == 0 || !options.maxDistanceFrom.isValid())
            return false;
        const int64_t dx = std::abs(int64_t(pos.x) - options.maxDistanceFrom.x);
        const int64_t dy = std::abs(int64_t(pos.y) - options.maxDistanceFrom.y);
        return std::max(dx, dy) > options.maxDistance;
    };
    const auto blocked = [&](const Position& pos, const FloodView& view) {
        const bool atDestination = pos == options.destination;
        return (!view.seen && !options.allowUnseen) || (view.stair && !options.ignoreStairs && !atDestination) ||
               (!view.pathable && !options.ignoreNonPathable && !atDestination) ||
               (!view.walkable && !options.ignoreNonWalkable) || tooFar(pos);
    };
    const auto record = [&result](const Position& pos, float totalCost, int steps, int direction, const Position* prev) {
        result[pos.toKeyString()] = { int(totalCost), steps, direction, prev ? prev->toKeyString() : std::string() };
    };

    std::vector<Node> nodes;
    absl::flat_hash_map<Position, int32_t, Position::Hasher> nodeAt;
    PathOpenList open;
    nodes.push_back({ start, 1.0f, 0, -1, 0, 0 });
    nodeAt.emplace(start, 0);
    open.push(0, 0);

    while (!open.empty()) {
        const uint32_t t = open.pop();
        const Node taken = nodes[t];
        const Node* prev = taken.prev >= 0 ? &nodes[size_t(taken.prev)] : nullptr;
        record(taken.position, taken.totalCost, taken.steps,
               prev ? int(getDirectionFromPos(prev->position, taken.position)) : -1, prev ? &prev->position : nullptr);

        if (taken.position == options.destination) {
            if (!options.margin)
                break;
            maxDistance = std::min(maxDistance, taken.steps + 4);
        }
        if (taken.steps >= maxDistance)
            continue;
        // A flood allowed into unseen land with a huge distance would never
        // end: it stops far above any real use.
        if (nodeAt.size() >= EveryPathPositionLimit) {
            g_logger.warning(stdext::format_string("Map::findEveryPath: stopped after %d positions around %s",
                                                   int(EveryPathPositionLimit), start.toKeyString()));
            break;
        }

        for (const PathStep& step : PathSteps) {
            Position neighbour;
            if (!stepFrom(taken.position, step, neighbour))
                continue;
            auto it = nodeAt.find(neighbour);
            if (it == nodeAt.end()) {
                const FloodView view = viewOf(neighbour);
                if (blocked(neighbour, view)) {
                    nodeAt.emplace(neighbour, pathsearch::Blocked);
                    continue;
                }
                if (view.creatureBlocked && !options.ignoreCreatures) {
                    // A route may end on a creature but never pass through it.
                    nodeAt.emplace(neighbour, pathsearch::Blocked);
                    if (options.ignoreLastCreature)
                        record(neighbour, taken.totalCost + 100, taken.steps + 1, int(step.direction), &taken.position);
                    continue;
                }
                it = nodeAt.emplace(neighbour, int32_t(nodes.size())).first;
                nodes.push_back({ neighbour, view.speed, 10000000.0f, int32_t(t), taken.steps + 1, view.seen ? 0 : 1 });
            }
            if (it->second == pathsearch::Blocked)
                continue;
            Node& next = nodes[size_t(it->second)];
            const float stepCost = options.ignoreCost ? 1.0f : (step.diagonal() ? next.cost * 3 : next.cost);
            const float candidate = stepCost + taken.totalCost;
            if (candidate < next.totalCost)
                pathsearch::improve(next, uint32_t(it->second), taken, t, candidate, open);
        }
    }
    return result;
}
