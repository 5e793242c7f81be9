#pragma once

// The binder: turns typed native callables into bound functions (the
// std::function<int(LuaInterface*)> that Lua calls through the trampoline).
// Every callable is first made a typed function, a std::function over its
// decayed result and constant-reference arguments, so that one call body
// exists per signature whatever the callable was.

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lua/LuaObject.h"

namespace luabinder {

template<typename T>
using decay_t = std::remove_cvref_t<T>;

template<typename R, typename... A>
using typed_function = std::function<decay_t<R>(const decay_t<A>&...)>;

template<typename T>
struct is_tuple : std::false_type {};
template<typename... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};

// Member function pointer traits (const and noexcept forms alike).
template<typename M>
struct member_traits;
#define ZANTOR_LUABINDER_MEMBER_TRAITS(QUALIFIERS)                  \
    template<typename R, typename B, typename... A>                 \
    struct member_traits<R (B::*)(A...) QUALIFIERS>                 \
    {                                                               \
        using result = R;                                           \
        using base = B;                                             \
        using signature = R(A...);                                  \
    };
ZANTOR_LUABINDER_MEMBER_TRAITS()
ZANTOR_LUABINDER_MEMBER_TRAITS(const)
ZANTOR_LUABINDER_MEMBER_TRAITS(noexcept)
ZANTOR_LUABINDER_MEMBER_TRAITS(const noexcept)
#undef ZANTOR_LUABINDER_MEMBER_TRAITS

// Failures leave the call bodies through these, kept out of line so that the
// bodies themselves stay small.
[[noreturn, gnu::noinline, gnu::cold]] inline void throw_bad_cast(LuaInterface* lua, int index, std::string (*typeName)())
{
    throw LuaBadValueCastException(lua->luaTypeName(index), typeName());
}

[[noreturn, gnu::noinline, gnu::cold]] inline void throw_nil_object()
{
    throw LuaException("failed to call a member function because the passed object is nil", -1);
}

// Converts the value at a stack index into one argument.
template<typename T>
void fill_arg(LuaInterface* lua, int index, T& out)
{
    if (!luavalue_cast(index, out)) [[unlikely]]
        throw_bad_cast(lua, index, &cpp_type_name<T>);
}

// Fills the tuple from stack indices First..First+N-1, last argument first;
// the values stay on the stack (views into Lua strings stay valid).
template<int First, typename Tuple, std::size_t... I>
[[gnu::always_inline]] inline void fill_args(LuaInterface* lua, Tuple& args, std::index_sequence<I...>)
{
    constexpr int N = sizeof...(I);
    (void)lua;
    (fill_arg(lua, First + N - 1 - static_cast<int>(I), std::get<N - 1 - I>(args)), ...);
}

