// The draw thread's rounds while the game connection is flooded with the
// smallest frames a server can send, beside the same rounds on an idle
// connection. Each iteration schedules one dispatcher event 20 ms ahead and
// runs rounds (clock, game I/O, dispatcher pass, game I/O, as the draw thread
// polls) until it has run; its lateness is reported. The target is a
// lateness within 2 frames (33 ms at 60 frames a second) during the flood.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "support/FloodServer.h"
#include "support/NetFixtures.h"
#include "support/RawTcpServer.h"

namespace {

using namespace testsupport;

constexpr int Ahead = 20;

// A client protocol that reads frame after frame.
std::shared_ptr<CallbackProtocol> readingClient(int port, uint64_t& frames)
{
    auto client = std::make_shared<CallbackProtocol>();
    client->received = [&frames, raw = client.get()](InputMessage&) {
        ++frames;
        raw->recv();
    };
    bool connected = false;
    client->connected = [&connected, raw = client.get()] {
        connected = true;
        raw->recv();
    };
    client->connect("127.0.0.1", static_cast<uint16_t>(port));
    if (!pollNetworkUntil([&] { return connected; }))
        std::abort();
    client->connected = nullptr;
    return client;
}

void measureLateness(benchmark::State& state, const std::shared_ptr<CallbackProtocol>& client, uint64_t& frames)
{
    double worst = 0;
    double total = 0;
    uint64_t rounds = 0;
    for (auto _ : state) {
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ahead);
        bool ran = false;
        std::chrono::steady_clock::time_point ranAt;
        g_clock.update();
        g_dispatcher.scheduleEvent([&] {
            ran = true;
            ranAt = std::chrono::steady_clock::now();
        }, Ahead);
        while (!ran) {
            pollNetworkOnce();
            ++rounds;
        }
        const double late = std::chrono::duration<double, std::milli>(ranAt - due).count();
        worst = std::max(worst, late);
        total += late;
    }
    state.counters["late_max_ms"] = worst;
    state.counters["late_mean_ms"] = total / static_cast<double>(state.iterations());
    state.counters["frames_read"] = static_cast<double>(frames);
    state.counters["rounds"] = static_cast<double>(rounds);
    client->disconnect();
    pollNetworkOnce();
}

void BM_DispatcherLatenessIdleConnection(benchmark::State& state)
{
    RawTcpServer silent([](RawConnection& connection) { connection.readToEnd(std::chrono::seconds(60)); });
    uint64_t frames = 0;
    measureLateness(state, readingClient(silent.port(), frames), frames);
}
BENCHMARK(BM_DispatcherLatenessIdleConnection)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_DispatcherLatenessDuringFlood(benchmark::State& state)
{
    FloodServer flood(std::chrono::seconds(60));
    uint64_t frames = 0;
    measureLateness(state, readingClient(flood.port(), frames), frames);
    flood.stop();
}
BENCHMARK(BM_DispatcherLatenessDuringFlood)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
