#include "assets/ThingTypeArena.h"

#include <cstdint>
#include <new>
#include <utility>

#include "core/Prefetch.h"

namespace {

struct PendingReleases
{
    bool batching = false;
    ThingTypeArena* arena = nullptr;
    size_t count = 0;
};
constinit thread_local PendingReleases t_pending;

// A type of a load sits in a plain holder that its shared pointer aliases, so
// it carries no weak self-reference: making that reference and dropping it
// again would be three locked operations per type, and a type whose only
// counts are its one owner and its block is released without any. Native
// code holds these types through the lists and Lua through its userdata;
// what needs a type's own pointer asks the manager's lists for it.
struct ThingTypeHolder
{
    explicit ThingTypeHolder(std::pmr::memory_resource* parts) : type(parts) {}
    ThingType type;
};

} // namespace

ThingTypeArena::ThingTypeArena(size_t expectedTypes) : m_expectedTypes(expectedTypes) {}

ThingTypeArena::ReleaseBatch::ReleaseBatch() : m_outer(!t_pending.batching) { t_pending.batching = true; }

ThingTypeArena::ReleaseBatch::~ReleaseBatch()
{
    if (!m_outer)
        return;
    t_pending.batching = false;
    if (t_pending.arena)
        t_pending.arena->release(std::exchange(t_pending.count, 0));
    t_pending.arena = nullptr;
}

ThingTypePtr ThingTypeArena::create()
{
    auto holder = std::allocate_shared<ThingTypeHolder>(ThingTypeArenaAllocator<ThingTypeHolder>(this), this);
    ThingType* type = &holder->type;
    return ThingTypePtr(std::move(holder), type);
}

void ThingTypeArena::release()
{
    if (!t_pending.batching) {
        release(1);
        return;
    }
    if (t_pending.arena != this) {
        if (t_pending.arena)
            t_pending.arena->release(t_pending.count);
        t_pending.arena = this;
        t_pending.count = 0;
    }
    ++t_pending.count;
}

void ThingTypeArena::release(size_t count)
{
    if (m_references.fetch_sub(count, std::memory_order_acq_rel) == count)
        delete this;
}

void ThingTypeArena::releaseMaker() { release(m_credit + 1); }

void* ThingTypeArena::allocate(size_t size, size_t alignment)
{
    // The first type tells how much room each one takes.
    if (m_expectedTypes > 0) {
        const size_t room = (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
        addBlock(std::max(BlockSize, m_expectedTypes * room));
        m_expectedTypes = 0;
    }
    void* room = take(size, alignment);
    if (m_credit == 0) {
        m_references.fetch_add(CreditBatch, std::memory_order_relaxed);
        m_credit = CreditBatch;
    }
    --m_credit;
    return room;
}

void* ThingTypeArena::take(size_t size, size_t alignment)
{
    // Blocks are aligned for any fundamental type; nothing kept here needs more.
    if (alignment > alignof(std::max_align_t))
        throw std::bad_alloc();
    // A part larger than a block gets a block of its own, put in front so
    // that the last block stays the one being filled.
    if (size > BlockSize) {
        m_blocks.emplace(m_blocks.begin(), new std::byte[size]);
        return m_blocks.front().get();
    }
    const auto misalignment = reinterpret_cast<uintptr_t>(m_next) % alignment;
    std::byte* room = misalignment ? m_next + (alignment - misalignment) : m_next;
    if (!room || static_cast<size_t>(m_end - room) < size) {
        addBlock(BlockSize);
        room = m_next;
    }
    m_next = room + size;
    // A type's first stores (among them its counts, taken with locked
    // instructions, which wait for them) would each wait for a fresh line:
    // the room a little ahead is asked for now.
    if (m_prefetched < m_next)
        m_prefetched = m_next;
    for (std::byte* limit = std::min(m_end, m_next + PrefetchDistance); m_prefetched < limit; m_prefetched += 64)
        prefetchForWrite(m_prefetched);
    return room;
}

void ThingTypeArena::addBlock(size_t size)
{
    m_blocks.emplace_back(new std::byte[size]);
    m_next = m_blocks.back().get();
    m_end = m_next + size;
    m_prefetched = m_next;
}
