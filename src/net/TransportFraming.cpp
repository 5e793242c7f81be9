/*
 * Strips a received transport frame down to its plain body, in place, and supplies the checksum,
 * cipher and inflate steps this takes. unframe works from the outside in: the 4-byte field, then
 * deciphering and the inner length, then decompression through the scratch buffer, with readPos
 * and size adjusted at each layer. The order is fixed, since the checksum covers the bytes as
 * received and the compression flag sits outside the enciphered part. Only RawInflater carries
 * state from call to call, and it resets its stream after each frame.
 */
#include "net/TransportFraming.h"

#include <algorithm>
#include <cstring>

namespace framing {

namespace {

constexpr uint32_t BufferSize = 65536;
constexpr uint32_t Delta = 0x9E3779B9;

// Reads little-endian whatever the host's byte order. Each byte is widened before its shift,
// because a byte of 128 or more shifted by 24 would not fit a signed int.
uint32_t loadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void storeU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

class FrameErrorCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "game transport"; }
    std::string message(int value) const override
    {
        switch (static_cast<FrameError>(value)) {
            case FrameError::None: return "Success";
            case FrameError::InvalidChecksum: return "got a network message with invalid checksum";
            case FrameError::InvalidEncryptedSize: return "invalid encrypted network message";
            case FrameError::InvalidDecryptedSize: return "invalid decrypted network message";
            case FrameError::DecompressFailed: return "failed to decompress message";
            case FrameError::DecompressedEmpty: return "invalid size of decompressed message";
            case FrameError::TooLarge: return "network message too large";
            case FrameError::TooShort: return "network message too short";
        }
        return "unknown game transport error";
    }
};

} // namespace

const std::error_category& frameErrorCategory()
{
    // Error categories compare by address, so every code must refer to this one object.
    static const FrameErrorCategory category;
    return category;
}

// Together with the is_error_code_enum specialisation this lets a FrameError convert to
// std::error_code by itself. None becomes 0, which tests as no error.
std::error_code make_error_code(FrameError error) { return {static_cast<int>(error), frameErrorCategory()}; }

uint32_t adler32(const uint8_t* bytes, size_t count)
{
    // With a null buffer zlib returns the starting value, 1, which is therefore also the checksum
    // of zero bytes.
    uLong sum = ::adler32(0L, Z_NULL, 0);
    // zlib takes a 32-bit length per call.
    while (count > 0) {
        // Chunks are at most 1 GiB and carry the running sum on, so 2.5 GiB goes in as 1, 1 and
        // 0.5 with the same result as a single pass.
        const uInt chunk = count > 0x40000000 ? 0x40000000 : static_cast<uInt>(count);
        sum = ::adler32(sum, bytes, chunk);
        bytes += chunk;
        count -= chunk;
    }
    return static_cast<uint32_t>(sum);
}

// The blocks are processed in groups: each group's words are taken apart
// into v0 and v1 lanes once, run through all 32 cycles, and put back, so the
// compiler can run the independent blocks of a group side by side. The
// result equals enciphering each block on its own.
namespace {

constexpr size_t Group = 16;

// The lanes only vectorise with the full optimiser.
#if defined(__GNUC__) && !defined(__clang__)
#define ZANTOR_XTEA_OPTIMIZE [[gnu::optimize("O3")]]
#else
#define ZANTOR_XTEA_OPTIMIZE
#endif

// blocks must not exceed Lanes, because it indexes the lane arrays, and bytes must hold blocks * 8
// bytes.
template<bool Encipher, size_t Lanes = Group>
ZANTOR_XTEA_OPTIMIZE void xteaGroup(uint8_t* bytes, size_t blocks, const XteaKey& key)
{
    // A last, shorter group runs its unused lanes on zeros.
    uint32_t v0[Lanes]{}, v1[Lanes]{};
    for (size_t b = 0; b < blocks; ++b) {
        v0[b] = loadU32(bytes + b * 8);
        v1[b] = loadU32(bytes + b * 8 + 4);
    }
    if constexpr (Encipher) {
        uint32_t sum = 0;
        for (int cycle = 0; cycle < 32; ++cycle) {
            // Both round values depend only on sum and the key, so they are worked out once per
            // cycle for all lanes.
            const uint32_t first = sum + key[sum & 3];
            sum += Delta;
            const uint32_t second = sum + key[(sum >> 11) & 3];
            for (size_t b = 0; b < Lanes; ++b)
                v0[b] += (((v1[b] << 4) ^ (v1[b] >> 5)) + v1[b]) ^ first;
            // This pass needs the v0 values just updated, so the two loops cannot be swapped.
            for (size_t b = 0; b < Lanes; ++b)
                v1[b] += (((v0[b] << 4) ^ (v0[b] >> 5)) + v0[b]) ^ second;
        }
    } else {
        // The sum that enciphering ends with; the product wraps modulo 2^32 to 0xC6EF3720.
        uint32_t sum = Delta * 32;
        for (int cycle = 0; cycle < 32; ++cycle) {
            // Undoes a cycle backwards: the second half first, with the sum as it stood then, and
            // the first half after stepping the sum back.
            const uint32_t second = sum + key[(sum >> 11) & 3];
            sum -= Delta;
            const uint32_t first = sum + key[sum & 3];
            for (size_t b = 0; b < Lanes; ++b)
                v1[b] -= (((v0[b] << 4) ^ (v0[b] >> 5)) + v0[b]) ^ second;
            for (size_t b = 0; b < Lanes; ++b)
                v0[b] -= (((v1[b] << 4) ^ (v1[b] >> 5)) + v1[b]) ^ first;
        }
    }
    for (size_t b = 0; b < blocks; ++b) {
        storeU32(bytes + b * 8, v0[b]);
        storeU32(bytes + b * 8 + 4, v1[b]);
    }
}

// The few blocks left after the full groups (all of a small message's)
// each run alone: sixteen lanes for one block would be sixteen times the work.
constexpr size_t FewBlocks = 3;

template<bool Encipher>
void xtea(uint8_t* bytes, size_t count, const XteaKey& key)
{
    const size_t blocks = count / 8;
    size_t done = 0;
    // Four or more remaining blocks go as a group, fewer run singly. With 37 blocks the groups
    // take 16, 16 and 5, and done ends at 48, so the loop below does nothing; with 35 they take 16
    // and 16, and three blocks run alone.
    for (; done + FewBlocks < blocks; done += Group)
        xteaGroup<Encipher>(bytes + done * 8, std::min(Group, blocks - done), key);
    for (; done < blocks; ++done)
        xteaGroup<Encipher, 1>(bytes + done * 8, 1, key);
}

} // namespace

