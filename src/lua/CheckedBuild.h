#pragma once

// The checking build (the CMake option ZANTOR_CHECKED, and the checked
// variants of the Lua and user-interface libraries that the test suite runs):
// every fast path that stays beside a general one runs the general one too
// and aborts when the two disagree, and the Lua stack effect of every bound
// call, call-out and helper that states one ([-popped, +pushed] at its
// declaration) is checked. In other builds the checks compile, so that they
// keep up with the code, and do nothing.

#include <cstdint>
#include <exception>

struct lua_State;

namespace checked {

#ifdef ZANTOR_CHECKED
inline constexpr bool enabled = true;
#else
inline constexpr bool enabled = false;
#endif

// Writes what disagreed and where to standard error, and aborts.
[[noreturn, gnu::cold]] void fail(const char* what, const char* file, int line);

// The Lua stack top, for the checks (0 without a state).
int luaTop(lua_State* L);
// luaTop in the checking build, 0 elsewhere (no call is made there).
inline int topWhenChecked(lua_State* L)
{
    if constexpr (enabled)
        return luaTop(L);
    else
        return 0;
}
// How many times a Lua exception has emptied the current frame
// (LuaInterface::clearStack): a call that failed leaves less than it would.
uint64_t luaFrameResets();

// Checks, as it goes out of scope, that the stack of L grew by one of the
// effects it accepts (a shrink is negative); with L null it checks nothing.
// An exception on its way out of the scope, or one that emptied the frame
// on the way (a failed call), ends the check.
class StackEffect
{
public:
    StackEffect(lua_State* L, int effect, const char* what, const char* file, int line)
        : m_L(L), m_effect(effect), m_what(what), m_file(file), m_line(line)
    {
        if constexpr (enabled) {
            if (L) {
                m_top = luaTop(L);
                m_resets = luaFrameResets();
            }
            m_exceptions = std::uncaught_exceptions();
        }
    }
    // Also accepted: a second effect (a helper that pushes its result or
    // nothing).
    void orEffect(int effect) { m_orEffect = effect; m_hasOr = true; }
    // The effect, once it is known (a call that leaves its results).
    void set(int effect) { m_effect = effect; }
    ~StackEffect()
    {
        if constexpr (enabled) {
            if (!m_L || std::uncaught_exceptions() != m_exceptions || luaFrameResets() != m_resets)
                return;
            const int grown = luaTop(m_L) - m_top;
            if (grown != m_effect && !(m_hasOr && grown == m_orEffect))
                fail(m_what, m_file, m_line);
        }
    }
    StackEffect(const StackEffect&) = delete;
    StackEffect& operator=(const StackEffect&) = delete;

private:
    lua_State* m_L;
    int m_effect;
    int m_orEffect = 0;
    bool m_hasOr = false;
    int m_top = 0;
    int m_exceptions = 0;
    uint64_t m_resets = 0;
    const char* m_what;
    const char* m_file;
    int m_line;
};

} // namespace checked

// Aborts in the checking build when cond is false; what names the fast path
// (or the rule) that the slow path contradicted.
#define ZANTOR_CHECK(cond, what)                                   \
    do {                                                           \
        if constexpr (::checked::enabled) {                        \
            if (!(cond))                                           \
                ::checked::fail(what, __FILE__, __LINE__);         \
        }                                                          \
    } while (0)

// The stack effect of the rest of the enclosing scope.
#define ZANTOR_LUA_STACK_EFFECT(var, L, effect, what) ::checked::StackEffect var(L, effect, what, __FILE__, __LINE__)
// The same where the calling thread may not be the Lua thread (the call-outs
// refuse those): cond is only evaluated in the checking build.
#define ZANTOR_LUA_STACK_EFFECT_IF(var, cond, L, effect, what) \
    ::checked::StackEffect var(::checked::enabled && (cond) ? (L) : nullptr, effect, what, __FILE__, __LINE__)
