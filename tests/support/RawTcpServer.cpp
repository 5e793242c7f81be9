/*
 * Runs a TCP server on the loopback address, with TLS if a certificate is given, and hands each
 * connection to the test's handler as a RawConnection. One thread accepts and serves, so a second
 * client waits until the handler returns from the first. The connection's reads share a deadline
 * per call and return whatever arrived when it passes. Counters raised by the server thread let a
 * test wait for finished connections.
 */
#include "support/RawTcpServer.h"

#include "support/Eventually.h"
#include "support/TestCertificates.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace testsupport {

// Owns both the descriptor and the TLS session. The TLS closing alert is sent unless shutdownWrite
// already did so or dropWithoutTlsClose suppressed it.
RawConnection::~RawConnection()
{
    if (m_ssl) {
        if (!m_tlsClosed)
            SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
    }
    ::close(m_fd);
}

ssize_t RawConnection::receive(char* buffer, size_t size)
{
    if (!m_ssl)
        return ::recv(m_fd, buffer, size, 0);
    const int n = SSL_read(m_ssl, buffer, static_cast<int>(std::min<size_t>(size, 1 << 20)));
    // TLS end of stream and errors both become -1, while plain recv gives 0 at the end, so callers
    // test for n <= 0.
    return n > 0 ? n : -1;
}

bool RawConnection::waitReadable(const Deadline& deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.left());
    if (left.count() <= 0)
        return false;
    // Bytes already decrypted sit in the SSL object and no longer show on the socket, so poll
    // alone could wait for data that is already here.
    if (m_ssl && SSL_pending(m_ssl) > 0)
        return true;
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) > 0;
}

std::string RawConnection::readUntil(const std::string& marker, std::chrono::milliseconds timeout)
{
    const Deadline deadline(timeout);
    std::string data = std::move(m_pending);
    m_pending.clear();
    char buffer[65536];
    // Bytes that arrive together with the marker are returned too. On a timeout or a closed
    // connection the result lacks the marker, which the caller has to check.
    while (data.find(marker) == std::string::npos && waitReadable(deadline)) {
        const ssize_t n = receive(buffer, sizeof(buffer));
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

std::string RawConnection::readExactly(size_t n, std::chrono::milliseconds timeout)
{
    const Deadline deadline(timeout);
    std::string data = std::move(m_pending);
    m_pending.clear();
    char buffer[65536];
    while (data.size() < n && waitReadable(deadline)) {
        // Asking only for the missing bytes leaves the rest for the next read.
        const ssize_t got = receive(buffer, std::min(sizeof(buffer), n - data.size()));
        if (got <= 0)
            break;
        data.append(buffer, static_cast<size_t>(got));
    }
    if (data.size() > n) {
        m_pending = data.substr(n);
        data.resize(n);
    }
    return data;
}

// A timeout also ends the read, and the result does not tell it from a real end.
std::string RawConnection::readToEnd(std::chrono::milliseconds timeout)
{
    const Deadline deadline(timeout);
    std::string data = std::move(m_pending);
    m_pending.clear();
    char buffer[65536];
    while (waitReadable(deadline)) {
        const ssize_t n = receive(buffer, sizeof(buffer));
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

bool RawConnection::write(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part of the data, so the loop goes on from the offset reached.
        // MSG_NOSIGNAL makes a plain send to a closed peer fail instead of raising SIGPIPE.
        const ssize_t n = m_ssl ? SSL_write(m_ssl, bytes.data() + sent, static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 20)))
                                : ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

void RawConnection::shutdownWrite()
{
    if (m_ssl && !m_tlsClosed) {
        // The TLS alert must go out before the TCP write side closes. Reading remains possible
        // afterwards.
        SSL_shutdown(m_ssl);
        m_tlsClosed = true;
    }
    ::shutdown(m_fd, SHUT_WR);
}

void RawConnection::dropWithoutTlsClose()
{
    // No alert is sent here; setting the flag keeps the destructor from sending one, so the peer
    // sees the TCP stream end without a TLS close.
    m_tlsClosed = true;
    ::shutdown(m_fd, SHUT_RDWR);
}

RawTcpServer::RawTcpServer(Handler handler, const TestCertificate* tls) : m_handler(std::move(handler))
{
    if (tls) {
        m_tls = SSL_CTX_new(TLS_server_method());
        if (!m_tls || SSL_CTX_use_certificate(m_tls, tls->cert()) != 1 || SSL_CTX_use_PrivateKey(m_tls, tls->key()) != 1)
            throw std::runtime_error("RawTcpServer: cannot set up TLS");
    }
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one, which getsockname reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(m_listenFd, 16) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("RawTcpServer: cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    // Started last, since run() uses the listening socket and the TLS context.
    m_thread = std::thread([this] { run(); });
}

RawTcpServer::~RawTcpServer()
{
    m_stop = true;
    // Waits for a running handler to return; only then may the socket and context that run() uses
    // be released.
    m_thread.join();
    ::close(m_listenFd);
    if (m_tls)
        SSL_CTX_free(m_tls);
}

void RawTcpServer::run()
{
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        // The 20 ms limit bounds how long an idle server takes to notice m_stop.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        SSL* ssl = nullptr;
        if (m_tls) {
            // The handshake is bounded like every other wait.
            const timeval limit{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
            ssl = SSL_new(m_tls);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                ::close(fd);
                // A failed handshake counts as handled although the handler never ran, so
                // waitHandled does not wait for it in vain.
                ++m_handled;
                continue;
            }
        }
        {
            // The inner scope closes the connection before m_handled rises.
            RawConnection connection(fd, ssl);
            m_handler(connection);
        }
        ++m_handled;
    }
}

// The count is the total since the server started, not the number of further connections.
bool RawTcpServer::waitHandled(int count, std::chrono::milliseconds timeout) const
{
    return eventually([&] { return m_handled.load() >= count; }, timeout, {}, std::chrono::milliseconds(2));
}

} // namespace testsupport
