/*
 * Carries one connection from name lookup through an optional TLS handshake to reads and writes.
 * The caller goes through connect, startTls, then write and readSome, and m_ssl picks the TLS or
 * plain path in each. TLS work runs through tlsStep, which repeats an OpenSSL call once the socket
 * is ready. Pending operations capture the raw transport, so the caller's handler must keep it
 * alive, as HttpSession does by holding itself.
 */
#include "net/HttpTransport.h"

#include "net/TlsTrust.h"

#include <asio/post.hpp>
#include <asio/ssl/error.hpp>

#include <openssl/err.h>

bool HttpTransport::usesTls(const stdext::ParsedURI& uri)
{
    // Lowercasing a copy lets HTTPS match https and leaves the URI as it was.
    std::string scheme = uri.protocol;
    stdext::tolower(scheme);
    return scheme == "https" || scheme == "wss";
}

std::shared_ptr<asio::ssl::context> HttpTransport::makeClientContext()
{
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    tlstrust::configureClientContext(context->native_handle());
    return context;
}

std::unique_ptr<HttpTransport> HttpTransport::forUri(asio::io_context& io, const stdext::ParsedURI& uri,
                                                    const std::shared_ptr<asio::ssl::context>& tls)
{
    if (!usesTls(uri))
        return std::make_unique<HttpTransport>(io, nullptr);
    return std::make_unique<HttpTransport>(io, tls ? tls : makeClientContext());
}

HttpTransport::HttpTransport(asio::io_context& io, std::shared_ptr<asio::ssl::context> tls)
    : m_io(io), m_context(std::move(tls)), m_resolver(io), m_timer(io), m_socket(io)
{
    if (m_context)
        m_ssl = SSL_new(m_context->native_handle());
}

HttpTransport::~HttpTransport()
{
    // SSL_set_fd leaves the descriptor with m_socket, so freeing the SSL object does not close it.
    if (m_ssl)
        SSL_free(m_ssl);
}

void HttpTransport::connect(const std::string& host, const std::string& port,
                            std::function<void(const std::error_code&, bool)> handler)
{
    m_resolver.async_resolve(host, port, Tcp::resolver::address_configured,
                             [this, handler = std::move(handler)](const std::error_code& ec, Tcp::resolver::results_type results) {
        // A close can come after the lookup succeeded but before this runs. Connecting then would
        // open the socket again, so the caller gets operation_aborted instead.
        if (ec || m_closed) {
            handler(ec ? ec : asio::error::operation_aborted, false);
            return;
        }
        asio::async_connect(m_socket, results, [this, handler](const std::error_code& error, const Tcp::endpoint&) {
            if (!error) {
                std::error_code ignored;
                m_socket.set_option(Tcp::no_delay(true), ignored);
                // On a blocking socket OpenSSL would stall the I/O thread instead of returning
                // WANT_READ or WANT_WRITE.
                m_socket.non_blocking(true, ignored);
            }
            handler(error, true);
        });
    });
}

void HttpTransport::startTls(const std::string& host, std::function<void(TlsFailure, const std::string&)> handler)
{
    if (!m_ssl) {
        handler(TlsFailure::None, {});
        return;
    }
    ERR_clear_error();
    // The name has to be set before the handshake, which sends it to the server and checks the
    // certificate against it.
    if (!tlstrust::expectHost(m_ssl, host)) {
        handler(TlsFailure::Host, tlstrust::lastError("the host name was refused"));
        return;
    }
    SSL_set_fd(m_ssl, static_cast<int>(m_socket.native_handle()));
    SSL_set_connect_state(m_ssl);
    tlsStep(TlsStep::Handshake, {}, 0, [handler = std::move(handler)](const std::error_code& ec, size_t) {
        handler(ec ? TlsFailure::Handshake : TlsFailure::None, ec ? ec.message() : std::string());
    });
}

void HttpTransport::write(asio::const_buffer buffer, IoHandler handler)
{
    if (m_ssl) {
        // The const_cast only fits the shared signature: the write step just reads the buffer,
        // which must stay valid until the handler runs.
        tlsStep(TlsStep::Write, asio::mutable_buffer(const_cast<void*>(buffer.data()), buffer.size()), 0, std::move(handler));
        return;
    }
    asio::async_write(m_socket, buffer, std::move(handler));
}

