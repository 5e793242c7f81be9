#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include <zlib.h>

// The pieces of the game transport framing that need nothing but bytes: the
// Adler-32 checksum, XTEA, the raw inflate of compressed frames, and the
// checking and stripping of a received frame's header. The protocol applies
// them to its message buffers; the fuzz target drives the receive side alone.
namespace framing {

using XteaKey = std::array<uint32_t, 4>;

struct Options
{
    bool checksum = false;
    bool sequenced = false;
    bool xtea = false;

    // The header in front of a body: size, then the 4-byte field, then the
    // enciphered block's inner length.
    uint32_t headerSize() const { return 2 + ((checksum || sequenced) ? 4 : 0) + (xtea ? 2 : 0); }
};

// Why a received frame was refused; each ends the link.
enum class FrameError
{
    None = 0,
    InvalidChecksum = 1,
    InvalidEncryptedSize = 2,
    InvalidDecryptedSize = 3,
    DecompressFailed = 4,
    DecompressedEmpty = 5,
    TooLarge = 6,
    TooShort = 7,
};

const std::error_category& frameErrorCategory();
std::error_code make_error_code(FrameError error);

uint32_t adler32(const uint8_t* bytes, size_t count);

// Both work in place on whole 8-byte blocks (`count` a multiple of 8),
// running the 32 cycles as passes over all blocks.
void xteaEncrypt(uint8_t* bytes, size_t count, const XteaKey& key);
void xteaDecrypt(uint8_t* bytes, size_t count, const XteaKey& key);

// A raw deflate stream (no zlib header or trailer), reset after each frame
// so every compressed frame inflates on its own.
class RawInflater
{
public:
    RawInflater();
    ~RawInflater();
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // Inflates all of the input in one call into out; the produced count, or
    // -1 with zlib's error text in `error`.
    int64_t inflate(const uint8_t* in, size_t inCount, uint8_t* out, size_t outCapacity, std::string& error);

private:
    z_stream m_stream{};
    bool m_ready = false;
};

// A received frame inside a 65536-byte buffer: `headerPos` is where the size
// field was placed, `readPos` just after it, and `size` counts the bytes from
// `headerPos` (size field included).
struct ReceivedFrame
{
    uint8_t* buffer = nullptr;
    uint32_t headerPos = 0;
    uint32_t readPos = 0;
    uint32_t size = 0;
};

// Checks and strips the 4-byte field, the XTEA layer and compression, in
// place, so that afterwards the body lies from readPos (offset 8) to
// headerPos + size. `scratch` holds 65536 bytes for inflating. On failure the
// frame is left as it was found or partly deciphered, and `detail` names
// zlib's error for DecompressFailed.
FrameError unframe(ReceivedFrame& frame, const Options& options, const XteaKey& key, RawInflater& inflater,
                   uint8_t* scratch, std::string& detail);

} // namespace framing

template<>
struct std::is_error_code_enum<framing::FrameError> : std::true_type
{
};
