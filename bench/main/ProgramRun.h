#pragma once

// One measured run of a whole program, as the benchmarks of bench_idle_cpu
// take it: the program starts in a fresh work directory, writes the file
// "ready" there once it is up (or shows what the benchmark looks for on the
// screen), settles past its first frame-rate measurement
// (after which the client's draw thread takes its steady limit), and the CPU
// time of the whole process (all threads, user + system, from /proc/PID/stat)
// is read across a fixed wall-clock window. The program then ends by itself
// shortly after the window; every wait is bounded and an overrunning child is
// killed. Needs an X display (the test suite runs the benchmarks under its
// private Xvfb).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchrun {

// Past the first measured frame rate, about one second into the loop.
constexpr double SettleSeconds = 1.5;

struct Measurement
{
    double cpuSeconds = 0.0;
    double wallSeconds = 0.0;
    // The CPU time of the draw thread, which polls, runs the scripts and
    // records the map pool (the other pools are recorded on pool workers),
    // when the program names it in the file "draw-thread" (its thread id)
    // before it writes "ready"; negative when it does not.
    double drawThreadCpuSeconds = -1.0;
    // From the start of the program until it is up (its file "ready", or
    // what the benchmark's check sees), and its resident memory once it has
    // settled (negative when it cannot be read).
    double startSeconds = -1.0;
    double residentMiB = -1.0;
    // The CPU time across the window of each kind of thread: "main" (the
    // process's first thread, which composites and swaps), "draw" when the
    // program names it, "workers" for the others that keep the program's
    // name (the client's pool and background workers), and the rest by their
    // thread names, the numbers of a library's workers dropped (the GL driver
    // names its own).
    std::map<std::string, double> cpuSecondsByThreadKind;
    std::string error;

    double cpuPerWall() const { return cpuSeconds / wallSeconds; }
};

// What the measuring thread does while the program runs, instead of a plain
// sleep: it is given the program's process id and the time to return by.
using During = std::function<void(int pid, std::chrono::steady_clock::time_point until)>;

// Whether the program is up, asked every 2 ms with its process id instead of
// looking for its file "ready": for a picture the program shows, which the
// program itself cannot tell is on the screen.
using UpCheck = std::function<bool(int pid)>;

// Starts `program` in `workDir`, waits until it is up (the file "ready"
// there, or `isUp` when given), settles and measures across `window`
// seconds, then waits for the program's own exit, which must have status 0.
Measurement measure(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& workDir, double window, const During& during = {},
                    const UpCheck& isUp = {});

// How long a program runs after it is up: the settling time, the window and
// the margin before its own exit.
double runSeconds(double window);

// The frame rates in the file "samples.txt" a measured program wrote into
// its work directory, across the window, which starts the settling time
// after the program wrote "ready". Each line holds the milliseconds since
// then, the loop's measured frame rate and a count of frames so far; the
// rates are the mean of the measured ones and the growth of the count. Sets
// the run's error when fewer than two samples fall in the window.
struct FrameRates
{
    double loopPerSecond = 0.0;
    double countedPerSecond = 0.0;
};
FrameRates readFrameSamples(const std::filesystem::path& workDir, double window, Measurement& m);

// The resident memory of a process (VmRSS) in MiB; negative when it cannot
// be read.
double residentMiB(int pid);

// The same with its parts, in MiB: anonymous pages (the heaps, the GL
// driver's textures and buffers), pages of mapped files (the program's and
// its libraries' code touched so far) and shared memory (the window's shared
// images); each negative when it cannot be read.
struct ResidentMemory
{
    double total = -1.0;
    double anonymous = -1.0;
    double files = -1.0;
    double shared = -1.0;
};
ResidentMemory residentMemory(int pid);

// Hands a run's times to the benchmark (its iteration time is the window),
// or, for a failed run, skips the benchmark with the run's error and makes
// the program's exit status non-zero, so that the test suite's short run
// catches a program that does not start or does not exit. False when the run
// failed.
bool report(benchmark::State& state, const Measurement& m);
// The same for a failure the benchmark itself finds.
void fail(benchmark::State& state, const std::string& error);
// Whether any run of this process failed.
bool anyRunFailed();

} // namespace benchrun
