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

    // The result form: the last result converted to R, every result removed.
    template<typename R, typename... Args>
    R queryLuaField(std::string_view field, const Args&... args);

    // Pops the top value into the field table under key.
    void storeLuaFieldFromStack(std::string_view key);
    template<typename T>
    void storeLuaField(std::string_view key, const T& value)
    {
        luavalue_push(value);
        storeLuaFieldFromStack(key);
    }
    void clearLuaField(std::string_view key);
    // Pushes the value stored under key (nil when none).
    void getLuaField(std::string_view key);
    // A field that moves to another key (a child's id changing): oldKey is
    // cleared as clearLuaField does, except that a table that lacks it and
    // has no metatable (where storing nil would change nothing) is left as
    // it is, then value is stored under newKey as storeLuaField does. One
    // fetch of the field table, and raw access where it has no metatable
    // (which is the same there). A table made here has room for
    // expectedKeys keys from the start.
    // An object pointer handed over moves into the pushed value.
    // An object handed over as the value is only noted until the table is
    // next read (see storeDeferredLuaFields).
    template<typename T>
    void moveLuaField(std::string_view oldKey, std::string_view newKey, T&& value, int expectedKeys = 0)
    {
        if constexpr (std::is_rvalue_reference_v<T&&> && luaimpl::ObjectPointer<std::remove_cvref_t<T>>::value) {
            moveObjectField(oldKey, newKey, LuaObjectPtr(std::move(value)), expectedKeys);
        } else if (pushFieldsTableClearing(oldKey, expectedKeys)) {
            pushRawFieldKey(newKey);
            luavalue_push(std::forward<T>(value));
            storeRawFieldFromStack();
        } else {
            luavalue_push(std::forward<T>(value));
            storeLuaFieldFromStack(newKey);
        }
    }

    void releaseLuaFieldsTable();
    int getFieldsTableRef() const { return fieldsTableRef; }

    // A child's id mostly moves its parent's field while nothing reads the
    // parent's table, and many tables are never read at all: an object moved
    // into a table that no script can reach but through this object is noted
    // here, with its key, and stored (its key string and userdata made) only
    // once anything reads or writes the table, or scripts may reach it, in
    // the order the moves came. Every reader calls this first and keeps the
    // hold it returns (the stores may run finalisers) while it uses the
    // object; without deferred stores it does nothing and holds nothing.
    [[nodiscard]] LuaObjectPtr storeDeferredLuaFields()
    {
        if (!hasDeferredFields) [[likely]]
            return {};
        return storeDeferredFieldsNow();
    }
    // Every object's deferred stores made (scripts are about to reach every
    // field table), or dropped (the state closes).
    static void storeEveryDeferredLuaField();
    static void dropEveryDeferredLuaField();
    // Pushes the field table, creating it first when the object has none,
    // for a store under key.
    void pushLuaFieldsTableFor(std::string_view key);

    // The keys the field table may hold, as a set of 128 bits that each key's
    // text picks one of: a store under a key, through any of the functions
    // above or a script's assignment, marks its bit, and a table handed to a
    // script as it is may hold anything. A call-out whose key's bit is not
    // marked knows without looking that the table lacks it. Call-out names
    // ("on" and a capital) pick from one half and every other key from the
    // other, so that a parent's many child ids never make its call-outs look.
    // The set is kept by the engine, by the table's reference.
    static LuaFieldKeySet luaFieldKeyBit(std::string_view key);
    bool mayHoldLuaField(LuaFieldKeySet keyBit) const { return (g_luaInterface.fieldKeyBits(fieldsTableRef) & keyBit) != 0; }
    void luaFieldsTableHandedOut() { g_luaInterface.markFieldKeys(fieldsTableRef, AllLuaFieldKeys); }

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
    // moveLuaField's halves. The first clears key and leaves the field table
    // on the stack (made when there is none) and returns true when the table
    // has no metatable; with one, where a store may run a script, it clears
    // key the indexed way, leaves nothing and returns false. Then the new key
    // is pushed (and marked) above the table, the value above it, and the
    // last stores the pair in the table, raw, and pops the table.
    bool pushFieldsTableClearing(std::string_view key, int expectedKeys);
    void pushRawFieldKey(std::string_view key);
    void storeRawFieldFromStack();
    // moveLuaField of an object: deferred where the table is private.
    void moveObjectField(std::string_view oldKey, std::string_view newKey, LuaObjectPtr&& value, int expectedKeys);
    LuaObjectPtr storeDeferredFieldsNow();
    // Drops the key's deferred stores (the table itself is cleared apart),
    // or all of them.
    void forgetDeferredField(std::string_view key);
    void dropDeferredFields();
    // Pushes the field table, made when there is none (with room for
    // expectedKeys keys), marking no key.
    void pushOwnFieldsTable(int expectedKeys = 0);

    friend class LuaInterface;

    int fieldsTableRef = -1;
    // Set by the first call-out, which checks that the object is under
    // shared ownership, or once the object is pushed or handed over as a
    // bound function's result, which it is then (the pointer held says so);
    // that holds for the rest of its life.
    bool sharedOwnershipChecked = false;
    // Whether stores into the field table wait in the engine's list of
    // deferred stores (kept outside the object, which stays small).
    bool hasDeferredFields = false;
};

template<typename... Args>
int LuaObject::luaCallLuaField(std::string_view field, const Args&... args)
{
    if (!pushLuaCallField(field))
        return 0;
    int numArgs = 1;
    ((numArgs += luavalue_push(args)), ...);
    return g_luaInterface.callHandlers(numArgs, -1);
}

template<typename R, typename... Args>
R LuaObject::queryLuaField(std::string_view field, const Args&... args)
{
    const int results = luaCallLuaField(field, args...);
    return luaimpl::takeResult<R>(results);
}
