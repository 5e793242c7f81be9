#include "support/FloodServer.h"

#include "support/Eventually.h"

#include <sys/socket.h>

#include <string>

namespace testsupport {

FloodServer::FloodServer(std::chrono::milliseconds limit)
    : m_server([this, limit](RawConnection& connection) {
          const Deadline end(limit);
          // A small send buffer keeps what is still on its way when the
          // flood stops (and so the client's wait for it) short.
          const int sendBuffer = 64 * 1024;
          ::setsockopt(connection.fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
          constexpr uint32_t FramesPerWrite = 8192;
          std::string batch(FramesPerWrite * FrameSize, '\0');
          uint32_t next = 0;
          while (!m_stop && !end.passed()) {
              for (uint32_t i = 0; i < FramesPerWrite; ++i) {
                  char* frame = batch.data() + i * FrameSize;
                  const uint32_t sequence = next + i;
                  frame[0] = 4;
                  frame[1] = 0;
                  for (int b = 0; b < 4; ++b)
                      frame[2 + b] = static_cast<char>((sequence >> (8 * b)) & 0xFF);
              }
              if (!connection.write(batch))
                  break;
              next += FramesPerWrite;
              m_sent = next;
          }
          m_finished = true;
          // The client reads what is left; the stream then ends.
          connection.shutdownWrite();
          connection.readToEnd(std::chrono::seconds(30));
      })
{
}

FloodServer::~FloodServer() { m_stop = true; }

} // namespace testsupport
