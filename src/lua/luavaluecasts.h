#pragma once

// Conversions between native values and Lua values:
//   luavalue_cast(index, out) -> bool   reads the value at a stack index;
//   luavalue_push(value) -> int         pushes a value, returns the count;
//   LuaInterface::popValue<T>()         casts the top value and pops it, or
//                                       throws LuaBadValueCastException.

#include <cmath>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <set>
#include <vector>

#include <lua.hpp>

// The calls into the Lua library that every bound call makes, called through
// their GOT entries instead of PLT stubs (one indirect jump less per call;
// the entries are bound at load time). The declarations are those of lua.h.
#if defined(__GNUC__) && !defined(__clang__)
extern "C" {
int lua_gettop(lua_State* L) __attribute__((noplt));
void lua_settop(lua_State* L, int idx) __attribute__((noplt));
int lua_type(lua_State* L, int idx) __attribute__((noplt));
int lua_isnumber(lua_State* L, int idx) __attribute__((noplt));
lua_Number lua_tonumber(lua_State* L, int idx) __attribute__((noplt));
lua_Integer lua_tointeger(lua_State* L, int idx) __attribute__((noplt));
int lua_toboolean(lua_State* L, int idx) __attribute__((noplt));
const char* lua_tolstring(lua_State* L, int idx, size_t* len) __attribute__((noplt));
size_t lua_objlen(lua_State* L, int idx) __attribute__((noplt));
void* lua_touserdata(lua_State* L, int idx) __attribute__((noplt));
void lua_pushnil(lua_State* L) __attribute__((noplt));
void lua_pushnumber(lua_State* L, lua_Number n) __attribute__((noplt));
void lua_pushinteger(lua_State* L, lua_Integer n) __attribute__((noplt));
void lua_pushlstring(lua_State* L, const char* s, size_t l) __attribute__((noplt));
void lua_pushboolean(lua_State* L, int b) __attribute__((noplt));
}
#endif

#include "lua/CheckedBuild.h"
#include "lua/LuaException.h"
#include "lua/LuaInterface.h"
#include "stdext/Color.h"
#include "stdext/Light.h"
#include "stdext/Point.h"
#include "stdext/Position.h"
#include "stdext/Rect.h"
#include "stdext/Size.h"

class ZAMLNode;

namespace luaimpl {

inline lua_State* L() { return g_luaInterface.getLuaState(); }

// Whether the object's dynamic class is T itself. A template of the object's
// type, so that the class only needs to be complete where a cast is made.
template<typename T, typename O>
[[gnu::always_inline]] inline bool isExactly(const O& object)
{
    return typeid(object) == typeid(T);
}

// wrapToInt64 for values of 2^53 and beyond, NaN and infinities.
[[gnu::noinline, gnu::cold]] inline int64_t wrapLargeToInt64(double n)
{
    if (!std::isfinite(n))
        return 0;
    n = std::trunc(n);
    if (n >= -9223372036854775808.0 && n < 9223372036854775808.0)
        return static_cast<int64_t>(n);
    double m = std::fmod(n, 18446744073709551616.0);
    if (m < 0)
        m += 18446744073709551616.0;
    if (m >= 9223372036854775808.0)
        return static_cast<int64_t>(static_cast<uint64_t>(m - 9223372036854775808.0) + 9223372036854775808ull);
    return static_cast<int64_t>(m);
}

// A double as a 64-bit integer, always defined: truncated toward zero, NaN
// and infinities give 0, values beyond 64 bits wrap modulo 2^64.
inline int64_t wrapToInt64(double n)
{
    // The common case, inline: a cast truncates toward zero and is defined here.
    if (n > -9007199254740992.0 && n < 9007199254740992.0) [[likely]] {
        ZANTOR_CHECK(static_cast<int64_t>(n) == wrapLargeToInt64(n), "a number's common range converts as any number does");
        return static_cast<int64_t>(n);
    }
    return wrapLargeToInt64(n);
}

inline uint64_t toUInt64(double n)
{
    if (n >= 9223372036854775808.0 && n < 18446744073709551616.0)
        return static_cast<uint64_t>(n);
    return static_cast<uint64_t>(wrapToInt64(n));
}

// Integers that reach Lua as Lua integers: everything that fits a signed
// 32-bit value, and enumerations.
template<typename T>
constexpr bool pushedAsInteger = std::is_enum_v<T> ||
    (std::is_integral_v<T> && (std::is_signed_v<T> ? sizeof(T) <= 4 : sizeof(T) <= 2));

// Whether a value that converted to 0 was acceptable: a number, a numeric
// string or nil.
inline bool zeroAccepted(int index) { return lua_isnumber(L(), index) || lua_isnil(L(), index); }

// The object slot of the object userdata at index, or null for any other
// value: two API calls, inline in the call bodies. lua_objlen is asked only
// for userdata (it would turn a number into a string), and gives 0 for light
// userdata.
[[gnu::always_inline]] inline LuaObjectPtr* objectSlot(lua_State* L, int index)
{
    auto* payload = static_cast<LuaInterface::ObjectUserdata*>(lua_touserdata(L, index));
    if (!payload || lua_objlen(L, index) != sizeof(LuaInterface::ObjectUserdata) ||
        payload->tag != &LuaInterface::objectUserdataTag) [[unlikely]]
        return nullptr;
    return &payload->object;
}

} // namespace luaimpl

