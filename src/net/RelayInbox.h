#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "net/RelayPacket.h"

// The session side of relaying: outgoing packets kept until the far side
// acknowledges them, and incoming frames that may arrive through several
// proxies, more than once and out of order, put back in order so that each
// reaches the transport exactly once. Worker thread only.
class RelayInbox
{
public:
    using Frame = std::shared_ptr<std::vector<uint8_t>>;
    using Deliver = std::function<void(const Frame&)>;

    // The next outgoing packet id (1, 2, 3 ...) and the acknowledgement that
    // goes with it.
    uint32_t takeOutgoingId() { return m_nextOutgoingId++; }
    uint32_t acknowledgement() const { return m_nextExpectedId - 1; }

    void keepUnacknowledged(uint32_t packetId, const relay::BytesPtr& packet) { m_unacknowledged[packetId] = packet; }
    const std::map<uint32_t, relay::BytesPtr>& unacknowledged() const { return m_unacknowledged; }

    // How far ahead of the expected id a frame is still kept; a relay cannot
    // make the session hold more than this many frames.
    static constexpr uint32_t ReorderWindow = 4096;

    // Handles one data packet; false when it was an old copy (or one too far
    // ahead) and ignored.
    // Frames that have become due are handed to `deliver` in id order.
    bool receive(uint32_t packetId, uint32_t ack, const uint8_t* frame, size_t frameSize, const Deliver& deliver);

    size_t pendingFrames() const { return m_reorder.size(); }

private:
    uint32_t m_nextExpectedId = 1;
    uint32_t m_nextOutgoingId = 1;
    std::map<uint32_t, Frame> m_reorder;
    std::map<uint32_t, relay::BytesPtr> m_unacknowledged;
};
