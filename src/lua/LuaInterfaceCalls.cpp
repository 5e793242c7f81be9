/*
 * Runs Lua functions for native code and turns Lua errors into logged C++ exceptions.
 * protectedCall calls with a traceback handler below the function and throws on failure;
 * callHandlers and callTakingObject build on the same scheme, but catch the exception and put the
 * stack back. The look-ups of a field in a global push the value for such a call, in one form with
 * the traceback handler already beneath it. The value called must lie directly below its
 * arguments, and the results take the place of both. frameResets counts the times clearStack cut
 * the frame, so that the height check in callHandlers can allow for it.
 */
#include "lua/LuaInterface.h"

#include <algorithm>

#include <lua.hpp>

#include "core/Logger.h"
#include "lua/CheckedBuild.h"
#include "lua/LuaCallOutNames.h"
#include "lua/LuaException.h"
#include "lua/LuaObject.h"
#include "stdext/format.h"

using namespace luaengine;

// Errors, protected calls and handlers, and the call-outs of globals.

std::string LuaInterface::traceback(std::string_view message, int level)
{
    lua_State* L = luaState;
    if (!L)
        return std::string(message);
    // Without a debug table or its traceback function the message comes back unchanged, and each
    // of these early returns leaves the stack at the height it had.
    lua_getglobal(L, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return std::string(message);
    }
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return std::string(message);
    }
    lua_pushlstring(L, message.data(), message.size());
    lua_pushinteger(L, level);
    lua_call(L, 2, 1);
    return popAsString();
}

void LuaInterface::clearStack()
{
    // The kept arguments at the bottom of the frame stay readable; only what lies above them is
    // cut. The count tells callHandlers that a lower frame than it expects is legitimate.
    if (luaState && lua_gettop(luaState) > keptArguments) {
        lua_settop(luaState, keptArguments);
        ++frameResets;
    }
}

int LuaInterface::tracebackHandler(lua_State* L)
{
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    // An error value with no text form, such as a table or nil, is treated as an empty message.
    std::string_view message = s ? std::string_view(s, len) : std::string_view();
    // An error that passed through callBoundFunction already carries a trace, and a second one
    // would only repeat it. The text sought is 16 bytes long, so shorter messages need no search.
    if (message.size() >= 16 && message.find("stack traceback:") != std::string_view::npos) {
        // Pushed before the original is removed, because message points into the Lua string that
        // the stack keeps alive.
        lua_pushlstring(L, message.data(), message.size());
        lua_remove(L, -2);
        return 1;
    }
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_pushlstring(L, message.data(), message.size());
            lua_pushinteger(L, 1);
            lua_call(L, 2, 1);
            // debug.traceback can be replaced by a script and return anything; the plain message
            // then stands in, so that the error stays text.
            if (!lua_isstring(L, -1)) {
                lua_pop(L, 1);
                lua_pushlstring(L, message.data(), message.size());
            }
            return 1;
        }
    }
    // One value lies above the message on either path to here: a debug that is no table, or a
    // traceback field that is no function.
    lua_pop(L, 1);
    lua_pushlstring(L, message.data(), message.size());
    return 1;
}

void LuaInterface::throwCallError()
{
    // The error leaves the stack before the throw, so a catcher finds only what lay below the
    // call.
    const std::string error = popAsString();
    g_logger.error("Lua exception: " + error);
    throw LuaException(error, -1);
}

