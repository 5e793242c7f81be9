#include "lua/LuaInterface.h"

#include <array>
#include <typeinfo>

#include <absl/container/flat_hash_map.h>
#include <lua.hpp>

#include "core/Logger.h"
#include "lua/CheckedBuild.h"
#include "lua/LuaCallOutNames.h"
#include "lua/LuaObject.h"
#include "lua/LuaWatchedLibrary.h"
#include "lua/luabinder.h"
#include "stdext/format.h"

// Classes, objects and their metamethods, bound functions, registration.

using namespace luaengine;

namespace {

// The registry references of the class metatables, by the address of the
// type's description: one pointer hash instead of hashing the type's name. A
// type described at two addresses (two shared objects) only gets a second
// reference to the same metatable.
absl::flat_hash_map<const std::type_info*, int>& metatableByTypeInfo()
{
    static absl::flat_hash_map<const std::type_info*, int> cache;
    return cache;
}

// In front of that map, the last type seen at each of a few slots picked by
// the description's address: a process has few classes, and building a tree
// pushes objects of the same one again and again.
struct MetatableMemoEntry
{
    const std::type_info* type = nullptr;
    int ref = -1;
};
constexpr size_t MetatableMemoSize = 16;
std::array<MetatableMemoEntry, MetatableMemoSize>& metatableMemo()
{
    static std::array<MetatableMemoEntry, MetatableMemoSize> memo;
    return memo;
}

} // namespace

void LuaInterface::declareClass(std::string_view className, std::string_view baseClass)
{
    lua_State* L = luaState;
    const std::string name(className);
    const bool isRoot = name == "LuaObject";

    lua_newtable(L);
    lua_pushvalue(L, -1);
    setGlobal(name);
    const int methods = lua_gettop(L);

    lua_newtable(L);
    lua_pushvalue(L, -1);
    setGlobal(name + "_fieldmethods");
    const int fieldmethods = lua_gettop(L);

    lua_newtable(L);
    lua_pushvalue(L, -1);
    setGlobal(name + "_mt");
    pushBoundFunction(&LuaInterface::objectIndexMetamethod);
    lua_setfield(L, -2, "__index");
    pushBoundFunction(&LuaInterface::objectNewIndexMetamethod);
    lua_setfield(L, -2, "__newindex");
    pushBoundFunction(&LuaInterface::objectEqMetamethod);
    lua_setfield(L, -2, "__eq");
    pushBoundFunction(&LuaInterface::objectGcMetamethod);
    lua_setfield(L, -2, "__gc");
    lua_pushvalue(L, methods);
    lua_setfield(L, -2, "methods");
    lua_pushvalue(L, fieldmethods);
    lua_setfield(L, -2, "fieldmethods");
    // The same two tables at fixed integer slots, for the metamethods.
    lua_pushvalue(L, methods);
    lua_rawseti(L, -2, methodsSlot);
    lua_pushvalue(L, fieldmethods);
    lua_rawseti(L, -2, fieldMethodsSlot);
    lua_pop(L, 1);

    // A class's methods and accessors include its base class's; a key added
    // to either table later goes through classTableNewIndex.
    const auto chainClassTable = [&](int table, const std::string& baseTable) {
        lua_newtable(L);
        if (!isRoot) {
            getGlobal(baseTable);
            lua_setfield(L, -2, "__index");
        }
        watchClassMetatable(L);
        lua_setmetatable(L, table);
    };
    const std::string base(baseClass);
    chainClassTable(methods, base);
    chainClassTable(fieldmethods, base + "_fieldmethods");
    classTablesChanged();
    lua_pop(L, 2);
    if (installObserver)
        installObserver(Installed::Class, className, baseClass);
}

void LuaInterface::declareSingleton(std::string_view name)
{
    lua_newtable(luaState);
    setGlobal(name);
    if (installObserver)
        installObserver(Installed::Singleton, name, {});
}

int LuaInterface::classMetatableRef(const LuaObject& object)
{
    const std::type_info& info = typeid(object);
    MetatableMemoEntry& memo = metatableMemo()[(reinterpret_cast<uintptr_t>(&info) >> 4) % MetatableMemoSize];
    auto& cache = metatableByTypeInfo();
    if (memo.type == &info) [[likely]] {
        ZANTOR_CHECK(cache.contains(&info) && cache.at(&info) == memo.ref, "the metatable memo names its type's metatable");
        return memo.ref;
    }
    if (const auto it = cache.find(&info); it != cache.end()) {
        memo = { &info, it->second };
        return it->second;
    }
    getGlobal(object.getClassName() + "_mt");
    if (lua_isnil(luaState, -1)) {
        lua_pop(luaState, 1);
        return -1;
    }
    const int ref = luaL_ref(luaState, LUA_REGISTRYINDEX);
    cache.emplace(&info, ref);
    memo = { &info, ref };
    return ref;
}