// --- bool
inline bool luavalue_cast(int index, bool& out)
{
    out = lua_toboolean(luaimpl::L(), index) != 0;
    return true;
}
inline int luavalue_push(bool value)
{
    lua_pushboolean(luaimpl::L(), value);
    return 1;
}

// --- integers, enumerations and floating-point numbers
template<typename T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>) && (!std::is_same_v<T, bool>)
bool luavalue_cast(int index, T& out)
{
    lua_State* L = luaimpl::L();
    const double n = lua_tonumber(L, index);
    if constexpr (std::is_floating_point_v<T>) {
        out = static_cast<T>(n);
        if (n == 0 || std::isnan(n))
            return luaimpl::zeroAccepted(index);
        return true;
    } else {
        const int64_t wrapped = luaimpl::wrapToInt64(n);
        if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, unsigned long long>)
            out = static_cast<T>(luaimpl::toUInt64(n));
        else if constexpr (std::is_enum_v<T>)
            out = static_cast<T>(static_cast<std::underlying_type_t<T>>(wrapped));
        else
            out = static_cast<T>(wrapped);
        // 0.5 truncates to 0 and is a number, so only non-numbers fail here.
        if (wrapped == 0)
            return luaimpl::zeroAccepted(index);
        return true;
    }
}

template<typename T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>) && (!std::is_same_v<T, bool>)
int luavalue_push(T value)
{
    if constexpr (luaimpl::pushedAsInteger<T>)
        lua_pushinteger(luaimpl::L(), static_cast<lua_Integer>(value));
    else
        lua_pushnumber(luaimpl::L(), static_cast<lua_Number>(value));
    return 1;
}

// --- text
inline bool luavalue_cast(int index, std::string& out)
{
    size_t len = 0;
    const char* s = lua_tolstring(luaimpl::L(), index, &len);
    if (s)
        out.assign(s, len);
    else
        out.clear();
    return true;
}
// A view of the Lua string, ending at its first zero byte; valid while the
// value stays on the stack.
inline bool luavalue_cast(int index, std::string_view& out)
{
    size_t len = 0;
    const char* s = lua_tolstring(luaimpl::L(), index, &len);
    if (!s) {
        out = std::string_view();
        return true;
    }
    // Lua strings end with a zero byte, so the first one lies within len + 1;
    // short texts (most arguments) are scanned inline.
    if (len <= 16) {
        size_t n = 0;
        while (n < len && s[n] != '\0')
            ++n;
        out = std::string_view(s, n);
        ZANTOR_CHECK(out == std::string_view(s), "a short text's view ends where the text's first zero byte is");
    } else {
        out = std::string_view(s);
    }
    return true;
}
inline int luavalue_push(std::string_view value)
{
    lua_pushlstring(luaimpl::L(), value.data(), value.size());
    return 1;
}
inline int luavalue_push(const std::string& value) { return luavalue_push(std::string_view(value)); }
inline int luavalue_push(const char* value)
{
    lua_pushstring(luaimpl::L(), value ? value : "");
    return 1;
}

// --- framework types
bool luavalue_cast(int index, Color& out);
int luavalue_push(const Color& value);
bool luavalue_cast(int index, TRect<int>& out);
int luavalue_push(const TRect<int>& value);
bool luavalue_cast(int index, TPoint<int>& out);
int luavalue_push(const TPoint<int>& value);
bool luavalue_cast(int index, TSize<int>& out);
int luavalue_push(const TSize<int>& value);
// Only a table: its fields x, y and z (a missing or non-numeric one reads 0;
// z keeps its low 8 bits).
bool luavalue_cast(int index, Position& out);
// nil for the invalid position (all three coordinates at their invalid
// values), else {x = , y = , z = }.
int luavalue_push(const Position& value);
// {color = , intensity = }.
int luavalue_push(const Light& value);

