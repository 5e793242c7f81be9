#include "core/EventAllocator.h"

#include "core/Prefetch.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace eventalloc {

namespace {

constexpr size_t BatchSize = 256;
// At most this many batches wait in the depot; beyond, blocks go back to the
// general allocator.
constexpr size_t MaxDepotBatches = 128;
// Blocks mostly come back from the thread that ran the events, so their
// lines sit in another core's cache: the block this many allocations ahead
// is fetched for writing while the current one is filled. Free blocks are
// kept as arrays of pointers rather than linked through the blocks, so the
// look-ahead needs no read of a block that has not arrived yet, and freeing
// a block writes nothing into it.
constexpr size_t PrefetchAhead = 4;

void prefetchBlock(void* block)
{
    prefetchForWrite(block);
    prefetchForWrite(static_cast<char*>(block) + 64);
}

void releaseToSystem(void* block)
{
    ::operator delete(block, std::align_val_t{BlockAlignment});
}

struct Batch
{
    size_t count = 0;
    void* blocks[BatchSize];
};

class Depot
{
public:
    Depot() { m_batches.reserve(MaxDepotBatches); }

    bool take(Batch& into)
    {
        std::lock_guard lock(m_mutex);
        if (m_batches.empty())
            return false;
        into = m_batches.back();
        m_batches.pop_back();
        return true;
    }
    void give(const Batch& batch)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_batches.size() < MaxDepotBatches) {
                m_batches.push_back(batch);
                return;
            }
        }
        for (size_t i = 0; i < batch.count; ++i)
            releaseToSystem(batch.blocks[i]);
    }

private:
    std::mutex m_mutex;
    std::vector<Batch> m_batches;
};

// Never destroyed: events may still be freed during static destruction.
Depot& depot()
{
    static Depot* instance = new Depot;
    return *instance;
}

// A stack of free blocks, the most recently freed on top.
struct ThreadCache
{
    size_t count = 0;
    void* blocks[2 * BatchSize];

    // A thread that ends hands its blocks on.
    ~ThreadCache()
    {
        while (count > 0) {
            Batch batch;
            while (batch.count < BatchSize && count > 0)
                batch.blocks[batch.count++] = blocks[--count];
            depot().give(batch);
        }
    }

    bool refill()
    {
        Batch batch;
        if (!depot().take(batch))
            return false;
        std::copy(batch.blocks, batch.blocks + batch.count, blocks);
        count = batch.count;
        for (size_t i = 0; i < PrefetchAhead && i < count; ++i)
            prefetchBlock(blocks[count - 1 - i]);
        return true;
    }
};

thread_local ThreadCache t_cache;

} // namespace

void* allocateBlock()
{
    ThreadCache& cache = t_cache;
    if (cache.count == 0 && !cache.refill())
        return ::operator new(BlockSize, std::align_val_t{BlockAlignment});
    void* block = cache.blocks[--cache.count];
    if (cache.count >= PrefetchAhead)
        prefetchBlock(cache.blocks[cache.count - PrefetchAhead]);
    return block;
}

void freeBlock(void* block) noexcept
{
    ThreadCache& cache = t_cache;
    cache.blocks[cache.count++] = block;
    if (cache.count == 2 * BatchSize) {
        // The older half goes, the recently freed half stays at hand.
        Batch batch;
        std::copy(cache.blocks, cache.blocks + BatchSize, batch.blocks);
        batch.count = BatchSize;
        std::copy(cache.blocks + BatchSize, cache.blocks + 2 * BatchSize, cache.blocks);
        cache.count = BatchSize;
        depot().give(batch);
    }
}

} // namespace eventalloc
