/*
 * Moves game messages between their users and a server over a direct connection, a relayed session
 * or a replayed record. Outgoing messages are framed in place and written to the link; incoming
 * bytes are collected in one reused input message, unframed and passed to onRecv. A direct
 * connection delivers one message for each recv call, while relayed frames and replayed bodies
 * arrive unasked. A nonzero session id selects the relayed paths, and m_disconnected makes work
 * that was queued before the end harmless. Link and frame errors meet in onError, which informs
 * the script and then disconnects.
 */
#include "net/Protocol.h"

#include <asio/dispatch.hpp>
#include <asio/error.hpp>
#include <openssl/rand.h>

#include <cstring>

#include "core/Clock.h"
#include "core/Logger.h"
#include "net/ProxyManager.h"
#include "stdext/exception.h"
#include "stdext/format.h"

namespace {

// The decompression buffer all protocols share; only the transport thread
// uses it.
uint8_t* decompressionBuffer()
{
    // Allocated on first use and kept until the program ends. The next frame may overwrite the
    // contents, so no pointer into it may be kept.
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[InputMessage::BufferSize]);
    return buffer.get();
}

void storeU16(uint8_t* p, uint16_t v)
{
    // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void storeU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

Protocol::Protocol() : m_inputMessage(std::make_shared<InputMessage>()) {}

Protocol::~Protocol()
{
    // The relayed session and the connection end with the protocol; nothing
    // is reported to a protocol that is going away.
    if (m_proxySessionId && !m_disconnected && ProxyManager::isAlive())
        g_proxy.removeSession(m_proxySessionId);
    m_disconnected = true;
    if (m_connection)
        m_connection->close();
}

void Protocol::connect(std::string_view host, uint16_t port)
{
    // The first two names select the relay even when no proxy is known; the loopback address does
    // so only while g_proxy has proxies, and is otherwise dialled directly.
    if (host == "proxy" || host == "0.0.0.0" || (host == "127.0.0.1" && g_proxy.hasProxies())) {
        // For a relayed session this flag is all that isConnected looks at.
        m_disconnected = false;
        // The proxy worker holds the protocol only weakly, so that the last
        // reference is never dropped on that thread; the handed-over work
        // holds it strongly until it has run here.
        std::weak_ptr<Protocol> weak = self();
        m_proxySessionId = g_proxy.addSession(
            port,
            [weak](const std::shared_ptr<std::vector<uint8_t>>& frame) {
                if (auto protocol = weak.lock())
                    asio::dispatch(Connection::ioContext(),
                                   [protocol = std::move(protocol), frame] { protocol->onRelayedFrame(frame); });
            },
            [weak](const std::error_code& error) {
                if (auto protocol = weak.lock())
                    asio::dispatch(Connection::ioContext(),
                                   [protocol = std::move(protocol), error] { protocol->endFromOutside(error); });
            });
        // Called before connect returns, unlike on a direct connection, where onConnect waits for
        // the connection's callback.
        onConnect();
        return;
    }

    m_connection = std::make_shared<Connection>();
    // Set before connecting, so that a failed attempt is reported as well.
    m_connection->setErrorCallback([protocol = self()](const std::error_code& error) { protocol->onError(error); });
    m_connection->connect(host, port, [protocol = self()] { protocol->onConnect(); });
}

void Protocol::disconnect()
{
    // Set before the link is closed: frames, replayed bodies and errors already queued on the I/O
    // context check it and are dropped.
    m_disconnected = true;
    if (m_proxySessionId) {
        g_proxy.removeSession(m_proxySessionId);
    } else if (m_connection) {
        m_connection->close();
        m_connection.reset();
    }
}

bool Protocol::isConnected() const
{
    if (m_proxySessionId)
        return !m_disconnected;
    return m_connection && m_connection->isConnected();
}

bool Protocol::isConnecting() const
{
    // A relayed session counts as connected from the moment it is added, so it has no connecting
    // phase.
    if (m_proxySessionId)
        return false;
    return m_connection && m_connection->isConnecting();
}

void Protocol::generateXteaKey()
{
    // RAND_bytes returns 1 only on success; any other result throws, so that the caller does not
    // go on with a key that was not filled.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(m_xteaKey.data()), sizeof(m_xteaKey)) != 1)
        throw stdext::exception("Protocol::generateXteaKey: no random bytes available");
}

// The layers are added from the inside out, each prepend moving the start of the message down from
// offset 8. With XTEA and a checksum it goes to 6 for the inner length, to 2 for the checksum and
// to 0 for the size, which uses up the head room exactly. A 5-byte body gets 1 byte of padding, is
// encrypted as 8 bytes and yields a size field of 12.
uint16_t Protocol::frameMessage(OutputMessage& message, const framing::Options& options, const framing::XteaKey& key,
                                uint32_t& sequence)
{
    // The positions must describe a body that starts at offset 8 and lies in
    // the buffer, whatever a script stored; otherwise nothing is framed.
    const uint64_t bodyEnd = uint64_t(OutputMessage::MaxHeaderSize) + message.getMessageSize();
    // This also refuses a message that is already framed, because its header position has moved
    // below 8.
    if (message.getHeaderPos() != OutputMessage::MaxHeaderSize || bodyEnd > OutputMessage::BufferSize ||
        message.getWritePos() > OutputMessage::BufferSize)
        throw stdext::exception("OutputMessage max buffer size reached");

    if (options.xtea) {
        const uint32_t bodySize = message.getMessageSize();
        // The padding lands at the end of the body, so check that room first.
        const uint32_t padding = (8 - (bodySize + 2) % 8) % 8;
        if (bodyEnd + padding > OutputMessage::BufferSize)
            throw stdext::exception("OutputMessage max buffer size reached");
        // The write position may have been moved away from the body's end; padding written there
        // would not follow the body.
        if (message.getWritePos() != bodyEnd)
            message.setWritePos(static_cast<uint16_t>(bodyEnd));
        message.addPaddingBytes(static_cast<int32_t>(padding), 0);
        // Holds the size without the padding, so the receiver can tell the two apart. It must be
        // in place before the encryption that covers it.
        storeU16(message.prepend(2), static_cast<uint16_t>(bodySize));
        framing::xteaEncrypt(message.data() + message.getHeaderPos(), message.getMessageSize(), key);
    }
    if (options.sequenced) {
        // A sequence number takes the place of the checksum when both are enabled. The number is
        // stored before it is raised, so a counter at 0 sends 0 first.
        storeU32(message.prepend(4), sequence++);
    } else if (options.checksum) {
        // Computed over the bytes as they travel, hence after encryption.
        const uint32_t checksum = framing::adler32(message.data() + message.getHeaderPos(), message.getMessageSize());
        storeU32(message.prepend(4), checksum);
    }
    // Taken before the size field is prepended, so neither the field nor the returned value counts
    // those two bytes.
    const auto size = static_cast<uint16_t>(message.getMessageSize());
    storeU16(message.prepend(2), size);
    return size;
}

void Protocol::send(const OutputMessagePtr& message)
{
    if (!message)
        throw stdext::exception("Protocol::send: no message");

    // During a replay nothing is sent. A message whose body begins with 0x14 stops the player and
    // ends the link with end-of-file; others are dropped.
    if (m_player) {
        if (message->getMessageSize() > 0 && message->data()[OutputMessage::MaxHeaderSize] == 0x14) {
            m_player->stop();
            endFromOutside(asio::error::make_error_code(asio::error::eof));
        }
        return;
    }

    // Must come before frameMessage, which encrypts the body in place.
    if (m_recorder)
        m_recorder->addOutputPacket(*message);

    const uint16_t size = frameMessage(*message, m_options, m_xteaKey, m_packetNumber);
    onSend(size, message);

    const uint8_t* frame = message->data() + message->getHeaderPos();
    const uint32_t frameSize = message->getMessageSize();
    // The session gets its own copy of the frame, since the message is reset below and can be
    // filled again.
    if (m_proxySessionId)
        g_proxy.send(m_proxySessionId, std::make_shared<std::vector<uint8_t>>(frame, frame + frameSize));
    else if (m_connection)
        m_connection->write(frame, frameSize);
    message->reset();
}

// Starts the message so far below offset 8 that the header ends there: a 6-byte header starts at
// 2.
void Protocol::prepareInput() { m_inputMessage->reset(InputMessage::MaxHeaderSize - m_options.headerSize()); }

void Protocol::recv()
{
    // Relayed frames are pushed in through onRelayedFrame and need no read request.
    if (m_proxySessionId || !m_connection)
        return;
    prepareInput();
    m_connection->read(2, [protocol = self()](const uint8_t* bytes, uint16_t count) { protocol->onHeader(bytes, count); });
}

void Protocol::onHeader(const uint8_t* bytes, uint16_t count)
{
    // Placed again now: the options may have changed since recv was called,
    // and the body must begin at offset 8 under the options it arrives with.
    prepareInput();
    m_inputMessage->fillBuffer(bytes, count);
    // Reading the length moves the read position past it, so the check below adds the length to
    // the place where the rest will go.
    const uint16_t length = m_inputMessage->getU16();
    // Refuse a length the buffer cannot hold before reading its bytes.
    if (uint64_t(m_inputMessage->getReadPos()) + length > InputMessage::BufferSize) {
        failFrame(framing::FrameError::TooLarge, {});
        return;
    }
    m_connection->read(length, [protocol = self()](const uint8_t* body, uint16_t size) {
        protocol->internalRecvData(body, size);
    });
}

void Protocol::onRelayedFrame(const std::shared_ptr<std::vector<uint8_t>>& frame)
{
    if (m_disconnected)
        return;
    if (!frame || frame->size() < 2) {
        failFrame(framing::FrameError::TooShort, {});
        return;
    }
    prepareInput();
    m_inputMessage->fillBuffer(frame->data(), 2);
    // The frame's own size field is stepped over, not believed: the number of bytes that actually
    // arrived decides. The message is then laid out as on a direct connection, so internalRecvData
    // serves both.
    m_inputMessage->skipBytes(2);
    const size_t rest = frame->size() - 2;
    if (uint64_t(m_inputMessage->getReadPos()) + rest > InputMessage::BufferSize) {
        failFrame(framing::FrameError::TooLarge, {});
        return;
    }
    internalRecvData(frame->data() + 2, static_cast<uint32_t>(rest));
}

void Protocol::internalRecvData(const uint8_t* bytes, uint32_t count)
{
    // A read can complete after the link has ended; its bytes are logged and dropped without a
    // call to onError.
    const bool linked = m_proxySessionId ? !m_disconnected : (m_connection && m_connection->isConnected());
    if (!linked) {
        g_logger.logFunc(Fw::LogError, "received data while disconnected", __PRETTY_FUNCTION__);
        return;
    }
    m_inputMessage->fillBuffer(bytes, count);

    framing::ReceivedFrame frame{m_inputMessage->data(), m_inputMessage->getHeaderPos(), m_inputMessage->getReadPos(),
                                 m_inputMessage->getMessageSize()};
    std::string detail;
    const framing::FrameError error = framing::unframe(frame, m_options, m_xteaKey, m_inflater, decompressionBuffer(), detail);
    if (error != framing::FrameError::None) {
        failFrame(error, detail);
        return;
    }
    // unframe works on the description in frame, so the resulting position and size have to be
    // copied back before anyone reads the message.
    m_inputMessage->setReadPos(frame.readPos);
    m_inputMessage->setMessageSize(frame.size);

    // Recorded after unframing, when the body is plain, and before onRecv, whose handler may alter
    // the message.
    if (m_recorder)
        m_recorder->addInputPacket(*m_inputMessage);
    onRecv(m_inputMessage);
}

void Protocol::failFrame(framing::FrameError error, const std::string& detail)
{
    // The log names this origin for all three callers, including a length refused in onHeader.
    const char* origin = "void Protocol::internalRecvData()";
    switch (error) {
        case framing::FrameError::InvalidChecksum:
            g_logger.logFunc(Fw::LogError,
                             stdext::format_string("got a network message with invalid checksum, size: %i",
                                                   static_cast<int>(m_inputMessage->getMessageSize())),
                             origin);
            break;
        case framing::FrameError::InvalidEncryptedSize:
        case framing::FrameError::InvalidDecryptedSize:
            g_logger.logFunc(Fw::LogError,
                             error == framing::FrameError::InvalidEncryptedSize ? "invalid encrypted network message"
                                                                                : "invalid decrypted network message",
                             "bool Protocol::xteaDecrypt()");
            g_logger.logFunc(Fw::LogError, "failed to decrypt message", origin);
            break;
        case framing::FrameError::DecompressFailed:
            g_logger.logFunc(Fw::LogError, stdext::format_string("failed to decompress message - %s", detail), origin);
            break;
        case framing::FrameError::DecompressedEmpty:
            g_logger.logFunc(Fw::LogError, stdext::format_string("invalid size of decompressed message - %i", 0), origin);
            break;
        default:
            g_logger.logFunc(Fw::LogError, framing::make_error_code(error).message(), origin);
            break;
    }
    // Whatever was logged, the error ends the link, because onError disconnects.
    onError(framing::make_error_code(error));
}

// Reports an end that comes from the relay or the player. The flag is set before onError, so a
// second report, such as end-of-file after an error, is ignored.
void Protocol::endFromOutside(const std::error_code& error)
{
    if (m_disconnected)
        return;
    m_disconnected = true;
    onError(error);
}

void Protocol::onReplayedBody(const std::shared_ptr<std::vector<uint8_t>>& body)
{
    if (m_disconnected || !body)
        return;
    // Recorded bodies are already plain, so they start straight at offset 8 and skip unframe.
    m_inputMessage->reset(InputMessage::MaxHeaderSize);
    m_inputMessage->fillBuffer(body->data(), static_cast<uint32_t>(body->size()));
    m_inputMessage->setMessageSize(static_cast<uint32_t>(body->size()));
    onRecv(m_inputMessage);
}

void Protocol::playRecord(const PacketPlayerPtr& player)
{
    m_disconnected = false;
    // From here on send diverts to the replay branch and writes nothing to a link.
    m_player = player;
    auto protocol = self();
    player->start(
        g_clock.millis(),
        [protocol](const PacketPlayer::Packet& body) {
            // Handed to the I/O context so that onRecv runs on the same thread as for a live link;
            // the captured pointer keeps the protocol alive until then.
            asio::dispatch(Connection::ioContext(), [protocol, body] { protocol->onReplayedBody(body); });
        },
        [protocol](const std::error_code& error) {
            asio::dispatch(Connection::ioContext(), [protocol, error] { protocol->endFromOutside(error); });
        });
    onConnect();
}

void Protocol::onConnect() { luaCallLuaField("onConnect"); }

void Protocol::onRecv(const InputMessagePtr& message) { luaCallLuaField("onRecv", message); }

void Protocol::onError(const std::error_code& error)
{
    // The script is told first, and the link is taken down once its handler has returned.
    luaCallLuaField("onError", error.message(), error.value());
    disconnect();
}
