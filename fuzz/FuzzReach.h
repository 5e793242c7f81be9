#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

// What a target's inputs got to, counted by name and printed when the
// target ends ("reached <what>: <count>"), so that a test running the seed
// corpus alone can check that the seeds pass the entry checks and reach
// the reader behind them.
namespace fuzzing {

inline std::map<std::string, unsigned long>& reachCounts()
{
    static auto* counts = [] {
        auto* made = new std::map<std::string, unsigned long>;
        std::atexit([] {
            for (const auto& [what, count] : reachCounts())
                std::fprintf(stderr, "reached %s: %lu\n", what.c_str(), count);
        });
        return made;
    }();
    return *counts;
}

inline void reached(const char* what) { ++reachCounts()[what]; }

} // namespace fuzzing
