// Feeds arbitrary bytes to the receive side of the game transport: the first
// byte picks the options (checksum, sequence numbers, XTEA), the next 16 the
// XTEA key, the rest is a stream of frames as they come off the connection.
// Every frame is placed as the protocol places it, refused when its length
// does not fit the buffer, and unframed; a frame that passes must leave its
// body at offset 8 inside the buffer.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FramingInput.h"
#include "net/TransportFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const fuzzing::FramingInput input = fuzzing::readFramingInput(data, size);
    const framing::Options& options = input.options;
    const framing::XteaKey& key = input.key;
    size_t pos = input.streamAt;

    static std::vector<uint8_t> buffer(65536), scratch(65536);
    framing::RawInflater inflater;
    while (pos + 2 <= size) {
        const uint32_t length = data[pos] | data[pos + 1] << 8;
        pos += 2;
        const uint32_t headerPos = 8 - options.headerSize();
        framing::ReceivedFrame frame{buffer.data(), headerPos, headerPos + 2, 2};
        if (frame.readPos + length > buffer.size())
            continue;
        const size_t available = std::min<size_t>(length, size - pos);
        std::memcpy(buffer.data() + frame.readPos, data + pos, available);
        pos += available;
        frame.size += static_cast<uint32_t>(available);
        std::string detail;
        if (framing::unframe(frame, options, key, inflater, scratch.data(), detail) != framing::FrameError::None)
            continue;
        if (frame.readPos != 8 || frame.headerPos + frame.size < frame.readPos || frame.headerPos + frame.size > 65536)
            std::abort();
    }
    return 0;
}
