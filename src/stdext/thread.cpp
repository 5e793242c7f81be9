#include "stdext/thread.h"

namespace {

constinit std::atomic<int16_t> s_threadCounter{-1};
constinit thread_local int16_t t_threadIndex = -1;

} // namespace

namespace stdext {

int16_t thread_index()
{
    if (t_threadIndex < 0) [[unlikely]]
        t_threadIndex = static_cast<int16_t>(s_threadCounter.fetch_add(1) + 1);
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
