#pragma once

// The names of call-outs as the engine keeps them: each name's string and
// its "get_" accessor name kept referenced in the registry, so that asking
// for a callback neither hashes a new string into the state nor leaves one
// for the collector, and a memo in front of them that finds native code's
// names (a few, asked again and again from the same storage) by their
// address. Also what each class was seen to lack (lua/LuaInterfaceCallOuts.cpp).
// Lua thread only.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <absl/container/node_hash_map.h>
#include <lua.hpp>

#include "lua/CheckedBuild.h"

namespace luaengine {

// The key strings of the call-out lookups, kept referenced so that asking for
// a callback neither hashes a new string into the state nor leaves one for the
// collector: the field name and its "get_" accessor name. Beside them, the
// classes (by metatable reference) whose accessor and method chains were seen
// to lack the field, and in which generation of the class tables. The names
// come from native code, a small fixed set; the cap only guards against a
// caller that makes names up. The entries keep their address for the life of
// the state (the memo below points at them).
struct FieldKeyRefs
{
    int key;
    int getter;
    std::vector<std::pair<int, uint64_t>> absentIn;
};
constexpr size_t MaxFieldKeys = 512;
using FieldKeyCache = absl::node_hash_map<std::string, FieldKeyRefs>;
inline FieldKeyCache& fieldKeyCache()
{
    static FieldKeyCache cache;
    return cache;
}

// The kept references of a key, made on first use; null past the cap.
FieldKeyCache::value_type* fieldKeyRefs(lua_State* L, std::string_view key);

// A memo in front of the key cache. Native code asks for the same few names
// again and again, mostly from the same storage (a literal, a style's class
// name): the text's address and length, and the class of the object asked,
// pick a pair of slots, and one comparison of the text confirms an entry, so
// that a call-out hashes no text. Beside the key's references, an entry
// keeps the generation of the class tables in which that class was seen to
// lack both an accessor and a method for the key (0: not known to).
struct KeyMemoEntry
{
    // A copy of a text of up to 32 bytes, so that confirming a key (native
    // code's names are short) reads no memory but the entry's and the key's.
    static constexpr size_t InlineText = 32;

    const char* data = nullptr;
    size_t size = 0;
    const std::type_info* type = nullptr;
    FieldKeyCache::value_type* cached = nullptr;
    uint64_t lacksGeneration = 0;
    char text[InlineText] = {};

    // ShortOnly leaves a key past the inline copy unconfirmed (false), so
    // that the check calls nothing.
    template<bool ShortOnly = false>
    [[gnu::always_inline]] bool holds(std::string_view key, const std::type_info* asked) const
    {
        // The same address may hold another text by now (a reused buffer):
        // the text itself decides.
        if (!cached || data != key.data() || size != key.size() || type != asked)
            return false;
        if (size <= InlineText) {
            const bool same = sameShortText(text, key.data(), size);
            ZANTOR_CHECK(same == (cached->first == key), "a call-out name's memo compares its text as the name itself does");
            return same;
        }
        return !ShortOnly && std::memcmp(cached->first.data(), key.data(), size) == 0;
    }

    // Compares n <= 32 bytes as words that may overlap, read within the
    // texts.
    [[gnu::always_inline]] static bool sameShortText(const char* a, const char* b, size_t n)
    {
        const auto word64 = [](const char* p) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            return w;
        };
        const auto word32 = [](const char* p) {
            uint32_t w;
            std::memcpy(&w, p, sizeof w);
            return w;
        };
        if (n >= 16)
            return word64(a) == word64(b) && word64(a + 8) == word64(b + 8) && word64(a + n - 16) == word64(b + n - 16) &&
                word64(a + n - 8) == word64(b + n - 8);
        if (n >= 8)
            return word64(a) == word64(b) && word64(a + n - 8) == word64(b + n - 8);
        if (n >= 4)
            return word32(a) == word32(b) && word32(a + n - 4) == word32(b + n - 4);
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
};
constexpr int KeyMemoBits = 7;
inline std::array<KeyMemoEntry, size_t(1) << KeyMemoBits>& keyMemo()
{
    static std::array<KeyMemoEntry, size_t(1) << KeyMemoBits> memo;
    return memo;
}

// Fills the first slot of the pair with the key from the key cache, the
// older entry moving to the second; null past the cap.
[[gnu::noinline]] KeyMemoEntry* learnKeyMemoEntry(lua_State* L, KeyMemoEntry* pair, std::string_view key, const std::type_info* type);

// The pair of memo slots of a key asked for objects of the given class (null
// for a global's fields).
[[gnu::always_inline]] inline KeyMemoEntry* keyMemoPair(std::string_view key, const std::type_info* type)
{
    const uintptr_t mixed = reinterpret_cast<uintptr_t>(key.data()) ^ (reinterpret_cast<uintptr_t>(type) >> 3) ^ key.size();
    const size_t slot = ((mixed * 0x9E3779B97F4A7C15ull) >> (64 - KeyMemoBits)) & ~size_t(1);
    return &keyMemo()[slot];
}

// The memo entry of the key when its pair holds it, else null.
template<bool ShortOnly = false>
[[gnu::always_inline]] inline KeyMemoEntry* knownKeyMemoEntry(std::string_view key, const std::type_info* type)
{
    KeyMemoEntry* pair = keyMemoPair(key, type);
    if (pair[0].holds<ShortOnly>(key, type)) [[likely]]
        return &pair[0];
    if (pair[1].holds<ShortOnly>(key, type))
        return &pair[1];
    return nullptr;
}

// The memo entry of the key, made from the key cache when neither slot of
// its pair holds it; null past the cap.
[[gnu::always_inline]] inline KeyMemoEntry* keyMemoEntry(lua_State* L, std::string_view key, const std::type_info* type)
{
    if (KeyMemoEntry* known = knownKeyMemoEntry(key, type)) [[likely]]
        return known;
    return learnKeyMemoEntry(L, keyMemoPair(key, type), key, type);
}

// Pushes the key's kept string (a new one past the cap) and returns its
// references.
[[gnu::always_inline]] inline FieldKeyRefs* pushFieldKey(lua_State* L, std::string_view key)
{
    KeyMemoEntry* entry = keyMemoEntry(L, key, nullptr);
    if (!entry) {
        lua_pushlstring(L, key.data(), key.size());
        return nullptr;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, entry->cached->second.key);
    ZANTOR_CHECK(lua_type(L, -1) == LUA_TSTRING && std::string_view(lua_tostring(L, -1), lua_objlen(L, -1)) == key,
                 "a kept key string is the key's text");
    return &entry->cached->second;
}

// Builds prefix + key in buf when it fits; the view points into buf or into
// the fallback string.
std::string_view joinKey(char (&buf)[128], std::string& fallback, std::string_view prefix, std::string_view key);

// Forgets every kept name (the state closes).
void forgetCallOutNames();

} // namespace luaengine
