// Loading a generated legacy thing-type file of 40,000 item types and 1,500
// outfits into g_things, beside the floor of reading the same file into
// memory through the virtual file system and walking its bytes once.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "assets/ThingTypeManager.h"
#include "core/ResourceManager.h"
#include "game/Game.h"
#include "support/DatWriter.h"
#include "support/TempDir.h"

namespace {

using testsupport::DatWriter;

// Items as a real file mixes them: mostly single-sprite items with a few
// attributes, grounds, stackables with count patterns, animated items and
// marketable ones; outfits with four directions, addons, two layers and
// walking phases, a third of them two cells wide and high.
std::string generate()
{
    DatWriter dat({ .clientVersion = 1098 });
    for (int i = 0; i < 40000; ++i) {
        testsupport::DatThing& item = dat.addItem();
        switch (i % 8) {
        case 0: item.withU16(0, static_cast<uint16_t>(100 + i % 200)).flag(15).withU16(29, 0x81); break;
        case 1: item.flag(5).flag(17).withU16(29, 0x72); item.group().patternX = 4; item.group().patternY = 2; break;
        case 2: item.flag(4).flag(17).withU16(33, 3).market(34, 3, 0, 0, "backpack", 0, 8); break;
        case 3: item.flag(12).flag(13).flag(14).withU16s(22, { 3, 215 }); break;
        case 4: item.flag(2).flag(18).flag(20); break;
        case 5: item.flag(17).flag(27).group().phases = 4; break;
        case 6: item.flag(1).withU16s(25, { 8, 8 }).withU16(26, 8); break;
        default: item.flag(3).flag(23).flag(24); break;
        }
    }
    for (int i = 0; i < 1500; ++i) {
        testsupport::DatFrameGroup& group = dat.addCreature().group();
        group.patternX = 4;
        group.patternY = 3;
        group.layers = 2;
        group.phases = 3;
        if (i % 3 == 0) {
            group.width = 2;
            group.height = 2;
        }
    }
    for (int i = 0; i < 200; ++i)
        dat.addEffect().group().phases = 6;
    for (int i = 0; i < 100; ++i)
        dat.addMissile().group().patternX = 3;
    return dat.bytes();
}

struct Fixture
{
    Fixture()
    {
        g_resources.init(nullptr);
        bytes = generate();
        dir.write("things.dat", bytes);
        if (!g_resources.addSearchPath(dir.path().string(), true))
            std::abort();
        g_game.setClientVersion(1098);
        g_game.enableFeature(Zan::GameSpritesU32);
        g_game.enableFeature(Zan::GameEnhancedAnimations);
        g_things.init();
    }

    testsupport::TempDir dir;
    std::string bytes;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_LoadDat(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        if (!g_things.loadDat("/things.dat"))
            state.SkipWithError("loadDat failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes.size()));
    state.counters["bytes"] = static_cast<double>(f.bytes.size());
}
BENCHMARK(BM_LoadDat)->Unit(benchmark::kMillisecond);

// The floor: the file read whole into memory and each byte looked at once.
void BM_ReadAndWalkBytes(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        const std::string data = g_resources.readFileContents("/things.dat");
        uint64_t sum = 0;
        for (unsigned char byte : data)
            sum += byte;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_ReadAndWalkBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
