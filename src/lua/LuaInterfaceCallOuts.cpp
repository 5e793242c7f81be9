#include "lua/LuaInterface.h"

#include <algorithm>
#include <typeinfo>

#include <lua.hpp>

#include "lua/CheckedBuild.h"
#include "lua/LuaCallOutNames.h"
#include "lua/LuaObject.h"
#include "lua/LuaWatchedLibrary.h"

// The call-outs of objects: an object's field looked up as its __index would,
// and the answers remembered of what a class lacks (see src/lua/README.md).

using namespace luaengine;

namespace {

// The call-outs' result: a nil on top is popped (false), any other value
// stays (true).
bool keepUnlessNil(lua_State* L)
{
    if (!lua_isnil(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

} // namespace

void LuaInterface::pushObjectField(const LuaObjectPtr& object, std::string_view key)
{
    lua_State* L = luaState;
    ZANTOR_LUA_STACK_EFFECT(effect, L, 1, "an object's field look-up pushes one value");
    pushClassMetatable(*object);
    if (lua_isnil(L, -1)) {
        // No class: the userdata's own path reports it.
        lua_pop(L, 1);
        pushLuaObject(object);
        getField(key);
        lua_remove(L, -2);
        return;
    }
    const int mt = lua_gettop(L);
    const FieldKeyRefs* refs = pushFieldKey(L, key);
    pushIndexedValue(mt, mt + 1, 0, &object, refs ? refs->getter : -1);
    // mt, key, value: the value alone stays.
    lua_replace(L, mt);
    lua_pop(L, 1);
}

bool LuaInterface::pushObjectCallField(LuaObject& object, std::string_view key)
{
    // The common answer, kept small (it calls nothing, so it saves no
    // registers): a class known to lack the key, and an object whose field
    // table cannot hold it. A long key is confirmed past it.
    const KeyMemoEntry* memo = knownKeyMemoEntry<true>(key, &typeid(object));
    if (memo && memo->lacksGeneration == classTablesGeneration && !object.fieldsMayHold(key)) [[likely]] {
        ZANTOR_CHECK(memo->cached->first == key, "the call-out name memo holds the name asked for");
        if constexpr (checked::enabled)
            checkCallFieldMissing(object, key);
        return false;
    }
    ZANTOR_LUA_STACK_EFFECT(effect, luaState, 0, "a call-out's look-up pushes the value and the object, or nothing");
    effect.orEffect(2);
    return lookUpObjectCallField(object, key);
}

void LuaInterface::checkCallFieldMissing(LuaObject& object, std::string_view key)
{
    // An object whose destruction has begun can no longer be pushed; its
    // look-up fails as the fast answer's caller would have.
    const LuaObjectPtr self = object.weak_from_this().lock();
    if (!self)
        return;
    pushObjectField(self, key);
    const bool missing = lua_isnil(luaState, -1);
    lua_pop(luaState, 1);
    ZANTOR_CHECK(missing, "a call-out that its fast look-up finds missing is missing for the general look-up");
}

bool LuaInterface::lookUpObjectCallField(LuaObject& object, std::string_view key)
{
    lua_State* L = luaState;
    // Finding the class metatable the first time, and learning a key, push
    // strings, which may run a collection step whose finalisers make
    // call-outs of their own (and so take memo slots): the memo entry is
    // read after both, and nothing allocates from there until it is used.
    const int mtRef = classMetatableRef(object);
    KeyMemoEntry* memo = keyMemoEntry(L, key, &typeid(object));
    // Whether the class has neither an accessor nor a method for the key,
    // asked of Lua once per generation of the class tables.
    const auto classLacks = [this, L, mtRef, memo] {
        if (memo->lacksGeneration == classTablesGeneration) [[likely]]
            return true;
        if (mtRef < 0)
            return false;
        FieldKeyRefs& refs = memo->cached->second;
        auto entry = std::find_if(refs.absentIn.begin(), refs.absentIn.end(), [mtRef](const auto& e) { return e.first == mtRef; });
        if (entry == refs.absentIn.end() || entry->second != classTablesGeneration) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, mtRef);
            const int mt = lua_gettop(L);
            const bool lacks = classChainLacks(L, mt, fieldMethodsSlot, refs.getter, indexKeyRef) &&
                               classChainLacks(L, mt, methodsSlot, refs.key, indexKeyRef);
            lua_pop(L, 1);
            if (!lacks)
                return false;
            if (entry != refs.absentIn.end())
                entry->second = classTablesGeneration;
            else
                refs.absentIn.emplace_back(mtRef, classTablesGeneration);
        }
        memo->lacksGeneration = classTablesGeneration;
        return true;
    };
    // With neither an accessor nor a method, only the object's own field
    // table can hold the field, and a raw look-up there with the key's kept
    // string runs no script and allocates nothing: the object is taken
    // under shared ownership only once something was found to call with it.
    if (memo && classLacks()) {
        if (!object.fieldsMayHold(key)) {
            if constexpr (checked::enabled)
                checkCallFieldMissing(object, key);
            return false;
        }
        const int fieldsRef = object.getFieldsTableRef();
        lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, memo->cached->second.key);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TNIL) {
            lua_pop(L, 2);
            if constexpr (checked::enabled)
                checkCallFieldMissing(object, key);
            return false;
        }
        lua_remove(L, -2);
        // An object whose destruction has begun cannot be shared any more:
        // the value found goes again, and the call-out fails as it would
        // have before looking.
        LuaObjectPtr self = object.weak_from_this().lock();
        if (!self) {
            lua_pop(L, 1);
            throw std::bad_weak_ptr();
        }
        pushLuaObject(std::move(self));
        return true;
    }
    // An accessor runs a script, which may drop every other owner: the
    // object is kept from here on.
    LuaObjectPtr self = object.shared_from_this();
    pushObjectField(self, key);
    if (!keepUnlessNil(L))
        return false;
    pushLuaObject(std::move(self));
    return true;
}