int LuaInterface::protectedCall(int numArgs, int numRets, int handlerIndex)
{
    lua_State* L = luaState;
    const int previousTop = lua_gettop(L);
    const int functionIndex = previousTop - numArgs;
    if (handlerIndex == 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, tracebackHandlerRef);
        // The function and its arguments move up by one, and functionIndex now names the handler,
        // as lua_pcall is told below.
        lua_insert(L, functionIndex);
    }
    ++protectedCalls;
    const int status = lua_pcall(L, numArgs, LUA_MULTRET, handlerIndex == 0 ? functionIndex : handlerIndex);
    // Comes before the status test so that the handler is removed after a failure too, with the
    // error left on top for throwCallError. A handler passed in by index stays where it is.
    if (handlerIndex == 0)
        lua_remove(L, functionIndex);
    if (status != 0)
        throwCallError();
    // With 5 values before the call and 2 arguments, the function was at 3; if 4 values remain, 4
    // - 5 + 2 + 1 gives 2 results.
    int results = lua_gettop(L) - previousTop + numArgs + 1;
    if (numRets != -1) {
        // A fixed numRets is met exactly, with nils added or surplus results dropped from the top;
        // -1 keeps them all.
        for (; results < numRets; ++results)
            lua_pushnil(L);
        if (results > numRets) {
            lua_pop(L, results - numRets);
            results = numRets;
        }
    }
    ZANTOR_CHECK(results >= 0 && lua_gettop(L) == functionIndex - 1 + results,
                 "a protected call leaves its results in place of the function and its arguments");
    return results;
}

void LuaInterface::dropFailedCall(int valueIndex, const std::exception& e)
{
    lua_State* L = luaState;
    // Only ever lowers the stack: clearStack may have cut it further already, and lua_settop to a
    // higher index would fill the gap with nils.
    if (lua_gettop(L) > valueIndex - 1)
        lua_settop(L, std::max(0, valueIndex - 1));
    g_logger.error(stdext::format_string("protected lua call failed: %s", e.what()));
}

// Calls a function, or each function in a table until one returns true. Exceptions from the calls
// are logged here and do not reach the caller, who sees a failure only as missing or nil results.
int LuaInterface::callHandlers(int numArgs, int numRets, int handlerIndex)
{
    lua_State* L = luaState;
    const int valueIndex = lua_gettop(L) - numArgs;
    [[maybe_unused]] const uint64_t resets = frameResets;
    int results = 0;
    try {
        if (lua_isfunction(L, valueIndex)) {
            // Asks for every result so that a wrong count is noticed below, where protectedCall
            // would have padded or cut it.
            results = protectedCall(numArgs, -1, handlerIndex);
            if (numRets != -1 && results != numRets)
                throw LuaException("function call didn't return the expected number of results", 0);
        } else if (lua_istable(L, valueIndex)) {
            bool handled = false;
            lua_checkstack(L, numArgs + 8);
            lua_pushnil(L);
            while (lua_next(L, valueIndex)) {
                if (!lua_isfunction(L, -1))
                    throw LuaException("attempt to call a non function", 0);
                // A call consumes its arguments, so each handler gets copies and the originals
                // stay above the table for the next.
                for (int i = 1; i <= numArgs; ++i)
                    lua_pushvalue(L, valueIndex + i);
                // This removes the function and the copies, so once a single result is popped the
                // key is on top again, as lua_next requires. An error leaves the loop, and the
                // remaining handlers are not run.
                const int rets = protectedCall(numArgs, -1, handlerIndex);
                if (rets == 1) {
                    const bool stop = lua_toboolean(L, -1) != 0;
                    lua_pop(L, 1);
                    if (stop) {
                        handled = true;
                        lua_pop(L, 1); // the key
                        break;
                    }
                } else if (rets > 1) {
                    throw LuaException("function call didn't return the expected number of results", 0);
                }
            }
            lua_settop(L, valueIndex - 1);
            // With numRets 0 the outcome is not pushed, as the caller expects nothing on the
            // stack.
            if (numRets == -1 || numRets == 1) {
                lua_pushboolean(L, handled);
                results = 1;
            }
        } else if (lua_isnil(L, valueIndex)) {
            // Nil means that no handler is set, which is no error: the value and its arguments are
            // just dropped.
            lua_settop(L, valueIndex - 1);
        } else {
            throw LuaException("attempt to call a non function value", 0);
        }
    } catch (const std::exception& e) {
        results = 0;
        dropFailedCall(valueIndex, e);
    }
    // After a failure or a nil value, a caller that asked for 2 results finds 2 nils; one that
    // passed -1 must go by the count returned.
    if (numRets != -1) {
        for (; results < numRets; ++results)
            lua_pushnil(L);
    }
    // A failure may have emptied the frame below the value (the Lua exception rule).
    ZANTOR_CHECK(frameResets != resets || lua_gettop(L) == valueIndex - 1 + results,
                 "handlers leave their results in place of the value called and its arguments");
    return results;
}

