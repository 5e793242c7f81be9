#pragma once

#include <asio/io_context.hpp>

#include <memory>
#include <vector>

// The game transport's TCP connection. All connections share one process-wide
// I/O context that no thread of its own runs: the draw thread's poll runs it
// twice per round, so every completion and time-out runs on that thread.
class Connection
{
public:
    // Restarts the game I/O context (it stops itself whenever it runs out of
    // work) and runs every ready completion without waiting.
    static void poll();

    // Shutdown: stops the game I/O context and empties the shared pool of
    // spare output buffers.
    static void terminate();

    static asio::io_context& ioContext();

    using OutputBuffer = std::vector<uint8_t>;
    using OutputBufferPtr = std::shared_ptr<OutputBuffer>;
    static std::vector<OutputBufferPtr>& outputBufferPool();
};
