// Feeds arbitrary bytes to the receive side of a relay connection: a stream
// of relay packets, each classified and, when it is data, handed to a
// session's inbox. A packet too short ends the stream as it ends the
// connection. Frames must come out in id order, each within the bytes that
// arrived, and the inbox must stay within its window.
#include <cstdlib>
#include <vector>

#include "net/RelayInbox.h"
#include "net/RelayPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RelayInbox inbox;
    size_t pos = 0;
    uint32_t lastAck = 0;
    while (pos + 2 <= size) {
        const size_t length = data[pos] | data[pos + 1] << 8;
        pos += 2;
        if (length > size - pos)
            break;
        const auto packet = relay::parse(data + pos, length);
        if (!packet)
            break;
        if (packet->kind == relay::Kind::Data && packet->frameSize > 0) {
            if (packet->frame < data + pos || packet->frame + packet->frameSize > data + pos + length)
                std::abort();
            inbox.receive(packet->packetId, packet->third, packet->frame, packet->frameSize,
                          [&](const RelayInbox::Frame& frame) {
                              if (!frame || frame->size() < 2 || frame->size() > 65537)
                                  std::abort();
                          });
            if (inbox.acknowledgement() < lastAck || inbox.pendingFrames() > RelayInbox::ReorderWindow)
                std::abort();
            lastAck = inbox.acknowledgement();
        }
        pos += length;
    }
    return 0;
}
