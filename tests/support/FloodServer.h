#pragma once

#include "support/RawTcpServer.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace testsupport {

// A hostile game server on 127.0.0.1: to the first client that connects it
// sends the smallest transport frames there are (no options: a u16 length of
// 4, then a u32 sequence number counting from 0, little-endian) in large
// writes, as fast as the socket takes them, until stop() or the time limit.
class FloodServer
{
public:
    explicit FloodServer(std::chrono::milliseconds limit = std::chrono::seconds(20));
    ~FloodServer();
    FloodServer(const FloodServer&) = delete;
    FloodServer& operator=(const FloodServer&) = delete;

    int port() const { return m_server.port(); }
    // Ends the flood after the write in progress; frames already written
    // stay on their way.
    void stop() { m_stop = true; }
    // Frames handed to the socket so far; final once finished() holds.
    uint32_t framesSent() const { return m_sent.load(); }
    bool finished() const { return m_finished.load(); }

    static constexpr size_t FrameSize = 6;

private:
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_sent{0};
    std::atomic<bool> m_finished{false};
    RawTcpServer m_server;
};

} // namespace testsupport
