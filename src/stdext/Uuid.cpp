/*
 * Parses and prints UUIDs and builds the version 4 and version 5 kinds. Both builders fill 16
 * bytes, from random words or from a SHA-1 digest, and then overwrite the version and variant
 * bits. Text and bytes run in the same order, high nibble first.
 */
#include "stdext/Uuid.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace uuids {

std::optional<uuid> uuid::from_string(std::string_view text)
{
    // Must precede front(), which is undefined on an empty view.
    if (text.empty())
        return std::nullopt;
    if (text.front() == '{') {
        if (text.size() < 2 || text.back() != '}')
            return std::nullopt;
        text = text.substr(1, text.size() - 2);
    }

    std::array<uint8_t, 16> bytes{};
    size_t digits = 0;
    for (const char c : text) {
        if (c == '-')
            continue;
        int nibble;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        else
            return std::nullopt;
        // Stops a 33rd digit before it would index past the 16 bytes.
        if (digits == 32)
            return std::nullopt;
        auto& byte = bytes[digits / 2];
        // An even digit sets the high nibble and an odd one fills the low: '4' then 'f' gives
        // 0x40, then 0x4F.
        byte = static_cast<uint8_t>(digits % 2 == 0 ? nibble << 4 : byte | nibble);
        ++digits;
    }
    // Catches short input, including "{}" and text made of dashes alone.
    if (digits != 32)
        return std::nullopt;
    return uuid(bytes);
}

std::string to_string(const uuid& id)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text = "00000000-0000-0000-0000-000000000000";
    size_t pos = 0;
    for (const uint8_t b : id.bytes()) {
        // Steps over the dashes already in the template; after four bytes, for example, pos is 8
        // and moves to 9.
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23)
            ++pos;
        text[pos++] = Digits[b >> 4];
        text[pos++] = Digits[b & 0x0F];
    }
    return text;
}

namespace detail {

uuid make_random(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    std::array<uint8_t, 16> bytes{};
    const uint32_t words[4] = { w0, w1, w2, w3 };
    // Shifts store the lowest byte first on any host: 0x0A0B0C0D becomes 0D 0C 0B 0A.
    for (size_t i = 0; i < 4; ++i)
        for (size_t k = 0; k < 4; ++k)
            bytes[i * 4 + k] = static_cast<uint8_t>(words[i] >> (8 * k));
    // Keeps the low nibble and sets version 4, so 0xAB becomes 0x4B; the next line keeps six bits
    // under the variant, so 0xFF becomes 0xBF.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    return uuid(bytes);
}

} // namespace detail

uuid name_generator::operator()(std::string_view name) const
{
    // The owner frees the context on the throwing path as well.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const auto& ns = m_namespace.bytes();
    // The namespace bytes go in before the name; swapping them would change every generated id.
    // The chain stops at the first failing step.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 || EVP_DigestUpdate(ctx.get(), ns.data(), ns.size()) != 1 ||
        EVP_DigestUpdate(ctx.get(), name.data(), name.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length < 16)
        throw std::runtime_error("uuids::name_generator: SHA-1 digest failed");

    // SHA-1 yields 20 bytes, of which the first 16 are used.
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = digest[i];
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    return uuid(bytes);
}

} // namespace uuids
