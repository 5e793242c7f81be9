// The game transport's receive path as a connection runs it: a protocol
// reads from a real socket on 127.0.0.1 (its header, then the frame's
// length, then the body, placed in its message buffer), unframes each frame
// under the options the first byte picks (checksum, sequence numbers, XTEA
// with the next 16 bytes as the key) and asks for the next; the rest of the
// input is what the peer sends before it closes. Every frame handed on must
// hold its whole body inside the buffer from offset 8, and every stream must
// end the link: at its end, at a short frame or at a frame refused.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/ip/tcp.hpp>

#include "FramingInput.h"
#include "FuzzReach.h"
#include "core/Logger.h"
#include "net/Connection.h"
#include "net/Protocol.h"

namespace {

asio::ip::tcp::acceptor* s_acceptor = nullptr;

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

// Runs every completion that is ready until none is left.
void drain()
{
    asio::io_context& context = Connection::ioContext();
    context.restart();
    while (context.poll() > 0)
        context.restart();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogFatal);
    s_acceptor = new asio::ip::tcp::acceptor(Connection::ioContext(),
                                             asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const fuzzing::FramingInput input = fuzzing::readFramingInput(data, size);
    const size_t streamAt = input.streamAt;

    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    if (peer < 0)
        std::abort();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(s_acceptor->local_endpoint().port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The fuzzer's one-second alarm may interrupt a connect or a send that a
    // loaded machine makes wait: an interrupted connect goes on by itself.
    int connected;
    while ((connected = ::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address)) != 0 &&
           (errno == EINTR || errno == EALREADY)) {
    }
    if (connected != 0 && errno != EISCONN)
        std::abort();

    auto connection = std::make_shared<Connection>();
    connection->setAccepting();
    std::error_code error;
    s_acceptor->accept(connection->socket(), error);
    if (error)
        std::abort();
    connection->setAccepted();

    auto receiver = std::make_shared<FramedReceiver>();
    receiver->configure(input.options, input.key);
    receiver->setConnection(connection);
    connection->setErrorCallback([raw = receiver.get()](const std::error_code&) { raw->ended = true; });
    receiver->recv();

    for (size_t sent = streamAt; sent < size;) {
        const ssize_t n = ::send(peer, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::abort();
        sent += size_t(n);
    }
    ::shutdown(peer, SHUT_WR);

    // The poll rounds as the draw thread runs them; between them, a wait for
    // the next completion (on a busy machine the bytes may reach the socket
    // a little after the send returned).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!receiver->ended) {
        Connection::poll();
        if (receiver->ended)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the stream did not end the link\n");
            std::abort();
        }
        Connection::ioContext().restart();
        Connection::ioContext().run_one_for(std::chrono::milliseconds(20));
    }

    receiver->disconnect();
    connection->setErrorCallback(nullptr);
    connection.reset();
    receiver.reset();
    drain();
    ::close(peer);
    return 0;
}