void LuaInterface::pushClassMetatable(const LuaObject& object)
{
    const int ref = classMetatableRef(object);
    if (ref < 0)
        lua_pushnil(luaState);
    else
        lua_rawgeti(luaState, LUA_REGISTRYINDEX, ref);
}

void LuaInterface::pushLuaObject(const LuaObjectPtr& object)
{
    pushLuaObject(LuaObjectPtr(object));
}

void LuaInterface::pushLuaObject(LuaObjectPtr&& object)
{
    // The pointer moves in once the memory is there: finalisers that a
    // collection step runs while it is allocated find the object still owned
    // by the caller.
    void* memory = lua_newuserdata(luaState, sizeof(ObjectUserdata));
    LuaObject& pushed = *object;
    pushed.sharedOwnershipChecked = true;
    new (memory) ObjectUserdata{ std::move(object), &objectUserdataTag };
    ++liveObjects;
    const int metatableRef = classMetatableRef(pushed);
    if (metatableRef < 0) {
        reportUndeclaredClass(pushed);
        return;
    }
    lua_rawgeti(luaState, LUA_REGISTRYINDEX, metatableRef);
    lua_setmetatable(luaState, -2);
}

void LuaInterface::reportUndeclaredClass(const LuaObject& object)
{
    g_logger.fatal(stdext::format_string("metatable for class '%s' not found, did you bind the C++ class?", object.getClassName()));
}

LuaObjectPtr* LuaInterface::toLuaObjectSlot(int index) { return luaimpl::objectSlot(luaState, index); }

void LuaInterface::pushBoundFunction(const LuaCppFunction& function)
{
    lua_State* L = luaState;
    auto** slot = static_cast<LuaCppFunction**>(lua_newuserdata(L, sizeof(LuaCppFunction*)));
    *slot = new LuaCppFunction(function);
    ++liveBoundFunctions;
    lua_pushlightuserdata(L, const_cast<char*>(&boundFunctionMetatableKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, &LuaInterface::callBoundFunction, 1);
}

int LuaInterface::callBoundFunction(lua_State* L)
{
    auto* function = *static_cast<LuaCppFunction**>(lua_touserdata(L, lua_upvalueindex(1)));
    // Only while the state closes can a closure run after its function was
    // collected: the finaliser of a userdata made before it (io.stdout given
    // an object metatable by a script) calls it then. Nothing is left to run.
    if (!function) [[unlikely]]
        return 0;
    LuaInterface& lua = g_luaInterface;
    int results = 0;
    bool failed = false;
    {
        // The depth is restored also when a Lua error unwinds through here.
        struct DepthGuard
        {
            int& depth;
            explicit DepthGuard(int& d) : depth(d) { ++depth; }
            ~DepthGuard() { --depth; }
        } guard(lua.nativeCallDepth);
        if (lua.objectResult && lua.objectResult->depth == 0) [[unlikely]]
            lua.objectResult->depth = lua.nativeCallDepth;
        // A new frame: nothing in it belongs to an outer call body.
        const ArgumentsGuard arguments(lua, 0);
        try {
            results = (*function)(&lua);
        } catch (const std::exception& e) {
            lua_settop(L, 0);
            const std::string trace = lua.traceback(e.what(), 0);
            const std::string error = "C++ call failed: " + trace;
            lua_pushlstring(L, error.data(), error.size());
            failed = true;
        }
    }
    if (failed)
        return lua_error(L);
    ZANTOR_CHECK(results >= 0 && results <= lua_gettop(L), "a bound function returns no more results than its frame holds");
    return results;
}

int LuaInterface::collectBoundFunction(lua_State* L)
{
    auto** slot = static_cast<LuaCppFunction**>(lua_touserdata(L, 1));
    if (slot) {
        LuaCppFunction* function = *slot;
        *slot = nullptr;
        if (function) {
            delete function;
            --g_luaInterface.liveBoundFunctions;
        }
    }
    return 0;
}

namespace {

// The key of a metamethod call as text: a number becomes its text in place,
// anything else but a string the empty text.
std::string_view keyText(lua_State* L)
{
    size_t len = 0;
    const char* k = lua_tolstring(L, 2, &len);
    if (!k) {
        lua_pushliteral(L, "");
        lua_replace(L, 2);
        return {};
    }
    return { k, len };
}

}

int LuaInterface::objectIndexMetamethod(LuaInterface* lua)
{
    lua_State* L = lua->luaState;
    lua_settop(L, 2);
    keyText(L);

    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    const int mt = lua_gettop(L);
    lua->pushIndexedValue(mt, 2, 1, lua->toLuaObjectSlot(1));
    return 1;
}

void LuaInterface::pushIndexedValue(int mt, int key, int selfIndex, const LuaObjectPtr* object, int getterRef)
{
    lua_State* L = luaState;
    ZANTOR_LUA_STACK_EFFECT(effect, L, 1, "an object's look-up pushes one value");
    const int top = lua_gettop(L);
    // Leaves the value found where the lookup started.
    auto found = [L, top] {
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
    };

    // However and whenever an accessor was stored (a plain assignment or
    // rawset), it is found: the lookup is made every time.
    lua_rawgeti(L, mt, fieldMethodsSlot);
    if (lua_istable(L, -1)) {
        if (getterRef >= 0) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, getterRef);
        } else {
            size_t keyLength = 0;
            const char* keyData = lua_tolstring(L, key, &keyLength);
            char buf[128];
            std::string fallback;
            const std::string_view getter = joinKey(buf, fallback, "get_", { keyData, keyLength });
            lua_pushlstring(L, getter.data(), getter.size());
        }
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1)) {
            if (selfIndex != 0)
                lua_pushvalue(L, selfIndex);
            else
                pushLuaObject(*object);
            callHandlers(1, 1);
            found();
            return;
        }
    }
    lua_settop(L, top);

    // Read only now: the accessor's look-up above may have run a finaliser
    // that released the table.
    const int fieldsRef = object && *object ? (*object)->getFieldsTableRef() : -1;
    if (fieldsRef >= 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsRef);
        lua_pushvalue(L, key);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            found();
            return;
        }
        lua_settop(L, top);
    }

    lua_rawgeti(L, mt, methodsSlot);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        lua_pushnil(L);
        return;
    }
    lua_pushvalue(L, key);
    lua_gettable(L, -2);
    found();
}

