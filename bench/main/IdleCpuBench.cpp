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
// the window; every wait is bounded and an overrunning child is killed. The
// game screen's runs also read the CPU time of the draw thread alone, which
// BM_Frame_GameScreenWalking divides among that thread's frames.
//
// The window length is ZANTOR_BENCH_SECONDS (default 10 s). Needs an X
// display (the test suite runs it under its private Xvfb).
#include <benchmark/benchmark.h>

#include "BenchSeconds.h"
#include "support/BundledGameWorld.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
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
    // The CPU time of the draw thread, which polls, runs the scripts and
    // records the map pool (the other pools are recorded on pool workers),
    // when the program names it in the file "draw-thread" (its thread id)
    // before it writes "ready"; negative when it does not.
    double drawThreadCpuSeconds = -1.0;
    // From the start of the program to its file "ready", and its resident
    // memory once it has settled (negative when it cannot be read).
    double startSeconds = -1.0;
    double residentMiB = -1.0;
    std::string error;

    double cpuPerWall() const { return cpuSeconds / wallSeconds; }
};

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

// User + system time in a stat file, in seconds (of every thread for a
// process); negative when the file cannot be read.
double statCpuSeconds(const fs::path& statFile)
{
    // utime (field 14) and stime (15) are the 12th and 13th after the name.
    std::istringstream fields(statFields(statFile));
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

double processCpuSeconds(int pid) { return statCpuSeconds(processStat(pid)); }

// The resident memory of a process (VmRSS) in MiB; negative when it cannot
// be read.
double residentMiB(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return -1.0;
}

// User + system time of one thread of the process, in seconds; negative
// when it cannot be read.
double threadCpuSeconds(int pid, int tid)
{
    return statCpuSeconds("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
}

// The thread id the program wrote into `file`, 0 when there is none.
int threadIdIn(const fs::path& file)
{
    std::ifstream in(file);
    int tid = 0;
    return in >> tid ? tid : 0;
}

// Waits `seconds`, running `during` (until the time it is given) instead of
// a plain sleep when there is one.
using During = std::function<void(std::chrono::steady_clock::time_point until)>;
void pass(double seconds, const During& during)
{
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    if (during)
        during(until);
    std::this_thread::sleep_until(until);
}

std::string tail(const std::string& text, size_t bytes = 2000)
{
    return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

// Starts `program` in `workDir`, waits for the file "ready" there, settles and
// measures across `window` seconds, then waits for the program's own exit,
// which must have status 0.
Measurement measure(const fs::path& program, const std::vector<std::string>& args, const fs::path& workDir,
                    double window, const During& during = {})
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

    // Not a guess by the busiest thread: while the window is composited
    // whole, the renderer's own threads are busier than the draw thread.
    result.startSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
    const int drawThread = threadIdIn(workDir / "draw-thread");
    pass(SettleSeconds, during);
    result.residentMiB = residentMiB(child.pid());
    const double cpuBefore = processCpuSeconds(child.pid());
    const double drawBefore = drawThread != 0 ? threadCpuSeconds(child.pid(), drawThread) : -1.0;
    const auto wallBefore = std::chrono::steady_clock::now();
    pass(window, during);
    const double cpuAfter = processCpuSeconds(child.pid());
    const double drawAfter = drawThread != 0 ? threadCpuSeconds(child.pid(), drawThread) : -1.0;
    const auto wallAfter = std::chrono::steady_clock::now();
    if (during)
        during(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(ExitMarginSeconds)));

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

// The bundled game screen: a module added to the copy of data/ enters the
// world of a fake game server at 127.0.0.1 with generated game files (no
// login window is filled in), writes "ready" at the game's start and ends
// the program after the run. Standing still, nothing moves but the console's
// caret; walking, the module asks for a step every 200 ms, alternately north
// and south, and this thread answers each with the move and the new row.
//
// Two kinds of frame are counted. A draw-thread frame is one pass of the draw
// loop, as the draw thread's frame counter counts them: one poll of the game
// dispatcher, then the recording of whichever pools are due. The module
// counts them with an event that posts itself again, which runs once per
// pass (an event posted by an event runs in the next pass), only when asked
// to, as it costs the draw thread a little. A presented frame is one the main
// loop counts, the rate the scripts read from g_app.getFps(); a frame that
// shows nothing new is counted without being drawn. Every 250 ms the module
// writes the time since the game's start, that rate and the passes so far to
// "samples.txt"; the module's first lines name the draw thread for measure().
struct GameScreenRun
{
    Measurement m;
    double framesPerSecond = 0.0;
    double drawFramesPerSecond = 0.0;
    int steps = 0;

    double drawThreadMillisPer(double perSecond) const
    {
        return perSecond > 0.0 ? 1000.0 * m.drawThreadCpuSeconds / (perSecond * m.wallSeconds) : 0.0;
    }
    int floodBatches = 0;
    double drawThreadMillisPerDrawFrame() const { return drawThreadMillisPer(drawFramesPerSecond); }
    double drawThreadMillisPerPresentedFrame() const { return drawThreadMillisPer(framesPerSecond); }
};

// Standing still (on plain ground, or in the furnished world, where a torch
// of two animation phases burns three tiles away), walking a tile every
// 200 ms, or standing still while the server sends 3,000 magic effects,
// missiles and animated texts a second (a third each, on random tiles of the
// view, each living its normal time).
enum class Player { StandingStill, StandingStillBesideATorch, Walking, InAnEffectFlood };

// 10 ms of the flood: 10 effects, 10 missiles (unless the generation's 0x85
// is the one read and dropped) and 10 animated texts.
std::string effectFloodBatch(const testsupport::FakeGameServer& server, std::mt19937& random)
{
    testsupport::GameMessageBuilder out = server.builder();
    const testsupport::GameWireProfile& p = out.profile();
    const auto somewhere = [&random] {
        return testsupport::WirePosition{93 + int(random() % 15), 95 + int(random() % 11), 7};
    };
    const auto id = [&](bool wide) { wide ? out.u16(1) : out.u8(1); };
    for (int i = 0; i < 10; ++i) {
        out.opcode(0x83).position(somewhere());
        id(p.has(16));
        if (!p.has(95)) {
            out.opcode(0x85).position(somewhere()).position(somewhere());
            id(p.has(77));
        }
        out.opcode(0x84).position(somewhere()).u8(uint8_t(1 + random() % 215)).string(std::to_string(random() % 1000));
    }
    return out.take();
}
enum class DrawFrames { NotCounted, Counted };

GameScreenRun measureGameScreen(double window, Player player, DrawFrames drawFrames = DrawFrames::NotCounted)
{
    constexpr int Version = 1098;
    GameScreenRun run;
    testsupport::TempDir dir;
    fs::copy(ZANTOR_DATA_DIR, dir.path(), fs::copy_options::recursive);
    using World = testsupport::BundledGameWorld;
    World::writeGameFiles(dir.path(), Version);
    const std::unique_ptr<testsupport::FakeGameServer> server =
        World::startServer(World::profileOf(ZANTOR_DATA_DIR, Version), "Bench", true,
                           player == Player::StandingStillBesideATorch);

    const auto runMillis = static_cast<long>(runSeconds(window) * 1000.0);
    const auto luaFlag = [](bool value) { return std::string(value ? "true" : "false"); };
    dir.write("modules/bench_game/bench_game.zamod", "Module\n  name: bench_game\n  autoload: true\n"
                                                     "  autoload-priority: 5000\n  scripts: [game]\n");
    dir.write("modules/bench_game/game.lua", R"(
BenchGame = { samples = {}, passes = 0, north = true }
local function fail(text)
  print("bench_game: " .. tostring(text))
  g_app.exit()
end
local function writeFile(name, text)
  local file = io.open(name, 'w')
  file:write(text)
  file:close()
end
function BenchGame.start()
  local ok, problem = ClientVersions.apply()" + std::to_string(Version) + R"()
  if ok then ok, problem = GameAssets.load()" + std::to_string(Version) + R"() end
  if ok then ok, problem = GameAssets.loadServerKey()" + std::to_string(Version) + R"() end
  if not ok then return fail(problem) end
  g_game.loginWorld("bench@example.org", "pw", "Aurora", "127.0.0.1", )" + std::to_string(server->port()) + R"(,
                    "Bench", "", "", "")
end
-- Stops at the exit: the dispatcher's shutdown runs plain events until none
-- is left.
function BenchGame.countPass()
  if BenchGame.exiting then return end
  BenchGame.passes = BenchGame.passes + 1
  g_dispatcher.addEvent(BenchGame.countPass)
end
function BenchGame.sample()
  BenchGame.samples[#BenchGame.samples + 1] =
    string.format('%d %d %d', g_clock.millis() - BenchGame.startMillis, g_app.getFps(), BenchGame.passes)
end
function BenchGame.step()
  g_game.walk(BenchGame.north and 0 or 2)
  BenchGame.north = not BenchGame.north
end
function BenchGame.exit()
  BenchGame.exiting = true
  writeFile('samples.txt', table.concat(BenchGame.samples, '\n') .. '\n')
  g_app.exit()
end
ClientUI.connect(g_game, "onGameStart", function()
  -- Scripts run on the draw thread: the first field of this thread's stat
  -- is its id.
  local stat = io.open('/proc/thread-self/stat')
  writeFile('draw-thread', tostring(stat:read('*n')) .. '\n')
  stat:close()
  writeFile('ready', 'ready\n')
  BenchGame.startMillis = g_clock.millis()
  if )" + luaFlag(drawFrames == DrawFrames::Counted) + R"( then
    g_dispatcher.addEvent(BenchGame.countPass)
  end
  BenchGame.sampling = g_dispatcher.cycleEvent(BenchGame.sample, 250)
  if )" + luaFlag(player == Player::Walking) + R"( then
    BenchGame.walking = g_dispatcher.cycleEvent(BenchGame.step, 200)
  end
  g_dispatcher.scheduleEvent(BenchGame.exit, )" + std::to_string(runMillis) + R"()
end)
g_dispatcher.scheduleEvent(BenchGame.start, 100)
)");

    testsupport::WirePosition at = World::Start;
    size_t answered = 0;
    std::mt19937 random(3000);
    auto nextBatch = std::chrono::steady_clock::now();
    const During serveSteps = [&](std::chrono::steady_clock::time_point until) {
        while (std::chrono::steady_clock::now() < until) {
            if (player == Player::InAnEffectFlood && std::chrono::steady_clock::now() >= nextBatch) {
                server->send(effectFloodBatch(*server, random));
                run.floodBatches += 1;
                nextBatch += 10ms;
            }
            const std::vector<std::string> received = server->received();
            for (; answered < received.size(); ++answered) {
                const std::string& body = received[answered];
                if (body.size() != 1 || (body[0] != '\x65' && body[0] != '\x67'))
                    continue;
                const int dy = body[0] == '\x65' ? -1 : 1;
                server->send(World::stepAnswer(*server, at, dy));
                at.y += dy;
                ++run.steps;
            }
            std::this_thread::sleep_for(5ms);
        }
    };
    run.m = measure(ZANTOR_CLIENT_PATH, {}, dir.path(), window, serveSteps);
    if (!run.m.error.empty())
        return run;
    if (run.m.drawThreadCpuSeconds < 0.0) {
        run.m.error = "the client did not name its draw thread";
        return run;
    }

    // The samples inside the window, which starts the settling time after
    // the game's start (when the module wrote "ready").
    struct Sample
    {
        double millis = 0.0, fps = 0.0, passes = 0.0;
    };
    std::vector<Sample> inWindow;
    std::ifstream file(dir.path() / "samples.txt");
    for (Sample sample; file >> sample.millis >> sample.fps >> sample.passes;) {
        if (sample.millis >= SettleSeconds * 1000.0 && sample.millis <= (SettleSeconds + window) * 1000.0)
            inWindow.push_back(sample);
    }
    if (inWindow.size() < 2) {
        run.m.error = "the client wrote fewer than two samples in the window";
        return run;
    }
    double fpsSum = 0.0;
    for (const Sample& sample : inWindow)
        fpsSum += sample.fps;
    run.framesPerSecond = fpsSum / static_cast<double>(inWindow.size());
    const Sample& first = inWindow.front();
    const Sample& last = inWindow.back();
    run.drawFramesPerSecond = 1000.0 * (last.passes - first.passes) / (last.millis - first.millis);
    if (drawFrames == DrawFrames::Counted && run.drawFramesPerSecond <= 0.0)
        run.m.error = "the client counted no pass of its draw loop in the window";
    return run;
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

// Start-up: from the start of the program to the bundled login window (its
// last module loaded), and the resident memory there, beside the EGL program
// that clears and swaps, measured in the same run (its first frame, and its
// memory: the GL driver's own share). The targets: 0.2 s, and 1.5 times the
// floor's memory.
void BM_Startup_LoginWindow(benchmark::State& state)
{
    for (auto _ : state) {
        const Measurement floor = measureBaseline(0.5);
        if (!report(state, floor))
            break;
        const Measurement login = measureLoginWindow(0.5);
        if (!report(state, login))
            break;
        state.counters["start_s"] = login.startSeconds;
        state.counters["floor_start_s"] = floor.startSeconds;
        state.counters["resident_mib"] = login.residentMiB;
        state.counters["floor_resident_mib"] = floor.residentMiB;
        state.counters["resident_ratio_to_floor"] = floor.residentMiB > 0.0 ? login.residentMiB / floor.residentMiB : 0.0;
    }
}
BENCHMARK(BM_Startup_LoginWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The game screen with the player standing still beside the login window in
// the same run (the floor: at most 1.2 times its CPU), and beside an
// animated torch (at most 1.5 times).
void BM_IdleCpu_GameScreenStandingStill(benchmark::State& state)
{
    const double window = benchSeconds();
    for (auto _ : state) {
        const Measurement login = measureLoginWindow(window);
        if (!report(state, login))
            break;
        const GameScreenRun game = measureGameScreen(window, Player::StandingStill);
        if (!report(state, game.m))
            break;
        const GameScreenRun torch = measureGameScreen(window, Player::StandingStillBesideATorch);
        if (!report(state, torch.m))
            break;
        const double floor = login.cpuPerWall();
        state.counters["login_window_cpu_per_wall"] = floor;
        state.counters["ratio_to_login_window"] = floor > 0.0 ? game.m.cpuPerWall() / floor : 0.0;
        state.counters["beside_a_torch_cpu_per_wall"] = torch.m.cpuPerWall();
        state.counters["beside_a_torch_ratio_to_login_window"] = floor > 0.0 ? torch.m.cpuPerWall() / floor : 0.0;
    }
}
BENCHMARK(BM_IdleCpu_GameScreenStandingStill)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A frame's time on the draw thread while the player walks a tile every
// 200 ms beside a frame standing still, in the same run (the floor: at most
// twice as long). A frame here is a draw-thread frame, one pass of the draw
// loop (see measureGameScreen). The time per presented frame is shown beside
// it: it divides by the frames the main loop presents, which are many while
// nothing moves (an unchanged frame is not composited) and few while walking
// (each is composited whole), so its ratio follows the main loop's rate
// rather than the draw thread's work.
void BM_Frame_GameScreenWalking(benchmark::State& state)
{
    const double window = benchSeconds();
    for (auto _ : state) {
        const GameScreenRun still = measureGameScreen(window, Player::StandingStill, DrawFrames::Counted);
        if (!report(state, still.m))
            break;
        const GameScreenRun walking = measureGameScreen(window, Player::Walking, DrawFrames::Counted);
        if (!report(state, walking.m))
            break;
        // Both times of a frame of one kind and their ratio.
        const auto perFrame = [&](const std::string& frame, const std::string& ratioName,
                                  double (GameScreenRun::*millisPerFrame)() const) {
            const double stillMillis = (still.*millisPerFrame)(), walkingMillis = (walking.*millisPerFrame)();
            state.counters["still_draw_ms_per_" + frame] = stillMillis;
            state.counters["walking_draw_ms_per_" + frame] = walkingMillis;
            state.counters[ratioName] = stillMillis > 0.0 ? walkingMillis / stillMillis : 0.0;
        };
        perFrame("frame", "ratio_to_still", &GameScreenRun::drawThreadMillisPerDrawFrame);
        perFrame("presented_frame", "ratio_to_still_per_presented_frame",
                 &GameScreenRun::drawThreadMillisPerPresentedFrame);
        state.counters["still_draw_fps"] = still.drawFramesPerSecond;
        state.counters["walking_draw_fps"] = walking.drawFramesPerSecond;
        state.counters["still_fps"] = still.framesPerSecond;
        state.counters["walking_fps"] = walking.framesPerSecond;
        state.counters["steps"] = walking.steps;
        if (walking.steps == 0) {
            g_failed = true;
            state.SkipWithError("the player took no step");
            break;
        }
    }
}
BENCHMARK(BM_Frame_GameScreenWalking)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The game screen's frame rate while 3,000 effects, missiles and animated
// texts a second arrive (the target: 30 presented frames a second or more),
// with the draw thread's rate and time per frame. The map is redrawn every
// frame, as while walking: BM_Frame_GameScreenWalking's walking_fps is the
// rate to read it beside.
void BM_Frame_GameScreenEffectFlood(benchmark::State& state)
{
    const double window = benchSeconds();
    for (auto _ : state) {
        const GameScreenRun flood = measureGameScreen(window, Player::InAnEffectFlood, DrawFrames::Counted);
        if (!report(state, flood.m))
            break;
        state.counters["flood_fps"] = flood.framesPerSecond;
        state.counters["flood_draw_fps"] = flood.drawFramesPerSecond;
        state.counters["flood_draw_ms_per_frame"] = flood.drawThreadMillisPerDrawFrame();
        state.counters["arrivals_per_s"] = 30.0 * flood.floodBatches / runSeconds(window);
        if (flood.floodBatches == 0) {
            g_failed = true;
            state.SkipWithError("the server sent nothing");
            break;
        }
    }
}
BENCHMARK(BM_Frame_GameScreenEffectFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
