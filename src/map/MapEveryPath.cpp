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

// One flood of findEveryPath. It keeps what it takes by node and makes the
// result's texts once at the end, instead of once for every time a node is
// taken.
class EveryPathFlood
{
public:
    EveryPathFlood(const Map& map, const Position& start, int32_t maxDistance, const EveryPathOptions& options)
        : m_map(map)
        , m_start(start)
        , m_maxDistance(maxDistance)
        , m_options(options)
    {
    }

    // Takes the cheapest node, from the start on, until none is left, the
    // destination is taken (with a margin, until no node is left within
    // four steps more than it), or the flood met more positions than any
    // real use does.
    void run()
    {
        // Room for the square a flood of that distance can reach, up to a
        // size that a real call seldom passes: growing the lists on the way
        // costs more than the flood.
        const int64_t side = 2 * int64_t(std::clamp(m_maxDistance, 0, 1 << 8)) + 1;
        const size_t expected = size_t(std::min<int64_t>(side * side, 1 << 16));
        m_nodes.reserve(expected);
        m_takenAt.reserve(expected);
        m_taken.reserve(expected);
        m_open.reserve(expected);
        m_nodes.push_back({ m_start, 1.0f, 0, -1, 0, 0 });
        m_takenAt.push_back(-1);
        m_nodeAt.at(m_start) = 0;
        m_open.push(0, 0);

        while (!m_open.empty()) {
            const uint32_t t = m_open.pop();
            // A copy: the node list grows under it.
            const Node node = m_nodes[t];
            take(t, node);
            if (node.position == m_options.destination) {
                if (!m_options.margin)
                    break;
                m_maxDistance = std::min(m_maxDistance, node.steps + 4);
            }
            if (node.steps >= m_maxDistance)
                continue;
            // A flood allowed into unseen land with a huge distance would
            // never end: it stops far above any real use.
            if (m_positions >= Map::EveryPathPositionLimit) {
                g_logger.warning(stdext::format_string("Map::findEveryPath: stopped after %d positions around %s",
                                                       int(Map::EveryPathPositionLimit), m_start.toKeyString()));
                break;
            }
            expand(t, node);
        }
    }

    // The result: a record for every position taken and every creature a
    // route may end on.
    Map::PathMap result() const
    {
        // The records go into the map in its own order, each placed at its
        // end instead of searched for from the root; a later record of a key
        // replaces an earlier one, as inserting them in the flood's order
        // would.
        std::vector<const Taken*> records;
        records.reserve(m_taken.size() + m_creatureEnds.size());
        for (const Taken& entry : m_taken)
            records.push_back(&entry);
        for (const Taken& entry : m_creatureEnds)
            records.push_back(&entry);
        const KeyTextOrder order(std::move(records));
        Map::PathMap result;
        const Taken* last = nullptr;
        for (const Taken* entry : order.sorted()) {
            Map::PathMap::mapped_type value{ int(entry->totalCost), entry->steps, entry->direction,
                                             entry->prev >= 0 ? m_nodes[size_t(entry->prev)].position.toKeyString() : std::string() };
            if (last && last->position == entry->position)
                std::prev(result.end())->second = std::move(value);
            else
                result.emplace_hint(result.end(), entry->position.toKeyString(), std::move(value));
            last = entry;
        }
        return result;
    }

private:
    FloodView viewOf(const Position& pos) const
    {
        FloodView view;
        if (m_map.isAwareOfPosition(pos)) {
            if (const TilePtr& tile = m_map.getTile(pos)) {
                view.seen = true;
                view.walkable = tile->isWalkable(true);
                view.pathable = tile->isPathable();
                view.stair = !view.pathable && isStairColour(tile->getMinimapColor());
                view.speed = tile->getGroundSpeed();
                view.creatureBlocked = hasBlockingCreature(*tile);
            }
        } else if (!m_options.allowOnlyVisibleTiles) {
            const MinimapTile& record = g_minimap.getTile(pos);
            const pathsearch::RememberedPosition remembered = pathsearch::readRemembered(record);
            view.seen = remembered.known;
            view.pathable = remembered.pathable;
            view.walkable = remembered.walkable;
            view.stair = !view.pathable && isStairColour(record.color);
            view.speed = remembered.speed;
        }
        return view;
    }

