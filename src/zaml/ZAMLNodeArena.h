#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <memory>
#include <string>
#include <vector>

// Memory for the nodes of one parse, taken from a few large slabs instead of
// one heap block per node. A file of many thousand nodes is made and freed
// at a fraction of the cost of the general allocator.
//
// Every node made in the arena holds a reference to it, as does its creator;
// the slabs are freed when the last of them is gone, so a node kept after its
// document is dropped stays valid (and keeps its slabs alive). Only the
// creator's thread allocates; nodes may be freed on any thread.
class ZAMLNodeArena
{
public:
    // A new arena holding the creator's reference. Its slabs start at the
    // size given and double up to a limit, so an arena that makes a few
    // nodes holds little memory.
    static ZAMLNodeArena* create(size_t firstSlabSize = 4096) { return new ZAMLNodeArena(firstSlabSize); }

    ZAMLNodeArena(const ZAMLNodeArena&) = delete;
    ZAMLNodeArena& operator=(const ZAMLNodeArena&) = delete;

    // Memory for one block, which holds a reference until deallocate. Only
    // the creator's thread, before releaseCreator.
    void* allocate(size_t size, size_t alignment)
    {
        // Slab starts are aligned for any fundamental type, which is all a node needs.
        if (alignment > alignof(std::max_align_t))
            throw std::bad_alloc();
        auto next = reinterpret_cast<uintptr_t>(m_next);
        next = (next + alignment - 1) & ~(uintptr_t(alignment) - 1);
        const auto end = reinterpret_cast<uintptr_t>(m_end);
        if (!m_next || next > end || size > end - next)
            next = reinterpret_cast<uintptr_t>(addSlab(size));
        m_next = reinterpret_cast<std::byte*>(next + size);
        ++m_allocated;
        return reinterpret_cast<void*>(next);
    }
    void deallocate() noexcept { drop(1); }
    // Drops the creator's reference; the arena goes with its last block.
    void releaseCreator() noexcept { drop(CreatorShare - m_allocated); }

    // The source name of the nodes made here, kept as long as they are.
    const std::shared_ptr<const std::string>& sourceName() const { return m_sourceName; }
    void setSourceName(std::shared_ptr<const std::string> name) { m_sourceName = std::move(name); }

private:
    // The creator's reference counts as this many, less the blocks it has
    // allocated, so that allocating needs no atomic operation: the count
    // stays far above zero until the creator lets go, and then it is the
    // number of live blocks.
    static constexpr size_t CreatorShare = size_t(1) << 62;

    explicit ZAMLNodeArena(size_t firstSlabSize) : m_slabSize(firstSlabSize) {}
    ~ZAMLNodeArena() = default;

    // Starts a slab that holds at least size bytes and returns its start.
    std::byte* addSlab(size_t size);
    void drop(size_t count) noexcept
    {
        if (m_refs.fetch_sub(count, std::memory_order_acq_rel) == count)
            delete this;
    }

    std::atomic<size_t> m_refs{ CreatorShare };
    size_t m_allocated = 0; // by the creator's thread only
    std::vector<std::unique_ptr<std::byte[]>> m_slabs;
    std::byte* m_next = nullptr;
    std::byte* m_end = nullptr;
    size_t m_slabSize;
    std::shared_ptr<const std::string> m_sourceName;
};

// The allocator that std::allocate_shared uses for nodes made in an arena.
// Copies share the arena without counting: only allocated blocks count.
template<typename T>
class ZAMLNodeArenaAllocator
{
public:
    using value_type = T;

    explicit ZAMLNodeArenaAllocator(ZAMLNodeArena* arena) noexcept : m_arena(arena) {}
    template<typename U>
    ZAMLNodeArenaAllocator(const ZAMLNodeArenaAllocator<U>& other) noexcept : m_arena(other.arena())
    {}

    T* allocate(size_t count) { return static_cast<T*>(m_arena->allocate(count * sizeof(T), alignof(T))); }
    void deallocate(T*, size_t) noexcept { m_arena->deallocate(); }

    ZAMLNodeArena* arena() const noexcept { return m_arena; }

    template<typename U>
    bool operator==(const ZAMLNodeArenaAllocator<U>& other) const noexcept
    {
        return m_arena == other.arena();
    }

private:
    ZAMLNodeArena* m_arena;
};
