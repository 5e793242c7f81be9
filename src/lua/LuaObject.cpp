#include "lua/LuaObject.h"

#include <algorithm>
#include <cstring>

#include <absl/container/flat_hash_map.h>
#include <lua.hpp>

#include "core/Logger.h"

namespace {

// Deferred stores into an object's field table, oldest first; a key may come
// more than once (the last wins).
struct DeferredField
{
    std::string key;
    LuaObjectPtr value;
};
struct DeferredFields
{
    std::vector<DeferredField> fields;
    // The keys the table itself may hold (those of the deferred stores
    // apart): a key that only these may hold is cleared without a look-up.
    LuaFieldKeySet storedKeys;
};

// The deferred stores of every object that has some (LuaObject's
// hasDeferredFields says which do). Any change to them counts: a store under
// way learns so that a finaliser changed a list, made its stores itself or
// released its table. Never destroyed: objects may outlive static storage.
struct DeferredStores
{
    absl::flat_hash_map<const LuaObject*, DeferredFields> byObject;
    uint64_t changes = 0;
};
DeferredStores& deferredStores()
{
    static DeferredStores& stores = *new DeferredStores;
    return stores;
}

// The most stores made in one go: their key strings and userdata wait on the
// stack until the go is stored.
constexpr size_t DeferredStoresPerGo = 64;

} // namespace

LuaObject::~LuaObject()
{
    releaseLuaFieldsTable();
}

void LuaObject::releaseLuaFieldsTable()
{
    if (fieldsTableRef == -1)
        return;
    g_luaInterface.unref(fieldsTableRef);
    fieldsTableRef = -1;
    // The objects only noted for the table go with it, once the table is
    // gone: their destruction finds this object without one.
    if (hasDeferredFields)
        dropDeferredFields();
}

void LuaObject::moveObjectField(std::string_view oldKey, std::string_view newKey, LuaObjectPtr&& value, int expectedKeys)
{
    lua_State* L = g_luaInterface.getLuaState();
    if (fieldsTableRef == -1 && value) {
        pushOwnFieldsTable(expectedKeys);
        lua_pop(L, 1);
    }
    LuaFieldKeySet keys = g_luaInterface.fieldKeyBits(fieldsTableRef);
    if (value && keys != AllLuaFieldKeys) {
        // The old key goes from the table (a look-up, which may run
        // finalisers) where the table itself may hold it, then from the
        // deferred stores.
        const LuaFieldKeySet oldBit = luaFieldKeyBit(oldKey);
        if (keys & oldBit) {
            const auto it = deferredStores().byObject.find(this);
            if (it == deferredStores().byObject.end() || (it->second.storedKeys & oldBit)) {
                pushFieldsTableClearing(oldKey, 0);
                lua_pop(L, 1);
            } else {
                forgetDeferredField(oldKey);
            }
            // A finaliser that released the table meanwhile leaves the store
            // nowhere to go, as it would have gone into the table let go;
            // one that let scripts reach every table has the store made now,
            // raw as every move's (a metatable it gave the table is not
            // asked).
            if (fieldsTableRef == -1)
                return;
            keys = g_luaInterface.fieldKeyBits(fieldsTableRef);
            if (keys == AllLuaFieldKeys) {
                pushOwnFieldsTable();
                pushRawFieldKey(newKey);
                luavalue_push(std::move(value));
                storeRawFieldFromStack();
                return;
            }
        }
        DeferredStores& stores = deferredStores();
        DeferredFields& deferred = stores.byObject[this];
        if (!hasDeferredFields) {
            deferred.storedKeys = keys;
            deferred.fields.reserve(static_cast<size_t>(std::max(expectedKeys, 1)));
            hasDeferredFields = true;
        }
        g_luaInterface.markFieldKeys(fieldsTableRef, luaFieldKeyBit(newKey));
        deferred.fields.push_back({ std::string(newKey), std::move(value) });
        ++stores.changes;
        return;
    }
    // A table that a script may hold as it is, or a nil store, is stored now.
    if (pushFieldsTableClearing(oldKey, expectedKeys)) {
        pushRawFieldKey(newKey);
        luavalue_push(std::move(value));
        storeRawFieldFromStack();
    } else {
        luavalue_push(std::move(value));
        storeLuaFieldFromStack(newKey);
    }
}

