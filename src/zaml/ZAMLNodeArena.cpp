#include "zaml/ZAMLNodeArena.h"

#include <algorithm>

namespace {

// Slabs grow from the first size up to this, so that a small file costs
// little and a large one needs few slabs.
constexpr size_t MaxSlabSize = 256 * 1024;

} // namespace

std::byte* ZAMLNodeArena::addSlab(size_t size)
{
    const size_t slabSize = std::max(m_slabSize, size);
    m_slabs.push_back(std::make_unique_for_overwrite<std::byte[]>(slabSize));
    m_next = m_slabs.back().get();
    m_end = m_next + slabSize;
    m_slabSize = std::min(m_slabSize * 2, MaxSlabSize);
    return m_next;
}
