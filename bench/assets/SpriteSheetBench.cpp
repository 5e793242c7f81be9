// Decoding one 384 x 384 sprite sheet (LZMA and the bitmap's conversion to
// RGBA rows from the top) beside liblzma's raw decode of the same bytes alone.
#include <benchmark/benchmark.h>

#include <lzma.h>

#include "assets/SpriteAppearances.h"
#include "core/ResourceManager.h"
#include "assets/GameConfig.h"
#include "support/MountedDir.h"
#include "support/SpriteSheetWriter.h"

namespace {

// A sheet of varied but compressible sprites, as real art is.
std::vector<uint8_t> benchSheet()
{
    // The buffer holds four bytes a pixel, row after row from the top, and is indexed as (y * 384
    // + x) * 4.
    std::vector<uint8_t> rgba(size_t(384) * 384 * 4);
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 384; ++x) {
            uint8_t* p = rgba.data() + (size_t(y) * 384 + x) * 4;
            // Each 32 x 32 cell gets a disc around (16, 16): (28, 16) gives 144 and is inside,
            // (29, 16) gives 169 and is not.
            const bool inside = (x % 32 - 16) * (x % 32 - 16) + (y % 32 - 16) * (y % 32 - 16) < 150;
            // The colour sums pass 255 and wrap in the cast, so the gradients repeat across the
            // sheet.
            p[0] = uint8_t(x * 3 + y);
            p[1] = uint8_t(y * 5 ^ x);
            p[2] = uint8_t((x / 32) * 20 + (y / 32));
            p[3] = inside ? 255 : 0;
        }
    return rgba;
}

const std::string& sheetFile()
{
    // Encoded on the first call, which both benchmarks make before their timed loops.
    static const std::string file = testsupport::spriteSheetFile(benchSheet());
    return file;
}

void BM_RawLzmaDecodeAlone(benchmark::State& state)
{
    const std::string& file = sheetFile();
    // The writer's header: 3 zero bytes, the 5-byte signature, the size,
    // properties, dictionary size and 8 bytes.
    size_t pos = 3 + 5;
    // The size has a variable length: a set top bit means another byte follows. For 80 01 the loop
    // stops on 01 and the increment after it steps past.
    while (static_cast<uint8_t>(file[pos]) & 0x80)
        ++pos;
    ++pos;
    // One byte packs three settings as (pb * 5 + lp) * 9 + lc; 93 unpacks below to lc 3, lp 0 and
    // pb 2.
    const uint8_t properties = static_cast<uint8_t>(file[pos++]);
    uint32_t dict = 0;
    // The dictionary size is stored with its lowest byte first.
    for (int i = 0; i < 4; ++i)
        dict |= uint32_t(static_cast<uint8_t>(file[pos++])) << (8 * i);
    pos += 8;
    std::vector<uint8_t> out(SpriteSheet::DecodedBytes);
    for (auto _ : state) {
        lzma_options_lzma options{};
        options.dict_size = dict;
        options.lc = properties % 9;
        options.lp = (properties / 9) % 5;
        options.pb = properties / 45;
        const lzma_filter filters[] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
            state.SkipWithError("decoder setup failed");
            break;
        }
        stream.next_in = reinterpret_cast<const uint8_t*>(file.data()) + pos;
        stream.avail_in = file.size() - pos;
        stream.next_out = out.data();
        stream.avail_out = out.size();
        const lzma_ret decoded = lzma_code(&stream, LZMA_FINISH);
        // Freed before the result is checked, so a failed decode releases the decoder's memory
        // too.
        lzma_end(&stream);
        // The raw decoder is told no output size, so only LZMA_STREAM_END shows that the stream
        // was decoded to its end.
        if (decoded != LZMA_STREAM_END) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RawLzmaDecodeAlone)->Unit(benchmark::kMillisecond);

void BM_SheetDecode(benchmark::State& state)
{
    testsupport::MountedDir dir;
    dir.write("sheet.lzma", sheetFile());
    for (auto _ : state) {
        // A new sheet object for each pass, so that no pass starts with pixels an earlier one
        // decoded. 144 is 12 x 12 cells of 32 pixels.
        auto sheet = std::make_shared<SpriteSheet>(1, 144, SheetSpriteType::Default, "sheet.lzma");
        g_spriteAppearances.setPath("/");
        if (!g_spriteAppearances.loadSpriteSheet(sheet))
            state.SkipWithError("sheet failed");
        benchmark::DoNotOptimize(sheet->data.data());
    }
}
BENCHMARK(BM_SheetDecode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
