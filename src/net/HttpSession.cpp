#include "net/HttpSession.h"

#include "core/Logger.h"

#include <asio/ssl/error.hpp>

#include <algorithm>

HttpSession::HttpSession(asio::io_context& io, std::string url, std::string userAgent, bool enableTimeOutOnReadWrite,
                         HttpHeaders customHeaders, int timeout, bool isJson, bool checkContentLength,
                         HttpResultPtr result, Callback callback, std::shared_ptr<asio::ssl::context> tls,
                         HttpResponseReader::Limits limits)
    : m_io(io), m_url(std::move(url)), m_userAgent(std::move(userAgent)),
      m_enableTimeOutOnReadWrite(enableTimeOutOnReadWrite), m_customHeaders(std::move(customHeaders)),
      m_timeout(timeout), m_isJson(isJson), m_checkContentLength(checkContentLength), m_result(std::move(result)),
      m_callback(std::move(callback)), m_tlsContext(std::move(tls)), m_reader(limits), m_nextProgressMs(nowMs())
{
}

int64_t HttpSession::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string HttpSession::buildRequest(const std::string& domain, const std::string& query,
                                      const std::string& userAgent, const HttpHeaders& headers,
                                      const std::string& postData, bool isJson)
{
    std::string request;
    request.reserve(256 + postData.size());
    request += postData.empty() ? "GET " : "POST ";
    request += query + " HTTP/1.1\r\n";
    request += "Host: " + domain + "\r\n";
    request += "User-Agent: " + userAgent + "\r\n";
    request += "Accept: */*\r\n";
    // The scripts give the separator with the name ("X-Name: "), so the
    // two are joined as they are.
    for (const auto& [name, value] : headers)
        request += name + value + "\r\n";
    if (!postData.empty()) {
        request += isJson ? "Content-Type: application/json\r\n" : "Content-Type: application/x-www-form-urlencoded\r\n";
        request += "Content-Length: " + std::to_string(postData.size()) + "\r\n";
    }
    request += "Connection: close\r\n\r\n";
    request += postData;
    return request;
}

void HttpSession::start()
{
    m_uri = stdext::parseURI(m_url);
    m_request = buildRequest(m_uri.domain, m_uri.query, m_userAgent, m_customHeaders, m_result->postData, m_isJson);
    m_transport = HttpTransport::forUri(m_io, m_uri, m_tlsContext);
    armTimeout();
    m_transport->connect(m_uri.domain, m_uri.port, [self = shared_from_this()](const std::error_code& ec, bool) {
        if (ec)
            self->fail("HttpSession unable to resolve " + self->m_url + ": " + ec.message());
        else
            self->onConnected();
    });
}

void HttpSession::armTimeout()
{
    m_transport->arm(m_timeout, [self = shared_from_this()](const std::error_code& ec) {
        if (ec == asio::error::operation_aborted || self->m_reported)
            return;
        self->fail("HttpSession ontimeout " + self->describeTimeout());
    });
}

std::string HttpSession::describeTimeout() const
{
    const int seconds = std::max(m_timeout, 0);
    const std::string span = std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    if (!m_headDone)
        return "no response head from " + m_url + " within " + span;
    return "no byte from " + m_url + " for " + span;
}

void HttpSession::onConnected()
{
    armTimeout();
    m_transport->startTls(m_uri.domain, [self = shared_from_this()](HttpTransport::TlsFailure failure,
                                                                    const std::string& error) {
        if (failure == HttpTransport::TlsFailure::Host)
            self->fail("HttpSession on SSL_set_tlsext_host_name unable to handshake " + self->m_url + ": " + error);
        else if (failure == HttpTransport::TlsFailure::Handshake)
            self->fail("HttpSession unable to handshake " + self->m_url + ": " + error);
        else
            self->sendRequest();
    });
}

void HttpSession::sendRequest()
{
    armTimeout();
    m_transport->write(asio::buffer(m_request), [self = shared_from_this()](const std::error_code& ec, size_t) {
        if (ec) {
            self->fail("HttpSession error on sending request " + self->m_url + ": " + ec.message());
            return;
        }
        self->armTimeout();
        self->readMore();
    });
}

