#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace testsupport {

// The game transport's arithmetic as the fake servers compute it on their
// side: little-endian integers, Adler-32, XTEA, raw RSA and raw deflate.
namespace wire {

uint16_t loadU16(const char* p);
uint32_t loadU32(const char* p);
void storeU32(char* p, uint32_t v);
std::string u16Bytes(uint16_t v);

// Adler-32 of the bytes from `from` on.
uint32_t adler32(const std::string& bytes, size_t from = 0);
// XTEA over every whole 8-byte block from `from` on, in place.
void xtea(std::string& data, size_t from, const std::array<uint32_t, 4>& key, bool encrypt);
// Deciphers `size` bytes at `from` in place with the private key, without
// padding; false when they do not decipher.
bool rsaDecrypt(EVP_PKEY* key, std::string& data, size_t from, size_t size);
// Raw deflate (no zlib header or trailer) of the bytes, or nothing.
std::optional<std::string> rawDeflate(const std::string& bytes);

} // namespace wire

} // namespace testsupport
