#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "assets/ThingType.h"

// Memory for the thing types of one load, taken in large blocks: a file makes
// tens of thousands of types at once and drops them together at the next
// load, so one allocation per type (and one free each when they go) would
// cost more than reading the file. The arena counts the types living in it
// (and one reference of its maker) and deletes itself when the count drops
// to zero, so its memory goes with the last type of the load.
//
// Threads: types are made on the maker's thread only; they may be released on
// any thread (the count is atomic).
class ThingTypeArena
{
public:
    static constexpr size_t BlockSize = 256 * 1024;

    // A new arena holding its maker's reference.
    static ThingTypeArena* make() { return new ThingTypeArena; }

    // A new thing type in the arena's memory.
    ThingTypePtr create();
    // Drops one reference (the maker's, or a released type's).
    void release();

    void* allocate(size_t size, size_t alignment);

    // Releases the maker's reference when it goes out of scope.
    struct MakerReference
    {
        void operator()(ThingTypeArena* arena) const { arena->release(); }
    };
    using Ptr = std::unique_ptr<ThingTypeArena, MakerReference>;

private:
    ThingTypeArena() = default;
    ~ThingTypeArena() = default;

    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    size_t m_used = BlockSize;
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
