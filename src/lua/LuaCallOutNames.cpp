/*
 * Keeps each call-out name once as a pair of registry references, with memo entries that point at
 * them. A memo miss goes through learnKeyMemoEntry to fieldKeyRefs, which makes the references on
 * first use.
 */
#include "lua/LuaCallOutNames.h"

#include <algorithm>

namespace luaengine {

KeyMemoEntry* learnKeyMemoEntry(lua_State* L, KeyMemoEntry* pair, std::string_view key, const std::type_info* type)
{
    // Asked before the pair is touched, so that a refusal past the cap leaves both older entries
    // in place.
    FieldKeyCache::value_type* cached = fieldKeyRefs(L, key);
    if (!cached)
        return nullptr;
    pair[1] = pair[0];
    pair[0] = KeyMemoEntry{ key.data(), key.size(), type, cached, 0, {} };
    // Of a 40-byte key only 32 bytes are copied; holds compares such a key with the cached name
    // instead.
    std::memcpy(pair[0].text, key.data(), std::min(key.size(), KeyMemoEntry::InlineText));
    return &pair[0];
}

std::string_view joinKey(char (&buf)[128], std::string& fallback, std::string_view prefix, std::string_view key)
{
    // With "get_" a key of up to 124 bytes fits.
    if (prefix.size() + key.size() <= sizeof(buf)) {
        std::memcpy(buf, prefix.data(), prefix.size());
        // An empty key's view may hold no address at all.
        if (!key.empty())
            std::memcpy(buf + prefix.size(), key.data(), key.size());
        return { buf, prefix.size() + key.size() };
    }
    fallback.assign(prefix);
    fallback.append(key);
    return fallback;
}

FieldKeyCache::value_type* fieldKeyRefs(lua_State* L, std::string_view key)
{
    auto& keys = fieldKeyCache();
    auto cached = keys.find(absl::string_view(key.data(), key.size()));
    if (cached != keys.end())
        return &*cached;
    if (keys.size() >= MaxFieldKeys)
        return nullptr;
    lua_pushlstring(L, key.data(), key.size());
    const int keyRef = luaL_ref(L, LUA_REGISTRYINDEX);
    char buf[128];
    std::string fallback;
    const std::string_view getter = joinKey(buf, fallback, "get_", key);
    lua_pushlstring(L, getter.data(), getter.size());
    const int getterRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return &*keys.emplace(std::string(key), FieldKeyRefs{ keyRef, getterRef, {} }).first;
}

void forgetCallOutNames()
{
    // Both go together, because the memo's entries point into the cache's nodes.
    keyMemo().fill({});
    fieldKeyCache().clear();
}

} // namespace luaengine
