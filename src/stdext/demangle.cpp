/*
 * Turns run-time type information into readable names and remembers them in one process-wide
 * table. A lookup tries the table under a shared lock, and on a miss demangles and inserts under
 * an exclusive one.
 */
#include "stdext/demangle.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace stdext {

namespace {

// Readable names never exceed what fits a 1024-byte buffer.
constexpr size_t MaxTypeNameLength = 1023;

std::string demangle(const char* mangled)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter; on failure the
    // mangled name is used instead.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    std::string name = (status == 0 && readable) ? std::string(readable.get()) : std::string(mangled);
    if (name.size() > MaxTypeNameLength)
        name.resize(MaxTypeNameLength);
    return name;
}

struct TypeNameCache
{
    std::shared_mutex mutex;
    std::unordered_map<std::type_index, std::string> names;
};

TypeNameCache& typeNameCache()
{
    // Built on first call, so static initialisers elsewhere can already ask for names.
    static TypeNameCache cache;
    return cache;
}

} // namespace

const std::string& demangle_type(const std::type_info& type)
{
    auto& cache = typeNameCache();
    const std::type_index key(type);
    {
        // The inner scope releases this lock before the exclusive one is taken; a shared_mutex
        // cannot be upgraded, and holding both would deadlock.
        std::shared_lock lock(cache.mutex);
        if (const auto it = cache.names.find(key); it != cache.names.end())
            return it->second;
    }
    // Runs unlocked, so two threads may demangle the same type; try_emplace then keeps the first
    // entry.
    std::string name = demangle(type.name());
    std::unique_lock lock(cache.mutex);
    // Map nodes never move, so the reference handed out stays valid.
    return cache.names.try_emplace(key, std::move(name)).first->second;
}

} // namespace stdext