// --- ZAML nodes: a Lua table becomes a new node; a node becomes a table.
bool luavalue_cast(int index, std::shared_ptr<ZAMLNode>& out);
int luavalue_push(const std::shared_ptr<ZAMLNode>& node);

// --- bound functions
inline int luavalue_push(const LuaCppFunction& function)
{
    g_luaInterface.pushBoundFunction(function);
    return 1;
}

// --- objects: nil gives an empty pointer, an object of another class too;
// anything else (foreign userdata included) fails.
namespace luaimpl {
// An object as T: empty for another class. P is LuaObjectPtr, copied or
// moved from.
template<typename T, typename P>
std::shared_ptr<T> castObject(P&& object)
{
    if constexpr (std::is_same_v<T, LuaObject>)
        return std::forward<P>(object);
    else if (object && isExactly<T>(*object))
        return std::static_pointer_cast<T>(std::forward<P>(object));
    else
        return std::dynamic_pointer_cast<T>(std::forward<P>(object));
}

// Pointers to script-visible objects (declared classes, complete or not).
template<typename R>
struct ObjectPointer : std::false_type {};
template<typename T>
    requires std::is_convertible_v<T*, LuaObject*>
struct ObjectPointer<std::shared_ptr<T>> : std::true_type
{
    using object = T;
};
} // namespace luaimpl

template<typename T>
bool luavalue_cast(int index, std::shared_ptr<T>& out)
{
    static_assert(std::is_base_of_v<LuaObject, T>, "no Lua conversion for this pointer type");
    LuaObjectPtr* slot = luaimpl::objectSlot(luaimpl::L(), index);
    if (!slot) {
        out.reset();
        return lua_isnil(luaimpl::L(), index);
    }
    out = luaimpl::castObject<T>(*slot);
    return true;
}

// The same acceptance as the shared-pointer form, without a share of
// ownership, for call bodies: out is the object (null for nil, an emptied
// userdata or another class) and slot the userdata's pointer (null for nil).
// The object lives only as long as the userdata keeps it; bound members hold
// a LuaInterface::BorrowedObject for their call.
template<typename T>
[[gnu::always_inline]] inline bool luavalue_cast_borrowed(int index, T*& out, LuaObjectPtr*& slot)
{
    static_assert(std::is_base_of_v<LuaObject, T>, "no Lua conversion for this pointer type");
    lua_State* L = luaimpl::L();
    out = nullptr;
    slot = luaimpl::objectSlot(L, index);
    if (!slot) [[unlikely]]
        return lua_isnil(L, index);
    LuaObject* object = slot->get();
    if constexpr (std::is_same_v<T, LuaObject>)
        out = object;
    else if (object && luaimpl::isExactly<T>(*object))
        out = static_cast<T*>(object);
    else
        out = dynamic_cast<T*>(object);
    ZANTOR_CHECK(out == dynamic_cast<T*>(object), "an object of the exact class is cast as any object is");
    return true;
}

// A pointer handed over (a bound function's result) moves into the userdata.
template<typename T>
    requires std::is_convertible_v<T*, LuaObject*>
int luavalue_push(std::shared_ptr<T>&& object)
{
    if (object)
        g_luaInterface.pushLuaObject(LuaObjectPtr(std::move(object)));
    else
        lua_pushnil(luaimpl::L());
    return 1;
}
template<typename T>
int luavalue_push(const std::shared_ptr<T>& object)
{
    static_assert(std::is_base_of_v<LuaObject, T>, "no Lua conversion for this pointer type");
    // One share, copied from the typed pointer and handed over (a converted
    // temporary would be a second one).
    return luavalue_push(std::shared_ptr<T>(object));
}

// --- sequences: array tables 1..n (declared first so that sequences of
// sequences find them)
template<typename... T>
int luavalue_push(const std::tuple<T...>& values);
template<typename A, typename B>
int luavalue_push(const std::pair<A, B>& values);
namespace luaimpl {
// Sequences (std::vector, std::deque, std::list, vectors with inline storage
// and the like): sized ranges that are neither text nor keyed containers.
template<typename C>
concept Sequence = requires(const C& c) {
    typename C::value_type;
    c.begin();
    c.end();
    c.size();
} && !std::is_convertible_v<const C&, std::string_view> && !requires { typename C::key_type; };
} // namespace luaimpl
template<typename C>
    requires luaimpl::Sequence<C>
