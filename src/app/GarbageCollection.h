#pragma once

#include <cstdint>
#include <functional>

// Releases memory that caches keep after their users have gone, on four
// timers: thing-type textures (every 2 s, a pool task), unused cached textures
// (every 30 min, a pool task), the draw pools' spare coordinate buffers (every
// 30 min) and the Lua heap (every 15 min), the last two on the calling thread.
// poll() is called by the application's poll on the draw thread.
class GarbageCollection
{
public:
    enum Sweep : uint8_t { ThingTypes = 0, Textures = 1, DrawPools = 2, Lua = 3, SweepCount = 4 };

    static constexpr int64_t ThingTypePeriod = 2000;
    static constexpr int64_t TexturePeriod = 1800000;
    static constexpr int64_t DrawPoolPeriod = 1800000;
    static constexpr int64_t LuaPeriod = 900000;
    static constexpr int64_t TextureMaxIdle = 1500000;

    static void poll();

    // The thing-type scan walks the thing-type manager's lists, which the
    // assets layer owns; it registers the scan here. Runs on a pool worker.
    using ThingTypeScan = std::function<void()>;
    static void setThingTypeScan(ThingTypeScan scan);

    // The clock milliseconds at which a sweep last ran (0 until it first runs).
    static int64_t lastRun(Sweep sweep);
    static void resetTimers();
};
