// Idle CPU of the running client: the real program on a work directory whose
// init.lua only keeps it running (an empty window, no game) at the default
// target of 60 frames a second, beside the baseline of a program that only
// clears and swaps an EGL window at the same rate (egl_clear_swap).
//
// Each run starts the program in a fresh work directory, waits until it is
// up, lets it settle past the first frame-rate measurement (after which the
// client's draw thread takes its steady limit), then reads the CPU time of
// the whole process (all threads, user + system, from /proc/PID/stat) across
// a fixed wall-clock window. The programs end by themselves shortly after
// the window; every wait is bounded and an overrunning child is killed.
//
// The window length is ZANTOR_BENCH_SECONDS (default 10 s). Needs an X
// display (the test suite runs it under its private Xvfb).
#include <benchmark/benchmark.h>

#include "BenchSeconds.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto StartTimeout = 30s;
// Past the first measured frame rate, about one second into the loop.
constexpr double SettleSeconds = 1.5;
// Between the end of the window and the program's own exit.
constexpr double ExitMarginSeconds = 0.5;
constexpr auto ExitTimeout = 20s;

struct Measurement
{
    double cpuSeconds = 0.0;
    double wallSeconds = 0.0;
    std::string error;

    double cpuPerWall() const { return cpuSeconds / wallSeconds; }
};

// The fields of /proc/PID/stat after the command name, which is in
// parentheses and may hold blanks: they start at the state (field 3). Empty
// when the process cannot be read.
std::string statFields(int pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    return close == std::string::npos ? std::string() : stat.substr(close + 1);
}

// True once the process has ended (a zombie not yet waited for) or is gone.
bool hasEnded(int pid)
{
    std::istringstream fields(statFields(pid));
    std::string state;
    return !(fields >> state) || state == "Z" || state == "X";
}

// User + system time of every thread of the process, in seconds; negative
// when the process cannot be read.
double processCpuSeconds(int pid)
{
    // utime (field 14) and stime (15) are the 12th and 13th after the name.
    std::istringstream fields(statFields(pid));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 1; i <= 13 && (fields >> field); ++i) {
        if (i == 12)
            utime = std::stoull(field);
        else if (i == 13)
            stime = std::stoull(field);
    }
    if (!fields)
        return -1.0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string tail(const std::string& text, size_t bytes = 2000)
{
    return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

// Starts `program` in `workDir`, waits for the file "ready" there, settles and
// measures across `window` seconds, then waits for the program's own exit,
// which must have status 0.
Measurement measure(const fs::path& program, const std::vector<std::string>& args, const fs::path& workDir,
                    double window)
{
    Measurement result;
    if (!std::getenv("DISPLAY")) {
        result.error = "DISPLAY is not set (run under tests/support/with-xvfb.sh)";
        return result;
    }

    // Nothing of the developer's home is touched by a manual run.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const fs::path dir = workDir / "home" / name;
        fs::create_directories(dir);
        setenv(name, dir.c_str(), 1);
    }

    testsupport::ChildProcess child(program, args, workDir);
    if (!child.started()) {
        result.error = "unable to start " + program.string();
        return result;
    }

    const auto startDeadline = std::chrono::steady_clock::now() + StartTimeout;
    while (!fs::exists(workDir / "ready")) {
        if (hasEnded(child.pid())) {
            child.wait(ExitTimeout);
            result.error = program.filename().string() + " ended (status " + std::to_string(child.exitStatus()) +
                           ") before it was up: " + tail(child.output());
            return result;
        }
        if (std::chrono::steady_clock::now() > startDeadline) {
            child.wait(0ms); // kills it
            result.error = program.filename().string() + " was not up within 30 s: " + tail(child.output());
            return result;
        }
        std::this_thread::sleep_for(5ms);
    }

    std::this_thread::sleep_for(std::chrono::duration<double>(SettleSeconds));
    const double cpuBefore = processCpuSeconds(child.pid());
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const double cpuAfter = processCpuSeconds(child.pid());
    const auto wallAfter = std::chrono::steady_clock::now();

    if (!child.wait(ExitTimeout)) {
        result.error = program.filename().string() + " did not exit by itself (killed): " + tail(child.output());
        return result;
    }
    if (child.exitStatus() != 0) {
        result.error = program.filename().string() + " exited with status " + std::to_string(child.exitStatus()) +
                       ": " + tail(child.output());
        return result;
    }
    if (cpuBefore < 0.0 || cpuAfter < 0.0) {
        result.error = "unable to read the CPU time of " + program.filename().string();
        return result;
    }
    result.cpuSeconds = cpuAfter - cpuBefore;
    result.wallSeconds = std::chrono::duration<double>(wallAfter - wallBefore).count();
    return result;
}

// How long a program runs after it is up: the settling time, the window and
// the margin before its own exit.
double runSeconds(double window) { return SettleSeconds + window + ExitMarginSeconds; }

