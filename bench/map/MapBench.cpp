// A full map description, as the server sends it on login: 18 x 14 tiles on
// 8 floors with four items each (ground, border, on-bottom and common item),
// placed through Map::addThing with its stack ordering, flags and minimap
// updates, beside the floor of creating the tiles and appending the same
// items to plain vectors.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "MapWorldBench.h"
#include "game/Item.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "map/Tile.h"
#include "support/MapWorld.h"

namespace {

namespace world = testsupport::mapworld;

constexpr int Width = 18;
constexpr int Height = 14;
constexpr int Floors = 8;
constexpr int ThingsPerTile = 4;
constexpr int Tiles = Width * Height * Floors;

struct Placed
{
    Position pos;
    ItemPtr things[ThingsPerTile];
};

struct Fixture
{
    Fixture()
    {
        g_map.setCentralPosition(Position(1000, 1000, 7));

        // The description's order: floors from the top, columns, then rows;
        // each tile's items arrive bottom first as the server sends them.
        const uint16_t ids[ThingsPerTile] = { world::Ground, world::Border, world::Bottom, world::Common };
        for (int z = 0; z < Floors; ++z) {
            const int shift = 7 - z;
            for (int x = 0; x < Width; ++x)
                for (int y = 0; y < Height; ++y) {
                    Placed& placed = description.emplace_back();
                    placed.pos = Position(992 + x + shift, 994 + y + shift, uint8_t(z));
                    for (int i = 0; i < ThingsPerTile; ++i)
                        placed.things[i] = Item::create(ids[i]);
                }
        }
    }

    benchsupport::MapWorldBench world;
    std::vector<Placed> description;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_MapDescriptionThroughAddThing(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        for (const Placed& placed : f.description)
            for (const ItemPtr& item : placed.things)
                g_map.addThing(item, placed.pos, -1);
        state.PauseTiming();
        if (g_map.getTiles(-1).size() != size_t(Tiles))
            state.SkipWithError("tiles missing");
        g_map.clean();
        g_minimap.clean();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Tiles * ThingsPerTile);
}
BENCHMARK(BM_MapDescriptionThroughAddThing)->Unit(benchmark::kMicrosecond);

// The floor: the tiles made and the items appended to plain vectors.
void BM_TilesAndPlainVectors(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<TilePtr> tiles;
        std::vector<std::vector<ThingPtr>> stacks;
        tiles.reserve(f.description.size());
        stacks.reserve(f.description.size());
        for (const Placed& placed : f.description) {
            tiles.push_back(std::make_shared<Tile>(placed.pos));
            std::vector<ThingPtr>& stack = stacks.emplace_back();
            for (const ItemPtr& item : placed.things)
                stack.push_back(item);
        }
        benchmark::DoNotOptimize(tiles.data());
        benchmark::DoNotOptimize(stacks.data());
        state.PauseTiming();
        tiles.clear();
        stacks.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Tiles * ThingsPerTile);
}
BENCHMARK(BM_TilesAndPlainVectors)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
