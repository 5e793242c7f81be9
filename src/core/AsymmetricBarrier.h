#pragma once

#include <atomic>

// A store-then-load handshake between a side that runs constantly (every
// post to a dispatcher) and a side that runs once (its shutdown): each side
// stores its flag, passes its barrier, then loads the other's flag, and at
// least one of them sees the other's store. The frequent side's barrier is
// only a compiler fence when the rare side can make every thread of the
// process pass a full fence for it (Linux membarrier); otherwise both sides
// use a full fence.
namespace asymmetric_barrier {

// Registers the process for the expedited kernel barrier; safe to call from
// any thread, any number of times. Until it has succeeded, light() is a
// full fence.
void prepare();

extern std::atomic<bool> g_kernelBarrierReady;

inline void light()
{
    if (g_kernelBarrierReady.load(std::memory_order_relaxed)) [[likely]]
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

void heavy();

} // namespace asymmetric_barrier