void xteaEncrypt(uint8_t* bytes, size_t count, const XteaKey& key) { xtea<true>(bytes, count, key); }

void xteaDecrypt(uint8_t* bytes, size_t count, const XteaKey& key) { xtea<false>(bytes, count, key); }

// Negative window bits select raw deflate, and 15 allows the largest window, 32 KiB.
RawInflater::RawInflater() { m_ready = inflateInit2(&m_stream, -15) == Z_OK; }

RawInflater::~RawInflater()
{
    if (m_ready)
        inflateEnd(&m_stream);
}

int64_t RawInflater::inflate(const uint8_t* in, size_t inCount, uint8_t* out, size_t outCapacity, std::string& error)
{
    if (!m_ready) {
        error = "inflate stream not initialised";
        return -1;
    }
    m_stream.next_in = const_cast<Bytef*>(in);
    m_stream.avail_in = static_cast<uInt>(inCount);
    m_stream.next_out = out;
    m_stream.avail_out = static_cast<uInt>(outCapacity);
    // With Z_FINISH, a stream that does not end within the input and the output room yields
    // Z_BUF_ERROR, so a truncated or oversized body is refused rather than returned in part.
    const int result = ::inflate(&m_stream, Z_FINISH);
    const int64_t produced = static_cast<int64_t>(outCapacity - m_stream.avail_out);
    if (result != Z_OK && result != Z_STREAM_END) {
        // zlib sets msg only for some errors, hence the fallback. It must be copied before the
        // reset, which clears it.
        error = m_stream.msg ? m_stream.msg : zError(result);
        inflateReset(&m_stream);
        return -1;
    }
    inflateReset(&m_stream);
    return produced;
}

FrameError unframe(ReceivedFrame& frame, const Options& options, const XteaKey& key, RawInflater& inflater,
                   uint8_t* scratch, std::string& detail)
{
    // Computed afresh from the frame on each call, since readPos and size move as layers are
    // stripped. Signed, so a readPos past the end gives a negative count instead of a huge one.
    const auto unread = [&frame]() -> int64_t {
        return static_cast<int64_t>(frame.headerPos) + frame.size - frame.readPos;
    };
    bool compressed = false;
    if (options.sequenced || options.checksum) {
        if (unread() < 4)
            return FrameError::TooShort;
        const uint32_t field = loadU32(frame.buffer + frame.readPos);
        frame.readPos += 4;
        // sequenced wins when both options are set: the field's top bit then marks a compressed
        // body and no checksum is compared.
        if (options.sequenced) {
            compressed = (field & 0x80000000u) != 0;
        } else if (field != adler32(frame.buffer + frame.readPos, static_cast<size_t>(unread()))) {
            frame.readPos -= 4;
            return FrameError::InvalidChecksum;
        }
    }
    if (options.xtea) {
        const int64_t enciphered = unread();
        // Passing this guarantees at least one whole block, so the two length bytes read below
        // exist.
        if (enciphered <= 0 || enciphered % 8 != 0)
            return FrameError::InvalidEncryptedSize;
        xteaDecrypt(frame.buffer + frame.readPos, static_cast<size_t>(enciphered), key);
        const uint32_t inner = uint32_t(frame.buffer[frame.readPos]) | uint32_t(frame.buffer[frame.readPos + 1]) << 8;
        // The rest of the last block is padding. With 24 enciphered bytes and an inner length of
        // 17, 19 are used, size drops by 5 and 17 stay unread; an inner length of 23 would need 25
        // and is refused.
        if (static_cast<int64_t>(inner) + 2 > enciphered)
            return FrameError::InvalidDecryptedSize;
        frame.readPos += 2;
        frame.size -= static_cast<uint32_t>(enciphered - (inner + 2));
    }
    if (compressed) {
        const int64_t produced = inflater.inflate(frame.buffer + frame.readPos, static_cast<size_t>(unread()), scratch,
                                                  BufferSize, detail);
        if (produced < 0)
            return FrameError::DecompressFailed;
        if (produced == 0)
            return FrameError::DecompressedEmpty;
        // The body is copied back to readPos, not to the buffer's start, so with readPos at 8 at
        // most 65528 bytes fit.
        if (static_cast<int64_t>(frame.readPos) + produced > BufferSize)
            return FrameError::TooLarge;
        std::memcpy(frame.buffer + frame.readPos, scratch, static_cast<size_t>(produced));
        // size counts from headerPos again: with headerPos 2, readPos 8 and 100 bytes produced it
        // becomes 106, so the body ends at 108.
        frame.size = static_cast<uint32_t>(produced) + (frame.readPos - frame.headerPos);
    }
    return FrameError::None;
}

} // namespace framing