int luavalue_push(const C& values);
namespace luaimpl {
template<typename Container>
int pushSequence(const Container& values)
{
    lua_createtable(L(), static_cast<int>(values.size()), 0);
    int i = 0;
    for (const auto& value : values) {
        luavalue_push(value);
        lua_rawseti(L(), -2, ++i);
    }
    return 1;
}
} // namespace luaimpl

template<typename C>
    requires luaimpl::Sequence<C>
int luavalue_push(const C& values) { return luaimpl::pushSequence(values); }

// --- tuples and pairs: array tables {first, second, ...}, element k at
// index k (declared with the sequences, so that each finds the other).
template<typename... T>
int luavalue_push(const std::tuple<T...>& values)
{
    lua_createtable(luaimpl::L(), static_cast<int>(sizeof...(T)), 0);
    int i = 0;
    std::apply([&i](const auto&... value) { ((luavalue_push(value), lua_rawseti(luaimpl::L(), -2, ++i)), ...); }, values);
    return 1;
}
template<typename A, typename B>
int luavalue_push(const std::pair<A, B>& values) { return luavalue_push(std::tie(values.first, values.second)); }

// --- tables read as containers: the values of every pair in the order of
// the table traversal (array part first), keys ignored; a value that does not
// convert to the element type is skipped. Anything but a table fails.
namespace luaimpl {
template<typename T, typename Add>
bool castTableValues(int index, Add add)
{
    lua_State* L = luaimpl::L();
    if (!lua_istable(L, index))
        return false;
    const int table = g_luaInterface.absIndex(index);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        T value{};
        if (luavalue_cast(-1, value))
            add(std::move(value));
        lua_pop(L, 1);
    }
    return true;
}
} // namespace luaimpl

template<typename T, typename A>
bool luavalue_cast(int index, std::vector<T, A>& out)
{
    out.clear();
    return luaimpl::castTableValues<T>(index, [&out](T&& v) { out.push_back(std::move(v)); });
}
template<typename T, typename A>
bool luavalue_cast(int index, std::deque<T, A>& out)
{
    out.clear();
    return luaimpl::castTableValues<T>(index, [&out](T&& v) { out.push_back(std::move(v)); });
}
template<typename T, typename A>
bool luavalue_cast(int index, std::list<T, A>& out)
{
    out.clear();
    return luaimpl::castTableValues<T>(index, [&out](T&& v) { out.push_back(std::move(v)); });
}
template<typename T, typename C, typename A>
bool luavalue_cast(int index, std::set<T, C, A>& out)
{
    out.clear();
    return luaimpl::castTableValues<T>(index, [&out](T&& v) { out.insert(std::move(v)); });
}

// --- maps keyed by text: read from every pair of a table (the key converted
// from a copy, so that a number key becomes its text without disturbing the
// traversal; a later pair wins over an earlier one of the same text); pushed
// as a table keyed by the texts (an empty object value leaves its key out).
namespace luaimpl {
template<typename Map>
bool castTextMap(int index, Map& out)
{
    lua_State* L = luaimpl::L();
    out.clear();
    if (!lua_istable(L, index))
        return false;
    const int table = g_luaInterface.absIndex(index);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        typename Map::mapped_type value{};
        const bool valueOk = luavalue_cast(-1, value);
        lua_pushvalue(L, -2);
        std::string key;
        luavalue_cast(-1, key);
        lua_pop(L, 2);
        if (valueOk)
            out[std::move(key)] = std::move(value);
    }
    return true;
}

template<typename Map>
int pushTextMap(const Map& values)
{
    lua_newtable(L());
    for (const auto& [key, value] : values) {
        luavalue_push(std::string_view(key));
        luavalue_push(value);
        lua_rawset(L(), -3);
    }
    return 1;
}
} // namespace luaimpl

template<typename V, typename C, typename A>
bool luavalue_cast(int index, std::map<std::string, V, C, A>& out) { return luaimpl::castTextMap(index, out); }
template<typename V, typename H, typename E, typename A>
bool luavalue_cast(int index, std::unordered_map<std::string, V, H, E, A>& out) { return luaimpl::castTextMap(index, out); }
template<typename V, typename C, typename A>
int luavalue_push(const std::map<std::string, V, C, A>& values) { return luaimpl::pushTextMap(values); }
template<typename V, typename H, typename E, typename A>
int luavalue_push(const std::unordered_map<std::string, V, H, E, A>& values) { return luaimpl::pushTextMap(values); }

