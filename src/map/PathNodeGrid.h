#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <absl/container/flat_hash_map.h>

#include "stdext/Position.h"

// The node map of a path search: for every position the search has met, what
// it knows there (never met, must not be entered, or the index of its node).
// Entries sit in chunks of 32 x 32 positions of one floor, found by hash with
// the last chunk kept at hand: a search steps to neighbours, which mostly
// share a chunk, so most look-ups are an array access. Positions are those a
// search may take, x and y 0..65535.
class PathNodeGrid
{
public:
    static constexpr int32_t Unknown = -2;
    static constexpr int32_t Blocked = -1;

    // The entry of the position, Unknown when it was never set. The reference
    // stays valid for the grid's lifetime.
    int32_t& at(const Position& pos)
    {
        const uint64_t key = (uint64_t(uint32_t(pos.x) / ChunkSide) << 24) | (uint64_t(uint32_t(pos.y) / ChunkSide) << 8) | pos.z;
        if (key != m_lastKey) {
            std::unique_ptr<Chunk>& chunk = m_chunks[key];
            if (!chunk) {
                chunk = std::make_unique<Chunk>();
                chunk->entries.fill(Unknown);
            }
            m_last = chunk.get();
            m_lastKey = key;
        }
        return m_last->entries[size_t(uint32_t(pos.y) % ChunkSide) * ChunkSide + uint32_t(pos.x) % ChunkSide];
    }

private:
    static constexpr uint32_t ChunkSide = 32;
    struct Chunk
    {
        std::array<int32_t, ChunkSide * ChunkSide> entries;
    };

    absl::flat_hash_map<uint64_t, std::unique_ptr<Chunk>> m_chunks;
    uint64_t m_lastKey = UINT64_MAX;
    Chunk* m_last = nullptr;
};
