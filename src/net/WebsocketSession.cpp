/*
 * Runs one client WebSocket connection from its URL to the report of its end. start() leads
 * through transport callbacks from connect over TLS and the upgrade request to the answer's head;
 * after that a read loop feeds m_frames and a write loop drains m_sendQueue, side by side. The
 * callbacks hold a shared pointer, which keeps the session alive while an operation is pending, so
 * it must be owned by one before start(). m_closing means a close frame is on its way, m_closed
 * that the session has ended. There is no locking, so calls must not overlap with the callbacks.
 */
#include "net/WebsocketSession.h"

#include "core/Logger.h"
#include "core/Crypt.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

namespace {

constexpr size_t ReadChunk = 64 * 1024;
constexpr uint16_t NormalClosure = 1000;
// Reported when the connection ends without a close frame from the server; it is not sent.
constexpr const char* AbnormalClosure = "close_code::1006";

std::string randomBytes(size_t count)
{
    std::string bytes(count, '\0');
    // Keys and masks must be unpredictable, so a failure throws instead of handing back the zeros.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes");
    return bytes;
}

// Gives for example "close_code::1000 bye", or just "close_code::1005" when there is no reason.
std::string closeText(const websocket::Message& message)
{
    std::string text = "close_code::" + std::to_string(message.closeCode);
    if (!message.closeReason.empty())
        text += " " + message.closeReason;
    return text;
}

} // namespace

// Only stores its arguments; start() does the work, because shared_from_this() cannot be used
// during construction. io is held by reference and must outlive the session.
WebsocketSession::WebsocketSession(asio::io_context& io, std::string url, std::string userAgent,
                                   bool enableTimeOutOnReadWrite, int timeout, HttpResultPtr result, Callback callback,
                                   std::shared_ptr<asio::ssl::context> tls, size_t maxMessageBytes)
    : m_io(io), m_url(std::move(url)), m_userAgent(std::move(userAgent)),
      m_enableTimeOutOnReadWrite(enableTimeOutOnReadWrite), m_timeout(timeout), m_result(std::move(result)),
      m_callback(std::move(callback)), m_tlsContext(std::move(tls)), m_frames(maxMessageBytes), m_partialTimer(io)
{
}

