#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "net/Connection.h"
#include "net/Protocol.h"
#include "net/Server.h"
#include "support/Eventually.h"

// Native stand-ins for the scripts' callbacks of the game transport, and the
// draw thread's poll of the game I/O context. Tests that use them link
// zantor_net.
namespace testsupport {

// Bytes given by their values.
inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// One round as the draw thread polls: clock, game I/O context, dispatcher,
// game I/O context.
inline void pollNetworkOnce()
{
    g_clock.update();
    Connection::poll();
    g_dispatcher.poll();
    Connection::poll();
}

// Polls until `done` holds or the time is up; whether it held.
inline bool pollNetworkUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
{
    return done() || eventually(done, timeout, pollNetworkOnce, std::chrono::microseconds(200));
}

// A protocol whose events go to std::function fields instead of Lua; errors
// are also kept, and the base behaviour (disconnect) follows them.
class CallbackProtocol : public Protocol
{
public:
    std::function<void()> connected;
    std::function<void(InputMessage&)> received;
    std::vector<std::error_code> errors;

    using Protocol::getRecorder;
    const framing::Options& options() const { return m_options; }
    uint32_t sessionId() const { return m_proxySessionId; }

protected:
    void onConnect() override
    {
        if (connected)
            connected();
    }
    void onRecv(const InputMessagePtr& message) override
    {
        if (received)
            received(*message);
    }
    void onError(const std::error_code& error) override
    {
        errors.push_back(error);
        disconnect();
    }
};

class CallbackServer : public Server
{
public:
    using Server::Server;
    std::function<void(const ConnectionPtr&, const std::error_code&)> accepted;

protected:
    void onAccept(const ConnectionPtr& connection, const std::error_code& error) override
    {
        if (accepted)
            accepted(connection, error);
    }
};

// A script server on a free loopback port, a server-side protocol that adopts
// the connection it accepts, and a client protocol connected to it.
class LoopbackPair
{
public:
    // Connects the pair; false when that did not happen in time. The client
    // may be given a recorder first.
    bool open(const PacketRecorderPtr& clientRecorder = nullptr)
    {
        server = std::make_shared<CallbackServer>(0, "127.0.0.1");
        serverSide = std::make_shared<CallbackProtocol>();
        server->accepted = [this](const ConnectionPtr& connection, const std::error_code& error) {
            if (!error)
                serverSide->setConnection(connection);
        };
        server->acceptNext();
        client = std::make_shared<CallbackProtocol>();
        client->setRecorder(clientRecorder);
        bool connected = false;
        client->connected = [&connected] { connected = true; };
        client->connect("127.0.0.1", server->localPort());
        const bool ok = pollNetworkUntil([&] { return connected && serverSide->getConnection(); });
        client->connected = nullptr;
        return ok;
    }
    void close()
    {
        if (client)
            client->disconnect();
        if (serverSide)
            serverSide->disconnect();
        if (server && server->isOpen())
            server->close();
        pollNetworkOnce();
    }
    // Writes bytes on the client's connection as they are, bypassing framing.
    void sendRaw(std::string_view frame)
    {
        client->getConnection()->write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    }

    std::shared_ptr<CallbackServer> server;
    std::shared_ptr<CallbackProtocol> serverSide;
    std::shared_ptr<CallbackProtocol> client;
};

// The body of a received message: from offset 8 to its end.
inline std::string bodyOf(const InputMessage& message) { return message.getBuffer().substr(8 - message.getHeaderPos()); }

// Collects the log lines written while it exists (the logger hands them over
// in a later dispatcher pass, which contains runs first), from a fresh second
// of the logger's bound on repeated lines.
class LogCapture
{
public:
    LogCapture()
    {
        g_logger.restartRepeatLimit();
        g_logger.setOnLog([this](Fw::LogLevel, std::string_view text, int64_t) { lines.emplace_back(text); });
    }
    ~LogCapture() { g_logger.setOnLog(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(std::string_view text)
    {
        g_dispatcher.poll();
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> lines;
};

} // namespace testsupport
