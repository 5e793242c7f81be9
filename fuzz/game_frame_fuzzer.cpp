// The game transport's receive path as a connection runs it: a protocol
// reads from a socket (its header, then the frame's length, then the body,
// placed in its message buffer), unframes each frame under the options the
// first byte picks (checksum, sequence numbers, XTEA with the next 16 bytes
// as the key) and asks for the next; the rest of the input is what the peer
// sends before it closes. Every frame handed on must hold its whole body
// inside the buffer from offset 8, and every stream must end the link: at
// its end, at a short frame or at a frame refused.
//
// The socket is one end of an in-process pair, the peer the other, and the
// completions run as the draw thread's polls run them but without their
// time budget: what a run reads and in which pieces depends on the input
// alone, so the same corpus gives the same coverage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

#include <asio/ip/tcp.hpp>

#include "FramingInput.h"
#include "FuzzReach.h"
#include "core/Logger.h"
#include "net/Connection.h"
#include "net/Protocol.h"

namespace {

class FramedReceiver : public Protocol
{
public:
    void configure(const framing::Options& options, const framing::XteaKey& key)
    {
        m_options = options;
        m_xteaKey = key;
    }
    bool ended = false;

protected:
    void onConnect() override {}
    void onRecv(const InputMessagePtr& message) override
    {
        fuzzing::reached("a frame unframed");
        if (message->getReadPos() != InputMessage::MaxHeaderSize || message->getUnreadSize() < 0 ||
            uint64_t(message->getHeaderPos()) + message->getMessageSize() > InputMessage::BufferSize)
            std::abort();
        try {
            while (!message->eof())
                (void)message->getU8();
        } catch (const std::exception&) {
            std::abort();
        }
        recv();
    }
    void onError(const std::error_code&) override
    {
        ended = true;
        disconnect();
    }
};

// Runs every completion that is ready until none is left, and says how
// many ran. A completion that throws counts, and the others still run, as
// in Connection::poll.
size_t runReady()
{
    asio::io_context& context = Connection::ioContext();
    size_t ran = 0;
    for (;;) {
        context.restart();
        try {
            if (context.poll_one() == 0)
                return ran;
        } catch (const std::exception&) {
        }
        ++ran;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogFatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const fuzzing::FramingInput input = fuzzing::readFramingInput(data, size);

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        std::abort();
    const int peer = ends[1];
    auto connection = std::make_shared<Connection>();
    connection->setAccepting();
    std::error_code error;
    connection->socket().assign(asio::ip::tcp::v4(), ends[0], error);
    if (error)
        std::abort();
    connection->setAccepted();

    auto receiver = std::make_shared<FramedReceiver>();
    receiver->configure(input.options, input.key);
    receiver->setConnection(connection);
    connection->setErrorCallback([raw = receiver.get()](const std::error_code&) { raw->ended = true; });
    receiver->recv();

    // The peer sends what the socket takes, the reader reads what it has,
    // until the stream is sent and closed and the link has ended. A round
    // in which nothing runs and nothing more can be sent is a stall.
    size_t sent = input.streamAt;
    bool closed = false;
    while (!receiver->ended) {
        bool progressed = false;
        while (sent < size) {
            const ssize_t n = ::send(peer, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += size_t(n);
                progressed = true;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                std::abort();
            }
        }
        if (sent == size && !closed) {
            ::shutdown(peer, SHUT_WR);
            closed = true;
            progressed = true;
        }
        if (runReady() == 0 && !progressed && !receiver->ended) {
            std::fprintf(stderr, "the stream did not end the link\n");
            std::abort();
        }
    }

    receiver->disconnect();
    connection->setErrorCallback(nullptr);
    connection.reset();
    receiver.reset();
    runReady();
    ::close(peer);
    return 0;
}