void HttpSession::readMore()
{
    const std::span<char> room = m_reader.prepare();
    m_transport->readSome(asio::buffer(room.data(), room.size()),
                          [self = shared_from_this()](const std::error_code& ec, size_t n) { self->onRead(ec, n); });
}

void HttpSession::onRead(const std::error_code& ec, size_t n)
{
    if (m_reported)
        return;
    m_reader.commit(n);
    const bool end = ec && m_transport->isEndOfStream(ec);
    // Only the end of the stream delimits a body without a length or chunks:
    // over TLS it must be the TLS close, or a cut answer would pass as whole.
    const bool cut = end && ec == asio::ssl::error::stream_truncated && m_reader.state() == HttpResponseReader::State::Body
                     && !m_reader.chunked() && !m_reader.contentLength();
    if ((ec && !end) || cut) {
        fail((m_headDone ? "HttpSession unable to on_read " : "HttpSession error receiving header ") + m_url + ": "
             + ec.message());
        return;
    }
    if (end)
        m_reader.finish();
    if (m_reader.failed()) {
        fail((m_reader.headRead() || m_headDone ? "HttpSession unable to on_read " : "HttpSession error receiving header ")
             + m_url + ": " + m_reader.error());
        return;
    }

    // The head must come whole within the limit of the request; from then
    // on the limit counts from the last byte received, so a download that
    // keeps delivering finishes however long it takes, and a peer that goes
    // silent for the limit's length ends it. With enableTimeOutOnReadWrite
    // the limit restarts after every read as well: the two rules agree.
    if (!m_headDone && m_reader.state() != HttpResponseReader::State::Head) {
        m_headDone = true;
        onHead();
        if (m_reported)
            return;
        armTimeout();
    } else if (m_headDone) {
        m_totalBytes += static_cast<int64_t>(n);
        m_windowBytes += static_cast<int64_t>(n);
        reportProgress();
        armTimeout();
    }

    if (m_reader.done()) {
        complete();
        return;
    }
    if (end) {
        // finish() settles every unfinished response; nothing is left to read.
        complete();
        return;
    }
    readMore();
}

void HttpSession::onHead()
{
    const auto length = m_reader.contentLength();
    // Chunks delimit a body as well as a length does.
    if (!length && !m_reader.chunked() && !m_reader.done() && !m_transport->isTls() && m_checkContentLength) {
        fail("HttpSession error receiving header " + m_url + ": Content-Length not found");
        return;
    }
    if (length)
        m_result->size = static_cast<int32_t>(std::min<uint64_t>(*length - m_reader.bodyBytesWithHead(), INT32_MAX));
}

void HttpSession::reportProgress()
{
    const int64_t now = nowMs();
    if (now <= m_nextProgressMs)
        return;
    m_result->speed = static_cast<int32_t>(m_windowBytes / (now - m_nextProgressMs + 100));
    // Without an announced length there is no share to tell.
    const double share = m_result->size > 0 ? static_cast<double>(m_totalBytes) / m_result->size * 100.0 : 0.0;
    m_result->progress = static_cast<int32_t>(std::clamp(share, 0.0, 100.0));
    m_nextProgressMs = now + 100;
    m_windowBytes = 0;
    m_callback(m_result);
}

void HttpSession::complete()
{
    m_reported = true;
    m_transport->close();
    m_result->response = m_reader.takeBody();
    m_result->finished = true;
    m_callback(m_result);
}

void HttpSession::fail(const std::string& text)
{
    if (m_reported)
        return;
    m_reported = true;
    if (m_transport)
        m_transport->close();
    g_logger.error(text);
    m_result->error = text;
    m_result->finished = true;
    m_callback(m_result);
}

void HttpSession::close()
{
    if (m_reported)
        return;
    m_result->canceled = true;
    g_logger.error("HttpSession close");
    // Every pending step then completes with operation_aborted and reports
    // the request's failure through its own error text.
    if (m_transport)
        m_transport->close();
}
