// The path search the player's automatic walk asks for: a greedy best-first
// search with a fixed budget, run on a worker of the thread pool over a
// snapshot of the start's floor, so that the frame loop never waits for it.
// Its route stops before the first position the client never saw.

#include <algorithm>

#include <array>
#include <memory>

#include <absl/container/flat_hash_map.h>

#include "core/ThreadPool.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "map/PathNodeGrid.h"
#include "map/PathOpenList.h"
#include "map/PathPositionCost.h"
#include "map/Tile.h"
#include "runtime/EventDispatcher.h"

namespace {

using pathsearch::Node;

constexpr int SearchBudget = 50000;
// A route may run this many unseen positions in a row, no more.
constexpr int MaxUnseenSteps = 50;
// A node this far beyond the start's own distance to the goal is not expanded.
constexpr float MaxDetour = 10000;
// What stepping onto a position the client never saw costs.
constexpr float UnseenCost = 2000.0f;
// The total cost of a snapshot node that may be entered: any real route costs less.
constexpr float Unreached = 10000000.0f;

struct SearchRequest
{
    Position start;
    Position goal;
    bool goalEnterable = false;
    // One node per tile of the start's floor but the start's, in the map's order.
    std::vector<Node> snapshot;
};

// The minimap's records as one search reads them: a block is copied under the
// minimap's lock the first time the search needs one of its records, so the
// worker takes the lock once per block instead of once per position and the
// game-logic thread's updates seldom wait for it.
class MinimapRecords
{
public:
    const MinimapTile& get(const Position& pos)
    {
        const uint64_t key = (uint64_t(uint32_t(pos.x) / Side) << 24) | (uint64_t(uint32_t(pos.y) / Side) << 8) | pos.z;
        if (key != m_lastKey) {
            std::unique_ptr<Block>& block = m_blocks[key];
            if (!block) {
                block = std::make_unique<Block>();
                // Any position of the block names it; x or y 65535 lie in the
                // last block but are no minimap position.
                g_minimap.copyBlockUnderLock(Position(std::min(pos.x, 65534), std::min(pos.y, 65534), pos.z), *block);
            }
            m_last = block.get();
            m_lastKey = key;
        }
        return (*m_last)[size_t(uint32_t(pos.y) % Side) * Side + uint32_t(pos.x) % Side];
    }

private:
    static constexpr uint32_t Side = MinimapBlock::Size;
    using Block = std::array<MinimapTile, MinimapBlock::TileCount>;
    absl::flat_hash_map<uint64_t, std::unique_ptr<Block>> m_blocks;
    uint64_t m_lastKey = UINT64_MAX;
    Block* m_last = nullptr;
};

// The steps of the route that ends at the goal node, up to the first unseen
// position on it.
std::vector<Zan::Direction> seenRoute(const std::vector<Node>& nodes, int32_t goal)
{
    std::vector<Zan::Direction> route;
    for (int32_t at = goal; nodes[size_t(at)].prev >= 0; at = nodes[size_t(at)].prev) {
        const Node& node = nodes[size_t(at)];
        if (node.unseenSteps != 0)
            route.clear();
        else
            route.push_back(getDirectionFromPos(nodes[size_t(node.prev)].position, node.position));
    }
    std::reverse(route.begin(), route.end());
    return route;
}

void search(SearchRequest& request, PathFindResult& result)
{
    std::vector<Node>& nodes = request.snapshot;
    const Position& goal = request.goal;
    PathNodeGrid nodeAt;
    MinimapRecords minimap;
    for (size_t i = 0; i < nodes.size(); ++i)
        nodeAt.at(nodes[i].position) = int32_t(i);
    nodes.push_back({ request.start, 1.0f, 0, -1, 0, 0 });
    nodeAt.at(request.start) = int32_t(nodes.size() - 1);

    PathOpenList open;
    open.push(uint32_t(nodes.size() - 1), 0);
    const float startDistance = pathsearch::straightDistance(request.start, goal);

    int units = SearchBudget;
    for (;;) {
        if (--units == 0 || open.empty())
            break;
        const uint32_t p = open.pop();
        const Node parent = nodes[p];
        if (parent.position == goal) {
            result.path = seenRoute(nodes, int32_t(p));
            result.status = Zan::PathFindResultOk;
            break;
        }
        if (pathsearch::straightDistance(parent.position, goal) > startDistance + MaxDetour)
            continue;

        for (const PathStep& step : PathSteps) {
            Position neighbour;
            if (!stepFrom(parent.position, step, neighbour))
                continue;
            int32_t& entry = nodeAt.at(neighbour);
            if (entry == PathNodeGrid::Unknown) {
                entry = PathNodeGrid::Blocked;
                const MinimapTile& record = minimap.get(neighbour);
                const bool blocks = (record.flags & (MinimapTileBlocksWalk | MinimapTileBlocksPath | 8)) != 0;
                if (!blocks || neighbour == goal) {
                    const pathsearch::RememberedPosition remembered = pathsearch::readRemembered(record);
                    entry = int32_t(nodes.size());
                    nodes.push_back({ neighbour, remembered.seen ? remembered.speed : UnseenCost, Unreached, int32_t(p),
                                      parent.steps + 1, remembered.seen ? 0 : 1, step.direction });
                }
            }
            if (entry == PathNodeGrid::Blocked)
                continue;
            Node& next = nodes[size_t(entry)];
            // A new unseen node starts its count at 1, so the count of the
            // node it is reached from must stop the chain as well: without
            // that, unseen land would be flooded until the budget ran out.
            if (next.unseenSteps > MaxUnseenSteps || (next.unseenSteps != 0 && parent.unseenSteps > MaxUnseenSteps))
                continue;
            const float factor = step.diagonal() ? 3.0f : 1.0f;
            const float distance = pathsearch::straightDistance(next.position, goal);
            const float candidate = (std::max(distance, 5.0f) * 50 + next.cost) * factor + parent.totalCost;
            if (candidate + 50 < next.totalCost)
                pathsearch::improve(next, uint32_t(entry), parent, p, step, candidate, open);
        }
    }
    result.complexity = SearchBudget - units;
}

} // namespace

