/*
 * Computes checksums, encrypts, decrypts and compresses byte strings for wire messages. The two
 * cipher routines rewrite part of the caller's string and keep its length, while the deflate
 * returns a new string. Block words pass through the little-endian load and store helpers, so the
 * result does not depend on the host's byte order. No state is kept between calls.
 */
#include "support/WireCrypto.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <zlib.h>

namespace testsupport::wire {

uint32_t loadU32(const char* p)
{
    uint32_t v = 0;
    // Each byte goes through uint8_t first, since a negative char would sign-extend into the
    // higher bits. The bytes 01 02 00 00 give 0x0201, or 513.
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(p[i])) << (8 * i);
    return v;
}

uint16_t loadU16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }

void storeU32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i));
}

std::string u16Bytes(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

uint32_t adler32(const std::string& bytes, size_t from)
{
    uint32_t a = 1, b = 0;
    for (size_t i = from; i < bytes.size(); ++i) {
        a = (a + uint8_t(bytes[i])) % 65521;
        b = (b + a) % 65521;
    }
    // The single byte 0x61 makes both sums 98, so the result is 0x00620062; an empty range gives
    // 1.
    return (b << 16) | a;
}

void xtea(std::string& data, size_t from, const std::array<uint32_t, 4>& k, bool encrypt)
{
    // A tail shorter than 8 bytes stays as it is: 20 bytes from 0 make two blocks and leave 4
    // bytes untouched.
    for (size_t at = from; at + 8 <= data.size(); at += 8) {
        uint32_t v0 = loadU32(&data[at]), v1 = loadU32(&data[at + 4]);
        const uint32_t delta = 0x9E3779B9;
        if (encrypt) {
            uint32_t sum = 0;
            for (int i = 0; i < 32; ++i) {
                v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
                sum += delta;
                v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
            }
        } else {
            // Starts from the sum that encryption ends with, modulo 2^32, and undoes the two
            // half-rounds in reverse order.
            uint32_t sum = delta * 32;
            for (int i = 0; i < 32; ++i) {
                v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
                sum -= delta;
                v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
            }
        }
        storeU32(&data[at], v0);
        storeU32(&data[at + 4], v1);
    }
}

bool rsaDecrypt(EVP_PKEY* key, std::string& data, size_t from, size_t size)
{
    if (!key || from + size > data.size())
        return false;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    if (!ctx)
        return false;
    std::string out(size, '\0');
    size_t outSize = size;
    // Without padding the input must be as long as the key's modulus, and the output keeps that
    // length, leading zeros included.
    const bool ok = EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
                    EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &outSize,
                                     reinterpret_cast<const unsigned char*>(data.data() + from), size) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok || outSize != size)
        return false;
    // Reached only on full success, so data is unchanged whenever the result is false.
    data.replace(from, size, out);
    return true;
}

std::optional<std::string> rawDeflate(const std::string& bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // The bound leaves room for the whole stream in a single Z_FINISH call, so any result but
    // Z_STREAM_END is a failure.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    return out;
}

} // namespace testsupport::wire
