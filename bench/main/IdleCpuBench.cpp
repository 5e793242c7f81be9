// Idle CPU of the running client: the real program on a work directory whose
// init.lua only keeps it running (an empty window, no game) at the default
// target of 60 frames a second, beside the baseline of a program that only
// clears and swaps an EGL window at the same rate (egl_clear_swap).
//
// Each run measures a whole process across a fixed window (ProgramRun.h);
// the game screen's runs also read the CPU time of the draw thread alone
// (GameScreenRun.h), which BM_Frame_GameScreenWalking divides among that
// thread's frames. WalkingBench.cpp holds the walk beside its floor.
//
// The window length is ZANTOR_BENCH_SECONDS (default 10 s).
#include <benchmark/benchmark.h>

#include "BenchSeconds.h"
#include "GameScreenRun.h"
#include "ProgramRun.h"
#include "support/BundledLoginWindow.h"
#include "support/TempDir.h"
#include "support/XClient.h"
#include "support/XWindowLookup.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace benchrun;

// The baseline's window is the client's default size unless a size is given.
Measurement measureBaseline(double window, std::vector<std::string> size = {})
{
    testsupport::TempDir dir;
    std::vector<std::string> args{std::to_string(runSeconds(window))};
    args.insert(args.end(), size.begin(), size.end());
    return measure(ZANTOR_BASELINE_PATH, args, dir.path(), window);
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
// first field has the focus and its caret blinks. The client is up once the
// X server holds the login window's pixels, drawn and presented (a script
// cannot tell when its picture is on the screen); a small module added to
// the copy ends the program. The starts run one after the other in the same
// work directory and home: the first is the first start on the machine, each
// later one finds what those before it left (the settings, and the GL
// driver's cache of the shaders it compiled for the first frame).
std::vector<Measurement> measureLoginWindowStarts(double window, int starts)
{
    testsupport::TempDir dir;
    fs::copy(ZANTOR_DATA_DIR, dir.path(), fs::copy_options::recursive);
    const auto runMillis = static_cast<long>(runSeconds(window) * 1000.0);
    dir.write("modules/bench_exit/bench_exit.zamod",
              "Module\n  name: bench_exit\n  autoload: true\n  autoload-priority: 5000\n  scripts: [exit]\n");
    dir.write("modules/bench_exit/exit.lua", "exitLater = function() g_app.exit() end\n"
                                             "g_dispatcher.scheduleEvent(exitLater, " +
                                                 std::to_string(runMillis) + ")\n");
    const testsupport::XClient x;
    std::vector<Measurement> runs;
    for (int start = 0; start < starts; ++start) {
        unsigned long clientWindow = 0;
        const UpCheck loginWindowShown = [&](int pid) {
            if (clientWindow == 0)
                clientWindow = testsupport::topLevelWindowOfPid(x.display(), pid);
            return clientWindow != 0 && testsupport::windowShowsPixels(x.display(), clientWindow,
                                                                       testsupport::bundledLoginWindowPixels(), 6);
        };
        runs.push_back(measure(ZANTOR_CLIENT_PATH, {}, dir.path(), window, {}, loginWindowShown));
        if (!runs.back().error.empty())
            break;
    }
    return runs;
}

Measurement measureLoginWindow(double window) { return measureLoginWindowStarts(window, 1).front(); }

// The baseline runs of this process, so that the client's runs can report
// their ratio to it.
struct BaselineRuns
{
    double cpuPerWallSum = 0.0;
    int count = 0;
} g_baselineRuns;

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

// Start-up: from the start of the program to the bundled login window on
// the screen (drawn, presented and held by the X server), and the resident
// memory there, beside the EGL program that clears and swaps, measured in
// the same run (its first frame, and its memory: the GL driver's own share).
// The floor's window has the size the bundled init.lua gives the client's
// (1024 x 768 on the test display): the driver keeps the window's buffers in
// the process, so a smaller window would count the difference as the
// client's. The targets: 0.2 s, and 1.5 times the floor's memory. A second
// start in the same home (later_start_s) is the start of every day after the
// first: the driver's cache of compiled shaders is warm.
void BM_Startup_LoginWindow(benchmark::State& state)
{
    for (auto _ : state) {
        const Measurement floor = measureBaseline(0.5, {"1024", "768"});
        if (!report(state, floor))
            break;
        const std::vector<Measurement> starts = measureLoginWindowStarts(0.5, 2);
        if (!report(state, starts.front()) || !report(state, starts.back()))
            break;
        const Measurement& login = starts.front();
        const Measurement& later = starts.back();
        state.counters["start_s"] = login.startSeconds;
        state.counters["later_start_s"] = later.startSeconds;
        state.counters["floor_start_s"] = floor.startSeconds;
        state.counters["resident_mib"] = login.residentMiB;
        state.counters["later_resident_mib"] = later.residentMiB;
        state.counters["floor_resident_mib"] = floor.residentMiB;
        const auto toFloor = [&](const Measurement& m) {
            return floor.residentMiB > 0.0 ? m.residentMiB / floor.residentMiB : 0.0;
        };
        state.counters["resident_ratio_to_floor"] = toFloor(login);
        state.counters["later_resident_ratio_to_floor"] = toFloor(later);
    }
}
BENCHMARK(BM_Startup_LoginWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The game screen with the player standing still beside the login window in
// the same run (the floor: at most 1.2 times its CPU), beside an animated
// torch (at most 1.5 times) and among twenty torches spread over the view.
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
        const GameScreenRun torches = measureGameScreen(window, Player::StandingStillAmongTwentyTorches);
        if (!report(state, torches.m))
            break;
        const double floor = login.cpuPerWall();
        state.counters["login_window_cpu_per_wall"] = floor;
        state.counters["ratio_to_login_window"] = floor > 0.0 ? game.m.cpuPerWall() / floor : 0.0;
        state.counters["beside_a_torch_cpu_per_wall"] = torch.m.cpuPerWall();
        state.counters["beside_a_torch_ratio_to_login_window"] = floor > 0.0 ? torch.m.cpuPerWall() / floor : 0.0;
        state.counters["among_twenty_torches_cpu_per_wall"] = torches.m.cpuPerWall();
        state.counters["among_twenty_torches_ratio_to_login_window"] =
            floor > 0.0 ? torches.m.cpuPerWall() / floor : 0.0;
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
            fail(state, "the player took no step");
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
            fail(state, "the server sent nothing");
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
    return anyRunFailed() ? 1 : 0;
}
