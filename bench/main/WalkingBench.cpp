// The game screen walked as a player walks it, beside its floor: the bundled
// client while the player steps a tile every 350 ms, at the speed that takes
// a tile that long, and says a line every 4 s (GameScreenRun.h), with no
// counter of the draw loop's passes, so that its loops wait as they do in
// play; beside it, in the same run, egl_walking_sprites, which draws the
// same visible sprites as quads straight to the back buffer in a window of
// the same size at the same pacing, from the map's place, tiles and step
// that the client's run reported. The ratio is what the draw pools, their
// frame buffers, the composite and everything else the client does while
// walking cost above drawing the sprites; the target is at most twice the
// floor's CPU.
//
// The client's resident memory (and its anonymous, file and shared parts)
// and its Lua state's are sampled every 2 s: with a window of three minutes
// (ZANTOR_BENCH_SECONDS=180) their growth after the first minute says
// whether they settle; the curves are printed to the standard error.
#include <benchmark/benchmark.h>

#include "BenchSeconds.h"
#include "GameScreenRun.h"
#include "ProgramRun.h"
#include "support/BundledGameWorld.h"
#include "support/TempDir.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace benchrun;
using World = testsupport::BundledGameWorld;

struct FloorRun
{
    Measurement m;
    // Its loop's rate, and the frames it drew and swapped.
    FrameRates rates;
};

// The atlas of the floor: the sprites of the world's game files that the
// walk shows, 32 x 32 pixels each of one colour (as the game files draw
// them), side by side in the order egl_walking_sprites reads them.
std::string floorAtlas()
{
    constexpr int Sprite = 32;
    const std::vector<uint32_t> colours = {World::EvenGround, World::OddGround, World::PlayerBody};
    const int width = Sprite * int(colours.size());
    std::string pixels(size_t(width) * Sprite * 4, '\0');
    for (int y = 0; y < Sprite; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] =
                    char(uint8_t(colours[size_t(x / Sprite)] >> (24 - 8 * c)));
    return pixels;
}

FloorRun measureFloor(double window, const MapOnScreen& s, int stepPeriodMillis)
{
    FloorRun run;
    testsupport::TempDir dir;
    dir.write("atlas.rgba", floorAtlas());
    dir.write("scene.txt", "window " + std::to_string(s.windowWidth) + " " + std::to_string(s.windowHeight) +
                               "\nmap " + std::to_string(s.mapX) + " " + std::to_string(s.mapY) + " " +
                               std::to_string(s.mapWidth) + " " + std::to_string(s.mapHeight) + "\ntiles " +
                               std::to_string(s.tilesWide) + " " + std::to_string(s.tilesHigh) + "\nstep " +
                               std::to_string(stepPeriodMillis) + " " + std::to_string(s.stepMillis) +
                               "\natlas " + (dir.path() / "atlas.rgba").string() + "\n");
    run.m = measure(ZANTOR_WALKING_FLOOR_PATH, {std::to_string(runSeconds(window)), (dir.path() / "scene.txt").string()},
                    dir.path(), window);
    if (run.m.error.empty())
        run.rates = readFrameSamples(dir.path(), window, run.m);
    return run;
}

void threadCounters(benchmark::State& state, const std::string& prefix, const Measurement& m)
{
    for (const auto& [kind, seconds] : m.cpuSecondsByThreadKind)
        state.counters[prefix + "cpu_" + kind + "_per_wall"] = seconds / m.wallSeconds;
}

// One measure of memory across the window: as counters its first and last
// values, its growth, and its growth after the first minute when the window
// lasts two or more; as text the curve, one sample in `every`.
struct Curve
{
    std::string name;
    std::vector<std::pair<double, double>> points; // seconds, MiB

    void counters(benchmark::State& state) const
    {
        if (points.empty())
            return;
        state.counters[name + "_first_mib"] = points.front().second;
        state.counters[name + "_last_mib"] = points.back().second;
        state.counters[name + "_growth_mib"] = points.back().second - points.front().second;
        if (points.back().first < 120.0)
            return;
        for (const auto& [seconds, mib] : points) {
            if (seconds >= 60.0) {
                state.counters[name + "_growth_after_first_minute_mib"] = points.back().second - mib;
                return;
            }
        }
    }

    std::string text(size_t every) const
    {
        std::string line = name + " MiB by second of the window:";
        char point[48];
        for (size_t i = 0; i < points.size(); i += every) {
            std::snprintf(point, sizeof point, " %.0f:%.2f", points[i].first, points[i].second);
            line += point;
        }
        return line;
    }
};

// The client's resident memory and its parts, and its Lua state's, from the
// start of the window on: as counters, and as curves on the standard error
// (a point every 10 s).
void memoryCounters(benchmark::State& state, const GameScreenRun& run)
{
    Curve resident{"resident", {}}, anonymous{"resident_anonymous", {}}, files{"resident_files", {}},
        shared{"resident_shared", {}}, lua{"lua", {}};
    for (const MemorySample& sample : run.memory) {
        if (sample.seconds < 0.0 || sample.resident.total < 0.0)
            continue;
        resident.points.emplace_back(sample.seconds, sample.resident.total);
        anonymous.points.emplace_back(sample.seconds, sample.resident.anonymous);
        files.points.emplace_back(sample.seconds, sample.resident.files);
        shared.points.emplace_back(sample.seconds, sample.resident.shared);
    }
    for (const LuaMemorySample& sample : run.luaMemory)
        if (sample.seconds >= 0.0)
            lua.points.emplace_back(sample.seconds, sample.mib);
    for (const Curve* curve : {&resident, &anonymous, &files, &shared, &lua}) {
        curve->counters(state);
        std::fprintf(stderr, "walking as a player, %s\n", curve->text(5).c_str());
    }
}

void BM_Frame_GameScreenWalkingAsAPlayer(benchmark::State& state)
{
    const double window = benchSeconds();
    for (auto _ : state) {
        const GameScreenRun walking = measureGameScreen(window, Player::WalkingAsAPlayer);
        if (!report(state, walking.m))
            break;
        if (walking.steps == 0 || walking.linesSaid == 0) {
            fail(state, "the player took " + std::to_string(walking.steps) + " steps and said " +
                            std::to_string(walking.linesSaid) + " lines: none of one of them");
            break;
        }
        if (walking.screen.mapWidth <= 0 || walking.screen.stepMillis != WalkingAsAPlayerStepMillis) {
            fail(state, "the client reported no map on the screen, or a step of " +
                            std::to_string(walking.screen.stepMillis) + " ms");
            break;
        }
        const FloorRun floor = measureFloor(window, walking.screen, WalkingAsAPlayerStepMillis);
        if (!floor.m.error.empty()) {
            fail(state, floor.m.error);
            break;
        }
        state.counters["floor_cpu_per_wall"] = floor.m.cpuPerWall();
        state.counters["ratio_to_floor"] = floor.m.cpuPerWall() > 0.0 ? walking.m.cpuPerWall() / floor.m.cpuPerWall() : 0.0;
        state.counters["fps"] = walking.framesPerSecond;
        state.counters["floor_fps"] = floor.rates.loopPerSecond;
        state.counters["floor_drawn_fps"] = floor.rates.countedPerSecond;
        state.counters["step_ms"] = walking.screen.stepMillis;
        state.counters["steps"] = walking.steps;
        state.counters["lines_said"] = walking.linesSaid;
        threadCounters(state, "", walking.m);
        threadCounters(state, "floor_", floor.m);
        memoryCounters(state, walking);
    }
}
BENCHMARK(BM_Frame_GameScreenWalkingAsAPlayer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
