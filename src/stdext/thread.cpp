#include "stdext/thread.h"

#include <algorithm>
#include <cstdint>

namespace {

// Wider than the indices: a 16-bit counter would run past 32767 into
// negative values, which a thread would take for "no index yet" and replace
// on every call, and one of which is the -1 meaning "no thread".
constinit std::atomic<int64_t> s_threadCounter{-1};
constinit thread_local int16_t t_threadIndex = -1;

} // namespace

namespace stdext {

int16_t thread_index()
{
    if (t_threadIndex < 0) [[unlikely]] {
        // Every thread beyond the 32767th shares the last index: each thread
        // keeps its index for life, and the low indices of the main, draw and
        // Lua threads stay their own.
        const int64_t index = s_threadCounter.fetch_add(1) + 1;
        t_threadIndex = static_cast<int16_t>(std::min<int64_t>(index, INT16_MAX));
    }
    return t_threadIndex;
}

} // namespace stdext

int16_t g_mainThreadIndex = -1;

namespace {

// Runs first among the dynamic initialisers, so the main thread is the first
// to ask for an index, whatever other start-up code does.
struct MainThreadIndex
{
    MainThreadIndex() { g_mainThreadIndex = stdext::thread_index(); }
};
__attribute__((init_priority(101))) MainThreadIndex s_mainThreadIndex;

} // namespace

constinit std::atomic<int16_t> g_dispatcherThreadIndex{-1};
constinit std::atomic<int16_t> g_luaThreadIndex{-1};
