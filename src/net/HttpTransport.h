#pragma once

#include "stdext/string.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The connection of one HTTP or WebSocket session: resolving, connecting to
// the addresses in turn, TLS (chosen by the URL's scheme, https and wss, never
// by the port; the peer's chain and host name always verified), reads and
// writes, and the one time-out timer a session arms. Runs on the I/O
// context's thread only, like its session.
class HttpTransport
{
public:
    using Tcp = asio::ip::tcp;
    using Handler = std::function<void(const std::error_code&)>;
    using IoHandler = std::function<void(const std::error_code&, size_t)>;

    // True for the schemes that are spoken over TLS.
    static bool usesTls(const stdext::ParsedURI& uri);
    // A client context as every session uses it (TLS 1.2, no compression,
    // peers verified against the trust of tlstrust).
    static std::shared_ptr<asio::ssl::context> makeClientContext();

    // The transport a URI asks for: TLS when its scheme says so, through
    // `tls` when the session was given a context of its own, else through a
    // new client context; plain TCP for any other scheme.
    static std::unique_ptr<HttpTransport> forUri(asio::io_context& io, const stdext::ParsedURI& uri,
                                                 const std::shared_ptr<asio::ssl::context>& tls);

    // tls: the context for a TLS connection, or null for plain TCP.
    HttpTransport(asio::io_context& io, std::shared_ptr<asio::ssl::context> tls);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    bool isTls() const { return m_ssl != nullptr; }

    // Resolves host and port and connects to the addresses in order. The
    // handler's `resolved` tells whether the failure (if any) came after the
    // name was resolved.
    void connect(const std::string& host, const std::string& port,
                 std::function<void(const std::error_code&, bool resolved)> handler);

    // Makes a connected transport ready for the request. Over TLS it names
    // the host the server must prove (and the server name indication), then
    // handshakes; over plain TCP there is nothing to do. The handler runs
    // once, at once when OpenSSL refuses the name or nothing is to be done,
    // with what failed (if anything) and why.
    enum class TlsFailure { None, Host, Handshake };
    void startTls(const std::string& host, std::function<void(TlsFailure, const std::string& error)> handler);

    // Writes all of buffer; the handler gets the byte count.
    void write(asio::const_buffer buffer, IoHandler handler);
    // Reads what is there (at least one byte) into buffer.
    void readSome(asio::mutable_buffer buffer, IoHandler handler);

    // True for the errors that mean the peer ended the stream: the end of
    // the stream, and over TLS a close without the TLS closing message (what
    // is read is checked by its own framing).
    bool isEndOfStream(const std::error_code& ec) const;

    // Restarts the timer: handler runs with no error when `seconds` pass
    // before the next arm or cancel (a negative time expires at once).
    void arm(int seconds, Handler handler);
    void cancelTimer();

    // Stops everything at once: the timer, the resolver and the socket, so
    // every pending operation completes with operation_aborted.
    void close();
    bool isClosed() const { return m_closed; }

private:
    // TLS runs OpenSSL straight on the non-blocking socket: a call that
    // would block waits for the socket to be ready and is made again, so
    // the bytes are decrypted into the caller's buffer with no copy between.
    enum class TlsStep { Handshake, Write, Read };
    void tlsStep(TlsStep step, asio::mutable_buffer buffer, size_t done, IoHandler handler);
    std::error_code tlsError(int result, int code) const;

    asio::io_context& m_io;
    std::shared_ptr<asio::ssl::context> m_context;
    Tcp::resolver m_resolver;
    asio::steady_timer m_timer;
    Tcp::socket m_socket;
    SSL* m_ssl = nullptr;
    bool m_closed = false;
};
