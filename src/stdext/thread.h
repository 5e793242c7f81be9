#pragma once

#include <atomic>
#include <cstdint>

namespace stdext {

// The calling thread's small index, handed out on each thread's first call
// from one process-wide counter: 0, 1, 2, ... in the order threads first ask,
// up to 32767, which every later thread shares. The main thread asks during
// static start-up and so gets 0.
int16_t thread_index();

} // namespace stdext

// The main thread's index, taken during static start-up.
extern int16_t g_mainThreadIndex;

// The thread that runs g_dispatcher's passes and the thread that may enter
// Lua; -1 except while the main loop runs, when both hold the draw thread's
// index. Written by the loops, read by every thread.
extern std::atomic<int16_t> g_dispatcherThreadIndex;
extern std::atomic<int16_t> g_luaThreadIndex;
