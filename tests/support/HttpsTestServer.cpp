/*
 * Runs an httplib server on a background thread: start() binds on the caller's thread, then
 * listens on m_thread, and stop() ends and joins it.
 */
#include "support/HttpsTestServer.h"

#include "support/Eventually.h"

#include <chrono>

namespace testsupport {

HttpsTestServer::HttpsTestServer() : m_server(std::make_unique<httplib::Server>()) {}

HttpsTestServer::HttpsTestServer(const TestCertificate& certificate)
    : m_server(std::make_unique<httplib::SSLServer>(certificate.cert(), certificate.key())), m_tls(true)
{
}

HttpsTestServer::~HttpsTestServer() { stop(); }

bool HttpsTestServer::start()
{
    if (!m_server->is_valid())
        return false;
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    // The port is already bound and stored here, so the thread only has to listen.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return eventually([this] { return m_server->is_running(); }, std::chrono::seconds(5), {}, std::chrono::milliseconds(2));
}

void HttpsTestServer::stop()
{
    // Not joinable before a thread was started or after an earlier stop(), so repeated calls do
    // nothing.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

std::string HttpsTestServer::baseUrl() const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

} // namespace testsupport
