#pragma once

#include <cstdlib>

// The length of a measuring window in seconds: ZANTOR_BENCH_SECONDS when it
// holds a positive number, else 10. The test suite's short run sets it lower.
inline double benchSeconds()
{
    if (const char* text = std::getenv("ZANTOR_BENCH_SECONDS")) {
        const double seconds = std::atof(text);
        if (seconds > 0.0)
            return seconds;
    }
    return 10.0;
}