// --- maps keyed by an integer id or by a map position: pushed as a table
// keyed by the id as a number, or by position tables (a new one per key, so
// the result is walked with pairs, not indexed by a position). An entry whose
// value pushes nil (an empty object) sets nothing; one whose key pushes nil
// (the invalid position) is left out, since Lua has no nil key.
namespace luaimpl {
template<typename Map>
concept IdKeyedMap = requires { typename Map::key_type; typename Map::mapped_type; } &&
                     std::is_integral_v<typename Map::key_type> && !std::is_same_v<typename Map::key_type, bool>;
template<typename Map>
concept PositionKeyedMap = requires { typename Map::key_type; typename Map::mapped_type; } &&
                           std::is_same_v<typename Map::key_type, Position>;

template<typename Map>
int pushKeyedMap(const Map& values)
{
    lua_newtable(L());
    for (const auto& [key, value] : values) {
        luavalue_push(key);
        if (lua_isnil(L(), -1)) {
            lua_pop(L(), 1);
            continue;
        }
        luavalue_push(value);
        lua_rawset(L(), -3);
    }
    return 1;
}
} // namespace luaimpl

template<luaimpl::IdKeyedMap Map>
int luavalue_push(const Map& values) { return luaimpl::pushKeyedMap(values); }
template<luaimpl::PositionKeyedMap Map>
int luavalue_push(const Map& values) { return luaimpl::pushKeyedMap(values); }

// --- Lua functions as native callables
namespace luaimpl {

// Holds a Lua function for native code: a registry reference (strong) or an
// id of the weak table (weak: the scripts must keep the function alive).
// makeLuaCallback(index, weak, std::type_identity<Signature>{}) makes either
// form; the cast below makes the strong one.
class LuaFunctionHolder
{
public:
    LuaFunctionHolder(int ref, bool weak) : m_ref(ref), m_weak(weak) {}
    ~LuaFunctionHolder();
    LuaFunctionHolder(const LuaFunctionHolder&) = delete;
    LuaFunctionHolder& operator=(const LuaFunctionHolder&) = delete;
    // Pushes the function; false (nothing pushed) when it has expired.
    bool push() const;

private:
    int m_ref;
    bool m_weak;
};

// Logs a failed callback ("lua function callback failed: %s").
void logCallbackFailure(const char* error);
extern const char* const expiredFunctionError;

template<typename R, typename... A>
struct LuaCallback
{
    std::shared_ptr<LuaFunctionHolder> function;

    // Runs the function in a protected call; never throws to the caller: an
    // error is logged and R's default comes back.
    R operator()(A... args) const
    {
        if (!LuaInterface::isLuaThread() || !g_luaInterface.isInitialized()) {
            logCallbackFailure("a lua function is being called outside the context of the lua call");
            return R();
        }
        ZANTOR_LUA_STACK_EFFECT(effect, g_luaInterface.getLuaState(), 0, "a stored Lua callback leaves the stack as it was");
        const int top = g_luaInterface.stackSize();
        try {
            if (!function->push())
                throw stdext::exception(expiredFunctionError);
            int numArgs = 0;
            ((numArgs += luavalue_push(args)), ...);
            if constexpr (std::is_void_v<R>) {
                g_luaInterface.protectedCall(numArgs, 0);
            } else {
                g_luaInterface.protectedCall(numArgs, 1);
                return g_luaInterface.popValue<R>();
            }
        } catch (const std::exception& e) {
            logCallbackFailure(e.what());
            // A result that did not convert is still there.
            if (g_luaInterface.stackSize() > top)
                g_luaInterface.setStackSize(top);
        }
        return R();
    }
};

template<typename R, typename... A>
std::function<R(A...)> makeLuaCallback(int index, bool weak, std::type_identity<R(A...)>)
{
    g_luaInterface.pushValue(index);
    const int ref = weak ? g_luaInterface.makeWeakRef() : g_luaInterface.ref();
    return LuaCallback<R, A...>{ std::make_shared<LuaFunctionHolder>(ref, weak) };
}

} // namespace luaimpl

// A Lua function becomes a callable holding it strongly (nil: an empty one).
template<typename R, typename... A>
bool luavalue_cast(int index, std::function<R(A...)>& out)
{
    if (lua_isfunction(luaimpl::L(), index)) {
        out = luaimpl::makeLuaCallback(index, false, std::type_identity<R(A...)>{});
        return true;
    }
    if (lua_isnil(luaimpl::L(), index)) {
        out = nullptr;
        return true;
    }
    return false;
}

