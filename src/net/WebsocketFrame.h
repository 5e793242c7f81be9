#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The frames of the WebSocket protocol (RFC 6455) as a client sees them.
namespace websocket {

enum Opcode : uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// One client frame: `first` is the whole first byte (FIN, RSV and opcode),
// the length takes 7, 16 or 64 bits, and the payload is masked with mask, as
// every frame a client sends must be.
std::string encodeClientFrame(uint8_t first, std::string_view payload, const std::array<uint8_t, 4>& mask);

// The payload of a close frame: the status code (big-endian) and the reason.
std::string closePayload(uint16_t code, std::string_view reason = {});

// What the reader hands on: a whole message (the fragments of a text or
// binary message joined) or a control frame.
struct Message
{
    Opcode opcode = Text; // Text, Binary, Close, Ping or Pong
    std::string payload;
    // Close only: the status code (1005 when the frame carries none) and the
    // reason text.
    uint16_t closeCode = 0;
    std::string closeReason;
};

// Whether a close frame may carry this status code: the codes the protocol
// defines for sending (1000 to 1003, 1007 to 1011, and the later registered
// 1012 to 1014) and the ranges for libraries and applications (3000 to 4999).
bool isValidCloseCode(uint16_t code);

// Reads the frames a server sends from the bytes of a connection as they
// arrive; a frame may be split over pieces and a piece may hold many frames.
// A protocol error (a masked or reserved-bit frame, an unknown opcode, a
// fragmented or oversized control frame, a continuation out of place, a
// length beyond the message limit or the 63 bits a length may use, a close
// code no peer may send) or a text message or close reason that is not UTF-8
// stops the reader for good with error() set and the code to close with; no
// length is trusted before its bytes have arrived, beyond the limit. Owned by
// one thread at a time.
class FrameReader
{
public:
    explicit FrameReader(size_t maxMessageBytes = 16 * 1024 * 1024) : m_maxMessageBytes(maxMessageBytes) {}

    // Appends the messages completed by bytes to out; false on a protocol
    // error (the messages before it are still appended).
    bool feed(std::string_view bytes, std::vector<Message>& out);

    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }
    // The status code the connection is to be closed with after a failure:
    // 1007 for text that is not UTF-8, 1002 for any other protocol error.
    uint16_t errorCloseCode() const { return m_errorCloseCode; }
    // A close frame has been read: nothing after it is read.
    bool closed() const { return m_closed; }
    // Bytes held for an unfinished frame or message.
    size_t bufferedBytes() const { return m_pending.size() + m_message.size(); }

private:
    bool fail(std::string text, uint16_t closeCode = ProtocolErrorCode);

    static constexpr uint16_t ProtocolErrorCode = 1002;
    static constexpr uint16_t InvalidDataCode = 1007;

    size_t m_maxMessageBytes;
    std::string m_pending; // bytes of the frame being read
    std::string m_message; // fragments of the data message being read
    bool m_inMessage = false;
    Opcode m_messageOpcode = Text;
    bool m_closed = false;
    std::string m_error;
    uint16_t m_errorCloseCode = ProtocolErrorCode;
};

} // namespace websocket
