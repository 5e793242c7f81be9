#include "assets/ThingTypeArena.h"

#include <new>

ThingTypePtr ThingTypeArena::create() { return std::allocate_shared<ThingType>(ThingTypeArenaAllocator<ThingType>(this)); }

void ThingTypeArena::release()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void* ThingTypeArena::allocate(size_t size, size_t alignment)
{
    // Blocks are aligned for any fundamental type; a thing type needs no more.
    if (size > BlockSize || alignment > alignof(std::max_align_t))
        throw std::bad_alloc();
    size_t offset = (m_used + alignment - 1) / alignment * alignment;
    if (offset + size > BlockSize) {
        m_blocks.emplace_back(new std::byte[BlockSize]);
        offset = 0;
    }
    m_used = offset + size;
    m_references.fetch_add(1, std::memory_order_relaxed);
    return m_blocks.back().get() + offset;
}
