// The PNG decoder beside plain zlib inflate of the same IDAT data, and the
// encoder on a screenshot-sized image.
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>

#include <zlib.h>

#include "image/apngcodec.h"

namespace {

// A picture with smooth areas and noise, so that the encoder uses every filter.
std::vector<uint8_t> picture(int width, int height)
{
    // The fixed seed gives the same pixels, and so the same compressed data, in every run.
    std::mt19937 rng(42);
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            // Works in blocks of 64 x 64 pixels and makes every third diagonal noisy: blocks (0,
            // 0) and (1, 2) are, block (1, 0) is smooth.
            const bool noisy = ((x / 64) + (y / 64)) % 3 == 0;
            p[0] = uint8_t(x + (noisy ? rng() % 32 : 0));
            p[1] = uint8_t(y / 2 + (noisy ? rng() % 16 : 0));
            // Only the low byte of the shifted product is kept, so the value wraps round: x = y =
            // 256 gives 65536 >> 8 = 256, stored as 0.
            p[2] = uint8_t((x * y) >> 8);
            p[3] = uint8_t(noisy ? 255 - rng() % 8 : 255);
        }
    return pixels;
}

// The encoded file, the joined data of its IDAT chunks, and the size that data inflates to.
struct LargePng
{
    std::string file;
    std::string idat;
    size_t unfilteredSize;
};

const LargePng& largePng()
{
    // Built once, on first use. Both benchmarks fetch it before their loops, so encoding is never
    // timed.
    static const LargePng png = [] {
        const int size = 2048;
        const auto pixels = picture(size, size);
        std::ostringstream out;
        encodePng(out, size, size, pixels.data());
        // Each row has one filter byte before its pixels: 2048 * (2048 * 4 + 1) = 16,779,264
        // bytes.
        LargePng result{out.str(), {}, size_t(size) * (size * 4 + 1)};
        const std::string& f = result.file;
        // Chunks start after the 8-byte signature. Each adds 12 bytes to its data (length, type
        // and checksum), so the 13-byte IHDR at 8 leads on to 33.
        for (size_t pos = 8; pos + 12 <= f.size();) {
            const uint32_t length = (uint32_t(uint8_t(f[pos])) << 24) | (uint32_t(uint8_t(f[pos + 1])) << 16) |
                                    (uint32_t(uint8_t(f[pos + 2])) << 8) | uint8_t(f[pos + 3]);
            // The compressed stream may be split over several IDAT chunks and only inflates once
            // they are joined in file order.
            if (f.compare(pos + 4, 4, "IDAT") == 0)
                result.idat.append(f, pos + 8, length);
            pos += 12 + length;
        }
        return result;
    }();
    return png;
}

void DecodePng2048(benchmark::State& state)
{
    const LargePng& png = largePng();
    for (auto _ : state) {
        ApngData data;
        decodeApng(reinterpret_cast<const uint8_t*>(png.file.data()), png.file.size(), data);
        benchmark::DoNotOptimize(data.canvases.data());
    }
    // Counts unfiltered bytes, as the inflate baseline does, so the two throughputs compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(png.unfilteredSize));
}
BENCHMARK(DecodePng2048)->Unit(benchmark::kMillisecond);

// The baseline: inflating the same compressed stream into one buffer.
void InflateIdat2048(benchmark::State& state)
{
    const LargePng& png = largePng();
    for (auto _ : state) {
        std::vector<uint8_t> out(png.unfilteredSize);
        // Goes in as the room available and comes back as the bytes written, so it is set afresh
        // each time.
        uLongf size = uLongf(out.size());
        uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(png.idat.data()), uLong(png.idat.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(png.unfilteredSize));
}
BENCHMARK(InflateIdat2048)->Unit(benchmark::kMillisecond);

void EncodeScreenshot1920x1080(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count.
    static const auto pixels = picture(1920, 1080);
    size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        encodePng(out, 1920, 1080, pixels.data());
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(EncodeScreenshot1920x1080)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