namespace {

// Indexes the table at index (relative to the key) with the kept string of
// key pushed on top, as indexing does: the raw value, and its metatable's
// __index only where that is nil. Most lookups find a value and so skip the
// metatable test. Returns the type of the value left.
[[gnu::always_inline]] inline int indexTable(lua_State* L, int index, std::string_view key)
{
    lua_rawget(L, index);
    const int type = lua_type(L, -1);
    if (type != LUA_TNIL) [[likely]]
        return type;
    // lua_rawget put the nil in the key's place, so the key is pushed again. The height is then
    // the same as at the first look-up, and a relative index still names the table.
    lua_pop(L, 1);
    pushFieldKey(L, key);
    lua_gettable(L, index);
    return lua_type(L, -1);
}

} // namespace

// On true, the global's value and the field's value above it are left on the stack; on false,
// nothing is.
[[gnu::always_inline]] inline bool LuaInterface::lookUpGlobalField(std::string_view global, std::string_view field)
{
    lua_State* L = luaState;
    // The names are native code's own: their strings are kept, not hashed again.
    pushFieldKey(L, global);
    const int type = indexTable(L, LUA_GLOBALSINDEX, global);
    if (type == LUA_TNIL) {
        lua_pop(L, 1);
        return false;
    }
    // Only tables and objects can be indexed; indexing anything else would
    // raise a Lua error outside any protected call.
    bool indexable = type == LUA_TTABLE;
    if (type == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
        lua_getfield(L, -1, "__index");
        indexable = !lua_isnil(L, -1);
        lua_pop(L, 2);
    }
    if (!indexable) {
        g_logger.warning(stdext::format_string("callGlobalField(%s, %s): the global '%s' holds a %s, not a table",
                                               global, field, global, lua_typename(L, type)));
        lua_pop(L, 1);
        return false;
    }
    pushFieldKey(L, field);
    int fieldType;
    if (type == LUA_TTABLE) {
        fieldType = indexTable(L, -2, field);
    } else {
        lua_gettable(L, -2);
        fieldType = lua_type(L, -1);
    }
    if (fieldType != LUA_TNIL)
        return true;
    lua_pop(L, 2);
    return false;
}

// Touches no Lua state, as it runs on a thread that must not use it. Kept out of line so that the
// inlined look-ups carry no string building.
[[gnu::cold, gnu::noinline]] void LuaInterface::refuseForeignCallOut(std::string_view global, std::string_view field)
{
    g_logger.warning("callGlobalField(" + std::string(global) + ", " + std::string(field) +
                     ") is being called outside the context of the lua call.");
}

bool LuaInterface::pushGlobalField(std::string_view global, std::string_view field)
{
    if (!isLuaThread()) [[unlikely]] {
        refuseForeignCallOut(global, field);
        return false;
    }
    ZANTOR_LUA_STACK_EFFECT(effect, luaState, 0, "a global call-out's look-up pushes the value or nothing");
    effect.orEffect(1);
    if (!lookUpGlobalField(global, field))
        return false;
    // Moves the field's value over the global's, leaving the one value promised.
    lua_replace(luaState, -2);
    return true;
}

