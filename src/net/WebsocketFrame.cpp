/*
 * Builds the frames a client sends and reassembles messages from the byte pieces a server sends.
 * Between calls FrameReader keeps the bytes of an unfinished frame in m_pending and the fragments
 * of an unfinished data message in m_message. feed takes one whole frame after another, judges
 * each header before waiting for its payload, and appends finished messages to out. After a
 * failure or a close frame, further bytes are ignored.
 */
#include "net/WebsocketFrame.h"

#include "stdext/string.h"

#include <algorithm>

namespace websocket {

std::string encodeClientFrame(uint8_t first, std::string_view payload, const std::array<uint8_t, 4>& mask)
{
    std::string frame;
    const uint64_t length = payload.size();
    // The longest header takes 14 bytes: 2, then 8 of extended length, then 4 of mask.
    frame.reserve(payload.size() + 14);
    frame.push_back(static_cast<char>(first));
    // 0x80 is the mask bit; the values 126 and 127 announce a 16-bit or 64-bit big-endian length.
    // A payload of 300 bytes gives 0xFE, 0x01, 0x2C.
    if (length <= 125) {
        frame.push_back(static_cast<char>(0x80 | length));
    } else if (length <= 0xFFFF) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(length >> 8));
        frame.push_back(static_cast<char>(length & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    frame.append(reinterpret_cast<const char*>(mask.data()), mask.size());
    const size_t start = frame.size();
    frame.append(payload);
    // The mask repeats every four bytes, counted from the start of the payload and not of the
    // frame.
    for (size_t i = 0; i < payload.size(); ++i)
        frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i & 3]);
    return frame;
}

std::string closePayload(uint16_t code, std::string_view reason)
{
    std::string payload;
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    // A control frame carries at most 125 bytes and the code takes two of them.
    payload.append(reason.substr(0, 123));
    return payload;
}

bool isValidCloseCode(uint16_t code)
{
    // 1005 and 1006 stay out because they only report a close locally and must not appear in a
    // frame.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// text must not be empty, because failed() tests for it. Clearing m_pending kills any view into
// it, so feed returns straight after calling this.
bool FrameReader::fail(std::string text, uint16_t closeCode)
{
    m_errorCloseCode = closeCode;
    m_error = std::move(text);
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_message.clear();
    m_message.shrink_to_fit();
    return false;
}

bool FrameReader::feed(std::string_view bytes, std::vector<Message>& out)
{
    if (failed())
        return false;
    if (m_closed)
        return true;

    // Frames wholly inside bytes are read where they lie; only an unfinished
    // frame is copied, so a large message is copied once into its buffer.
    std::string_view data = bytes;
    // data may now view m_pending, which must therefore stay untouched until the loop is done.
    if (!m_pending.empty()) {
        m_pending.append(bytes);
        data = m_pending;
    }
    size_t pos = 0;
    while (!m_closed) {
        const std::string_view rest = data.substr(pos);
        // Each break leaves pos at the start of the unfinished frame, so its header is parsed
        // again once more bytes are there.
        if (rest.size() < 2)
            break;
        const auto b0 = static_cast<uint8_t>(rest[0]);
        const auto b1 = static_cast<uint8_t>(rest[1]);
        if (b0 & 0x70)
            return fail("reserved bits set without an extension");
        if (b1 & 0x80)
            return fail("masked frame from the server");
        const bool fin = b0 & 0x80;
        const auto opcode = static_cast<Opcode>(b0 & 0x0F);
        const bool control = opcode & 0x8;
        if (opcode != Continuation && opcode != Text && opcode != Binary && opcode != Close && opcode != Ping
            && opcode != Pong)
            return fail("unknown opcode " + std::to_string(opcode));

        uint64_t length = b1 & 0x7F;
        size_t headerSize = 2;
        if (length == 126) {
            if (rest.size() < 4)
                break;
            // char may be signed, so each byte goes through uint8_t first; otherwise 0x80 and
            // above would fill the upper bits.
            length = (static_cast<uint64_t>(static_cast<uint8_t>(rest[2])) << 8) | static_cast<uint8_t>(rest[3]);
            headerSize = 4;
        } else if (length == 127) {
            if (rest.size() < 10)
                break;
            length = 0;
            for (size_t i = 2; i < 10; ++i)
                length = (length << 8) | static_cast<uint8_t>(rest[i]);
            if (length >> 63)
                return fail("frame length uses the 64th bit");
            headerSize = 10;
        }
        if (control && (!fin || length > 125))
            return fail("fragmented or oversized control frame");
        // Control frames may come between the fragments of a message, so these checks pass them by
        // and m_message stays as it is.
        if (!control) {
            if (opcode == Continuation && !m_inMessage)
                return fail("continuation frame without a message");
            if (opcode != Continuation && m_inMessage)
                return fail("new message inside a fragmented message");
            // Compares with the room left instead of adding, so a huge length cannot overflow.
            // With a limit of 1000 and 900 bytes held, 100 more pass and 101 fail, before any of
            // the payload is waited for.
            if (length > m_maxMessageBytes - std::min(m_maxMessageBytes, m_message.size()))
                return fail("message larger than " + std::to_string(m_maxMessageBytes) + " bytes");
        }
        // The header is known to be complete here, so the subtraction cannot go below zero.
        if (rest.size() - headerSize < length)
            break;
        const std::string_view payload = rest.substr(headerSize, static_cast<size_t>(length));
        pos += headerSize + static_cast<size_t>(length);

        if (control) {
            Message message;
            message.opcode = opcode;
            message.payload = std::string(payload);
            if (opcode == Close) {
                // A close payload is either empty or starts with a two-byte code.
                if (payload.size() == 1)
                    return fail("close frame with a one-byte payload");
                message.closeCode = 1005;
                if (payload.size() >= 2) {
                    message.closeCode = static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8)
                                                              | static_cast<uint8_t>(payload[1]));
                    message.closeReason = std::string(payload.substr(2));
                    if (!isValidCloseCode(message.closeCode))
                        return fail("close frame with code " + std::to_string(message.closeCode));
                    if (!stdext::is_utf8(message.closeReason))
                        return fail("close reason is not UTF-8", InvalidDataCode);
                }
                // A message left unfinished by the close is dropped.
                m_closed = true;
                m_inMessage = false;
                m_message.clear();
            }
            out.push_back(std::move(message));
            continue;
        }
        if (opcode != Continuation) {
            m_inMessage = true;
            m_messageOpcode = opcode;
        }
        if (fin) {
            Message message;
            message.opcode = m_messageOpcode;
            // Nothing is held from earlier fragments, so the payload is copied once, straight into
            // the message.
            if (m_message.empty()) {
                message.payload = std::string(payload);
            } else {
                m_message.append(payload);
                message.payload = std::move(m_message);
                // A moved-from string has no promised content; without this, leftovers could begin
                // the next message.
                m_message = {};
            }
            m_inMessage = false;
            // Checked on the joined text, because a character may be split between two fragments.
            if (message.opcode == Text && !stdext::is_utf8(message.payload))
                return fail("text message is not UTF-8", InvalidDataCode);
            out.push_back(std::move(message));
        } else {
            m_message.append(payload);
        }
    }

    // Keep the unread tail (an unfinished frame) for the next piece.
    if (data.data() == m_pending.data()) {
        // Only the part already read is cut off. In the other case the tail is copied, because the
        // caller's bytes need not outlive this call.
        m_pending.erase(0, pos);
    } else {
        m_pending.assign(data.substr(pos));
    }
    if (m_closed)
        m_pending.clear();
    return true;
}

} // namespace websocket
