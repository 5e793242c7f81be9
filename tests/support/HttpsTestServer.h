#pragma once

#include "support/TestCertificates.h"

#include <httplib.h>

#include <memory>
#include <thread>

namespace testsupport {

// A cpp-httplib server on 127.0.0.1 (an ephemeral port) run by a thread of
// its own: over TLS with a certificate a TestCertificateAuthority issued, or
// plain. Add handlers through server() before start(); the server stops and
// its thread is joined when the object goes.
class HttpsTestServer
{
public:
    // Plain HTTP.
    HttpsTestServer();
    // HTTPS with that certificate.
    explicit HttpsTestServer(const TestCertificate& certificate);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    httplib::Server& server() { return *m_server; }
    // Binds and starts serving; false when the server did not come up
    // within five seconds.
    bool start();
    void stop();
    int port() const { return m_port; }
    bool isTls() const { return m_tls; }
    // "https://127.0.0.1:<port>" (or http).
    std::string baseUrl() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = -1;
    bool m_tls = false;
};

} // namespace testsupport
