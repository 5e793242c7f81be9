#pragma once

#include <concepts>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace eventcallback_detail {
template<typename F>
constexpr bool isStdFunction = false;
template<typename Signature>
constexpr bool isStdFunction<std::function<Signature>> = true;
} // namespace eventcallback_detail

// The callable an event runs. Events are posted all the time (a widget posts
// a few deferred ones each while a layout is built), and their usual capture,
// a shared pointer and a value or two, is more than std::function keeps
// without a heap block. Here a callable of up to InlineSize bytes that moves
// without throwing lives inside the object; a larger one on the heap.
// Move-only. Made implicitly from any callable that takes no arguments,
// std::function included; an empty std::function or a null function pointer
// makes an empty callback, and calling an empty one throws
// std::bad_function_call, as std::function does.
class EventCallback
{
public:
    // A shared pointer with a std::string, or a std::function, fits.
    static constexpr size_t InlineSize = 48;

    EventCallback() noexcept = default;
    EventCallback(std::nullptr_t) noexcept {}

    template<typename F>
        requires(!std::same_as<std::remove_cvref_t<F>, EventCallback> && std::invocable<std::decay_t<F>&>)
    EventCallback(F&& callable)
    {
        using D = std::decay_t<F>;
        if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D> || eventcallback_detail::isStdFunction<D>) {
            if (!callable)
                return;
        }
        if constexpr (storedInline<D>) {
            ::new (static_cast<void*>(m_storage)) D(std::forward<F>(callable));
        } else {
            D* held = new D(std::forward<F>(callable));
            std::memcpy(m_storage, &held, sizeof(held));
        }
        m_ops = &opsFor<D>;
    }

    EventCallback(EventCallback&& other) noexcept { take(other); }
    EventCallback& operator=(EventCallback&& other) noexcept
    {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    EventCallback& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }
    EventCallback(const EventCallback&) = delete;
    EventCallback& operator=(const EventCallback&) = delete;
    ~EventCallback() { reset(); }

    explicit operator bool() const noexcept { return m_ops != nullptr; }

    void operator()()
    {
        if (!m_ops) [[unlikely]]
            throw std::bad_function_call();
        m_ops->invoke(m_storage);
    }

private:
    struct Ops
    {
        void (*invoke)(void* storage);
        // Move-constructs into to and destroys the one left at from; null
        // when copying the bytes does both.
        void (*relocate)(void* to, void* from) noexcept;
        // Null when there is nothing to destroy.
        void (*destroy)(void* storage) noexcept;
    };

    template<typename D>
    static constexpr bool storedInline = sizeof(D) <= InlineSize && alignof(D) <= alignof(void*) &&
                                         std::is_nothrow_move_constructible_v<D>;

    template<typename D>
    static D& held(void* storage)
    {
        if constexpr (storedInline<D>) {
            return *std::launder(static_cast<D*>(storage));
        } else {
            D* pointer;
            std::memcpy(&pointer, storage, sizeof(pointer));
            return *pointer;
        }
    }

    template<typename D>
    static constexpr Ops makeOps()
    {
        Ops ops{[](void* storage) { std::invoke(held<D>(storage)); }, nullptr, nullptr};
        if constexpr (!storedInline<D>) {
            ops.destroy = [](void* storage) noexcept { delete &held<D>(storage); };
        } else {
            if constexpr (!std::is_trivially_copyable_v<D>) {
                ops.relocate = [](void* to, void* from) noexcept {
                    D& source = held<D>(from);
                    ::new (to) D(std::move(source));
                    source.~D();
                };
            }
            if constexpr (!std::is_trivially_destructible_v<D>)
                ops.destroy = [](void* storage) noexcept { held<D>(storage).~D(); };
        }
        return ops;
    }
    template<typename D>
    static constexpr Ops opsFor = makeOps<D>();

    void take(EventCallback& other) noexcept
    {
        if (!other.m_ops)
            return;
        if (other.m_ops->relocate)
            other.m_ops->relocate(m_storage, other.m_storage);
        else
            std::memcpy(m_storage, other.m_storage, InlineSize);
        m_ops = std::exchange(other.m_ops, nullptr);
    }
    void reset() noexcept
    {
        // Emptied first: a capture's destructor that reaches this callback
        // again finds nothing left to destroy.
        if (const Ops* ops = std::exchange(m_ops, nullptr); ops && ops->destroy)
            ops->destroy(m_storage);
    }

    const Ops* m_ops = nullptr;
    alignas(void*) unsigned char m_storage[InlineSize];
};
