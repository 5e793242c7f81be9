#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stdext/Position.h"

// The open list of the path searches: a binary min-heap of (node, cost)
// pairs, where a node pushed again after an improvement leaves its outdated
// pair to be popped later. Its tie rules are fixed, so that equal routes
// always come out in one order: a pushed pair never rises above an equal
// parent; a pop lets the hole at the top sink to a leaf along the cheaper
// child (the right one on ties), and the last pair rises from there as a
// push would.
class PathOpenList
{
public:
    bool empty() const { return m_heap.empty(); }
    size_t size() const { return m_heap.size(); }
    void clear() { m_heap.clear(); }
    void reserve(size_t count) { m_heap.reserve(count); }

    void push(uint32_t node, float cost)
    {
        m_heap.push_back({ node, cost });
        rise(m_heap.size() - 1, m_heap.back());
    }

    // The node of the cheapest pair; the list must not be empty.
    uint32_t pop()
    {
        const uint32_t top = m_heap.front().node;
        const Entry last = m_heap.back();
        m_heap.pop_back();
        const size_t size = m_heap.size();
        if (size == 0)
            return top;
        size_t hole = 0, child = 0;
        while (child < (size - 1) / 2) {
            child = 2 * (child + 1);
            if (m_heap[child].cost > m_heap[child - 1].cost)
                --child;
            m_heap[hole] = m_heap[child];
            hole = child;
        }
        if ((size & 1) == 0 && child == (size - 2) / 2) {
            child = 2 * (child + 1);
            m_heap[hole] = m_heap[child - 1];
            hole = child - 1;
        }
        rise(hole, last);
        return top;
    }

private:
    struct Entry
    {
        uint32_t node;
        float cost;
    };

    // The entry is a copy: it may be the last slot, which the rise overwrites.
    void rise(size_t hole, const Entry entry)
    {
        while (hole > 0) {
            const size_t parent = (hole - 1) / 2;
            if (!(m_heap[parent].cost > entry.cost))
                break;
            m_heap[hole] = m_heap[parent];
            hole = parent;
        }
        m_heap[hole] = entry;
    }

    std::vector<Entry> m_heap;
};

// The eight neighbours of a position in the order every search visits them,
// column by column from the west, with the direction of the step to each.
struct PathStep
{
    int dx;
    int dy;
    Zan::Direction direction;
    bool diagonal() const { return dx != 0 && dy != 0; }
};
inline constexpr PathStep PathSteps[8] = {
    { -1, -1, Zan::NorthWest }, { -1, 0, Zan::West }, { -1, 1, Zan::SouthWest }, { 0, -1, Zan::North },
    { 0, 1, Zan::South },       { 1, -1, Zan::NorthEast }, { 1, 0, Zan::East }, { 1, 1, Zan::SouthEast },
};

// The neighbour of a position one step away; false when it would leave the
// coordinates a position may take (0..65535), which no search examines.
inline bool stepFrom(const Position& from, const PathStep& step, Position& to)
{
    const int64_t x = int64_t(from.x) + step.dx, y = int64_t(from.y) + step.dy;
    if (x < 0 || y < 0 || x > 65535 || y > 65535)
        return false;
    to = Position(int32_t(x), int32_t(y), from.z);
    return true;
}

namespace pathsearch {

// One position of the asynchronous search and of the path map: the cost of
// entering it, the best total found so far, where it was reached from, and
// how many steps (and unseen steps in a row) lead to it.
struct Node
{
    Position position;
    float cost = 0;
    float totalCost = 0;
    int32_t prev = -1;
    int32_t steps = 0;
    int32_t unseenSteps = 0;
    // The step from prev, kept with it so that no one works it out again.
    Zan::Direction direction = Zan::InvalidDirection;
};

// A better way into a node: from `from` (at index fromIndex) by `step` at a
// total of `total`; the node goes on the open list again.
inline void improve(Node& node, uint32_t nodeIndex, const Node& from, uint32_t fromIndex, const PathStep& step, float total,
                    PathOpenList& open)
{
    node.totalCost = total;
    node.prev = int32_t(fromIndex);
    node.direction = step.direction;
    if (node.unseenSteps != 0)
        node.unseenSteps = from.unseenSteps + 1;
    node.steps = from.steps + 1;
    open.push(nodeIndex, total);
}

// The blocked mark of a position in a node map.
inline constexpr int32_t Blocked = -1;

inline float straightDistance(const Position& a, const Position& b)
{
    const float dx = float(a.x - b.x), dy = float(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace pathsearch