Measurement measureBaseline(double window)
{
    testsupport::TempDir dir;
    return measure(ZANTOR_BASELINE_PATH, {std::to_string(runSeconds(window))}, dir.path(), window);
}

Measurement measureClient(double window)
{
    testsupport::TempDir dir;
    // "ready" is written as the script runs, just before the main loop; the
    // settling time covers the start of the loop.
    const auto runMillis = static_cast<long>(runSeconds(window) * 1000.0);
    dir.write("init.lua", "local ready = io.open('ready', 'w')\n"
                          "ready:write('ready\\n')\n"
                          "ready:close()\n"
                          "exitLater = function() g_app.exit() end\n"
                          "g_dispatcher.scheduleEvent(exitLater, " +
                              std::to_string(runMillis) + ")\n");
    return measure(ZANTOR_CLIENT_PATH, {}, dir.path(), window);
}

// The bundled work directory's login window, as a new user meets it: its
// first field has the focus and its caret blinks. A small module added to
// the copy writes "ready" once the modules are loaded and ends the program.
Measurement measureLoginWindow(double window)
{
    testsupport::TempDir dir;
    fs::copy(ZANTOR_DATA_DIR, dir.path(), fs::copy_options::recursive);
    const auto runMillis = static_cast<long>(runSeconds(window) * 1000.0);
    dir.write("modules/bench_ready/bench_ready.zamod",
              "Module\n  name: bench_ready\n  autoload: true\n  autoload-priority: 5000\n  scripts: [ready]\n");
    dir.write("modules/bench_ready/ready.lua", "local ready = io.open('ready', 'w')\n"
                                               "ready:write('ready\\n')\n"
                                               "ready:close()\n"
                                               "exitLater = function() g_app.exit() end\n"
                                               "g_dispatcher.scheduleEvent(exitLater, " +
                                                   std::to_string(runMillis) + ")\n");
    return measure(ZANTOR_CLIENT_PATH, {}, dir.path(), window);
}

// The baseline runs of this process, so that the client's runs can report
// their ratio to it.
struct BaselineRuns
{
    double cpuPerWallSum = 0.0;
    int count = 0;
} g_baselineRuns;

// A failed run makes the program's exit status non-zero, so that the test
// suite's short run catches a client that does not start or does not exit.
bool g_failed = false;

bool report(benchmark::State& state, const Measurement& m)
{
    if (!m.error.empty()) {
        g_failed = true;
        state.SkipWithError(m.error.c_str());
        return false;
    }
    state.SetIterationTime(m.wallSeconds);
    state.counters["cpu_s"] = m.cpuSeconds;
    state.counters["cpu_per_wall"] = m.cpuPerWall();
    return true;
}

void BM_IdleCpu_EglClearSwapBaseline(benchmark::State& state)
{
    const double window = benchSeconds();
    for (auto _ : state) {
        const Measurement m = measureBaseline(window);
        if (!report(state, m))
            break;
        g_baselineRuns.cpuPerWallSum += m.cpuPerWall();
        ++g_baselineRuns.count;
    }
}
BENCHMARK(BM_IdleCpu_EglClearSwapBaseline)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IdleCpu_Client(benchmark::State& state)
{
    const double window = benchSeconds();
    for (auto _ : state) {
        // When the baseline was filtered out, measure it here once.
        if (g_baselineRuns.count == 0) {
            const Measurement baseline = measureBaseline(window);
            if (!report(state, baseline))
                break;
            g_baselineRuns.cpuPerWallSum += baseline.cpuPerWall();
            ++g_baselineRuns.count;
        }
        const Measurement m = measureClient(window);
        if (!report(state, m))
            break;
        const double baseline = g_baselineRuns.cpuPerWallSum / g_baselineRuns.count;
        state.counters["baseline_cpu_per_wall"] = baseline;
        state.counters["ratio_to_baseline"] = baseline > 0.0 ? m.cpuPerWall() / baseline : 0.0;
    }
}
BENCHMARK(BM_IdleCpu_Client)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The login window beside an empty window measured just before it (the
// floor: at most 1.3 times its CPU).
void BM_IdleCpu_LoginWindowWithABlinkingCaret(benchmark::State& state)
{
    const double window = benchSeconds();
    for (auto _ : state) {
        const Measurement empty = measureClient(window);
        if (!report(state, empty))
            break;
        const Measurement m = measureLoginWindow(window);
        if (!report(state, m))
            break;
        state.counters["empty_window_cpu_per_wall"] = empty.cpuPerWall();
        state.counters["ratio_to_empty_window"] = empty.cpuPerWall() > 0.0 ? m.cpuPerWall() / empty.cpuPerWall() : 0.0;
    }
}
BENCHMARK(BM_IdleCpu_LoginWindowWithABlinkingCaret)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