void LuaObject::forgetDeferredField(std::string_view key)
{
    DeferredStores& stores = deferredStores();
    const auto it = stores.byObject.find(this);
    if (it == stores.byObject.end())
        return;
    std::vector<DeferredField>& fields = it->second.fields;
    const auto gone = std::remove_if(fields.begin(), fields.end(), [key](const DeferredField& field) { return field.key == key; });
    if (gone == fields.end())
        return;
    // The values go once the list is whole again.
    std::vector<DeferredField> dropped(std::make_move_iterator(gone), std::make_move_iterator(fields.end()));
    fields.erase(gone, fields.end());
    ++stores.changes;
    if (fields.empty()) {
        stores.byObject.erase(it);
        hasDeferredFields = false;
    }
}

void LuaObject::dropDeferredFields()
{
    DeferredStores& stores = deferredStores();
    std::vector<DeferredField> dropped;
    if (const auto it = stores.byObject.find(this); it != stores.byObject.end()) {
        dropped = std::move(it->second.fields);
        stores.byObject.erase(it);
    }
    ++stores.changes;
    hasDeferredFields = false;
    // The values go once the object and the list say so: a destruction they
    // end may change the list.
}

LuaObjectPtr LuaObject::storeDeferredFieldsNow()
{
    // The allocations below may run finalisers that drop every other owner
    // of this object. One whose destruction has begun is kept by that.
    LuaObjectPtr hold = weak_from_this().lock();
    lua_State* L = g_luaInterface.getLuaState();
    DeferredStores& stores = deferredStores();
    const int top = lua_gettop(L);
    while (hasDeferredFields) {
        // The first stores as they are now, copied: a finaliser that runs
        // while their strings and userdata are made may change the list.
        const uint64_t changes = stores.changes;
        std::vector<DeferredField> go;
        {
            const std::vector<DeferredField>& fields = stores.byObject.at(this).fields;
            go.assign(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(std::min(fields.size(), DeferredStoresPerGo)));
        }
        const int count = static_cast<int>(go.size());
        luaL_checkstack(L, 2 * count + 1, "deferred field stores");
        for (DeferredField& field : go) {
            lua_pushlstring(L, field.key.data(), field.key.size());
            g_luaInterface.pushLuaObject(std::move(field.value));
        }
        // One that changed any list (or made these stores itself, or
        // released the table) leaves these values to the collector, and the
        // list is read again.
        if (changes != stores.changes) {
            lua_settop(L, top);
            continue;
        }
        // Raw stores and stack moves run no collection step: nothing changes
        // the list from here until it is updated.
        lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsTableRef);
        for (int i = 0; i < count; ++i) {
            lua_pushvalue(L, top + 1 + 2 * i);
            lua_pushvalue(L, top + 2 + 2 * i);
            lua_rawset(L, -3);
        }
        lua_settop(L, top);
        const auto it = stores.byObject.find(this);
        std::vector<DeferredField>& fields = it->second.fields;
        // The userdata share the objects now: the list's shares go without
        // ending any of them.
        fields.erase(fields.begin(), fields.begin() + count);
        it->second.storedKeys = g_luaInterface.fieldKeyBits(fieldsTableRef);
        ++stores.changes;
        if (fields.empty()) {
            stores.byObject.erase(it);
            hasDeferredFields = false;
        }
    }
    return hold;
}

void LuaObject::storeEveryDeferredLuaField()
{
    DeferredStores& stores = deferredStores();
    while (!stores.byObject.empty()) {
        // Each leaves the list once its stores are made.
        LuaObject* const object = const_cast<LuaObject*>(stores.byObject.begin()->first);
        const LuaObjectPtr hold = object->storeDeferredFieldsNow();
    }
}

void LuaObject::dropEveryDeferredLuaField()
{
    DeferredStores& stores = deferredStores();
    while (!stores.byObject.empty()) {
        LuaObject* const object = const_cast<LuaObject*>(stores.byObject.begin()->first);
        object->dropDeferredFields();
    }
}

LuaFieldKeySet LuaObject::luaFieldKeyBit(std::string_view key)
{
    // Keys are short: a word-wise multiply mix whose top six bits depend on
    // every byte picks the bit in the key's half.
    constexpr uint64_t mul = 0xff51afd7ed558ccdull;
    uint64_t h = 0x9E3779B97F4A7C15ull * (key.size() + 1);
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, key.data() + i, sizeof word);
        h = (h ^ word) * mul;
    }
    // The last 0-7 bytes in at most two loads that may overlap (which loses
    // nothing: the length is mixed in already).
    const char* rest = key.data() + i;
    const size_t restSize = key.size() - i;
    uint64_t tail = 0;
    if (restSize >= 4) {
        uint32_t low, high;
        std::memcpy(&low, rest, sizeof low);
        std::memcpy(&high, rest + restSize - 4, sizeof high);
        tail = low | uint64_t(high) << 32;
    } else if (restSize > 0) {
        const auto byte = [rest](size_t n) { return uint64_t(static_cast<unsigned char>(rest[n])); };
        tail = byte(0) | byte(restSize / 2) << 8 | byte(restSize - 1) << 16;
    }
    h = (h ^ tail) * mul;
    const bool callOutName = key.size() > 2 && key[0] == 'o' && key[1] == 'n' && key[2] >= 'A' && key[2] <= 'Z';
    return LuaFieldKeySet(1) << ((h >> 58) + (callOutName ? 0 : 64));
}

