/*
 * Encodes and decodes relay packets byte by byte, so the result does not depend on the machine's
 * byte order. The build functions share header() for the size field and the three words, append
 * their payload and return an immutable shared buffer. parse() copies the words but points into
 * the caller's bytes for the frame, so that buffer must outlive the use of the Packet.
 */
#include "net/RelayPacket.h"

namespace relay {

namespace {

uint32_t loadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void putU16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

Bytes header(size_t payload, uint32_t sessionId, uint32_t packetId, uint32_t third)
{
    Bytes out;
    out.reserve(HeaderSize + payload);
    // The size leaves out its own two bytes: a 10-byte frame gives 22 in a packet of 24 bytes.
    // MaxFrameSize keeps the sum within 16 bits (12 + 65521 = 65533).
    putU16(out, static_cast<uint16_t>(WordsSize + payload));
    putU32(out, sessionId);
    putU32(out, packetId);
    putU32(out, third);
    return out;
}

} // namespace

std::optional<Packet> parse(const uint8_t* body, size_t size)
{
    if (size < WordsSize)
        return std::nullopt;
    Packet packet;
    packet.sessionId = loadU32(body);
    packet.packetId = loadU32(body + 4);
    packet.third = loadU32(body + 8);
    // Tested first, so a packet with session id 0 is a Pong even if its packet id equals
    // ClosePacketId.
    if (packet.sessionId == 0) {
        packet.kind = Kind::Pong;
    } else if (packet.packetId == ClosePacketId) {
        packet.kind = Kind::SessionClose;
    } else {
        packet.kind = Kind::Data;
        const size_t payload = size - WordsSize;
        if (payload >= 2) {
            // The stored length excludes its own two bytes: a length of 5 means a 7-byte frame,
            // which needs a payload of at least 7.
            const size_t frameSize = 2 + (size_t(body[WordsSize]) | size_t(body[WordsSize + 1]) << 8);
            // Never take bytes that did not arrive in this packet.
            if (frameSize <= payload) {
                packet.frame = body + WordsSize;
                packet.frameSize = frameSize;
            }
        }
    }
    return packet;
}

BytesPtr buildPing(uint32_t instanceStamp, uint32_t latency)
{
    Bytes out = header(4, 0, 0, instanceStamp);
    putU32(out, latency);
    return std::make_shared<const Bytes>(std::move(out));
}

BytesPtr buildSessionOpen(uint32_t sessionId, uint16_t gamePort)
{
    return std::make_shared<const Bytes>(header(0, sessionId, 0, gamePort));
}

BytesPtr buildSessionClose(uint32_t sessionId)
{
    return std::make_shared<const Bytes>(header(0, sessionId, ClosePacketId, 0));
}

BytesPtr buildData(uint32_t sessionId, uint32_t packetId, uint32_t ack, const uint8_t* frame, size_t frameSize)
{
    Bytes out = header(frameSize, sessionId, packetId, ack);
    out.insert(out.end(), frame, frame + frameSize);
    return std::make_shared<const Bytes>(std::move(out));
}

} // namespace relay
