#pragma once

#include <cstddef>
#include <new>

// Storage for shared events. Events are usually made on one thread and freed
// on another (the one polling the dispatcher); with the general allocator
// every such pair fights over the poster's heap arena. Here each thread keeps
// a stack of free blocks and hands surplus blocks over in batches through one
// process-wide depot, so a post and its release cost no lock in the common
// case. Any thread may allocate and free.
namespace eventalloc {

// Two cache lines, aligned to a line: a shared plain or scheduled event with
// its count fits, so a pass that runs events posted on other cores fetches
// two lines per event and no line is shared by two events.
constexpr size_t BlockSize = 128;
constexpr size_t BlockAlignment = 64;

void* allocateBlock();
void freeBlock(void* block) noexcept;

template<typename T>
struct Allocator
{
    using value_type = T;

    Allocator() = default;
    template<typename U>
    Allocator(const Allocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        if (n * sizeof(T) <= BlockSize)
            return static_cast<T*>(allocateBlock());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n * sizeof(T) <= BlockSize)
            freeBlock(p);
        else
            ::operator delete(p);
    }

    template<typename U>
    bool operator==(const Allocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace eventalloc
