#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <vector>

#include "assets/ThingType.h"

// Memory for the thing types of one load, taken in large blocks: a file makes
// tens of thousands of types at once and drops them together at the next
// load, so one allocation per type (and one free each when they go) would
// cost more than reading the file. The arena counts the types living in it
// (and one reference of its maker) and deletes itself when the count drops
// to zero, so its memory goes with the last type of the load.
//
// As a memory resource it also holds the parts of its types (sprite ids
// beyond the inline few, animators, rare details). A part dies with its type,
// before the type's own memory gives its reference back, so parts take no
// reference, and freeing one does nothing: its room goes with the arena.
//
// Threads: types and their parts are made on the maker's thread only; they
// may be released on any thread (the count is atomic).
class ThingTypeArena final : public std::pmr::memory_resource
{
public:
    static constexpr size_t BlockSize = 256 * 1024;

    // A new arena holding its maker's reference. A maker that knows how many
    // types it will make has the first block sized for them: one allocation
    // for the whole load, which the heap also keeps at hand for the next
    // one, where blocks of a fixed size would go back to the system each
    // time and be faulted in anew.
    static ThingTypeArena* make(size_t expectedTypes = 0) { return new ThingTypeArena(expectedTypes); }

    // A new thing type in the arena's memory, its parts made there too.
    ThingTypePtr create();
    // Drops a released type's reference.
    void release();
    // Drops the maker's reference, with the counts it took ahead and did not use.
    void releaseMaker();

    // Room for a type's shared block; takes a reference.
    void* allocate(size_t size, size_t alignment);

    // While one lives, the thread that made it keeps count of the types it
    // releases and gives their references back together, when it goes or a
    // type of another arena comes: dropping a whole load then costs one
    // atomic operation instead of one per type. Nested batches join the
    // outer one.
    class ReleaseBatch
    {
    public:
        ReleaseBatch();
        ~ReleaseBatch();
        ReleaseBatch(const ReleaseBatch&) = delete;
        ReleaseBatch& operator=(const ReleaseBatch&) = delete;

    private:
        bool m_outer;
    };

    // Releases the maker's reference when it goes out of scope.
    struct MakerReference
    {
        void operator()(ThingTypeArena* arena) const { arena->releaseMaker(); }
    };
    using Ptr = std::unique_ptr<ThingTypeArena, MakerReference>;

private:
    explicit ThingTypeArena(size_t expectedTypes);
    ~ThingTypeArena() override = default;

    void* take(size_t size, size_t alignment);

    void* do_allocate(size_t size, size_t alignment) override { return take(size, alignment); }
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    void addBlock(size_t size);
    void release(size_t count);

    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::byte* m_next = nullptr;
    std::byte* m_end = nullptr;
    std::byte* m_prefetched = nullptr;
    size_t m_expectedTypes;
    // Types are counted in batches: one atomic addition per batch instead of
    // one per type; the unused rest goes back with the maker's reference.
    static constexpr size_t CreditBatch = 4096;
    static constexpr size_t PrefetchDistance = 1024;
    size_t m_credit = 0;
    std::atomic<size_t> m_references{1};
};

// The allocator a type's shared block is made with: copies are free, each
// allocation takes a reference of the arena and its release gives it back.
template<typename T>
class ThingTypeArenaAllocator
{
public:
    using value_type = T;

    explicit ThingTypeArenaAllocator(ThingTypeArena* arena) : m_arena(arena) {}
    template<typename U>
    ThingTypeArenaAllocator(const ThingTypeArenaAllocator<U>& other) : m_arena(other.arena())
    {
    }

    T* allocate(size_t count) { return static_cast<T*>(m_arena->allocate(count * sizeof(T), alignof(T))); }
    void deallocate(T*, size_t) { m_arena->release(); }

    ThingTypeArena* arena() const { return m_arena; }

    template<typename U>
    bool operator==(const ThingTypeArenaAllocator<U>& other) const { return m_arena == other.arena(); }

private:
    ThingTypeArena* m_arena;
};
