// The path map of every reachable position: a flood outward from one
// position, cheapest first, recording for each position it takes the cost,
// the steps, the last step's direction and the previous position. Scripts
// shape it with their option table.

#include <algorithm>
#include <array>
#include <string>
#include <tuple>

#include "core/Logger.h"
#include "game/Creature.h"
#include "map/EveryPathOptions.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "map/PathNodeGrid.h"
#include "map/PathOpenList.h"
#include "map/PathPositionCost.h"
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

// The result's records in the order of their key texts. A key is its three
// coordinates' decimal texts joined by commas, and a comma sorts before every
// character such a text holds (the digits and the minus sign), so keys order
// as their x texts, then their y texts, then their z texts. Each coordinate
// value is ranked once by its text, and the records are sorted by the ranks
// with one stable counting pass per coordinate, the last one first. The map
// keeps its own order whatever the hints are: a wrong rank would cost time,
// never the order.
class KeyTextOrder
{
public:
    explicit KeyTextOrder(std::vector<const Taken*> records)
    {
        const auto coordinate = [&](auto of, CoordinateRanks& ranks) {
            const auto [least, greatest] = std::minmax_element(records.begin(), records.end(), [&](const Taken* a, const Taken* b) {
                return of(*a) < of(*b);
            });
            ranks.reset(of(**least), of(**greatest));
            for (const Taken* record : records)
                ranks.add(of(*record));
            ranks.rank();
        };
        if (records.empty())
            return;
        CoordinateRanks x, y, z;
        coordinate([](const Taken& t) { return t.position.x; }, x);
        coordinate([](const Taken& t) { return t.position.y; }, y);
        coordinate([](const Taken& t) { return int32_t(t.position.z); }, z);
        std::vector<Ordered> ordered;
        ordered.reserve(records.size());
        for (const Taken* record : records)
            ordered.push_back({ { x.of(record->position.x), y.of(record->position.y), z.of(record->position.z) }, record });
        std::vector<Ordered> scratch(ordered.size());
        countingPass(ordered, scratch, 2, z.count());
        countingPass(ordered, scratch, 1, y.count());
        countingPass(ordered, scratch, 0, x.count());
        m_sorted.reserve(ordered.size());
        for (const Ordered& entry : ordered)
            m_sorted.push_back(entry.record);
    }

    const std::vector<const Taken*>& sorted() const { return m_sorted; }

private:
    // The texts' ranks of the values between the least and the greatest one.
    class CoordinateRanks
    {
    public:
        void reset(int32_t least, int32_t greatest)
        {
            m_least = least;
            m_ranks.assign(size_t(int64_t(greatest) - least + 1), Absent);
        }
        void add(int32_t value) { m_ranks[slot(value)] = 0; }
        void rank()
        {
            std::vector<std::pair<std::string, int32_t>> texts;
            for (size_t i = 0; i < m_ranks.size(); ++i)
                if (m_ranks[i] != Absent)
                    texts.emplace_back(std::to_string(int64_t(m_least) + int64_t(i)), int32_t(int64_t(m_least) + int64_t(i)));
            std::sort(texts.begin(), texts.end());
            for (size_t i = 0; i < texts.size(); ++i)
                m_ranks[slot(texts[i].second)] = uint32_t(i);
            m_count = texts.size();
        }
        uint32_t of(int32_t value) const { return m_ranks[slot(value)]; }
        size_t count() const { return m_count; }

    private:
        static constexpr uint32_t Absent = UINT32_MAX;
        size_t slot(int32_t value) const { return size_t(int64_t(value) - m_least); }
        int32_t m_least = 0;
        std::vector<uint32_t> m_ranks;
        size_t m_count = 0;
    };

    struct Ordered
    {
        std::array<uint32_t, 3> rank; // of x, y and z
        const Taken* record;
    };

