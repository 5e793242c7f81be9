#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lua/luavaluecasts.h"

// Base of every script-visible class. In Lua an object is a userdata sharing
// ownership of it; indexing it looks for a "get_" accessor, then in the
// object's own field table (where scripts keep data and callbacks), then in
// the class's method table. Objects must be created under shared ownership.
// Lua thread only, apart from construction and destruction.
class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    LuaObject() = default;
    // A copy is a new script object: it gets no share of the field table.
    LuaObject(const LuaObject&) : std::enable_shared_from_this<LuaObject>() {}
    LuaObject& operator=(const LuaObject&) { return *this; }
    virtual ~LuaObject();

    // Calls the field of this object's script side with the object first;
    // returns the number of results left on the stack (0 when nothing ran).
    template<typename... Args>
    int luaCallLuaField(std::string_view field, const Args&... args);

    // The event form: whatever the field returns is dropped; nothing runs
    // without a Lua state.
    template<typename... Args>
    void callLuaField(std::string_view field, const Args&... args)
    {
        if (!g_luaInterface.isInitialized())
            return;
        if (const int results = luaCallLuaField(field, args...); results > 0)
            g_luaInterface.pop(results);
    }

    // The result form: the last result converted to R, every result removed.
    template<typename R, typename... Args>
    R queryLuaField(std::string_view field, const Args&... args);

    // The field table, created on the first store; its stack effects are
    // given as [-popped, +pushed].
    // [-1, +0] Pops the top value into the field table under key (an
    // ordinary assignment: a metatable a script gave the table sees it).
    void storeLuaFieldFromStack(std::string_view key);
    // [-0, +0]
    template<typename T>
    void storeLuaField(std::string_view key, const T& value)
    {
        ZANTOR_LUA_STACK_EFFECT(effect, g_luaInterface.getLuaState(), 0, "a field's store leaves the stack as it was");
        luavalue_push(value);
        storeLuaFieldFromStack(key);
    }
    // [-0, +0] Stores nil under key.
    void clearLuaField(std::string_view key);
    // [-0, +1] Pushes the value stored under key (nil when none).
    void getLuaField(std::string_view key);
    // [-0, +0] A field that moves to another key (a child's id changing):
    // oldKey is cleared and value stored under newKey, raw in one go where
    // the table has no metatable (which is the same there), else as two
    // ordinary assignments. A table made here has room for expectedKeys
    // keys from the start.
    template<typename T>
    void moveLuaField(std::string_view oldKey, std::string_view newKey, T&& value, int expectedKeys = 0)
    {
        ZANTOR_LUA_STACK_EFFECT(effect, g_luaInterface.getLuaState(), 0, "a field's move leaves the stack as it was");
        pushFieldMove(oldKey, newKey, expectedKeys);
        luavalue_push(std::forward<T>(value));
        finishFieldMove();
    }

    void releaseLuaFieldsTable();
    // One field table for two objects (a template and its copies): this
    // object lets its own table go and takes other's, made first when other
    // has none. Who releases the shared table is the owners' arrangement:
    // forgetLuaFieldsTable lets an object drop it without releasing it.
    void shareLuaFieldsTable(LuaObject& other);
    void forgetLuaFieldsTable();
    int getFieldsTableRef() const { return fieldsTableRef; }
    // [-0, +1] Pushes the field table, creating it first when the object has
    // none, for a caller that may store any key in it.
    void pushLuaFieldsTable();

    // Call-out names are "on" and a capital letter (onClick); the keys of
    // child ids and data mostly are not. Whether the field table may hold a
    // key: false only for a call-out name while no call-out name was ever
    // stored in the table and no script can reach the table but through the
    // object (see src/lua/README.md), so that the many call-outs of a parent
    // whose table holds only its children's ids look nowhere.
    static bool isCallOutName(std::string_view key)
    {
        return key.size() > 2 && key[0] == 'o' && key[1] == 'n' && key[2] >= 'A' && key[2] <= 'Z';
    }
    bool fieldsMayHold(std::string_view key) const
    {
        return fieldsTableRef >= 0 &&
               (callOutNamesStored || !isCallOutName(key) || g_luaInterface.areFieldTablesReachable());
    }

    std::string getClassName() const;
    LuaObjectPtr asLuaObject() { return shared_from_this(); }

private:
    // Thread rule and lookup of a call-out: leaves (value, object) on the stack
    // and returns true when the field holds a non-nil value.
    bool pushLuaCallField(std::string_view field)
    {
        if (!LuaInterface::isLuaThread()) [[unlikely]] {
            refuseForeignThreadCall(field);
            return false;
        }
        if (!sharedOwnershipChecked) [[unlikely]]
            checkSharedOwnership();
        return g_luaInterface.pushObjectCallField(*this, field);
    }
    [[gnu::cold]] static void refuseForeignThreadCall(std::string_view field);
    [[gnu::cold]] void checkSharedOwnership();
    // moveLuaField's halves: [-0, +3] the field table, the old key and the
    // new key; then [-4, +0] with the value pushed above them.
    void pushFieldMove(std::string_view oldKey, std::string_view newKey, int expectedKeys);
    void finishFieldMove();
    // [-0, +1] The field table for a store under key, made when there is
    // none (with room for expectedKeys keys).
    void pushOwnFieldsTable(std::string_view key, int expectedKeys = 0);

    friend class LuaInterface;

    int fieldsTableRef = -1;
    // Set by the first call-out, which checks that the object is under
    // shared ownership, or once the object is pushed or handed over as a
    // bound function's result, which it is then (the pointer held says so);
    // that holds for the rest of its life.
    bool sharedOwnershipChecked = false;
    // Whether a key for which isCallOutName holds was stored in the field
    // table, or the table was handed to a script as it is.
    bool callOutNamesStored = false;
};

template<typename... Args>
int LuaObject::luaCallLuaField(std::string_view field, const Args&... args)
{
    ZANTOR_LUA_STACK_EFFECT_IF(effect, LuaInterface::isLuaThread(), g_luaInterface.getLuaState(), 0,
                               "an object's call-out leaves its results and nothing else");
    if (!pushLuaCallField(field))
        return 0;
    [[maybe_unused]] const int self = checked::topWhenChecked(g_luaInterface.getLuaState());
    int numArgs = 1;
    ((numArgs += luavalue_push(args)), ...);
    ZANTOR_CHECK(checked::luaTop(g_luaInterface.getLuaState()) == self + numArgs - 1,
                 "the arguments of a call-out push as many values as they say");
    const int results = g_luaInterface.callHandlers(numArgs, -1);
    effect.set(results);
    return results;
}

template<typename R, typename... Args>
R LuaObject::queryLuaField(std::string_view field, const Args&... args)
{
    const int results = luaCallLuaField(field, args...);
    return luaimpl::takeResult<R>(results);
}