// The value a server must answer key with: the SHA-1 digest, in Base64, of the key followed by the
// fixed text the protocol defines. It shows that the server understood the upgrade and is not
// replaying some other answer.
std::string WebsocketSession::acceptValue(const std::string& key)
{
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    return Crypt::base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

void WebsocketSession::start()
{
    m_uri = stdext::parseURI(m_url);
    // A fresh key for every connection, as the protocol requires.
    m_key = Crypt::base64Encode(randomBytes(16));
    m_request = "GET " + m_uri.query + " HTTP/1.1\r\n";
    m_request += "Host: " + m_uri.domain + ":" + m_uri.port + "\r\n";
    m_request += "Upgrade: websocket\r\n";
    m_request += "Connection: Upgrade\r\n";
    m_request += "Sec-WebSocket-Key: " + m_key + "\r\n";
    m_request += "Sec-WebSocket-Version: 13\r\n\r\n";

    m_transport = HttpTransport::forUri(m_io, m_uri, m_tlsContext);
    // Connecting, TLS and the request each start the time anew. Reading the answer runs on what
    // sendRequest() set, so a head trickling in does not extend it.
    armTimeout();
    m_transport->connect(m_uri.domain, m_uri.port, [self = shared_from_this()](const std::error_code& ec, bool) {
        if (ec)
            self->fail("WebsocketSession unable to resolve " + self->m_url + ": " + ec.message());
        else
            self->onConnected();
    });
}

// One handler serves every phase: the flags are read when the time runs out, not when it is set.
// An ended session just closes, one waiting for the server's close reports 1006, and any other
// reports a timeout.
void WebsocketSession::armTimeout()
{
    m_transport->arm(m_timeout, [self = shared_from_this()](const std::error_code& ec) {
        // The wait was cancelled, so this deadline no longer counts.
        if (ec == asio::error::operation_aborted)
            return;
        if (self->m_closed) {
            // The last frames of an ended session did not go out in time.
            self->m_transport->close();
            return;
        }
        if (self->m_closing) {
            // The server did not answer our close in time.
            self->finish(AbnormalClosure);
            self->m_transport->close();
            return;
        }
        self->timedOut("no answer from " + self->m_url + " in time");
    });
}

void WebsocketSession::timedOut(const std::string& why)
{
    g_logger.error("WebsocketSession ontimeout " + why);
    // Set before the callback, so a close() called from inside it finds the session ended and does
    // nothing.
    m_closed = true;
    m_partialTimer.cancel();
    m_transport->close();
    m_callback(WEBSOCKET_ERROR, "close_code::ontimeout " + why);
}

// Limits how long a message may stay incomplete. With a timeout of 5 seconds, a message begun at 0
// with more pieces at 2 and 4 is given up at 5; if it is completed at 4 and the next one begins in
// the same piece, that one has until 9.
void WebsocketSession::watchPartialMessage(bool completedSome)
{
    const bool partial = m_frames.bufferedBytes() > 0;
    if (!partial) {
        if (m_partialWatched)
            m_partialTimer.cancel();
        m_partialWatched = false;
        return;
    }
    // The same message still arriving keeps the time it began with.
    if (m_partialWatched && !completedSome)
        return;
    m_partialWatched = true;
    // Setting a new expiry cancels the wait still pending, whose handler then returns on its error
    // code.
    m_partialTimer.expires_after(std::chrono::seconds(m_timeout));
    m_partialTimer.async_wait([self = shared_from_this()](const std::error_code& ec) {
        // A handler already queued when the timer is cancelled still arrives without an error, so
        // the flags are tested too.
        if (ec || self->m_closed || !self->m_partialWatched)
            return;
        self->timedOut("a message from " + self->m_url + " stopped arriving");
    });
}

void WebsocketSession::onConnected()
{
    armTimeout();
    m_transport->startTls(m_uri.domain, [self = shared_from_this()](HttpTransport::TlsFailure failure,
                                                                    const std::string& error) {
        if (failure != HttpTransport::TlsFailure::None)
            self->fail("WebsocketSession unable to handshake " + self->m_url + ": " + error);
        else
            self->sendRequest();
    });
}

void WebsocketSession::sendRequest()
{
    armTimeout();
    // The buffer only refers to m_request, which must stay unchanged until the write completes.
    m_transport->write(asio::buffer(m_request), [self = shared_from_this()](const std::error_code& ec, size_t) {
        if (ec) {
            self->fail("WebsocketSession error on sending request " + self->m_url + ": " + ec.message());
            return;
        }
        self->readHead();
    });
}

void WebsocketSession::readHead()
{
    const std::span<char> room = m_head.prepare(4096);
    // A read may bring less than the head or run past it into the first frames; onHeadRead() picks
    // those up with takeExtra().
    m_transport->readSome(asio::buffer(room.data(), room.size()), [self = shared_from_this()](const std::error_code& ec, size_t n) {
        // A timeout, close() or abort() may have ended the session during the read.
        if (self->m_closed)
            return;
        self->m_head.commit(n);
        if (ec) {
            self->fail("WebsocketSession error receiving header " + self->m_url + ": " + ec.message());
            return;
        }
        if (self->m_head.failed()) {
            self->fail("WebsocketSession error receiving header " + self->m_url + ": " + self->m_head.error());
            return;
        }
        if (self->m_head.state() == HttpResponseReader::State::Head) {
            self->readHead();
            return;
        }
        self->onHeadRead();
    });
}

void WebsocketSession::onHeadRead()
{
    const HttpResponseHead& head = m_head.head();
    std::string problem;
    if (head.status != 101)
        problem = "status " + std::to_string(head.status) + " instead of 101";
    else if (!head.hasToken("Upgrade", "websocket") || !head.hasToken("Connection", "Upgrade"))
        problem = "the answer does not upgrade to websocket";
    else if (head.find("Sec-WebSocket-Accept").value_or("") != acceptValue(m_key))
        problem = "missing or wrong Sec-WebSocket-Accept";
    if (!problem.empty()) {
        fail("WebsocketSession error receiving header " + m_url + ": " + problem);
        return;
    }
    // Set before the callback, so that a frame sent from inside it is written at once.
    m_open = true;
    m_transport->cancelTimer();
    m_callback(WEBSOCKET_OPEN, "code::websocket_open");
    // The callback may have aborted the session.
    if (m_closed)
        return;

    // Frames may have come with the answer.
    if (!deliver(m_head.takeExtra()))
        return;
    // Starts on frames that send() queued before the connection was open.
    writeNext();
    readFrames();
}

// Handles the messages completed by bytes, including those read before a protocol error. False
// means the session has ended and the caller must not read on.
bool WebsocketSession::deliver(std::string_view bytes)
{
    std::vector<websocket::Message> messages;
    const bool ok = m_frames.feed(bytes, messages);
    for (auto& message : messages) {
        handle(message);
        // A close frame or an abort from the callback ends the session; the messages left in this
        // batch are dropped.
        if (m_closed)
            return false;
    }
    if (!ok) {
        // Tell the server why before the connection goes; the code it sent
        // (if that was the fault) is never echoed.
        // (A frame being written stays: the write still reads it.)
        m_sendQueue.erase(m_sendQueue.begin() + (m_writing ? 1 : 0), m_sendQueue.end());
        // Must come before fail(), which keeps the transport open only while a frame is queued or
        // being written. 0x88 is a final close frame.
        send(websocket::closePayload(m_frames.errorCloseCode()), 0x88);
        fail("WebsocketSession unable to on_read " + m_url + ": " + m_frames.error());
        return false;
    }
    watchPartialMessage(!messages.empty());
    return true;
}

void WebsocketSession::readFrames()
{
    if (m_readBuffer.size() < ReadChunk)
        m_readBuffer.resize(ReadChunk);
    // One buffer serves all reads. This is sound because deliver() is done with the bytes before
    // the next read starts, and m_frames copies whatever it still needs.
    m_transport->readSome(asio::buffer(m_readBuffer), [self = shared_from_this()](const std::error_code& ec, size_t n) {
        // The bytes are delivered before the error is looked at, since a read may report the end
        // together with the last data.
        if (self->m_closed || !self->deliver(std::string_view(self->m_readBuffer.data(), n)))
            return;
        if (ec) {
            // An end without a close frame is reported as a close with 1006, other read errors as
            // an error.
            if (self->m_transport->isEndOfStream(ec)) {
                self->finish(AbnormalClosure);
                self->m_transport->close();
            } else {
                self->fail("WebsocketSession unable to on_read " + self->m_url + ": " + ec.message());
            }
            return;
        }
        self->readFrames();
    });
}

void WebsocketSession::handle(websocket::Message& message)
{
    switch (message.opcode) {
        case websocket::Ping:
            // A pong must repeat the payload of the ping it answers.
            send(message.payload, 0x80 | websocket::Pong);
            break;
        case websocket::Pong:
            break;
        case websocket::Close:
            // m_closing tells a close begun by the server from the answer to our own.
            if (!m_closing) {
                // Answer with the same code; the connection ends once the
                // answer is written.
                m_closing = true;
                // 1005 stands for a frame without a code and may not be sent, so the answer is
                // empty as well.
                send(message.closeCode == 1005 ? std::string() : websocket::closePayload(message.closeCode),
                     0x80 | websocket::Close);
                // The end is reported at once. writeNext() closes the transport when the answer is
                // out, and the timer set next closes it if that takes too long.
                finish(closeText(message));
                armTimeout();
            } else {
                finish(closeText(message));
                m_transport->close();
            }
            break;
        default:
            m_callback(WEBSOCKET_MESSAGE, std::move(message.payload));
            break;
    }
}

// first is the whole first byte of the frame; 0 stands for 0x81, a final text frame. Before
// start() or after the transport has closed, the frame is dropped silently.
void WebsocketSession::send(const std::string& payload, uint8_t first)
{
    if (!m_transport || m_transport->isClosed())
        return;
    std::array<uint8_t, 4> mask{};
    // Each frame needs a mask of its own.
    const std::string random = randomBytes(4);
    std::copy(random.begin(), random.end(), mask.begin());
    m_sendQueue.push_back(websocket::encodeClientFrame(first ? first : 0x81, payload, mask));
    // Until the upgrade is done the frame waits in the queue, as the server would take it for part
    // of the request.
    if (m_open)
        writeNext();
}

void WebsocketSession::writeNext()
{
    // One write runs at a time, since overlapping writes could mix their bytes on the stream. The
    // running write's handler calls this again.
    if (m_writing || m_transport->isClosed())
        return;
    if (m_sendQueue.empty()) {
        // A session that has reported its end closes once its last frame
        // (the close answer) is out.
        if (m_closed)
            m_transport->close();
        return;
    }
    m_writing = true;
    // The buffer refers to the front element, so it is popped only in the handler, after the
    // write.
    m_transport->write(asio::buffer(m_sendQueue.front()), [self = shared_from_this()](const std::error_code& ec, size_t) {
        self->m_writing = false;
        if (ec) {
            // Once the end has been reported, a failed write stays silent.
            if (!self->m_closed)
                self->fail("WebsocketSession unable to on_write " + self->m_url + ": " + ec.message());
            return;
        }
        // During a close the deadline already set must stand; restarting or cancelling it here
        // could leave the session waiting longer than intended.
        if (!self->m_closing && !self->m_closed) {
            if (self->m_enableTimeOutOnReadWrite)
                self->armTimeout();
            else
                self->m_transport->cancelTimer();
        }
        self->m_sendQueue.pop_front();
        self->writeNext();
    });
}

void WebsocketSession::close()
{
    if (m_closed || m_closing || !m_transport)
        return;
    // No close frame can be sent before the upgrade, so the end is reported as 1006 right away.
    if (!m_open) {
        finish(AbnormalClosure);
        m_transport->close();
        return;
    }
    // The session now waits for the server's close frame and still delivers messages that arrive
    // before it. handle() then reports the server's code, or the timer reports 1006.
    m_closing = true;
    send(websocket::closePayload(NormalClosure), 0x80 | websocket::Close);
    armTimeout();
}

// Ends the session without a close frame and without a callback; an operation failing later is not
// reported either, because fail() tests m_closed.
void WebsocketSession::abort()
{
    m_closed = true;
    m_partialTimer.cancel();
    if (m_transport)
        m_transport->close();
}

void WebsocketSession::fail(const std::string& text)
{
    // The first end wins, so the callback gets no second report.
    if (m_closed)
        return;
    g_logger.error("WebsocketSession error " + text);
    m_closed = true;
    m_partialTimer.cancel();
    // A frame already queued (the protocol-error close) still goes out.
    if (m_open && (m_writing || !m_sendQueue.empty())) {
        armTimeout();
        writeNext();
    } else
        m_transport->close();
    m_callback(WEBSOCKET_ERROR, "close_code::error " + text);
}

// Reports the close but leaves the transport alone: each caller closes it or sets a timer that
// will.
void WebsocketSession::finish(std::string text)
{
    if (m_closed)
        return;
    m_closed = true;
    m_partialTimer.cancel();
    m_callback(WEBSOCKET_CLOSE, std::move(text));
}
