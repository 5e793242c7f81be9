#include "core/AsymmetricBarrier.h"

#include <linux/membarrier.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace asymmetric_barrier {

constinit std::atomic<bool> g_kernelBarrierReady{false};

namespace {

long membarrier(int command)
{
    return syscall(SYS_membarrier, command, 0u, 0);
}

} // namespace

void prepare()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const long supported = membarrier(MEMBARRIER_CMD_QUERY);
        if (supported < 0 || !(supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED))
            return;
        if (membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0)
            g_kernelBarrierReady.store(true, std::memory_order_seq_cst);
    });
}

void heavy()
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Once registered the command cannot fail; a thread that read the flag
    // as false used a full fence of its own, which the fence above pairs with.
    if (g_kernelBarrierReady.load(std::memory_order_seq_cst))
        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // namespace asymmetric_barrier
