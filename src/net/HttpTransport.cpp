#include "net/HttpTransport.h"

#include "net/TlsTrust.h"

bool HttpTransport::usesTls(const stdext::ParsedURI& uri)
{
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

HttpTransport::HttpTransport(asio::io_context& io, std::shared_ptr<asio::ssl::context> tls)
    : m_context(std::move(tls)), m_resolver(io), m_timer(io), m_socket(io)
{
    if (m_context)
        m_tls.emplace(io, *m_context);
}

void HttpTransport::connect(const std::string& host, const std::string& port,
                            std::function<void(const std::error_code&, bool)> handler)
{
    m_resolver.async_resolve(host, port, Tcp::resolver::address_configured,
                             [this, handler = std::move(handler)](const std::error_code& ec, Tcp::resolver::results_type results) {
        if (ec || m_closed) {
            handler(ec ? ec : asio::error::operation_aborted, false);
            return;
        }
        asio::async_connect(socket(), results, [handler](const std::error_code& error, const Tcp::endpoint&) {
            handler(error, true);
        });
    });
}

bool HttpTransport::expectHost(const std::string& host, std::string& error)
{
    if (!m_tls)
        return true;
    if (tlstrust::expectHost(m_tls->native_handle(), host))
        return true;
    error = tlstrust::lastError("the host name was refused");
    return false;
}

void HttpTransport::handshake(Handler handler)
{
    m_tls->async_handshake(asio::ssl::stream_base::client, std::move(handler));
}

bool HttpTransport::isEndOfStream(const std::error_code& ec) const
{
    return ec == asio::error::eof || (m_tls && ec == asio::ssl::error::stream_truncated);
}

void HttpTransport::arm(int seconds, Handler handler)
{
    if (m_closed)
        return;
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
    socket().shutdown(Tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
}
