// The game transport's costs.
// 1. Framing: send + receive of the largest frames (64 KiB) with XTEA and the
//    checksum on one core, beside the cipher work alone on the same bytes
//    (enciphering, and enciphering plus deciphering, which any send + receive
//    has to do).
// 2. Relaying: a loopback round trip of one small frame straight to an echo
//    server, and through the proxy manager and a relay to the same echo; the
//    client's CPU per frame (all its threads) is reported, so the difference
//    is the CPU the proxy manager adds per frame. The echo server and the
//    relay run in a child process, so their CPU is not counted.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "net/Protocol.h"
#include "net/ProxyManager.h"
#include "net/TransportFraming.h"
#include "support/FakeRelay.h"
#include "support/NetFixtures.h"

namespace {

constexpr uint32_t LargestBody = 65520;
const framing::XteaKey Key{0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};

std::vector<uint8_t> randomBody(size_t size)
{
    std::mt19937 random(7);
    std::vector<uint8_t> body(size);
    for (auto& b : body)
        b = static_cast<uint8_t>(random());
    return body;
}

// The enciphered bytes of a largest frame: inner length, body, padding.
size_t cipheredSize() { return (LargestBody + 2 + 7) / 8 * 8; }

void BM_XteaEncipherAlone(benchmark::State& state)
{
    std::vector<uint8_t> bytes = randomBody(cipheredSize());
    for (auto _ : state) {
        framing::xteaEncrypt(bytes.data(), bytes.size(), Key);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LargestBody);
}
BENCHMARK(BM_XteaEncipherAlone);

void BM_XteaEncipherAndDecipher(benchmark::State& state)
{
    std::vector<uint8_t> bytes = randomBody(cipheredSize());
    for (auto _ : state) {
        framing::xteaEncrypt(bytes.data(), bytes.size(), Key);
        framing::xteaDecrypt(bytes.data(), bytes.size(), Key);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LargestBody);
}
BENCHMARK(BM_XteaEncipherAndDecipher);

// What a frame goes through between the writers and onRecv, without sockets:
// the body is written, framed in place, copied into the receiving message as
// the connection hands it over, and unframed.
void BM_FrameSendReceiveXteaChecksum(benchmark::State& state)
{
    const std::vector<uint8_t> body = randomBody(LargestBody);
    const framing::Options options{true, false, true};
    auto out = std::make_shared<OutputMessage>();
    auto in = std::make_shared<InputMessage>();
    framing::RawInflater inflater;
    std::vector<uint8_t> scratch(65536);
    uint32_t sequence = 0;
    std::string detail;
    for (auto _ : state) {
        out->reset();
        out->addBytes(body.data(), LargestBody);
        Protocol::frameMessage(*out, options, Key, sequence);
        const uint8_t* frame = out->data() + out->getHeaderPos();
        in->reset(8 - options.headerSize());
        in->fillBuffer(frame, 2);
        in->skipBytes(2);
        in->fillBuffer(frame + 2, out->getMessageSize() - 2);
        framing::ReceivedFrame received{in->data(), in->getHeaderPos(), in->getReadPos(), in->getMessageSize()};
        if (framing::unframe(received, options, Key, inflater, scratch.data(), detail) != framing::FrameError::None ||
            received.headerPos + received.size - received.readPos != LargestBody) {
            state.SkipWithError("frame did not round-trip");
            break;
        }
        benchmark::DoNotOptimize(in->data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LargestBody);
}
BENCHMARK(BM_FrameSendReceiveXteaChecksum);

// --- relaying --------------------------------------------------------------

struct Far
{
    pid_t pid = -1;
    uint16_t echoPort = 0;
    uint16_t relayPort = 0;
};
Far g_far;

// The child: an echo game server on the game I/O context and a relay whose
// backend echoes, until the parent ends it.
[[noreturn]] void runFarSide(int reportFd)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    testsupport::RelayBackend backend;
    const int relay = backend.addRelay();
    auto server = std::make_shared<testsupport::CallbackServer>(0, "127.0.0.1");
    std::vector<std::shared_ptr<testsupport::CallbackProtocol>> echoes;
    server->accepted = [&](const ConnectionPtr& connection, const std::error_code& error) {
        server->acceptNext();
        if (error)
            return;
        // Small echoes leave at once, as the client's own frames do.
        connection->socket().set_option(asio::ip::tcp::no_delay(true));
        auto echo = std::make_shared<testsupport::CallbackProtocol>();
        echo->setConnection(connection);
        echo->received = [raw = echo.get()](InputMessage& message) {
            auto reply = std::make_shared<OutputMessage>();
            reply->setBuffer(testsupport::bodyOf(message));
            raw->send(reply);
            raw->recv();
        };
        echo->recv();
        echoes.push_back(echo);
    };
    server->acceptNext();
    const uint16_t ports[2] = {server->localPort(), backend.port(relay)};
    if (write(reportFd, ports, sizeof(ports)) != sizeof(ports))
        _exit(1);
    close(reportFd);
    // Polled without pause, so the echo answers as fast as the relay's does
    // and the client waits equally long on both roads.
    while (true)
        testsupport::pollNetworkOnce();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void roundTrips(benchmark::State& state, const std::string& host, uint16_t port)
{
    auto protocol = std::make_shared<testsupport::CallbackProtocol>();
    int received = 0;
    protocol->received = [&](InputMessage&) {
        ++received;
        protocol->recv();
    };
    bool connected = false;
    protocol->connected = [&] { connected = true; };
    protocol->connect(host, port);
    if (!testsupport::pollNetworkUntil([&] { return connected; })) {
        state.SkipWithError("no connection");
        return;
    }
    protocol->recv();
    const std::vector<uint8_t> body = randomBody(200);
    // A batch of frames per round, so that the cost of the polling loop
    // itself is shared out and the per-frame work shows.
    constexpr int batch = 64;
    const auto once = [&] {
        const int before = received;
        for (int i = 0; i < batch; ++i) {
            auto message = std::make_shared<OutputMessage>();
            message->addBytes(body.data(), static_cast<uint32_t>(body.size()));
            protocol->send(message);
        }
        return testsupport::pollNetworkUntil([&] { return received >= before + batch || !protocol->errors.empty(); },
                                             std::chrono::milliseconds(20000)) &&
               protocol->errors.empty();
    };
    // The first round waits for the relay to be chosen.
    if (!once()) {
        state.SkipWithError("no echo");
        return;
    }
    const double cpuStart = cpuSeconds();
    int64_t frames = 0;
    for (auto _ : state) {
        if (!once()) {
            state.SkipWithError("no echo");
            break;
        }
        frames += batch;
    }
    const double cpu = cpuSeconds() - cpuStart;
    state.counters["cpu_us_per_frame"] = frames ? cpu * 1e6 / double(frames) : 0.0;
    protocol->disconnect();
    testsupport::pollNetworkOnce();
}

void BM_RoundTripDirect(benchmark::State& state) { roundTrips(state, "127.0.0.1", g_far.echoPort); }
BENCHMARK(BM_RoundTripDirect)->UseRealTime();

void BM_RoundTripThroughProxyManager(benchmark::State& state)
{
    g_proxy.addProxy("127.0.0.1", g_far.relayPort, 0);
    roundTrips(state, "proxy", 7171);
    g_proxy.clear();
}
BENCHMARK(BM_RoundTripThroughProxyManager)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Forked before any thread of this process starts.
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    g_far.pid = fork();
    if (g_far.pid == 0) {
        close(fds[0]);
        runFarSide(fds[1]);
    }
    close(fds[1]);
    uint16_t ports[2] = {0, 0};
    if (read(fds[0], ports, sizeof(ports)) != sizeof(ports))
        return 1;
    close(fds[0]);
    g_far.echoPort = ports[0];
    g_far.relayPort = ports[1];
    g_proxy.init();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    g_proxy.terminate();
    kill(g_far.pid, SIGKILL);
    waitpid(g_far.pid, nullptr, 0);
    return 0;
}