// Returns the handler's absolute index with handler, global and value pushed, or 0 with nothing
// pushed. Stack positions start at 1, so 0 cannot be mistaken for a handler.
[[gnu::always_inline]] inline int LuaInterface::pushHandlerAndGlobalField(std::string_view global, std::string_view field)
{
    if (!isLuaThread()) [[unlikely]] {
        refuseForeignCallOut(global, field);
        return 0;
    }
    lua_State* L = luaState;
    lua_rawgeti(L, LUA_REGISTRYINDEX, tracebackHandlerRef);
    const int handlerIndex = lua_gettop(L);
    if (lookUpGlobalField(global, field))
        return handlerIndex;
    // The failed look-up has removed its own values, so only the handler is left to drop.
    lua_pop(L, 1);
    return 0;
}

int LuaInterface::pushGlobalFieldWithHandler(std::string_view global, std::string_view field)
{
    ZANTOR_LUA_STACK_EFFECT_IF(effect, isLuaThread(), luaState, 0,
                               "a global call-out's look-up pushes its handler, global and value, or nothing");
    effect.orEffect(3);
    return pushHandlerAndGlobalField(global, field);
}


void LuaInterface::handOverObjectResult(ObjectResult& out, LuaObjectPtr&& object)
{
    if (object) {
        // An object handed over directly skips pushLuaObject, so the same mark and the same report
        // of an undeclared class are made here, before the pointer moves away.
        object->sharedOwnershipChecked = true;
        if (classMetatableRef(*object) < 0)
            reportUndeclaredClass(*object);
    }
    out.object = std::move(object);
    // Set for a null object as well, which tells a null result apart from one that was not taken.
    out.taken = true;
}

[[gnu::always_inline]] inline int LuaInterface::callTakingObject(int numArgs, ObjectResult& out, int handlerIndex)
{
    // A script's call hook runs before the function called is entered, at
    // its depth: the bound calls it makes would claim the result.
    if (lua_tocfunction(luaState, -numArgs - 1) != &LuaInterface::callBoundFunction ||
        (lua_gethookmask(luaState) & LUA_MASKCALL) != 0)
        return callHandlers(numArgs, -1, handlerIndex);
    // Armed only from here to the call: nothing between runs a script or
    // allocates (so no finaliser runs), and no call hook is set, so the first
    // bound function entered is the one called. A call-out made meanwhile
    // arms its own and puts this one back.
    struct Arm
    {
        ObjectResult*& armed;
        ObjectResult* outer;
        // callBoundFunction stamps its depth into the armed result only while that depth is 0, so
        // bound calls nested in the first one do not overwrite it.
        Arm(ObjectResult*& a, ObjectResult& out) : armed(a), outer(a) { armed = &out; }
        ~Arm() { armed = outer; }
    } arm(objectResult, out);
    // The value is a function: what callHandlers does with one, without
    // asking its type again, and with the handler below it what
    // protectedCall does for every result.
    lua_State* L = luaState;
    const int valueIndex = lua_gettop(L) - numArgs;
    try {
        if (handlerIndex == 0)
            return protectedCall(numArgs, -1, 0);
        ++protectedCalls;
        // The throw lands in the catch below, which logs it and drops what the call left.
        if (lua_pcall(L, numArgs, LUA_MULTRET, handlerIndex) != 0) [[unlikely]]
            throwCallError();
        // With the function at 5 and one result, the top is 5 again and 5 - 5 + 1 gives 1.
        return lua_gettop(L) - valueIndex + 1;
    } catch (const std::exception& e) {
        dropFailedCall(valueIndex, e);
        return 0;
    }
}

int LuaInterface::callHandlersTakingObject(int numArgs, ObjectResult& out, int handlerIndex)
{
    return callTakingObject(numArgs, out, handlerIndex);
}

int LuaInterface::callGlobalFieldTakingObject(std::string_view global, std::string_view field, ObjectResult& out,
                                              int& handlerIndex)
{
    // When this is not 0, the handler and the global's value still lie below the results after the
    // call, and removing them is left to the caller.
    handlerIndex = pushHandlerAndGlobalField(global, field);
    return handlerIndex == 0 ? 0 : callTakingObject(0, out, handlerIndex);
}
