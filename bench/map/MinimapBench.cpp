// The minimap cache file of 2,000 seen blocks (24 MB of records): loading it
// beside the floor of reading the file and inflating its entries with zlib
// alone (into one buffer, and into fresh buffers that are kept), and saving
// it beside compressing the same records at level 3 into one file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/ResourceManager.h"
#include "map/Minimap.h"
#include "support/TempDir.h"

namespace {

constexpr int Blocks = 2000;

// Terrain-like records: colours in patches, a few blocked positions, speeds
// of the grounds under them.
void fill(MinimapBlock& block, int seed)
{
    for (int y = 0; y < MinimapBlock::Size; ++y)
        for (int x = 0; x < MinimapBlock::Size; ++x) {
            const int patch = (x / 6 + y / 5 * 3 + seed) % 7;
            MinimapTile& tile = block.tiles[size_t(y) * MinimapBlock::Size + size_t(x)];
            tile.flags = uint8_t(MinimapTileSeen | ((x * 13 + y * 7 + seed) % 11 == 0 ? MinimapTileBlocksWalk : 0));
            tile.color = uint8_t(24 + patch * 20 + ((x ^ y) & 1));
            tile.speed = uint8_t(10 + patch * 3);
        }
}

struct Fixture
{
    Fixture()
    {
        g_resources.init(nullptr);
        if (!g_resources.setWriteDir(dir.path().string()))
            std::abort();
        minimap.init();
        for (int i = 0; i < Blocks; ++i) {
            const Position origin(i % 50 * 64, i / 50 * 64, 7);
            minimap.updateTile(origin, MinimapTile{ MinimapTileSeen, 1, 10 });
            fill(minimap.getBlock(origin), i);
        }
        minimap.saveZamm("/bench.zamm");
        fileSize = testsupport::readFile(dir / "bench.zamm").size();
        if (fileSize == 0)
            std::abort();
    }

    testsupport::TempDir dir;
    Minimap minimap;
    size_t fileSize = 0;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_LoadZamm(benchmark::State& state)
{
    Fixture& f = fixture();
    Minimap loaded;
    loaded.init();
    for (auto _ : state) {
        state.PauseTiming();
        loaded.clean();
        state.ResumeTiming();
        if (!loaded.loadZamm("/bench.zamm") || loaded.getBlockCount() != size_t(Blocks))
            state.SkipWithError("loadZamm failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Blocks * int64_t(MinimapBlock::RecordBytes));
    state.counters["file_bytes"] = double(f.fileSize);
}
BENCHMARK(BM_LoadZamm)->Unit(benchmark::kMillisecond);

// The floor: the file read whole and every entry inflated into one buffer.
void BM_ReadAndInflateEntries(benchmark::State& state)
{
    fixture();
    std::vector<uint8_t> records(MinimapBlock::RecordBytes);
    for (auto _ : state) {
        const std::string data = g_resources.readFileContents("/bench.zamm");
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
        size_t at = size_t(bytes[4] | bytes[5] << 8), inflated = 0;
        while (at + 7 <= data.size() && !(bytes[at] == 0xFF && bytes[at + 1] == 0xFF && bytes[at + 4] == 0xFF)) {
            const size_t size = size_t(bytes[at + 5] | bytes[at + 6] << 8);
            uLongf length = records.size();
            if (uncompress(records.data(), &length, bytes + at + 7, uLong(size)) != Z_OK)
                state.SkipWithError("uncompress failed");
            ++inflated;
            at += 7 + size;
        }
        if (inflated != size_t(Blocks))
            state.SkipWithError("entries missing");
        benchmark::DoNotOptimize(records.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Blocks * int64_t(MinimapBlock::RecordBytes));
}
BENCHMARK(BM_ReadAndInflateEntries)->Unit(benchmark::kMillisecond);

// The same floor with each entry inflated into a buffer of its own, kept to
// the end as the minimap keeps its blocks: what holding 24 MB of records
// costs where fresh memory is slow to come by (page faults).
void BM_ReadAndInflateIntoFreshBuffers(benchmark::State& state)
{
    fixture();
    for (auto _ : state) {
        const std::string data = g_resources.readFileContents("/bench.zamm");
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
        std::vector<std::unique_ptr<uint8_t[]>> kept;
        kept.reserve(Blocks);
        size_t at = size_t(bytes[4] | bytes[5] << 8);
        while (at + 7 <= data.size() && !(bytes[at] == 0xFF && bytes[at + 1] == 0xFF && bytes[at + 4] == 0xFF)) {
            const size_t size = size_t(bytes[at + 5] | bytes[at + 6] << 8);
            kept.emplace_back(new uint8_t[MinimapBlock::RecordBytes]);
            uLongf length = MinimapBlock::RecordBytes;
            if (uncompress(kept.back().get(), &length, bytes + at + 7, uLong(size)) != Z_OK)
                state.SkipWithError("uncompress failed");
            at += 7 + size;
        }
        if (kept.size() != size_t(Blocks))
            state.SkipWithError("entries missing");
        benchmark::DoNotOptimize(kept.data());
        state.PauseTiming();
        kept.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Blocks * int64_t(MinimapBlock::RecordBytes));
}
BENCHMARK(BM_ReadAndInflateIntoFreshBuffers)->Unit(benchmark::kMillisecond);

void BM_SaveZamm(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        f.minimap.saveZamm("/saved.zamm");
    state.SetBytesProcessed(int64_t(state.iterations()) * Blocks * int64_t(MinimapBlock::RecordBytes));
}
BENCHMARK(BM_SaveZamm)->Unit(benchmark::kMillisecond);

// The floor: each block's records compressed at level 3 into one buffer,
// written to one file.
void BM_CompressRecordsIntoFile(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<const MinimapBlock*> blocks;
    for (int i = 0; i < Blocks; ++i)
        blocks.push_back(&f.minimap.getBlock(Position(i % 50 * 64, i / 50 * 64, 7)));
    const uLong bound = compressBound(MinimapBlock::RecordBytes);
    const std::string path = (f.dir / "floor.bin").string();
    for (auto _ : state) {
        std::string out;
        for (const MinimapBlock* block : blocks) {
            const size_t at = out.size();
            out.resize(at + bound);
            uLongf size = bound;
            if (compress2(reinterpret_cast<Bytef*>(out.data() + at), &size, reinterpret_cast<const Bytef*>(block->tiles.data()),
                          MinimapBlock::RecordBytes, 3) != Z_OK)
                state.SkipWithError("compress2 failed");
            out.resize(at + size);
        }
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(out.data(), std::streamsize(out.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Blocks * int64_t(MinimapBlock::RecordBytes));
}
BENCHMARK(BM_CompressRecordsIntoFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
