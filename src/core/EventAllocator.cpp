#include "core/EventAllocator.h"

#include <mutex>
#include <vector>

namespace eventalloc {

namespace {

constexpr size_t BatchSize = 64;
// At most this many batches wait in the depot; beyond, blocks go back to the
// general allocator.
constexpr size_t MaxDepotBatches = 512;

struct FreeBlock
{
    FreeBlock* next;
};

struct BlockStack
{
    FreeBlock* head = nullptr;
    size_t count = 0;

    void push(void* block)
    {
        auto* free = static_cast<FreeBlock*>(block);
        free->next = head;
        head = free;
        ++count;
    }
    void* pop()
    {
        FreeBlock* block = head;
        head = block->next;
        --count;
        return block;
    }
    void release()
    {
        while (head)
            ::operator delete(pop(), std::align_val_t{BlockAlignment});
    }
};

class Depot
{
public:
    Depot() { m_batches.reserve(MaxDepotBatches); }

    bool take(BlockStack& into)
    {
        std::lock_guard lock(m_mutex);
        if (m_batches.empty())
            return false;
        into = m_batches.back();
        m_batches.pop_back();
        return true;
    }
    void give(BlockStack batch)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_batches.size() < MaxDepotBatches) {
                m_batches.push_back(batch);
                return;
            }
        }
        batch.release();
    }

private:
    std::mutex m_mutex;
    std::vector<BlockStack> m_batches;
};

// Never destroyed: events may still be freed during static destruction.
Depot& depot()
{
    static Depot* instance = new Depot;
    return *instance;
}

struct ThreadCache
{
    BlockStack blocks;

    // A thread that ends hands its blocks on.
    ~ThreadCache()
    {
        while (blocks.count > 0) {
            BlockStack batch;
            while (batch.count < BatchSize && blocks.head)
                batch.push(blocks.pop());
            depot().give(batch);
        }
    }
};

thread_local ThreadCache t_cache;

} // namespace

void* allocateBlock()
{
    BlockStack& blocks = t_cache.blocks;
    if (!blocks.head && !depot().take(blocks))
        return ::operator new(BlockSize, std::align_val_t{BlockAlignment});
    void* block = blocks.pop();
    // Blocks mostly come back from the thread that ran the events: the next
    // one is fetched for writing while this one is filled.
    if (blocks.head) {
        __builtin_prefetch(blocks.head, 1);
        __builtin_prefetch(reinterpret_cast<char*>(blocks.head) + 64, 1);
    }
    return block;
}

void freeBlock(void* block) noexcept
{
    BlockStack& blocks = t_cache.blocks;
    blocks.push(block);
    if (blocks.count >= 2 * BatchSize) {
        BlockStack batch;
        while (batch.count < BatchSize)
            batch.push(blocks.pop());
        depot().give(batch);
    }
}

} // namespace eventalloc
