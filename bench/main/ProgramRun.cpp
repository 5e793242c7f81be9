#include "ProgramRun.h"

#include "support/ChildProcess.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace benchrun {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto StartTimeout = 30s;
// Between the end of the window and the program's own exit.
constexpr double ExitMarginSeconds = 0.5;
constexpr auto ExitTimeout = 20s;

// The fields of a /proc stat file (a process's or a thread's) after the
// command name, which is in parentheses and may hold blanks: they start at
// the state (field 3). Empty when the file cannot be read.
std::string statFields(const fs::path& statFile)
{
    std::ifstream file(statFile);
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    return close == std::string::npos ? std::string() : stat.substr(close + 1);
}

fs::path processStat(int pid) { return "/proc/" + std::to_string(pid) + "/stat"; }

// True once the process has ended (a zombie not yet waited for) or is gone.
bool hasEnded(int pid)
{
    std::istringstream fields(statFields(processStat(pid)));
    std::string state;
    return !(fields >> state) || state == "Z" || state == "X";
}

// The process's CPU time, every thread's and those that ended, to the
// nanosecond: the stat file counts in ticks of 10 ms, a third of what the
// login window uses in a second. Negative when it cannot be read.
double processCpuSeconds(int pid)
{
    clockid_t clock = 0;
    timespec time{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &time) != 0)
        return -1.0;
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// The time a thread ran on a CPU, to the nanosecond (the first field of its
// schedstat file); negative when it cannot be read.
double taskCpuSeconds(const fs::path& taskDir)
{
    std::ifstream file(taskDir / "schedstat");
    unsigned long long nanoseconds = 0;
    if (!(file >> nanoseconds))
        return -1.0;
    return static_cast<double>(nanoseconds) * 1e-9;
}

// User + system time of one thread of the process, in seconds; negative
// when it cannot be read.
double threadCpuSeconds(int pid, int tid)
{
    return taskCpuSeconds("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid));
}

// The name of a thread (the command name of its stat file), without what a
// library puts before a colon (the program's name) and without the number of
// a library's numbered workers ("worker-0", "worker-1" make one kind).
std::string threadKindName(const fs::path& statFile)
{
    std::ifstream file(statFile);
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return "unknown";
    std::string name = stat.substr(open + 1, close - open - 1);
    if (const auto colon = name.rfind(':'); colon != std::string::npos)
        name.erase(0, colon + 1);
    while (!name.empty() && !std::isalpha(static_cast<unsigned char>(name.back())))
        name.pop_back();
    return name.empty() ? "unnamed" : name;
}

// The CPU time of each thread of the process now, by thread id, with its kind.
struct ThreadTime
{
    std::string kind;
    double seconds = 0.0;
};
std::map<int, ThreadTime> threadTimes(int pid, int drawThread)
{
    std::map<int, ThreadTime> times;
    const std::string programName = threadKindName(processStat(pid));
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const int tid = std::atoi(entry.path().filename().c_str());
        const double seconds = taskCpuSeconds(entry.path());
        if (tid <= 0 || seconds < 0.0)
            continue;
        std::string kind = tid == pid ? "main" : tid == drawThread ? "draw" : threadKindName(entry.path() / "stat");
        if (kind == programName)
            kind = "workers";
        times[tid] = {kind, seconds};
    }
    return times;
}

// The CPU time each kind of thread took between two readings; a thread that
// started in between counts from nothing, one that ended is lost.
std::map<std::string, double> cpuByKind(const std::map<int, ThreadTime>& before, const std::map<int, ThreadTime>& after)
{
    std::map<std::string, double> kinds;
    for (const auto& [tid, time] : after) {
        const auto earlier = before.find(tid);
        kinds[time.kind] += time.seconds - (earlier != before.end() ? earlier->second.seconds : 0.0);
    }
    return kinds;
}

// The thread id the program wrote into `file`, 0 when there is none.
int threadIdIn(const fs::path& file)
{
    std::ifstream in(file);
    int tid = 0;
    return in >> tid ? tid : 0;
}

