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

// One search of findPath between two positions of a floor. What a position
// shows does not change during a search, so each is judged once: a position
// that may not be entered stays blocked, one that may gets its node the
// first time it is met.
class DirectSearch
{
public:
    DirectSearch(const Map& map, const Position& goal, int32_t flags)
        : m_map(map)
        , m_goal(goal)
        , m_ignoreCreatures((flags & PathFindIgnoreCreatures) != 0)
        , m_allowUnseen((flags & PathFindAllowUnseen) != 0)
        , m_allowCreatures((flags & PathFindAllowCreatures) != 0)
        , m_allowNotPathable((flags & PathFindAllowNotPathable) != 0)
        , m_allowNotWalkable((flags & PathFindAllowNotWalkable) != 0)
    {
    }

    // The goal must be enterable, whatever else the flags allow.
    bool goalEnterable() const
    {
        if (m_map.isAwareOfPosition(m_goal)) {
            const TilePtr& tile = m_map.getTile(m_goal);
            return tile && tile->isWalkable(m_ignoreCreatures);
        }
        return !g_minimap.getTile(m_goal).hasFlag(MinimapTileBlocksWalk);
    }

    // Expands the cheapest node, from the start on, until none is cheaper
    // than the best route to the goal found, none is left, or the search
    // holds more nodes than maxComplexity.
    Zan::PathFindResult run(const Position& start, int32_t maxComplexity)
    {
        // Room for a search of the usual size up front: growing the lists on
        // the way costs more than the search itself.
        const size_t expected = size_t(std::clamp<int64_t>(int64_t(maxComplexity) + 9, 16, 1 << 16));
        m_nodes.reserve(expected);
        m_open.reserve(expected);
        m_nodes.push_back({ 0, 0, start, -1, Zan::InvalidDirection });
        m_nodeAt.at(start) = 0;

        uint32_t current = 0;
        for (;;) {
            if (int64_t(m_nodes.size()) > int64_t(maxComplexity))
                return outcome(Zan::PathFindResultTooComplex);
            const PathNode& node = m_nodes[current];
            if (node.position == m_goal && (m_found < 0 || m_nodes[size_t(m_found)].cost > node.cost))
                m_found = current;
            if (m_found >= 0 && m_nodes[size_t(m_found)].cost <= node.totalCost)
                break;
            expand(current);
            if (m_open.empty())
                break;
            current = m_open.pop();
        }
        return outcome(Zan::PathFindResultNoWay);
    }

    // The steps of the best route found, from the start; none without one.
    std::vector<Zan::Direction> route() const
    {
        std::vector<Zan::Direction> directions;
        if (m_found < 0)
            return directions;
        for (int32_t at = int32_t(m_found); m_nodes[size_t(at)].prev >= 0; at = m_nodes[size_t(at)].prev)
            directions.push_back(m_nodes[size_t(at)].dir);
        std::reverse(directions.begin(), directions.end());
        return directions;
    }

private:
    // A route found is the outcome however the search stopped.
    Zan::PathFindResult outcome(Zan::PathFindResult stopped) const { return m_found >= 0 ? Zan::PathFindResultOk : stopped; }

    PositionView viewOf(const Position& pos) const
    {
        PositionView view;
        if (m_map.isAwareOfPosition(pos)) {
            view.seen = true;
            if (const TilePtr& tile = m_map.getTile(pos)) {
                view.creature = tile->hasCreatures() && !m_ignoreCreatures;
                // A tile that may be crossed for its creature is judged
                // without it; the goal's walkability counts its creatures
                // unless they are ignored altogether.
                view.walkable = tile->isWalkable(m_ignoreCreatures || (m_allowCreatures && pos != m_goal));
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
    }

    bool acceptable(const Position& pos, const PositionView& view) const
    {
        if (pos == m_goal) {
            if (m_allowUnseen)
                return !(view.seen && !view.walkable && !m_allowNotWalkable);
            return view.seen && (view.walkable || m_allowNotWalkable);
        }
        if (!view.seen)
            return m_allowUnseen;
        return (!view.creature || m_allowCreatures) && (view.pathable || m_allowNotPathable) &&
               (view.walkable || m_allowNotWalkable);
    }

    // The node of a neighbour, made the first time the neighbour is met and
    // acceptable (`added` then says so); Blocked when it may not be entered.
    int32_t neighbourNode(const Position& neighbour, bool& added)
    {
        added = false;
        int32_t& entry = m_nodeAt.at(neighbour);
        if (entry != PathNodeGrid::Unknown)
            return entry;
        const PositionView view = viewOf(neighbour);
        if (!acceptable(neighbour, view)) {
            entry = PathNodeGrid::Blocked;
            return entry;
        }
        entry = int32_t(m_nodes.size());
        m_nodes.push_back({ 0, 0, neighbour, -1, Zan::InvalidDirection, view.speed });
        added = true;
        return entry;
    }

    // What a step onto a node costs: the speed there, three times over for
    // a diagonal step.
    static float stepCost(const PathNode& to, const PathStep& step) { return to.speed * (step.diagonal() ? 0.03f : 0.01f); }

    // Offers each neighbour of the node the way through it where that way is
    // cheaper than the neighbour's own, or the neighbour is new.
    void expand(uint32_t current)
    {
        // A copy: the node list grows under it.
        const PathNode node = m_nodes[current];
        for (const PathStep& step : PathSteps) {
            Position neighbour;
            if (!stepFrom(node.position, step, neighbour))
                continue;
            bool added;
            const int32_t entry = neighbourNode(neighbour, added);
            if (entry == PathNodeGrid::Blocked)
                continue;
            PathNode& next = m_nodes[size_t(entry)];
            const float newCost = stepCost(next, step) + node.cost;
            if (!added && newCost >= next.cost)
                continue;
            next.prev = int32_t(current);
            next.cost = newCost;
            next.totalCost = float(double(newCost) + straightDistance(neighbour, m_goal));
            next.dir = step.direction;
            m_open.push(uint32_t(entry), next.totalCost);
        }
    }

    const Map& m_map;
    const Position m_goal;
    const bool m_ignoreCreatures;
    const bool m_allowUnseen;
    const bool m_allowCreatures;
    const bool m_allowNotPathable;
    const bool m_allowNotWalkable;
    std::vector<PathNode> m_nodes;
    PathNodeGrid m_nodeAt;
    PathOpenList m_open;
    // The node of the best route to the goal so far, -1 before one.
    int64_t m_found = -1;
};

} // namespace

std::tuple<std::vector<Zan::Direction>, Zan::PathFindResult> Map::findPath(const Position& start, const Position& goal,
                                                                           int32_t maxComplexity, int32_t flags) const
{
    if (start == goal)
        return { std::vector<Zan::Direction>(), Zan::PathFindResultSamePosition };
    if (start.z != goal.z)
        return { std::vector<Zan::Direction>(), Zan::PathFindResultOtherFloor };
    DirectSearch search(*this, goal, flags);
    if (!search.goalEnterable())
        return { std::vector<Zan::Direction>(), Zan::PathFindResultNoWay };
    const Zan::PathFindResult result = search.run(start, maxComplexity);
    return { search.route(), result };
}
