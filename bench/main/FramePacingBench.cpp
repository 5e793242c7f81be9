// Frame-time jitter of the main loop's pacing: FrameCounter::update at its
// default target of 60 frames a second, with a trivial frame and with frames
// of varying work, beside the baseline of an ideal pacer that sleeps until
// fixed absolute deadlines. The frame intervals are taken with steady_clock;
// the counters give their mean and standard deviation in milliseconds.
//
// The window length is ZANTOR_BENCH_SECONDS (default 10 s, i.e. 600 frames).
#include <benchmark/benchmark.h>

#include "BenchSeconds.h"
#include "app/FrameCounter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int TargetFps = 60;

int frameCount() { return std::max(30, static_cast<int>(std::lround(benchSeconds() * TargetFps))); }

double millisBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void reportIntervals(benchmark::State& state, const std::vector<double>& intervals)
{
    double sum = 0.0;
    for (double ms : intervals)
        sum += ms;
    const double mean = sum / static_cast<double>(intervals.size());
    double squares = 0.0;
    for (double ms : intervals)
        squares += (ms - mean) * (ms - mean);
    const double stddev = std::sqrt(squares / static_cast<double>(intervals.size()));
    const auto [min, max] = std::minmax_element(intervals.begin(), intervals.end());

    state.counters["frames"] = static_cast<double>(intervals.size());
    state.counters["mean_ms"] = mean;
    state.counters["stddev_ms"] = stddev;
    state.counters["min_ms"] = *min;
    state.counters["max_ms"] = *max;
    state.SetIterationTime(sum / 1000.0);
}

// Spins for the given time, standing in for a frame's work.
void busyFor(double ms)
{
    const auto end = Clock::now() + std::chrono::duration<double, std::milli>(ms);
    while (Clock::now() < end)
        benchmark::ClobberMemory();
}

// Frame work drawn evenly from 0 to state.range(0) milliseconds, the same
// sequence in every run; 0 is the trivial frame.
class FrameWork
{
public:
    explicit FrameWork(int64_t maxMillis) : m_maxMillis(static_cast<double>(maxMillis)) {}

    void run()
    {
        if (m_maxMillis <= 0.0) {
            benchmark::DoNotOptimize(++m_trivial);
            return;
        }
        busyFor(m_distribution(m_random) * m_maxMillis);
    }

private:
    double m_maxMillis;
    int m_trivial = 0;
    std::minstd_rand m_random{1};
    std::uniform_real_distribution<double> m_distribution{0.0, 1.0};
};

void BM_FramePacing_FrameCounter(benchmark::State& state)
{
    const int frames = frameCount();
    for (auto _ : state) {
        FrameCounter counter;
        counter.setTargetFps(TargetFps);
        FrameWork work(state.range(0));
        std::vector<double> intervals;
        intervals.reserve(frames);

        // One frame to start from a settled counter.
        counter.resetLastFrame();
        counter.update();
        auto previous = Clock::now();
        for (int i = 0; i < frames; ++i) {
            work.run();
            counter.update();
            const auto now = Clock::now();
            intervals.push_back(millisBetween(previous, now));
            previous = now;
        }
        reportIntervals(state, intervals);
    }
}
BENCHMARK(BM_FramePacing_FrameCounter)->Arg(0)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The baseline: sleep_until on deadlines one period apart, which carries no
// error from one frame into the next.
void BM_FramePacing_SleepUntilBaseline(benchmark::State& state)
{
    const int frames = frameCount();
    const auto period = std::chrono::nanoseconds(1000000000 / TargetFps);
    for (auto _ : state) {
        FrameWork work(state.range(0));
        std::vector<double> intervals;
        intervals.reserve(frames);

        auto deadline = Clock::now() + period;
        std::this_thread::sleep_until(deadline);
        auto previous = Clock::now();
        for (int i = 0; i < frames; ++i) {
            work.run();
            deadline += period;
            std::this_thread::sleep_until(deadline);
            const auto now = Clock::now();
            intervals.push_back(millisBetween(previous, now));
            previous = now;
        }
        reportIntervals(state, intervals);
    }
}
BENCHMARK(BM_FramePacing_SleepUntilBaseline)->Arg(0)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