void HttpTransport::readSome(asio::mutable_buffer buffer, IoHandler handler)
{
    if (m_ssl) {
        tlsStep(TlsStep::Read, buffer, 0, std::move(handler));
        return;
    }
    m_socket.async_read_some(buffer, std::move(handler));
}

// Must run straight after the failed call, while errno and the error queue still hold its cause.
std::error_code HttpTransport::tlsError(int result, int code) const
{
    if (code == SSL_ERROR_ZERO_RETURN)
        return asio::error::eof;
    const unsigned long error = ERR_peek_last_error();
    if (code == SSL_ERROR_SYSCALL && error == 0) {
        // The peer went without the TLS closing message, or a socket error.
        if (result == 0 || errno == 0)
            return asio::ssl::error::stream_truncated;
        return std::error_code(errno, asio::error::get_system_category());
    }
    // Depending on its release, OpenSSL reports a missing closing message through this reason or
    // as the bare SYSCALL case above; both give stream_truncated.
    if (ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
        return asio::ssl::error::stream_truncated;
    return std::error_code(static_cast<int>(error), asio::error::get_ssl_category());
}

void HttpTransport::tlsStep(TlsStep step, asio::mutable_buffer buffer, size_t done, IoHandler handler)
{
    // This also catches a wait that succeeded just before close, so OpenSSL is not run on a closed
    // descriptor.
    if (m_closed) {
        asio::post(m_io, [handler = std::move(handler)] { handler(asio::error::operation_aborted, 0); });
        return;
    }
    while (true) {
        // SSL_get_error consults the thread's error queue and tlsError reads errno, so leftovers
        // of earlier calls would be taken for this call's failure.
        ERR_clear_error();
        errno = 0;
        int result = 0;
        switch (step) {
            case TlsStep::Handshake:
                result = SSL_do_handshake(m_ssl);
                break;
            case TlsStep::Write:
                result = SSL_write(m_ssl, static_cast<const char*>(buffer.data()) + done, static_cast<int>(buffer.size() - done));
                break;
            case TlsStep::Read:
                result = SSL_read(m_ssl, buffer.data(), static_cast<int>(std::min<size_t>(buffer.size(), INT32_MAX)));
                break;
        }
        if (result > 0) {
            if (step == TlsStep::Write) {
                // If 16384 of 40000 bytes are taken, the next round starts at offset 16384 with
                // 23616 left.
                done += static_cast<size_t>(result);
                if (done < buffer.size())
                    continue;
            } else if (step == TlsStep::Read) {
                done = static_cast<size_t>(result);
            }
            // Completions always run from the context, never inside the
            // call that started them.
            asio::post(m_io, [handler = std::move(handler), done] { handler({}, done); });
            return;
        }
        const int code = SSL_get_error(m_ssl, result);
        if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
            // OpenSSL names the direction, not the step: even a read may need to send. Since done
            // is unchanged, a retried write repeats the same pointer and length, as OpenSSL
            // expects by default.
            const auto wait = code == SSL_ERROR_WANT_READ ? Tcp::socket::wait_read : Tcp::socket::wait_write;
            m_socket.async_wait(wait, [this, step, buffer, done, handler = std::move(handler)](const std::error_code& ec) mutable {
                if (ec) {
                    handler(ec, done);
                    return;
                }
                tlsStep(step, buffer, done, std::move(handler));
            });
            return;
        }
        const std::error_code ec = tlsError(result, code);
        asio::post(m_io, [handler = std::move(handler), ec, done] { handler(ec, done); });
        return;
    }
}

bool HttpTransport::isEndOfStream(const std::error_code& ec) const
{
    // Whether a truncated end is acceptable is left to the caller: HttpSession refuses it for a
    // body with neither length nor chunks.
    return ec == asio::error::eof || (m_ssl && ec == asio::ssl::error::stream_truncated);
}

void HttpTransport::arm(int seconds, Handler handler)
{
    if (m_closed)
        return;
    // A new expiry cancels the earlier wait, whose handler then gets operation_aborted and has to
    // ignore it. After close the handler is dropped uncalled.
    m_timer.expires_after(std::chrono::seconds(seconds));
    m_timer.async_wait(std::move(handler));
}

void HttpTransport::cancelTimer() { m_timer.cancel(); }

void HttpTransport::close()
{
    if (m_closed)
        return;
    m_closed = true;
    std::error_code ignored;
    m_timer.cancel();
    m_resolver.cancel();
    // Errors are ignored because the socket may never have connected. m_ssl stays until the
    // destructor.
    m_socket.shutdown(Tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}