std::string tail(const std::string& text, size_t bytes = 2000)
{
    return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

std::chrono::steady_clock::time_point secondsFromNow(double seconds)
{
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Waits `seconds`, running `during` (until the time it is given) instead of
// a plain sleep when there is one.
void pass(int pid, double seconds, const During& during)
{
    const auto until = secondsFromNow(seconds);
    if (during)
        during(pid, until);
    std::this_thread::sleep_until(until);
}

bool g_failed = false;

} // namespace

Measurement measure(const fs::path& program, const std::vector<std::string>& args, const fs::path& workDir,
                    double window, const During& during, const UpCheck& isUp)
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

    const auto launched = std::chrono::steady_clock::now();
    testsupport::ChildProcess child(program, args, workDir);
    if (!child.started()) {
        result.error = "unable to start " + program.string();
        return result;
    }

    const auto startDeadline = std::chrono::steady_clock::now() + StartTimeout;
    const auto up = [&] { return isUp ? isUp(child.pid()) : fs::exists(workDir / "ready"); };
    while (!up()) {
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
        std::this_thread::sleep_for(2ms);
    }

    // Not a guess by the busiest thread: while the window is composited
    // whole, the renderer's own threads are busier than the draw thread.
    result.startSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
    const int drawThread = threadIdIn(workDir / "draw-thread");
    pass(child.pid(), SettleSeconds, during);
    result.residentMiB = residentMiB(child.pid());
    const double cpuBefore = processCpuSeconds(child.pid());
    const double drawBefore = drawThread != 0 ? threadCpuSeconds(child.pid(), drawThread) : -1.0;
    const std::map<int, ThreadTime> threadsBefore = threadTimes(child.pid(), drawThread);
    const auto wallBefore = std::chrono::steady_clock::now();
    pass(child.pid(), window, during);
    const double cpuAfter = processCpuSeconds(child.pid());
    const double drawAfter = drawThread != 0 ? threadCpuSeconds(child.pid(), drawThread) : -1.0;
    const auto wallAfter = std::chrono::steady_clock::now();
    result.cpuSecondsByThreadKind = cpuByKind(threadsBefore, threadTimes(child.pid(), drawThread));
    if (during)
        during(child.pid(), secondsFromNow(ExitMarginSeconds));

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
    if (drawThread != 0 && (drawBefore < 0.0 || drawAfter < 0.0)) {
        result.error = "unable to read the CPU time of the draw thread " + std::to_string(drawThread);
        return result;
    }
    if (drawThread != 0)
        result.drawThreadCpuSeconds = drawAfter - drawBefore;
    result.wallSeconds = std::chrono::duration<double>(wallAfter - wallBefore).count();
    return result;
}

double runSeconds(double window) { return SettleSeconds + window + ExitMarginSeconds; }

ResidentMemory residentMemory(int pid)
{
    ResidentMemory memory;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const auto field = [](const std::string& line, const char* name, double& into) {
        if (line.rfind(name, 0) == 0)
            into = std::stod(line.substr(std::string_view(name).size())) / 1024.0;
    };
    for (std::string line; std::getline(status, line);) {
        field(line, "VmRSS:", memory.total);
        field(line, "RssAnon:", memory.anonymous);
        field(line, "RssFile:", memory.files);
        field(line, "RssShmem:", memory.shared);
    }
    return memory;
}

double residentMiB(int pid) { return residentMemory(pid).total; }

FrameRates readFrameSamples(const fs::path& workDir, double window, Measurement& m)
{
    struct Sample
    {
        double millis = 0.0, fps = 0.0, count = 0.0;
    };
    std::vector<Sample> inWindow;
    std::ifstream in(workDir / "samples.txt");
    for (Sample sample; in >> sample.millis >> sample.fps >> sample.count;) {
        if (sample.millis >= SettleSeconds * 1000.0 && sample.millis <= (SettleSeconds + window) * 1000.0)
            inWindow.push_back(sample);
    }
    FrameRates rates;
    if (inWindow.size() < 2) {
        m.error = "the program wrote fewer than two samples in the window";
        return rates;
    }
    for (const Sample& sample : inWindow)
        rates.loopPerSecond += sample.fps;
    rates.loopPerSecond /= static_cast<double>(inWindow.size());
    const Sample& first = inWindow.front();
    const Sample& last = inWindow.back();
    rates.countedPerSecond = 1000.0 * (last.count - first.count) / (last.millis - first.millis);
    return rates;
}

bool report(benchmark::State& state, const Measurement& m)
{
    if (!m.error.empty()) {
        fail(state, m.error);
        return false;
    }
    state.SetIterationTime(m.wallSeconds);
    state.counters["cpu_s"] = m.cpuSeconds;
    state.counters["cpu_per_wall"] = m.cpuPerWall();
    return true;
}

void fail(benchmark::State& state, const std::string& error)
{
    g_failed = true;
    state.SkipWithError(error.c_str());
}

bool anyRunFailed() { return g_failed; }

} // namespace benchrun