// A Lua function handed to native code as a callback held weakly: native
// code keeps only a key of the engine's weak table, so the scripts must keep
// the function referenced until it has run (a collected one logs the expired
// error when called). nil gives an empty callback; any other value fails.
template<typename Signature>
struct LuaWeakCallback
{
    std::function<Signature> function;
};

template<typename R, typename... A>
bool luavalue_cast(int index, LuaWeakCallback<R(A...)>& out)
{
    if (lua_isfunction(luaimpl::L(), index)) {
        out.function = luaimpl::makeLuaCallback(index, true, std::type_identity<R(A...)>{});
        return true;
    }
    out.function = nullptr;
    return lua_isnil(luaimpl::L(), index);
}

// --- LuaInterface members that convert
template<typename T>
T LuaInterface::popValue()
{
    T value{};
    if (!luavalue_cast(-1, value))
        throw LuaBadValueCastException(luaTypeName(-1), cpp_type_name<T>());
    pop();
    return value;
}

template<typename T>
int LuaInterface::push(const T& value)
{
    return luavalue_push(value);
}

namespace luaimpl {

// The result form of a call-out that left n results: R's default for none,
// else the last one converted (Lua truth for bool); every result is removed.
template<typename R>
R takeResult(int n)
{
    if (n <= 0)
        return R{};
    R result{};
    bool ok = luavalue_cast(-1, result);
    if (!ok) {
        const std::string typeName = g_luaInterface.luaTypeName(-1);
        g_luaInterface.pop(n);
        throw LuaBadValueCastException(typeName, cpp_type_name<R>());
    }
    g_luaInterface.pop(n);
    return result;
}

} // namespace luaimpl

template<typename... Args>
int LuaInterface::pushAndCallGlobalField(std::string_view global, std::string_view field, const Args&... args)
{
    ZANTOR_LUA_STACK_EFFECT_IF(effect, isLuaThread(), luaState, 0, "a global call-out leaves its results and nothing else");
    if (!pushGlobalField(global, field))
        return 0;
    [[maybe_unused]] const int value = checked::topWhenChecked(luaState);
    int numArgs = 0;
    ((numArgs += luavalue_push(args)), ...);
    ZANTOR_CHECK(checked::luaTop(luaState) == value + numArgs, "the arguments of a call-out push as many values as they say");
    const int results = callHandlers(numArgs, -1);
    effect.set(results);
    return results;
}

template<typename R, typename... Args>
R LuaInterface::callGlobalField(std::string_view global, std::string_view field, const Args&... args)
{
    ZANTOR_LUA_STACK_EFFECT_IF(effect, isLuaThread(), luaState, 0,
                               "a global call-out with its results taken leaves the stack as it was");
    if constexpr (luaimpl::ObjectPointer<R>::value) {
        // An object made by a bound function (a class's native factory)
        // comes back without a userdata that would only be popped.
        // The message handler goes below the field as it is pushed, not
        // under it by a reordering once the arguments are there, and leaves
        // with everything above it whatever happens.
        struct HandlerSlot
        {
            lua_State* L;
            const int index;
            ~HandlerSlot() { lua_settop(L, index - 1); }
        };
        ObjectResult direct;
        int results;
        int handlerIndex;
        if constexpr (sizeof...(Args) == 0) {
            results = callGlobalFieldTakingObject(global, field, direct, handlerIndex);
            if (handlerIndex == 0)
                return R{};
        } else {
            handlerIndex = pushGlobalFieldWithHandler(global, field);
            if (handlerIndex == 0)
                return R{};
        }
        const HandlerSlot handler{ luaState, handlerIndex };
        if constexpr (sizeof...(Args) != 0) {
            [[maybe_unused]] const int value = checked::topWhenChecked(luaState);
            int numArgs = 0;
            ((numArgs += luavalue_push(args)), ...);
            ZANTOR_CHECK(checked::luaTop(luaState) == value + numArgs,
                         "the arguments of a call-out push as many values as they say");
            results = callHandlersTakingObject(numArgs, direct, handler.index);
        }
        if (!direct.taken)
            return luaimpl::takeResult<R>(results);
        return luaimpl::castObject<typename luaimpl::ObjectPointer<R>::object>(std::move(direct.object));
    } else {
        const int results = pushAndCallGlobalField(global, field, args...);
        if constexpr (std::is_void_v<R>) {
            if (results > 0)
                pop(results);
        } else {
            return luaimpl::takeResult<R>(results);
        }
    }
}
