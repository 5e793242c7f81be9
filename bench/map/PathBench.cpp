// The path searches over a generated world, each beside a plain search over
// a flat array of the same costs in the same neighbour order:
// - findPath corner to corner over 256 x 256 tiles (ground speeds 100 and
//   150, walls on a quarter of the tiles around a guaranteed route, the aware
//   range widened to cover it, maxComplexity 100000) beside a grid A*;
// - findEveryPath at max distance 30 on open ground beside a Dijkstra flood;
// - a draw-thread frame (the minimap widget's drawing, a row of minimap
//   updates and a dispatcher pass) while four asynchronous searches of the
//   full budget run over an area held only in the minimap, beside the same
//   frame with no search running.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <queue>
#include <random>
#include <vector>

#include "MapWorldBench.h"
#include "game/Item.h"
#include "graphics/DrawPoolManager.h"
#include "lua/LuaInterface.h"
#include "runtime/EventDispatcher.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "map/Tile.h"
#include "map/UIMinimap.h"
#include "support/MapWorld.h"

namespace {

namespace world = testsupport::mapworld;

constexpr int Side = 256;
constexpr int Origin = 100;
constexpr int FloodDistance = 30;
constexpr int FloodSide = 2 * FloodDistance + 11;
// On the floor above the area, inside the aware range too.
const Position FloodCentre(235, 235, 6);

// The neighbour order of the searches, column by column from the west.
constexpr int Dx[8] = { -1, -1, -1, 0, 0, 1, 1, 1 };
constexpr int Dy[8] = { -1, 0, 1, -1, 1, -1, 0, 1 };

struct Fixture
{
    Fixture()
    {
        g_map.setCentralPosition(Position(Origin + Side / 2, Origin + Side / 2, 7));
        g_map.setAwareRange(AwareRange{ 128, 128, 128, 128 });

        // The route: a staircase from corner to corner, never walled.
        std::mt19937 random(7);
        speeds.assign(size_t(Side) * Side, 0);
        for (int y = 0; y < Side; ++y) {
            for (int x = 0; x < Side; ++x) {
                const bool route = x == y || x == y + 1;
                const bool slow = random() % 2 == 0;
                const bool wall = !route && random() % 4 == 0;
                const Position pos(Origin + x, Origin + y, 7);
                const TilePtr& tile = g_map.getOrCreateTile(pos);
                tile->addThing(Item::create(slow ? world::Ground : world::FullGround), -1);
                if (wall)
                    tile->addThing(Item::create(world::Wall), -1);
                speeds[size_t(y) * Side + size_t(x)] = wall ? 0 : (slow ? 150 : 100);
            }
        }
        for (int y = 0; y < FloodSide; ++y)
            for (int x = 0; x < FloodSide; ++x)
                g_map.getOrCreateTile(Position(FloodCentre.x - FloodSide / 2 + x, FloodCentre.y - FloodSide / 2 + y, 6))
                    ->addThing(Item::create(world::FullGround), -1);
    }

