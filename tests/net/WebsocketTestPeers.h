#pragma once

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <memory>
#include <string>

// The WebSocket peer of the client tests: the ws package run by Node.js
// (tests/net/ws-echo-server.js), plain or over TLS with a certificate of a
// test authority. An independent implementation of the protocol, so the
// client is checked against more than its own reading of it.
class NodeWebsocketServer
{
public:
    explicit NodeWebsocketServer(const testsupport::TempDir& dir, const testsupport::TestCertificate* tls = nullptr)
    {
        std::vector<std::string> args = {"NODE_PATH=/usr/share/nodejs", "node",
                                         (testsupport::sourceDir() / "tests/net/ws-echo-server.js").string()};
        if (tls) {
            dir.write("ws-cert.pem", tls->certPem());
            dir.write("ws-key.pem", tls->keyPem());
            args.push_back((dir / "ws-cert.pem").string());
            args.push_back((dir / "ws-key.pem").string());
        }
        m_process = std::make_unique<testsupport::ChildProcess>("/usr/bin/env", args, dir.path());
        if (m_process->waitForOutput("listening ", std::chrono::seconds(10))) {
            const std::string output = m_process->output();
            const size_t at = output.find("listening ") + 10;
            m_port = std::atoi(output.c_str() + at);
        }
    }
    ~NodeWebsocketServer() { m_process->signal(15); m_process->wait(std::chrono::seconds(5)); }

    int port() const { return m_port; }
    std::string url(bool tls = false) const
    {
        return std::string(tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(m_port) + "/echo";
    }
    std::string output() const { return m_process->output(); }

private:
    std::unique_ptr<testsupport::ChildProcess> m_process;
    int m_port = 0;
};
