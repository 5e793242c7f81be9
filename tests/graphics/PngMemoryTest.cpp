#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/ChildProcess.h"
#include "support/PngBuilder.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace {

// The rows the decoder may hold beside the picture, the probe's input, and
// what allocator and libraries add, with room to spare.
constexpr long kSlack = 64L << 20;

// Runs the probe on the file and returns how far decoding raised its peak
// resident memory.
long decodeGrowth(const TempDir& dir, const std::string& name, std::string& output)
{
    ChildProcess probe(PNG_PEAK_PROBE, {(dir / name).string()}, dir.path());
    EXPECT_TRUE(probe.started());
    EXPECT_TRUE(probe.wait(std::chrono::seconds(240)));
    output = probe.output();
    EXPECT_EQ(probe.exitStatus(), 0) << output;
    const size_t at = output.find("growth ");
    return at == std::string::npos ? -1 : std::stol(output.substr(at + 7));
}

} // namespace

// Hostile images: a few hundred kilobytes of file that unpack to hundreds of
// megabytes, with raw rows (a byte a pixel for grey) well beyond the slack,
// so that a copy of either shows. Decoding
// holds the picture and a few rows, never the raw rows beside the picture
// nor a second copy of it for the image or the texture.
TEST(PngMemory, PeakOfAHugeImageIsThePictureAndAFewRows)
{
    TempDir dir;
    const struct { const char* name; uint32_t w, h; uint8_t colorType; } cases[] = {
        {"rgba.png", 8192, 7500, 6},
        {"grey.png", 16384, 8192, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = blankPng(c.w, c.h, c.colorType);
        EXPECT_LT(png.size(), 1100000u);
        dir.write(c.name, png);
        std::string output;
        const long growth = decodeGrowth(dir, c.name, output);
        const long picture = long(c.w) * c.h * 4;
        std::printf("%s: %s", c.name, output.c_str());
        EXPECT_GT(growth, picture / 2) << output;
        EXPECT_LE(growth, picture + kSlack) << output;
    }
}

// A small file that announces a thousand frames of a megabyte each but
// holds the data of one: the decoder takes memory for the frames it finds,
// not for the ones announced, and shows the default image.
TEST(PngMemory, AnAnimationAnnouncingThousandsOfFramesTakesMemoryOnlyForTheFramesItHolds)
{
    TempDir dir;
    const uint32_t side = 512;
    const std::string rows = filterRows(std::string(size_t(side) * side * 4, '\0'), side * 4, 4, 0);
    PngBuilder b;
    b.ihdr(side, side, 8, 6).actl(1000, 0).idat(rows).fctl(side, side, 0, 0, 1, 10, 0, 0).fdat(rows);
    for (int i = 1; i < 1000; ++i)
        b.fctl(side, side, 0, 0, 1, 10, 0, 0);
    const std::string png = b.iend().bytes();
    EXPECT_LT(png.size(), 100000u);
    dir.write("frames.png", png);
    std::string output;
    const long growth = decodeGrowth(dir, "frames.png", output);
    std::printf("frames.png: %s", output.c_str());
    ASSERT_GE(growth, 0) << output;
    EXPECT_LE(growth, long(side) * side * 4 * 8 + kSlack) << output;
}
