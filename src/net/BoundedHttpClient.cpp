/*
 * Runs HTTP and HTTPS exchanges through a stream that charges each byte to a budget before the
 * HTTP library sees it. send() installs two handlers on the request and starts it; the library
 * then calls process_socket(), which wraps the connected socket in a CountingStream for that one
 * exchange. The stream and the handlers share the HttpReadBudget: the handler that runs after the
 * head switches counting from head to body, and each side can mark the budget exceeded and stop
 * the answer. A separate helper turns a failed connection into a readable reason.
 */
#include "net/BoundedHttpClient.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>

namespace {

// The library's socket stream, with every byte handed to the library charged
// to the budget first: the head until the library has parsed it, then the
// body as it comes on the wire. Reads are buffered, since the library reads
// head and chunk lines a byte at a time.
class CountingStream final : public httplib::Stream
{
public:
    CountingStream(socket_t socket, SSL* ssl, time_t readTimeout, time_t writeTimeout, HttpReadBudget& budget)
        : m_socket(socket), m_ssl(ssl), m_readTimeout(readTimeout), m_writeTimeout(writeTimeout), m_budget(budget)
    {
    }

    // Bytes already buffered here, or decrypted and still held by OpenSSL, are invisible to
    // poll(), so both are checked before waiting on the socket; otherwise a read could time out
    // with data at hand.
    bool is_readable() const override
    {
        return m_begin < m_end || (m_ssl && SSL_pending(m_ssl) > 0) || wait(POLLIN, m_readTimeout);
    }
    bool is_writable() const override { return wait(POLLOUT, m_writeTimeout); }

