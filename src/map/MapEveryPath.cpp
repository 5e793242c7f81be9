// The path map of every reachable position: a flood outward from one
// position, cheapest first, recording for each position it takes the cost,
// the steps, the last step's direction and the previous position. Scripts
// shape it with their option table.

#include <algorithm>

#include "core/Logger.h"
#include "game/Creature.h"
#include "map/EveryPathOptions.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "map/PathNodeGrid.h"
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

// A position's entry in the result as the flood took it last.
struct Taken
{
    Position position;
    float totalCost = 0;
    int steps = 0;
    int direction = -1;
    int32_t prev = -1; // the node it came from, -1 for the start
};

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
    // The flood keeps what it takes by node and makes the result's texts
    // once at the end, instead of once for every time a node is taken.
    std::vector<Node> nodes;
    std::vector<int32_t> takenAt; // by node: its entry in `taken`, -1 before it is taken
    std::vector<Taken> taken;
    std::vector<Taken> creatureEnds;
    PathNodeGrid nodeAt;
    PathOpenList open;
    nodes.push_back({ start, 1.0f, 0, -1, 0, 0 });
    takenAt.push_back(-1);
    nodeAt.at(start) = 0;
    open.push(0, 0);

    size_t positions = 1;
    while (!open.empty()) {
        const uint32_t t = open.pop();
        const Node node = nodes[t];
        const Taken record{ node.position, node.totalCost, node.steps,
                            node.prev >= 0 ? int(getDirectionFromPos(nodes[size_t(node.prev)].position, node.position)) : -1,
                            node.prev };
        if (takenAt[t] < 0) {
            takenAt[t] = int32_t(taken.size());
            taken.push_back(record);
        } else {
            taken[size_t(takenAt[t])] = record;
        }

        if (node.position == options.destination) {
            if (!options.margin)
                break;
            maxDistance = std::min(maxDistance, node.steps + 4);
        }
        if (node.steps >= maxDistance)
            continue;
        // A flood allowed into unseen land with a huge distance would never
        // end: it stops far above any real use.
        if (positions >= EveryPathPositionLimit) {
            g_logger.warning(stdext::format_string("Map::findEveryPath: stopped after %d positions around %s",
                                                   int(EveryPathPositionLimit), start.toKeyString()));
            break;
        }

        for (const PathStep& step : PathSteps) {
            Position neighbour;
            if (!stepFrom(node.position, step, neighbour))
                continue;
            int32_t& entry = nodeAt.at(neighbour);
            if (entry == PathNodeGrid::Unknown) {
                ++positions;
                entry = PathNodeGrid::Blocked;
                const FloodView view = viewOf(neighbour);
                if (blocked(neighbour, view))
                    continue;
                if (view.creatureBlocked && !options.ignoreCreatures) {
                    // A route may end on a creature but never pass through it.
                    if (options.ignoreLastCreature)
                        creatureEnds.push_back({ neighbour, node.totalCost + 100, node.steps + 1, int(step.direction), int32_t(t) });
                    continue;
                }
                entry = int32_t(nodes.size());
                nodes.push_back({ neighbour, view.speed, 10000000.0f, int32_t(t), node.steps + 1, view.seen ? 0 : 1 });
                takenAt.push_back(-1);
            }
            if (entry == PathNodeGrid::Blocked)
                continue;
            Node& next = nodes[size_t(entry)];
            const float stepCost = options.ignoreCost ? 1.0f : (step.diagonal() ? next.cost * 3 : next.cost);
            const float candidate = stepCost + node.totalCost;
            if (candidate < next.totalCost)
                pathsearch::improve(next, uint32_t(entry), node, t, candidate, open);
        }
    }

    const auto add = [&](const Taken& entry) {
        result.insert_or_assign(entry.position.toKeyString(),
                                std::tuple{ int(entry.totalCost), entry.steps, entry.direction,
                                            entry.prev >= 0 ? nodes[size_t(entry.prev)].position.toKeyString() : std::string() });
    };
    for (const Taken& entry : taken)
        add(entry);
    for (const Taken& entry : creatureEnds)
        add(entry);
    return result;
}
