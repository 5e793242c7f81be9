// A 256 x 256-pixel minimap widget at zoom -2 with 16 x 16 loaded blocks in
// view: its drawSelf into the user-interface pool beside the floor of adding
// the same 256 textured rects straight to the pool; and its first draw after
// every block changed (256 image rebuilds) beside the floor of filling the
// same pixels from a 256-entry colour table.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "graphics/DrawPoolManager.h"
#include "map/Minimap.h"
#include "map/MinimapGeometry.h"
#include "map/UIMinimap.h"

namespace {

constexpr int Side = 256;
constexpr int BlocksPerSide = 16;
// At zoom -2 the widget shows 1024 x 1024 positions around the camera, whose
// top-left visible position is then the corner of a block.
const Position Camera(10 * 64 + 511, 10 * 64 + 511, 7);

struct Fixture
{
    Fixture()
    {
        g_drawPool.init(32);
        g_minimap.init();
        minimap = std::make_shared<UIMinimap>();
        minimap->setRect(Rect(0, 0, Side, Side));
        if (!minimap->setZoom(-2))
            std::abort();
        minimap->setCameraPosition(Camera);
        const MinimapGeometry geometry(minimap->getPaddingRect(), minimap->getScale());
        topLeft = geometry.topLeft(Camera);
        if (topLeft.x % 64 != 0 || topLeft.y % 64 != 0 || geometry.columns != 1024 || geometry.rows != 1024)
            std::abort();
        for (int by = 0; by < BlocksPerSide; ++by)
            for (int bx = 0; bx < BlocksPerSide; ++bx)
                fillBlock(bx, by, 0);
        // One draw to build the pictures.
        frame([&] { minimap->drawSelf(DrawPoolType::FOREGROUND); });
        for (int by = 0; by < BlocksPerSide; ++by)
            for (int bx = 0; bx < BlocksPerSide; ++bx) {
                MinimapBlock& block = g_minimap.getBlock(origin(bx, by));
                if (!block.texture)
                    std::abort();
                textures.push_back(block.texture);
                dests.emplace_back(bx * 16, by * 16, 16, 16);
            }
    }

    Position origin(int bx, int by) const { return Position(topLeft.x + bx * 64, topLeft.y + by * 64, 7); }

    // Terrain-like colours in patches, shifted by the generation so that
    // every record's colour changes from one to the next.
    void fillBlock(int bx, int by, int generation)
    {
        MinimapBlock& block = g_minimap.getBlock(origin(bx, by));
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                MinimapTile& tile = block.tiles[size_t(y) * 64 + size_t(x)];
                tile.flags = MinimapTileSeen;
                tile.color = uint8_t(1 + (x / 6 + y / 5 * 3 + bx + by + generation) % 215);
            }
        block.seen = true;
        block.imageOutdated = true;
    }

    // One frame: record, then hand the recording over as the main loop does
    // (no GL here, so nothing is replayed).
    template<typename Fill>
    static void frame(const Fill& fill)
    {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, fill);
        g_drawPool.drawPool(DrawPoolType::FOREGROUND);
    }

    UIMinimapPtr minimap;
    Position topLeft;
    std::vector<TexturePtr> textures;
    std::vector<Rect> dests;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_MinimapWidgetDrawSelf(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        Fixture::frame([&] { f.minimap->drawSelf(DrawPoolType::FOREGROUND); });
    state.SetItemsProcessed(int64_t(state.iterations()) * BlocksPerSide * BlocksPerSide);
}
BENCHMARK(BM_MinimapWidgetDrawSelf)->Unit(benchmark::kMicrosecond);

// The floor: the 256 block squares added straight.
void BM_256TexturedRectsIntoUIPool(benchmark::State& state)
{
    Fixture& f = fixture();
    const Rect source(0, 0, 64, 64);
    for (auto _ : state)
        Fixture::frame([&] {
            for (size_t i = 0; i < f.textures.size(); ++i)
                g_drawPool.addTexturedRect(f.dests[i], f.textures[i], source);
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * BlocksPerSide * BlocksPerSide);
}
BENCHMARK(BM_256TexturedRectsIntoUIPool)->Unit(benchmark::kMicrosecond);

void BM_MinimapWidgetFirstDrawAfterEveryBlockChanged(benchmark::State& state)
{
    Fixture& f = fixture();
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++generation;
        for (int by = 0; by < BlocksPerSide; ++by)
            for (int bx = 0; bx < BlocksPerSide; ++bx)
                f.fillBlock(bx, by, generation);
        state.ResumeTiming();
        Fixture::frame([&] { f.minimap->drawSelf(DrawPoolType::FOREGROUND); });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BlocksPerSide * BlocksPerSide);
}
BENCHMARK(BM_MinimapWidgetFirstDrawAfterEveryBlockChanged)->Unit(benchmark::kMicrosecond);

// The floor: the same 256 x 4096 pixels filled from a colour table into a
// fresh buffer per block, as each rebuilt picture needs one.
void BM_FillBlockPixelsFromAColourTable(benchmark::State& state)
{
    Fixture& f = fixture();
    std::array<std::array<uint8_t, 4>, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = { uint8_t(i / 36 * 51), uint8_t(i / 6 % 6 * 51), uint8_t(i % 6 * 51), 255 };
    std::vector<const MinimapBlock*> blocks;
    for (int by = 0; by < BlocksPerSide; ++by)
        for (int bx = 0; bx < BlocksPerSide; ++bx)
            blocks.push_back(&g_minimap.getBlock(f.origin(bx, by)));
    std::vector<std::vector<uint8_t>> kept(blocks.size());
    for (auto _ : state) {
        for (size_t b = 0; b < blocks.size(); ++b) {
            std::vector<uint8_t> pixels(size_t(MinimapBlock::TileCount) * 4);
            uint8_t* out = pixels.data();
            for (const MinimapTile& tile : blocks[b]->tiles) {
                const auto& rgba = table[tile.color];
                out[0] = rgba[0];
                out[1] = rgba[1];
                out[2] = rgba[2];
                out[3] = rgba[3];
                out += 4;
            }
            kept[b] = std::move(pixels);
        }
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BlocksPerSide * BlocksPerSide);
}
BENCHMARK(BM_FillBlockPixelsFromAColourTable)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