    ssize_t read(char* ptr, size_t size) override
    {
        // The socket is touched only when the buffer is empty, so a call may return fewer bytes
        // than asked for; 0 means the end of the stream and -1 a failure or time-out.
        if (m_begin == m_end) {
            const ssize_t filled = fill();
            if (filled <= 0)
                return filled;
        }
        const size_t n = std::min(size, m_end - m_begin);
        // Bytes are charged when handed out, not when received. Body bytes that arrived in the
        // same socket read as the head are therefore still charged to the body, because inBody is
        // set before the library asks for them.
        size_t& used = m_budget.inBody ? m_wireBodyUsed : m_headUsed;
        const size_t cap = m_budget.inBody ? m_budget.wireBodyBytes : m_budget.headBytes;
        // Compares with the room left, which cannot wrap around: with a cap of 65536 and 65000
        // used, 536 remain, so 600 bytes are refused whole and nothing is copied.
        if (n > cap - std::min(cap, used)) {
            m_budget.exceeded = true;
            return -1;
        }
        used += n;
        std::memcpy(ptr, m_buffer + m_begin, n);
        m_begin += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        // SSL_write takes an int length, so larger sizes are cut to INT32_MAX and the returned
        // count tells how much was taken. On the plain path MSG_NOSIGNAL turns a write to a closed
        // peer into an error instead of a SIGPIPE that would end the process.
        if (m_ssl)
            return SSL_write(m_ssl, ptr, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
        return ::send(m_socket, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return m_socket; }

private:
    ssize_t fill()
    {
        // Called only with an empty buffer. Resetting both offsets first keeps it empty if the
        // wait or the read fails.
        m_begin = m_end = 0;
        if (!is_readable())
            return -1;
        ssize_t n;
        if (m_ssl) {
            const int result = SSL_read(m_ssl, m_buffer, sizeof(m_buffer));
            // Only the TLS close ends the stream; a connection dropped
            // without it is an error, so a cut answer is never taken as whole.
            n = result > 0 ? result : (SSL_get_error(m_ssl, result) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
        } else {
            n = ::recv(m_socket, m_buffer, sizeof(m_buffer), 0);
        }
        if (n > 0)
            m_end = static_cast<size_t>(n);
        return n;
    }

    bool wait(short events, time_t seconds) const
    {
        pollfd p{m_socket, events, 0};
        // Widened before multiplying, then clamped to what poll() accepts: 3,000,000 seconds
        // becomes 2,147,483,647 ms. A negative limit becomes 0, since poll() would take it as
        // waiting forever.
        const long long ms = static_cast<long long>(seconds) * 1000;
        return ::poll(&p, 1, static_cast<int>(std::clamp<long long>(ms, 0, INT32_MAX))) > 0;
    }

    // Leaves ip and port untouched when the system cannot name the address; for a family other
    // than IPv4 or IPv6, ip becomes empty and port stays as it was.
    void address(bool remote, std::string& ip, int& port) const
    {
        sockaddr_storage storage{};
        socklen_t length = sizeof(storage);
        auto* addr = reinterpret_cast<sockaddr*>(&storage);
        if ((remote ? getpeername(m_socket, addr, &length) : getsockname(m_socket, addr, &length)) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (storage.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
            inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
            port = ntohs(v4->sin_port);
        } else if (storage.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }

    socket_t m_socket;
    SSL* m_ssl;
    time_t m_readTimeout;
    time_t m_writeTimeout;
    HttpReadBudget& m_budget;
    // Both counters start at zero with each stream, so they cover one exchange; the flags in the
    // budget belong to the caller and outlast it.
    size_t m_headUsed = 0;
    size_t m_wireBodyUsed = 0;
    char m_buffer[16 * 1024];
    size_t m_begin = 0;
    size_t m_end = 0;
};

// The resolver's answer for the host: empty when it found an address.
std::string resolverProblem(const std::string& host)
{
    // Only the status of the lookup matters, so the address list is freed unread. The call blocks
    // until the resolver answers.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found)
        ::freeaddrinfo(found);
    return result == 0 ? std::string() : ::gai_strerror(result);
}

std::string sslReason(unsigned long sslError)
{
    const char* reason = sslError ? ERR_reason_error_string(sslError) : nullptr;
    return reason ? reason : std::string();
}

} // namespace

std::string describeConnectFailure(const std::string& host, int port, httplib::Error error, int savedErrno,
                                   long verifyResult, unsigned long sslError)
{
    const std::string where = host + ":" + std::to_string(port);
    const std::string verify = verifyResult != X509_V_OK ? X509_verify_cert_error_string(verifyResult) : "";
    switch (error) {
    case httplib::Error::Connection: {
        // A failed lookup and a failed connect arrive here as the same error, so the host is
        // looked up again to tell them apart.
        if (const std::string problem = resolverProblem(host); !problem.empty())
            return "the resolver found no address for " + host + ": " + problem;
        // A connection the system refused at once leaves its reason in
        // errno; one that waited for an answer does not.
        if (savedErrno != 0 && savedErrno != EINPROGRESS && savedErrno != EAGAIN)
            return "could not connect to " + where + ": " + std::strerror(savedErrno);
        return "could not connect to " + where + " (refused, or no answer)";
    }
    case httplib::Error::SSLConnection: {
        std::string reason = sslReason(sslError);
        // The right-hand side is built before it is appended, so both tests see the old reason:
        // "certificate verify failed" gains " (certificate has expired)", while an empty reason
        // becomes the bare verify text.
        if (!verify.empty())
            reason += (reason.empty() ? "" : " (") + verify + (reason.empty() ? "" : ")");
        if (reason.empty())
            reason = savedErrno != 0 && savedErrno != EINPROGRESS && savedErrno != EAGAIN
                         ? std::strerror(savedErrno)
                         : "the peer ended the connection";
        return "the TLS handshake with " + where + " failed: " + reason;
    }
    case httplib::Error::SSLServerVerification:
        // With no verification error recorded, the host name is what remains to be blamed, hence
        // the second message.
        if (!verify.empty())
            return "the certificate of " + where + " was refused: " + verify;
        return "the certificate of " + where + " does not name " + host;
    default:
        return httplib::to_string(error);
    }
}

// Shared by the plain and the TLS client, which have different library base classes; a null ssl
// selects plain socket calls. The stream, with whatever it still buffers, ends with the callback.
bool BoundedHttpClient::runCounted(socket_t socket, SSL* ssl, time_t readTimeoutSeconds, time_t writeTimeoutSeconds,
                                   HttpReadBudget& budget, const std::function<bool(httplib::Stream&)>& callback)
{
    CountingStream stream(socket, ssl, readTimeoutSeconds, writeTimeoutSeconds, budget);
    return callback(stream);
}

bool BoundedHttpClient::process_socket(const Socket& socket, std::function<bool(httplib::Stream&)> callback)
{
    return runCounted(socket.sock, nullptr, read_timeout_sec_, write_timeout_sec_, m_budget, callback);
}

bool BoundedHttpsClient::process_socket(const Socket& socket, std::function<bool(httplib::Stream&)> callback)
{
    return BoundedHttpClient::runCounted(socket.sock, socket.ssl, read_timeout_sec_, write_timeout_sec_, m_budget,
                                         callback);
}

// The budget must be the object the client was constructed with, or inBody would be set on one
// budget while the stream reads another. The handlers stay in the request after the return and
// refer to budget and response, so both must outlive any further use of them.
bool BoundedHttpClient::send(httplib::ClientImpl& client, HttpReadBudget& budget, httplib::Request& request,
                             httplib::Response& response, httplib::Error& error)
{
    request.response_handler = [&budget](const httplib::Response& head) {
        budget.inBody = true;
        const std::string length = head.get_header_value("Content-Length");
        uint64_t announced = 0;
        const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), announced);
        // With the default cap of 8,388,608 bytes, an announced 9,000,000 is refused before any of
        // the body is read, and so is a number too large for 64 bits. A missing or non-numeric
        // length passes here and is bounded as the body arrives.
        if (!length.empty() && (ec == std::errc::result_out_of_range || (ec == std::errc() && announced > budget.bodyBytes))) {
            budget.exceeded = true;
            return false;
        }
        return true;
    };
    request.content_receiver = [&budget, &response](const char* data, size_t size, uint64_t, uint64_t) {
        // Counts the body as delivered, after decoding: with 8,388,600 bytes collected and the
        // default cap, 8 more fit and a piece of 9 ends the request. The refused piece is not
        // appended.
        if (size > budget.bodyBytes - std::min(budget.bodyBytes, response.body.size())) {
            budget.exceeded = true;
            return false;
        }
        response.body.append(data, size);
        return true;
    };
    return client.send(request, response, error);
}
