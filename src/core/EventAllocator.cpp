#include "core/EventAllocator.h"

#include <mutex>
#include <vector>

namespace eventalloc {

namespace {

constexpr size_t BatchSize = 64;
// At most this many batches wait in the depot; beyond, blocks go back to the
// general allocator.
constexpr size_t MaxDepotBatches = 256;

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
            ::operator delete(pop());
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
        return ::operator new(BlockSize);
    return blocks.pop();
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
