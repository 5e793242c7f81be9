#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// A block of a store kept per floor in tables keyed by (y / side) * rowLength
// + (x / side), as the map's tiles and the minimap are.
struct FloorBlock
{
    uint8_t floor;
    uint32_t key;
};

// The `count` blocks farthest from the block at (blockX, blockY) on floor z,
// the distance being the larger of the distances in x and y plus the floors
// between: what a store that is full forgets first. tableOf(floor) gives a
// floor's table; the order among the chosen is any.
template <typename TableOf>
std::vector<FloorBlock> farthestBlocks(size_t floorCount, const TableOf& tableOf, uint32_t rowLength, int64_t blockX,
                                       int64_t blockY, int z, size_t count)
{
    struct Far
    {
        int64_t distance;
        FloorBlock block;
    };
    std::vector<Far> blocks;
    for (size_t floor = 0; floor < floorCount; ++floor) {
        for (const auto& entry : tableOf(floor)) {
            const uint32_t key = entry.first;
            const int64_t dx = std::abs(int64_t(key % rowLength) - blockX), dy = std::abs(int64_t(key / rowLength) - blockY);
            blocks.push_back(Far{std::max(dx, dy) + std::abs(int64_t(floor) - z), FloorBlock{uint8_t(floor), key}});
        }
    }
    count = std::min(count, blocks.size());
    std::nth_element(blocks.begin(), blocks.begin() + std::ptrdiff_t(count), blocks.end(),
                     [](const Far& a, const Far& b) { return a.distance > b.distance; });
    std::vector<FloorBlock> chosen;
    chosen.reserve(count);
    for (size_t i = 0; i < count; ++i)
        chosen.push_back(blocks[i].block);
    return chosen;
}
