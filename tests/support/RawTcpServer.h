#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/types.h>

#include "support/Eventually.h"

namespace testsupport {

class TestCertificate;

// One accepted connection of a RawTcpServer, over TLS when the server has a
// certificate; every wait is bounded.
class RawConnection
{
public:
    explicit RawConnection(int fd, SSL* ssl = nullptr) : m_fd(fd), m_ssl(ssl) {}
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Reads until the bytes received hold `marker`; returns them all (also
    // what came after the marker), or what arrived before the deadline or
    // the end of the stream.
    std::string readUntil(const std::string& marker, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads exactly n more bytes (fewer at the deadline or the end).
    std::string readExactly(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits for the peer to end the stream; the bytes it sent meanwhile.
    std::string readToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool write(const std::string& bytes);
    // Ends the sending side (over TLS with the TLS close first).
    void shutdownWrite();
    // Over TLS: ends the TCP connection at once without the TLS close, as a
    // cut connection (or an attacker) would.
    void dropWithoutTlsClose();
    int fd() const { return m_fd; }

private:
    // Blocks until there is something to read or the deadline has passed.
    bool waitReadable(const Deadline& deadline);
    ssize_t receive(char* buffer, size_t size);
    int m_fd;
    SSL* m_ssl;
    bool m_tlsClosed = false;
    std::string m_pending;
};

// A TCP server on 127.0.0.1 (ephemeral port) that hands each connection to a
// handler on its own thread, in the order they arrive, for tests that need
// exact bytes on the wire. With a certificate it first completes a TLS
// handshake (a connection whose handshake fails is not handed on). Stops
// (and joins) when the object goes.
class RawTcpServer
{
public:
    using Handler = std::function<void(RawConnection&)>;

    explicit RawTcpServer(Handler handler, const TestCertificate* tls = nullptr);
    ~RawTcpServer();
    RawTcpServer(const RawTcpServer&) = delete;
    RawTcpServer& operator=(const RawTcpServer&) = delete;

    int port() const { return m_port; }
    int connections() const { return m_connections.load(); }
    // Waits until `count` connections have been handled to their end.
    bool waitHandled(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    void run();

    Handler m_handler;
    SSL_CTX* m_tls = nullptr;
    int m_listenFd = -1;
    int m_port = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_handled{0};
    std::thread m_thread;
};

} // namespace testsupport