void LuaObject::pushOwnFieldsTable(int expectedKeys)
{
    lua_State* L = g_luaInterface.getLuaState();
    if (fieldsTableRef == -1) {
        lua_createtable(L, 0, expectedKeys);
        lua_pushvalue(L, -1);
        fieldsTableRef = g_luaInterface.ref();
        g_luaInterface.newFieldsTable(fieldsTableRef);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsTableRef);
    }
}

void LuaObject::pushLuaFieldsTableFor(std::string_view key)
{
    const LuaObjectPtr hold = storeDeferredLuaFields();
    pushOwnFieldsTable();
    g_luaInterface.markFieldKeys(fieldsTableRef, luaFieldKeyBit(key));
}

void LuaObject::storeLuaFieldFromStack(std::string_view key)
{
    // stack: value
    lua_State* L = g_luaInterface.getLuaState();
    pushLuaFieldsTableFor(key);
    lua_pushlstring(L, key.data(), key.size());
    lua_pushvalue(L, -3);
    lua_settable(L, -3);
    lua_pop(L, 2);
}

void LuaObject::clearLuaField(std::string_view key)
{
    g_luaInterface.pushNil();
    storeLuaFieldFromStack(key);
}

bool LuaObject::pushFieldsTableClearing(std::string_view key, int expectedKeys)
{
    lua_State* L = g_luaInterface.getLuaState();
    // A new table holds no key and has no metatable.
    const bool made = fieldsTableRef == -1;
    pushOwnFieldsTable(expectedKeys);
    if (made)
        return true;
    // Only a script can give the table a metatable, and no script has held a
    // table whose keys are still known (one handed out, or reachable through
    // the registry, may hold any key).
    const LuaFieldKeySet keys = g_luaInterface.fieldKeyBits(fieldsTableRef);
    if (keys == AllLuaFieldKeys && lua_getmetatable(L, -1)) {
        lua_pop(L, 2);
        clearLuaField(key);
        return false;
    }
    // A key the table cannot hold needs neither its string nor a look-up.
    if ((keys & luaFieldKeyBit(key)) == 0)
        return true;
    lua_pushlstring(L, key.data(), key.size());
    lua_pushvalue(L, -1);
    lua_rawget(L, -3);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
    } else {
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    // No collection step since the look-up: the key's deferred stores go
    // with what the table held.
    if (hasDeferredFields)
        forgetDeferredField(key);
    return true;
}

void LuaObject::pushRawFieldKey(std::string_view key)
{
    const LuaFieldKeySet bit = luaFieldKeyBit(key);
    g_luaInterface.markFieldKeys(fieldsTableRef, bit);
    if (hasDeferredFields)
        deferredStores().byObject.at(this).storedKeys |= bit;
    lua_pushlstring(g_luaInterface.getLuaState(), key.data(), key.size());
}

void LuaObject::storeRawFieldFromStack()
{
    // stack: table, key, value
    lua_State* L = g_luaInterface.getLuaState();
    // An older deferred store under the key would override this one.
    if (hasDeferredFields) {
        size_t length = 0;
        const char* key = lua_tolstring(L, -2, &length);
        forgetDeferredField({ key, length });
    }
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void LuaObject::getLuaField(std::string_view key)
{
    const LuaObjectPtr hold = storeDeferredLuaFields();
    if (fieldsTableRef == -1) {
        g_luaInterface.pushNil();
        return;
    }
    g_luaInterface.getRef(fieldsTableRef);
    g_luaInterface.getField(key);
    g_luaInterface.remove(-2);
}

std::string LuaObject::getClassName() const
{
    return stdext::demangle_type(typeid(*this));
}

void LuaObject::refuseForeignThreadCall(std::string_view field)
{
    g_logger.warning("luaCallLuaField(" + std::string(field) + ") is being called outside the context of the lua call.");
}

void LuaObject::checkSharedOwnership()
{
    // Throws the standard bad weak pointer exception when the object is not
    // under shared ownership. An object once owned so stays so until it is
    // destroyed, so this is checked once; the look-up takes a share only when
    // there is something to call.
    (void)shared_from_this();
    sharedOwnershipChecked = true;
}