template<typename Tuple, int First = 1>
[[gnu::always_inline]] inline void fill_args(LuaInterface* lua, Tuple& args)
{
    fill_args<First>(lua, args, std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

template<typename Tuple>
int push_tuple(const Tuple& values)
{
    return std::apply([](const auto&... v) {
        int n = 0;
        ((n += luavalue_push(v)), ...);
        return n;
    }, values);
}

// Normalises the stack of the frame to N values.
template<int N>
void normalise_stack(lua_State* L)
{
    // A C frame is promised LUA_MINSTACK (20) slots; longer signatures ask.
    if constexpr (N > 12)
        lua_checkstack(L, N + 8);
    // Most calls pass exactly the declared count; reading the top is cheaper.
    if (lua_gettop(L) != N)
        lua_settop(L, N);
}

// Calls f with the arguments and pushes its result; the arguments stay below
// the results, Lua takes only the results.
template<typename R, typename F, typename Tuple>
int call_and_push(const F& f, const Tuple& args)
{
    if constexpr (std::is_void_v<R>) {
        std::apply(f, args);
        return 0;
    } else {
        R result = std::apply(f, args);
        if constexpr (is_tuple<R>::value) {
            return push_tuple(result);
        } else if constexpr (luaimpl::ObjectPointer<R>::value) {
            if (LuaInterface::ObjectResult* out = g_luaInterface.objectResultHere()) [[unlikely]] {
                g_luaInterface.handOverObjectResult(*out, std::move(result));
                return 0;
            }
            return luavalue_push(std::move(result));
        } else {
            return luavalue_push(std::move(result));
        }
    }
}

// The call body: normalise the stack to N values, fill the arguments last
// first, call, push the result.
template<typename R, typename F, typename Tuple>
int call_body(const F& f, LuaInterface* lua)
{
    constexpr int N = std::tuple_size_v<Tuple>;
    normalise_stack<N>(lua->getLuaState());
    // A Lua error caught while the callable runs must not pop the arguments
    // that text views point into.
    const LuaInterface::ArgumentsGuard keep(*lua, N);
    Tuple args;
    fill_args(lua, args);
    const int results = call_and_push<R>(f, args);
    ZANTOR_CHECK(checked::luaTop(lua->getLuaState()) == N + results, "a bound call's results lie right above its arguments");
    return results;
}

// The call body of a member of C: the object is argument 1, converted last
// like any first argument and refused when empty, but taken without a share
// of ownership: its userdata stays at index 1 for the whole call and the
// borrow keeps it from being released by a script meanwhile. Tuple holds the
// other arguments.
template<typename R, typename C, typename M, typename Tuple>
[[gnu::always_inline]] inline int member_call_body(M member, LuaInterface* lua)
{
    constexpr int N = std::tuple_size_v<Tuple> + 1;
    normalise_stack<N>(lua->getLuaState());
    const LuaInterface::ArgumentsGuard keep(*lua, N);
    Tuple args;
    fill_args<Tuple, 2>(lua, args);
    C* object = nullptr;
    LuaObjectPtr* slot = nullptr;
    if (!luavalue_cast_borrowed(1, object, slot)) [[unlikely]]
        throw_bad_cast(lua, 1, &cpp_type_name<std::shared_ptr<C>>);
    if (!object) [[unlikely]]
        throw_nil_object();
    const LuaInterface::BorrowedObject borrow(*lua, slot);
    const int results =
        call_and_push<R>([member, object](const auto&... a) -> R { return std::invoke(member, *object, a...); }, args);
    ZANTOR_CHECK(checked::luaTop(lua->getLuaState()) == N + results, "a bound member's results lie right above its arguments");
    return results;
}

template<typename R, typename F, typename Tuple>
LuaCppFunction bind_fun_specializer(const F& f)
{
    return [f](LuaInterface* lua) -> int { return call_body<R, F, Tuple>(f, lua); };
}

template<typename R, typename... A>
LuaCppFunction bind_typed(const typed_function<R, A...>& f)
{
    return bind_fun_specializer<decay_t<R>, typed_function<R, A...>, std::tuple<decay_t<A>...>>(f);
}

template<typename R, typename... A>
LuaCppFunction bind_signature(std::type_identity<R(A...)>, std::type_identity_t<typed_function<R, A...>> f)
{
    return bind_typed<R, A...>(f);
}

template<typename F>
struct function_signature;
template<typename S>
struct function_signature<std::function<S>>
{
    using type = S;
};

// Any callable: a hand-written bound function (int(LuaInterface*)) is taken
// as it is, anything else is marshalled.
template<typename F>
LuaCppFunction bind_fun(const F& f)
{
    using Function = decltype(std::function(f));
    if constexpr (std::is_same_v<Function, LuaCppFunction>)
        return LuaCppFunction(f);
    else
        return bind_signature(std::type_identity<typename function_signature<Function>::type>{}, f);
}

// The member-call adaptor: holds the member pointer only, so one instance
// exists per class and shape; a null object is refused before any call.
template<typename C, typename M, typename R, typename... A>
struct mem_func
{
    M member;
    decay_t<R> operator()(const std::shared_ptr<C>& object, const decay_t<A>&... args) const
    {
        if (!object)
            throw_nil_object();
        return std::invoke(member, *object, args...);
    }
};

template<typename C, typename M, typename R, typename... A>
mem_func<C, M, R, A...> make_mem_func_impl(M member, std::type_identity<R(A...)>)
{
    return { member };
}

// A member of C (or of a base of C) as a callable whose first argument is the
// object; virtual members keep their dispatch.
template<typename C, typename M>
auto make_mem_func(M member)
{
    return make_mem_func_impl<C>(member, std::type_identity<typename member_traits<M>::signature>{});
}

template<typename C, typename M, typename R, typename... A>
typed_function<R, A...> make_mem_func_singleton_impl(M member, C* instance, std::type_identity<R(A...)>)
{
    return [member, instance](const decay_t<A>&... args) -> decay_t<R> { return std::invoke(member, *instance, args...); };
}

template<typename C, typename M>
auto make_mem_func_singleton(M member, C* instance)
{
    return make_mem_func_singleton_impl<C>(member, instance, std::type_identity<typename member_traits<M>::signature>{});
}

// A member that reads the stack itself: the object is taken from index 1,
// removed, and the member returns its result count.
template<typename C, typename M>
LuaCppFunction bind_mem_fun(M member)
{
    return [member](LuaInterface* lua) -> int {
        std::shared_ptr<C> object;
        if (!luavalue_cast(1, object))
            throw_bad_cast(lua, 1, &cpp_type_name<std::shared_ptr<C>>);
        if (!object)
            throw_nil_object();
        lua->remove(1);
        return std::invoke(member, *object, lua);
    };
}

template<typename C, typename M, typename R, typename... A>
LuaCppFunction bind_member(M member, std::type_identity<R(A...)>)
{
    if constexpr (std::is_same_v<R(A...), int(LuaInterface*)>)
        return bind_mem_fun<C>(member);
    else
        return [member](LuaInterface* lua) -> int {
            return member_call_body<decay_t<R>, C, M, std::tuple<decay_t<A>...>>(member, lua);
        };
}

template<typename C, typename M, typename R, typename... A>
LuaCppFunction bind_singleton_member(M member, C* instance, std::type_identity<R(A...)>)
{
    return bind_typed<R, A...>(make_mem_func_singleton<C>(member, instance));
}

} // namespace luabinder

template<typename F>
void LuaInterface::addGlobalFunction(std::string_view name, const F& function)
{
    addGlobalFunction(name, luabinder::bind_fun(function));
}

template<typename C, typename M>
void LuaInterface::addSingletonFunction(std::string_view singleton, std::string_view name, M member, C* instance)
{
    addSingletonFunction(singleton, name,
                         luabinder::bind_singleton_member<C>(member, instance,
                                                             std::type_identity<typename luabinder::member_traits<M>::signature>{}));
}

template<typename C, typename B>
void LuaInterface::declareClass()
{
    declareClass(cpp_class_name<C>(), cpp_class_name<B>());
}

template<typename C, typename M>
void LuaInterface::addClassMemberFunction(std::string_view name, M member)
{
    addClassFunction<C>(name, luabinder::bind_member<C>(member, std::type_identity<typename luabinder::member_traits<M>::signature>{}));
}

template<typename C, typename F>
void LuaInterface::addClassStaticFunction(std::string_view name, const F& function)
{
    addClassFunction<C>(name, luabinder::bind_fun(function));
}

template<typename C>
void LuaInterface::addClassFunction(std::string_view name, const LuaCppFunction& function)
{
    addClassFunction(cpp_class_name<C>(), name, function);
}