    // Orders the entries by one rank, keeping the order of entries of equal rank.
    static void countingPass(std::vector<Ordered>& entries, std::vector<Ordered>& scratch, size_t coordinate, size_t count)
    {
        std::vector<size_t> start(count + 1, 0);
        for (const Ordered& entry : entries)
            ++start[entry.rank[coordinate] + 1];
        for (size_t i = 1; i <= count; ++i)
            start[i] += start[i - 1];
        for (const Ordered& entry : entries)
            scratch[start[entry.rank[coordinate]]++] = entry;
        entries.swap(scratch);
    }

    std::vector<const Taken*> m_sorted;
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
            const pathsearch::RememberedPosition remembered = pathsearch::readRemembered(record);
            view.seen = remembered.known;
            view.pathable = remembered.pathable;
            view.walkable = remembered.walkable;
            view.stair = !view.pathable && isStairColour(record.color);
            view.speed = remembered.speed;
        }
        return view;
    };
    const auto tooFar = [&](const Position& pos) {
        if (options.maxDistance == 0 || !options.maxDistanceFrom.isValid())
            return false;
        // The straight-line distance of the other searches, compared in
        // squares so that no rounding decides a position on the circle.
        const int64_t dx = int64_t(pos.x) - options.maxDistanceFrom.x;
        const int64_t dy = int64_t(pos.y) - options.maxDistanceFrom.y;
        const int64_t limit = options.maxDistance;
        return limit < 0 || dx * dx + dy * dy > limit * limit;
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
    // Room for the square a flood of that distance can reach, up to a size
    // that a real call seldom passes: growing the lists on the way costs
    // more than the flood.
    const int64_t side = 2 * int64_t(std::clamp(maxDistance, 0, 1 << 8)) + 1;
    const size_t expected = size_t(std::min<int64_t>(side * side, 1 << 16));
    nodes.reserve(expected);
    takenAt.reserve(expected);
    taken.reserve(expected);
    open.reserve(expected);
    nodes.push_back({ start, 1.0f, 0, -1, 0, 0 });
    takenAt.push_back(-1);
    nodeAt.at(start) = 0;
    open.push(0, 0);

    size_t positions = 1;
    while (!open.empty()) {
        const uint32_t t = open.pop();
        const Node node = nodes[t];
        const Taken record{ node.position, node.totalCost, node.steps, node.prev >= 0 ? int(node.direction) : -1, node.prev };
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
                nodes.push_back({ neighbour, view.speed, 10000000.0f, int32_t(t), node.steps + 1, view.seen ? 0 : 1, step.direction });
                takenAt.push_back(-1);
            }
            if (entry == PathNodeGrid::Blocked)
                continue;
            Node& next = nodes[size_t(entry)];
            const float stepCost = options.ignoreCost ? 1.0f : (step.diagonal() ? next.cost * 3 : next.cost);
            const float candidate = stepCost + node.totalCost;
            if (candidate < next.totalCost)
                pathsearch::improve(next, uint32_t(entry), node, t, step, candidate, open);
        }
    }

    // The records go into the map in its own order, each placed at its end
    // instead of searched for from the root; a later record of a key replaces
    // an earlier one, as inserting them in the flood's order would.
    std::vector<const Taken*> records;
    records.reserve(taken.size() + creatureEnds.size());
    for (const Taken& entry : taken)
        records.push_back(&entry);
    for (const Taken& entry : creatureEnds)
        records.push_back(&entry);
    const KeyTextOrder order(std::move(records));
    const Taken* last = nullptr;
    for (const Taken* entry : order.sorted()) {
        PathMap::mapped_type value{ int(entry->totalCost), entry->steps, entry->direction,
                                    entry->prev >= 0 ? nodes[size_t(entry->prev)].position.toKeyString() : std::string() };
        if (last && last->position == entry->position)
            std::prev(result.end())->second = std::move(value);
        else
            result.emplace_hint(result.end(), entry->position.toKeyString(), std::move(value));
        last = entry;
    }
    return result;
}
