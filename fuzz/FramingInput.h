#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/TransportFraming.h"

namespace fuzzing {

// The input of the transport targets: the first byte picks the framing
// options (bit 0 checksum, bit 1 sequence numbers, bit 2 XTEA), the next 16
// are the XTEA key, the rest (from streamAt) is the stream of frames.
struct FramingInput
{
    framing::Options options;
    framing::XteaKey key{};
    size_t streamAt = 0;
};

// For a non-empty input.
inline FramingInput readFramingInput(const uint8_t* data, size_t size)
{
    FramingInput input;
    input.options.checksum = data[0] & 1;
    input.options.sequenced = data[0] & 2;
    input.options.xtea = data[0] & 4;
    std::memcpy(input.key.data(), data + 1, std::min<size_t>(16, size - 1));
    input.streamAt = std::min<size_t>(17, size);
    return input;
}

} // namespace fuzzing
