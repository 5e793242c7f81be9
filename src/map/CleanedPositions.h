#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "stdext/Position.h"

// Positions whose tiles were cleaned, kept as runs down a column (the order
// in which the server describes an area), for the one text event that erases
// their static texts: a description of a large area costs one event and a
// few runs, not an event per position.
//
// Threads: the game-logic thread adds positions until the event takes them,
// on the thread that runs g_textDispatcher; after that it starts another.
class CleanedPositions
{
public:
    struct Run
    {
        int32_t x;
        int32_t y; // the first position of the run
        uint8_t z;
        uint32_t count;
    };

    // Adds `count` positions down the column from `first`. False once
    // taken: they then belong to a new batch.
    bool add(const Position& first, int count)
    {
        std::lock_guard lock(m_mutex);
        if (m_taken)
            return false;
        if (!m_runs.empty()) {
            Run& last = m_runs.back();
            if (last.x == first.x && last.z == first.z && int64_t(last.y) + last.count == first.y) {
                last.count += uint32_t(count);
                return true;
            }
        }
        m_runs.push_back(Run{first.x, first.y, first.z, uint32_t(count)});
        return true;
    }

    std::vector<Run> take()
    {
        std::lock_guard lock(m_mutex);
        m_taken = true;
        return std::move(m_runs);
    }

    static bool holds(const std::vector<Run>& runs, const Position& pos)
    {
        for (const Run& run : runs)
            if (run.x == pos.x && run.z == pos.z && pos.y >= run.y && int64_t(pos.y) < int64_t(run.y) + run.count)
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    bool m_taken = false;
    std::vector<Run> m_runs;
};