    benchsupport::MapWorldBench world;
    // Ground speed by (x, y) of the 256 x 256 area, 0 for a wall.
    std::vector<uint16_t> speeds;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_FindPathCornerToCorner(benchmark::State& state)
{
    fixture();
    const Position start(Origin, Origin, 7), goal(Origin + Side - 1, Origin + Side - 1, 7);
    for (auto _ : state) {
        auto result = g_map.findPath(start, goal, 100000, 0);
        if (std::get<1>(result) != Zan::PathFindResultOk) {
            state.SkipWithError(("no route: " + std::to_string(int(std::get<1>(result)))).c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_FindPathCornerToCorner)->Unit(benchmark::kMillisecond);

// The floor: a grid A* over the flat array with the same step costs,
// heuristic and neighbour order.
void BM_PlainGridAStar(benchmark::State& state)
{
    const Fixture& f = fixture();
    const int goal = (Side - 1) * Side + (Side - 1);
    struct Open
    {
        float total;
        int cell;
        bool operator<(const Open& other) const { return total > other.total; }
    };
    std::vector<float> cost(size_t(Side) * Side);
    std::vector<int> prev(size_t(Side) * Side);
    for (auto _ : state) {
        std::fill(cost.begin(), cost.end(), INFINITY);
        std::priority_queue<Open> open;
        cost[0] = 0;
        open.push({ 0, 0 });
        while (!open.empty()) {
            const Open current = open.top();
            open.pop();
            if (current.cell == goal)
                break;
            const int cx = current.cell % Side, cy = current.cell / Side;
            for (int i = 0; i < 8; ++i) {
                const int x = cx + Dx[i], y = cy + Dy[i];
                if (x < 0 || y < 0 || x >= Side || y >= Side)
                    continue;
                const int cell = y * Side + x;
                const uint16_t speed = f.speeds[size_t(cell)];
                if (speed == 0)
                    continue;
                const float step = float(speed) * (Dx[i] != 0 && Dy[i] != 0 ? 0.03f : 0.01f);
                const float next = cost[size_t(current.cell)] + step;
                if (next >= cost[size_t(cell)])
                    continue;
                cost[size_t(cell)] = next;
                prev[size_t(cell)] = current.cell;
                const double dx = Side - 1 - x, dy = Side - 1 - y;
                open.push({ float(next + std::sqrt(dx * dx + dy * dy)), cell });
            }
        }
        std::vector<int> route;
        for (int cell = goal; cell != 0; cell = prev[size_t(cell)])
            route.push_back(cell);
        benchmark::DoNotOptimize(route.data());
    }
}
BENCHMARK(BM_PlainGridAStar)->Unit(benchmark::kMillisecond);

void BM_FindEveryPathDistance30(benchmark::State& state)
{
    fixture();
    for (auto _ : state) {
        const Map::PathMap paths = g_map.findEveryPath(FloodCentre, FloodDistance, {});
        // Corners are cheaper by straight steps than by diagonals, so the
        // flood reaches fewer positions than the square of its distance.
        if (paths.size() < size_t(FloodDistance) * size_t(FloodDistance)) {
            state.SkipWithError("the flood missed positions");
            break;
        }
        benchmark::DoNotOptimize(paths);
    }
}
BENCHMARK(BM_FindEveryPathDistance30)->Unit(benchmark::kMillisecond);

// The floor: a Dijkstra flood over a flat array of the same open ground, to
// the same distance in steps, keeping cost, steps and previous cell.
void BM_PlainDijkstraFlood(benchmark::State& state)
{
    constexpr int side = FloodSide;
    constexpr int centre = (side / 2) * side + side / 2;
    struct Open
    {
        float total;
        int cell;
        bool operator<(const Open& other) const { return total > other.total; }
    };
    std::vector<float> cost(size_t(side) * side);
    std::vector<int> steps(size_t(side) * side), prev(size_t(side) * side);
    for (auto _ : state) {
        std::fill(cost.begin(), cost.end(), INFINITY);
        std::priority_queue<Open> open;
        cost[centre] = 0;
        steps[centre] = 0;
        prev[centre] = -1;
        open.push({ 0, centre });
        int taken = 0;
        while (!open.empty()) {
            const Open current = open.top();
            open.pop();
            ++taken;
            if (steps[size_t(current.cell)] >= FloodDistance)
                continue;
            const int cx = current.cell % side, cy = current.cell / side;
            for (int i = 0; i < 8; ++i) {
                const int x = cx + Dx[i], y = cy + Dy[i];
                if (x < 0 || y < 0 || x >= side || y >= side)
                    continue;
                const int cell = y * side + x;
                const float next = cost[size_t(current.cell)] + (Dx[i] != 0 && Dy[i] != 0 ? 300.0f : 100.0f);
                if (next >= cost[size_t(cell)])
                    continue;
                cost[size_t(cell)] = next;
                steps[size_t(cell)] = steps[size_t(current.cell)] + 1;
                prev[size_t(cell)] = current.cell;
                open.push({ next, cell });
            }
        }
        benchmark::DoNotOptimize(taken);
        benchmark::DoNotOptimize(cost.data());
    }
}
BENCHMARK(BM_PlainDijkstraFlood)->Unit(benchmark::kMillisecond);

// The area of the asynchronous searches, far from the map's tiles: the
// minimap's records of the 256 x 256 area with its walls, the goal walled in
// so that every search spends its whole budget.
constexpr int SearchOrigin = 20000;

struct FrameFixture
{
    FrameFixture()
    {
        const Fixture& f = fixture();
        g_drawPool.init(32);
        // The widget announces itself to its class table.
        g_luaInterface.declareClass("UIWidget", "LuaObject");
        g_luaInterface.declareClass("UIMinimap", "UIWidget");
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                const uint16_t speed = f.speeds[size_t(y) * Side + size_t(x)];
                const bool ring = x >= Side - 3 && y >= Side - 3 && !(x == Side - 2 && y == Side - 2);
                g_minimap.updateTile(Position(SearchOrigin + x, SearchOrigin + y, 8),
                                     speed == 0 || ring ? MinimapTile::withoutTile()
                                                        : MinimapTile::ofTile(120, true, true, speed));
            }
        minimap = std::make_shared<UIMinimap>();
        minimap->setRect(Rect(0, 0, 256, 256));
        minimap->setCameraPosition(Position(SearchOrigin + Side / 2, SearchOrigin + Side / 2, 8));
        frame();
    }

    // One frame of the draw thread as far as the searches can disturb it.
    void frame()
    {
        g_dispatcher.poll();
        for (int x = 0; x < 18; ++x)
            g_minimap.updateTile(Position(SearchOrigin + x, SearchOrigin + Side + 5, 8), MinimapTile::ofTile(121, true, true, 100));
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { minimap->drawSelf(DrawPoolType::FOREGROUND); });
        g_drawPool.drawPool(DrawPoolType::FOREGROUND);
    }

    UIMinimapPtr minimap;
};

FrameFixture& frameFixture()
{
    static FrameFixture f;
    return f;
}

void BM_FrameWithNoSearch(benchmark::State& state)
{
    FrameFixture& f = frameFixture();
    for (auto _ : state)
        f.frame();
}
BENCHMARK(BM_FrameWithNoSearch)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FrameWhileFourSearchesRun(benchmark::State& state)
{
    FrameFixture& f = frameFixture();
    const Position start(SearchOrigin, SearchOrigin, 8), goal(SearchOrigin + Side - 2, SearchOrigin + Side - 2, 8);
    int running = 0;
    int64_t searches = 0;
    const auto launch = [&] {
        ++running;
        ++searches;
        g_map.findPathAsync(start, goal, [&running](const std::shared_ptr<PathFindResult>&) { --running; });
    };
    for (auto _ : state) {
        while (running < 4)
            launch();
        f.frame();
    }
    // The last answers arrive in later passes, within seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running > 0 && std::chrono::steady_clock::now() < deadline)
        g_dispatcher.poll();
    if (running > 0)
        state.SkipWithError("searches did not answer");
    state.counters["searches"] = double(searches);
}
BENCHMARK(BM_FrameWhileFourSearchesRun)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
