#pragma once

#include "net/HttpResponseReader.h"
#include "net/HttpResult.h"
#include "net/HttpTransport.h"
#include "net/WebsocketFrame.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

// The kinds of report a WebSocket session makes.
enum WebsocketCallbackType : uint8_t {
    WEBSOCKET_OPEN = 0,
    WEBSOCKET_MESSAGE = 1,
    WEBSOCKET_ERROR = 2,
    WEBSOCKET_CLOSE = 3,
};

// One client connection of the WebSocket protocol (RFC 6455, version 13) for
// the scripts: the upgrade request, then frames read in a loop and frames
// written one at a time from a queue. It is open only after a 101 answer
// whose Sec-WebSocket-Accept matches the key; pings are answered with pongs;
// a close from either side runs the closing handshake. After an error or a
// close report it makes no further report and its connection is closed. A
// message that has begun must be whole within the time limit (restarted by
// each message that completes), so a peer that stalls or drips inside one
// ends the session with the time-out error.
// Shared-owned; runs on the client's worker thread only, start, send and
// close included.
class WebsocketSession : public std::enable_shared_from_this<WebsocketSession>
{
public:
    using Callback = std::function<void(WebsocketCallbackType, std::string)>;

    WebsocketSession(asio::io_context& io, std::string url, std::string userAgent, bool enableTimeOutOnReadWrite,
                     int timeout, HttpResultPtr result, Callback callback,
                     std::shared_ptr<asio::ssl::context> tls = nullptr, size_t maxMessageBytes = 16 * 1024 * 1024);

    void start();
    // Queues payload as one frame; a first byte of 0 means a final text
    // frame. Frames queued before the session is open are sent once it is.
    void send(const std::string& payload, uint8_t first = 0);
    // Starts the closing handshake (close frame 1000); the close is
    // reported when the server answers it, or when it does not in time.
    void close();
    // Ends the connection at once without reports (program shutdown).
    void abort();

    static std::string acceptValue(const std::string& key);

private:
    void onConnected();
    void sendRequest();
    void readHead();
    void onHeadRead();
    void readFrames();
    // Reads bytes into frames and handles the messages they complete; false
    // when the session ended meanwhile (a close, or a protocol error, which
    // sends the close frame with the error's code).
    bool deliver(std::string_view bytes);
    void handle(websocket::Message& message);
    void writeNext();
    void fail(const std::string& text);
    void finish(std::string text);
    void armTimeout();
    void timedOut(const std::string& why);
    void watchPartialMessage(bool completedSome);

    asio::io_context& m_io;
    std::string m_url;
    std::string m_userAgent; // kept, not sent
    bool m_enableTimeOutOnReadWrite;
    int m_timeout;
    HttpResultPtr m_result;
    Callback m_callback;
    std::shared_ptr<asio::ssl::context> m_tlsContext;
    stdext::ParsedURI m_uri;
    std::unique_ptr<HttpTransport> m_transport;
    std::string m_key;
    std::string m_request;
    HttpResponseReader m_head;
    websocket::FrameReader m_frames;
    std::string m_readBuffer;
    asio::steady_timer m_partialTimer;
    bool m_partialWatched = false;
    std::deque<std::string> m_sendQueue;
    bool m_writing = false;
    bool m_open = false;
    bool m_closing = false; // our close frame is queued or sent
    bool m_closed = false; // reported its end: no more reports
};
using WebsocketSessionPtr = std::shared_ptr<WebsocketSession>;