int LuaInterface::objectNewIndexMetamethod(LuaInterface* lua)
{
    lua_State* L = lua->luaState;
    lua_settop(L, 3);
    const std::string_view key = keyText(L);

    if (lua_getmetatable(L, 1)) {
        lua_rawgeti(L, -1, fieldMethodsSlot);
        if (lua_istable(L, -1)) {
            char buf[128];
            std::string fallback;
            const std::string_view setter = joinKey(buf, fallback, "set_", key);
            lua_pushlstring(L, setter.data(), setter.size());
            lua_gettable(L, -2);
            if (!lua_isnil(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 3);
                lua->callHandlers(2, 0);
                return 0;
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
    }

    LuaObjectPtr* slot = lua->toLuaObjectSlot(1);
    if (!slot || !*slot)
        return 0;
    (*slot)->pushOwnFieldsTable(key);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return 0;
}

int LuaInterface::objectEqMetamethod(LuaInterface* lua)
{
    LuaObjectPtr* a = lua->toLuaObjectSlot(1);
    LuaObjectPtr* b = lua->toLuaObjectSlot(2);
    lua_pushboolean(lua->luaState, a && b && a->get() == b->get());
    return 1;
}

int LuaInterface::objectGcMetamethod(LuaInterface* lua)
{
    // Called once per userdata by the collector; scripts may call it again.
    if (LuaObjectPtr* slot = lua->toLuaObjectSlot(1); slot && *slot) {
        BorrowedObject* outermost = nullptr;
        for (BorrowedObject* b = lua->borrowedObjects; b; b = b->m_outer)
            if (b->m_slot == slot)
                outermost = b;
        if (outermost)
            outermost->m_released = std::move(*slot);
        slot->reset();
        --lua->liveObjects;
    }
    return 0;
}

int LuaInterface::getFieldsTable(LuaInterface* lua)
{
    LuaObjectPtr* slot = lua->toLuaObjectSlot(1);
    if (slot && *slot && (*slot)->getFieldsTableRef() >= 0) {
        lua_rawgeti(lua->luaState, LUA_REGISTRYINDEX, (*slot)->getFieldsTableRef());
        // Handed out whole: the script may store any key in it.
        (*slot)->callOutNamesStored = true;
    } else
        lua_pushnil(lua->luaState);
    return 1;
}

void LuaInterface::addClassFunction(std::string_view className, std::string_view name, const LuaCppFunction& function)
{
    getGlobal(className);
    if (!lua_istable(luaState, -1)) {
        lua_pop(luaState, 1);
        g_logger.error(stdext::format_string("LuaInterface::addClassFunction: class '%s' is not declared", className));
        return;
    }
    pushBoundFunction(function);
    setField(name);
    lua_pop(luaState, 1);
    if (installObserver)
        installObserver(Installed::Function, className, name);
}

void LuaInterface::addGlobalFunction(std::string_view name, const LuaCppFunction& function)
{
    pushBoundFunction(function);
    setGlobal(name);
    if (installObserver)
        installObserver(Installed::Function, "global", name);
}

void LuaInterface::addSingletonFunction(std::string_view singleton, std::string_view name, const LuaCppFunction& function)
{
    getGlobal(singleton);
    pushBoundFunction(function);
    setField(name);
    lua_pop(luaState, 1);
    if (installObserver)
        installObserver(Installed::Function, singleton, name);
}

void LuaInterface::forgetClassMetatableRefs()
{
    metatableByTypeInfo().clear();
    metatableMemo().fill({});
}
