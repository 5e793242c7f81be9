#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The packets spoken with a relay server (proxy). Every packet is a u16 size
// (the bytes that follow), then u32 session id, u32 packet id, u32 third word
// and a payload, all little-endian. Session id 0 is a control packet (ping
// from the client, pong from the relay); packet id 0xFFFFFFFF closes a
// session; anything else carries one whole game transport frame.
namespace relay {

using Bytes = std::vector<uint8_t>;
using BytesPtr = std::shared_ptr<const Bytes>;

constexpr uint32_t ClosePacketId = 0xFFFFFFFF;
// The fixed words after the size field.
constexpr size_t WordsSize = 12;
// The size field plus the fixed words: where a data packet's frame begins.
constexpr size_t HeaderSize = 2 + WordsSize;
// The largest frame a client data packet carries (frame + 14 below 65536).
constexpr size_t MaxFrameSize = 65521;

enum class Kind
{
    Pong,
    SessionClose,
    Data,
};

struct Packet
{
    Kind kind = Kind::Pong;
    uint32_t sessionId = 0;
    uint32_t packetId = 0;
    uint32_t third = 0;
    // Data only: the frame, its own u16 length included; empty when the
    // frame's length runs past the received bytes (the packet is discarded).
    const uint8_t* frame = nullptr;
    size_t frameSize = 0;
};

// Classifies the `size` bytes that followed a size field; nothing when they
// are too few to be a packet (a protocol error that ends the connection).
std::optional<Packet> parse(const uint8_t* body, size_t size);

BytesPtr buildPing(uint32_t instanceStamp, uint32_t latency);
BytesPtr buildSessionOpen(uint32_t sessionId, uint16_t gamePort);
BytesPtr buildSessionClose(uint32_t sessionId);
// The frame must be non-empty and at most MaxFrameSize bytes.
BytesPtr buildData(uint32_t sessionId, uint32_t packetId, uint32_t ack, const uint8_t* frame, size_t frameSize);

} // namespace relay