void Map::findPathAsync(const Position& start, const Position& goal,
                        std::function<void(const std::shared_ptr<PathFindResult>&)> callback) const
{
    auto request = std::make_shared<SearchRequest>();
    request->start = start;
    request->goal = goal;

    // The worker reads no tile: what it needs of them is taken here.
    const TileList tiles = start.z < m_floors.size() ? getTiles(int8_t(start.z)) : TileList();
    request->snapshot.reserve(tiles.size());
    for (const TilePtr& tile : tiles) {
        const Position& pos = tile->getPosition();
        if (pos == start)
            continue;
        const bool enterable = (tile->isWalkable(false) && tile->isPathable()) || pos == goal;
        request->snapshot.push_back({ pos, float(tile->getGroundSpeed()), enterable ? Unreached : 0.0f, -1, 0, 0 });
    }
    if (isAwareOfPosition(goal)) {
        const TilePtr& tile = getTile(goal);
        request->goalEnterable = tile && tile->isWalkable(false);
    } else {
        request->goalEnterable = !g_minimap.getTile(goal).hasFlag(MinimapTileBlocksWalk);
    }

    g_threadPool.detachBackgroundTask([request, callback = std::move(callback)]() mutable {
        auto result = std::make_shared<PathFindResult>();
        result->start = request->start;
        result->destination = request->goal;
        if (request->start == request->goal)
            result->status = Zan::PathFindResultSamePosition;
        else if (request->start.z == request->goal.z && request->goalEnterable)
            search(*request, *result);
        request.reset();
        // The callback (and whatever it holds) is handed over whole, so that
        // it runs and is released on the game-logic thread.
        g_dispatcher.addEvent([callback = std::move(callback), result = std::move(result)] { callback(result); });
    });
}
