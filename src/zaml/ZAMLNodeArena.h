#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

// Memory for the nodes of one parse, taken from a few large slabs instead of
// one heap block per node. A file of many thousand nodes is made and freed
// at a fraction of the cost of the general allocator.
//
// Every node made in the arena holds a reference to it, as does its creator;
// the slabs are freed when the last of them is gone, so a node kept after its
// document is dropped stays valid (and keeps its slabs alive). Only the
// creator's thread allocates; references may be dropped from any thread.
class ZAMLNodeArena
{
public:
    // A new arena holding one reference, the creator's.
    static ZAMLNodeArena* create() { return new ZAMLNodeArena; }

    ZAMLNodeArena(const ZAMLNodeArena&) = delete;
    ZAMLNodeArena& operator=(const ZAMLNodeArena&) = delete;

    // Memory for one block; the block holds a reference until deallocate.
    void* allocate(size_t size, size_t alignment);
    void deallocate() noexcept { release(); }
    // Drops one reference; the last one frees the arena.
    void release() noexcept
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    ZAMLNodeArena() = default;
    ~ZAMLNodeArena() = default;

    std::atomic<size_t> m_refs{ 1 };
    std::vector<std::unique_ptr<std::byte[]>> m_slabs;
    std::byte* m_next = nullptr;
    std::byte* m_end = nullptr;
    size_t m_slabSize = 4096;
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
