/*
 * Runs four separately timed sweeps from one poll, handing thing types and textures to pool
 * workers and doing the rest in place. A timer restarts when its sweep falls due, before the work
 * is done.
 */
#include "app/GarbageCollection.h"

#include "core/Clock.h"
#include "core/ThreadPool.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/TextureManager.h"
#include "lua/LuaInterface.h"

#include <array>
#include <atomic>
#include <mutex>

namespace {

// Measured from clock time 0, so the first sweeps count from program start.
std::array<int64_t, GarbageCollection::SweepCount> s_timers{};
std::mutex s_scanMutex;
GarbageCollection::ThingTypeScan s_thingTypeScan;

// A true answer also restarts the period from now: with a 2000 ms period and a stamp of 0, a poll
// at 2300 passes and the next can pass at 4300.
bool due(GarbageCollection::Sweep sweep, int64_t period, int64_t now)
{
    if (now - s_timers[sweep] < period)
        return false;
    s_timers[sweep] = now;
    return true;
}

} // namespace

void GarbageCollection::poll()
{
    const int64_t now = g_clock.millis();

    if (due(ThingTypes, ThingTypePeriod, now)) {
        g_threadPool.detachBackgroundTask([] {
            // Two scans may overlap on different workers; they share a cursor.
            std::lock_guard lock(s_scanMutex);
            if (s_thingTypeScan)
                s_thingTypeScan();
        });
    }

    if (due(Textures, TexturePeriod, now))
        g_threadPool.detachBackgroundTask([] { g_textures.collectGarbage(g_clock.millis(), TextureMaxIdle); });

    if (due(DrawPools, DrawPoolPeriod, now)) {
        for (uint8_t type = 0; type < static_cast<uint8_t>(DrawPoolType::LAST); ++type) {
            if (DrawPool* pool = g_drawPool.get(static_cast<DrawPoolType>(type)))
                pool->clearCoordsCaches();
        }
    }

    // The timer is tested first, so a turn that comes before Lua is initialized is used up until
    // the next period.
    if (due(Lua, LuaPeriod, now) && g_luaInterface.isInitialized())
        g_luaInterface.collectGarbage();
}

void GarbageCollection::setThingTypeScan(ThingTypeScan scan)
{
    // Waits for a running scan, which holds this lock, so the function is not replaced during its
    // own call.
    std::lock_guard lock(s_scanMutex);
    s_thingTypeScan = std::move(scan);
}

int64_t GarbageCollection::lastRun(Sweep sweep) { return s_timers[sweep]; }

void GarbageCollection::resetTimers() { s_timers.fill(0); }
