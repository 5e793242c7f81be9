#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace uuids {

// 16 bytes in text order; version in the high nibble of byte 6, variant in
// the two high bits of byte 8 (RFC 4122).
class uuid
{
public:
    constexpr uuid() = default;
    constexpr explicit uuid(const std::array<uint8_t, 16>& bytes) : m_bytes(bytes) {}

    // Accepts 32 hexadecimal digits in either case, optionally in braces, with
    // dashes anywhere; anything else gives no value.
    static std::optional<uuid> from_string(std::string_view text);

    constexpr bool is_nil() const
    {
        for (const uint8_t b : m_bytes)
            if (b != 0)
                return false;
        return true;
    }
    constexpr int version() const { return m_bytes[6] >> 4; }
    constexpr const std::array<uint8_t, 16>& bytes() const& { return m_bytes; }
    // A copy from a temporary, so that a reference bound to the result stays valid.
    constexpr std::array<uint8_t, 16> bytes() && { return m_bytes; }

    constexpr bool operator==(const uuid& other) const { return m_bytes == other.m_bytes; }
    constexpr bool operator!=(const uuid& other) const { return m_bytes != other.m_bytes; }

private:
    std::array<uint8_t, 16> m_bytes{};
};

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case.
std::string to_string(const uuid& id);

namespace detail {
uuid make_random(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
}

// Version 4 UUIDs from a 32-bit engine it borrows (and does not own): four
// engine outputs per UUID. Use it only on the thread that owns the engine.
template<typename Engine>
class basic_uuid_random_generator
{
public:
    static_assert(Engine::min() == 0 && Engine::max() == std::numeric_limits<uint32_t>::max(), "needs an engine of 32-bit outputs");

    explicit basic_uuid_random_generator(Engine& engine) : m_engine(engine) {}

    uuid operator()()
    {
        const auto w0 = static_cast<uint32_t>(m_engine());
        const auto w1 = static_cast<uint32_t>(m_engine());
        const auto w2 = static_cast<uint32_t>(m_engine());
        const auto w3 = static_cast<uint32_t>(m_engine());
        return detail::make_random(w0, w1, w2, w3);
    }

private:
    Engine& m_engine;
};

// Version 5 (SHA-1, name-based) UUIDs in one namespace; each call digests
// afresh. Not to be shared between threads while in use.
class name_generator
{
public:
    explicit name_generator(const uuid& namespaceId) : m_namespace(namespaceId) {}
    uuid operator()(std::string_view name) const;

private:
    uuid m_namespace;
};

} // namespace uuids
