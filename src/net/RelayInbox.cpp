/*
 * Turns frames that arrive repeatedly or out of order into one ordered stream, parking early ones
 * until the gap before them fills.
 */
#include "net/RelayInbox.h"

bool RelayInbox::receive(uint32_t packetId, uint32_t ack, const uint8_t* frame, size_t frameSize, const Deliver& deliver)
{
    if (packetId < m_nextExpectedId || packetId - m_nextExpectedId >= ReorderWindow)
        return false;
    // Acknowledgements are cumulative: ack 3 drops packets 1 to 3 and keeps 4.
    m_unacknowledged.erase(m_unacknowledged.begin(), m_unacknowledged.upper_bound(ack));
    if (!m_reorder.count(packetId))
        m_reorder.emplace(packetId, std::make_shared<std::vector<uint8_t>>(frame, frame + frameSize));
    if (packetId != m_nextExpectedId)
        return true;
    while (!m_reorder.empty() && m_reorder.begin()->first == m_nextExpectedId) {
        // Advanced before the delivery, so acknowledgement() already covers this frame inside the
        // callback.
        ++m_nextExpectedId;
        Frame due = std::move(m_reorder.begin()->second);
        m_reorder.erase(m_reorder.begin());
        if (deliver)
            deliver(due);
    }
    return true;
}