    bool tooFar(const Position& pos) const
    {
        if (m_options.maxDistance == 0 || !m_options.maxDistanceFrom.isValid())
            return false;
        // The straight-line distance of the other searches, compared in
        // squares so that no rounding decides a position on the circle.
        const int64_t dx = int64_t(pos.x) - m_options.maxDistanceFrom.x;
        const int64_t dy = int64_t(pos.y) - m_options.maxDistanceFrom.y;
        const int64_t limit = m_options.maxDistance;
        return limit < 0 || dx * dx + dy * dy > limit * limit;
    }

    bool blocked(const Position& pos, const FloodView& view) const
    {
        const bool atDestination = pos == m_options.destination;
        return (!view.seen && !m_options.allowUnseen) || (view.stair && !m_options.ignoreStairs && !atDestination) ||
               (!view.pathable && !m_options.ignoreNonPathable && !atDestination) ||
               (!view.walkable && !m_options.ignoreNonWalkable) || tooFar(pos);
    }

    // The node's record as the flood took it last.
    void take(uint32_t t, const Node& node)
    {
        const Taken record{ node.position, node.totalCost, node.steps, node.prev >= 0 ? int(node.direction) : -1, node.prev };
        if (m_takenAt[t] < 0) {
            m_takenAt[t] = int32_t(m_taken.size());
            m_taken.push_back(record);
        } else {
            m_taken[size_t(m_takenAt[t])] = record;
        }
    }

    // The node of a neighbour of node t, made the first time the neighbour
    // is met and may be entered; Blocked when it may not.
    int32_t neighbourNode(const Position& neighbour, const PathStep& step, uint32_t t, const Node& node)
    {
        int32_t& entry = m_nodeAt.at(neighbour);
        if (entry != PathNodeGrid::Unknown)
            return entry;
        ++m_positions;
        entry = PathNodeGrid::Blocked;
        const FloodView view = viewOf(neighbour);
        if (blocked(neighbour, view))
            return entry;
        if (view.creatureBlocked && !m_options.ignoreCreatures) {
            // A route may end on a creature but never pass through it.
            if (m_options.ignoreLastCreature)
                m_creatureEnds.push_back({ neighbour, node.totalCost + 100, node.steps + 1, int(step.direction), int32_t(t) });
            return entry;
        }
        entry = int32_t(m_nodes.size());
        m_nodes.push_back({ neighbour, view.speed, 10000000.0f, int32_t(t), node.steps + 1, view.seen ? 0 : 1, step.direction });
        m_takenAt.push_back(-1);
        return entry;
    }

    // What a step onto a node costs: its speed, three times over for a
    // diagonal step, or one for every step when the options ignore costs.
    float stepCost(const Node& to, const PathStep& step) const
    {
        if (m_options.ignoreCost)
            return 1.0f;
        return step.diagonal() ? to.cost * 3 : to.cost;
    }

    // Offers each neighbour of node t the way through it where that way is
    // cheaper than the neighbour's own.
    void expand(uint32_t t, const Node& node)
    {
        for (const PathStep& step : PathSteps) {
            Position neighbour;
            if (!stepFrom(node.position, step, neighbour))
                continue;
            const int32_t entry = neighbourNode(neighbour, step, t, node);
            if (entry == PathNodeGrid::Blocked)
                continue;
            Node& next = m_nodes[size_t(entry)];
            const float candidate = stepCost(next, step) + node.totalCost;
            if (candidate < next.totalCost)
                pathsearch::improve(next, uint32_t(entry), node, t, step, candidate, m_open);
        }
    }

    const Map& m_map;
    const Position m_start;
    // Shortened to four steps beyond the destination once it is taken, with
    // a margin.
    int32_t m_maxDistance;
    const EveryPathOptions& m_options;
    std::vector<Node> m_nodes;
    std::vector<int32_t> m_takenAt; // by node: its entry in m_taken, -1 before it is taken
    std::vector<Taken> m_taken;
    std::vector<Taken> m_creatureEnds;
    PathNodeGrid m_nodeAt;
    PathOpenList m_open;
    // The positions met, the start among them.
    size_t m_positions = 1;
};

} // namespace

Map::PathMap Map::findEveryPath(const Position& start, int32_t maxDistance, const std::map<std::string, std::string>& rawOptions) const
{
    const EveryPathOptions options = EveryPathOptions::parse(rawOptions);
    EveryPathFlood flood(*this, start, maxDistance, options);
    flood.run();
    return flood.result();
}
