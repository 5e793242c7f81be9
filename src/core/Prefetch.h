#pragma once

// Asks for the cache line holding p in a state this core may write, ahead of
// a write to memory another core used last. The compiler's write prefetch
// falls back to a read prefetch unless the whole build targets newer CPUs;
// a read prefetch leaves the line shared, and the write then still waits for
// the other cores to give it up. Every x86-64 CPU either supports PREFETCHW
// or executes it as a no-op.
inline void prefetchForWrite(const void* p)
{
#if defined(__x86_64__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1);
#endif
}
