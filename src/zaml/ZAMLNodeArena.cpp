#include "zaml/ZAMLNodeArena.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

// Slabs grow from the first size up to this, so that a small file costs
// little and a large one needs few slabs.
constexpr size_t MaxSlabSize = 256 * 1024;

} // namespace

void* ZAMLNodeArena::allocate(size_t size, size_t alignment)
{
    // Slab starts are aligned for any fundamental type, which is all a node needs.
    if (alignment > alignof(std::max_align_t))
        throw std::bad_alloc();
    auto next = reinterpret_cast<uintptr_t>(m_next);
    next = (next + alignment - 1) & ~(uintptr_t(alignment) - 1);
    if (!m_next || next + size > reinterpret_cast<uintptr_t>(m_end)) {
        const size_t slabSize = std::max(m_slabSize, size);
        m_slabs.push_back(std::make_unique_for_overwrite<std::byte[]>(slabSize));
        m_next = m_slabs.back().get();
        m_end = m_next + slabSize;
        m_slabSize = std::min(m_slabSize * 2, MaxSlabSize);
        next = reinterpret_cast<uintptr_t>(m_next);
    }
    m_next = reinterpret_cast<std::byte*>(next + size);
    ++m_allocated;
    return reinterpret_cast<void*>(next);
}
