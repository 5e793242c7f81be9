/*
 * Checks the PNG encoder and the still and animated decoder against streams built chunk by chunk.
 * Most tests assemble a file with PngBuilder, decode it into an ApngData and compare whole
 * canvases byte for byte with pixels computed here. Canvas 0 holds the still image and the
 * composed animation frames follow it. Refused files must return -1 and leave no canvases, while a
 * broken animation falls back to its default image with a warning. The last test compares the
 * codec with ImageMagick in both directions and needs its convert program and the image suite on
 * disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <zlib.h>

#include "image/apngcodec.h"
#include "support/PngBuilder.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace {

// Makes RGBA test pixels from a seed. The smooth kind has gradients that row filters compress
// well; the other is random in all four channels and hardly compresses. Equal arguments give equal
// pixels.
std::vector<uint8_t> noiseImage(int width, int height, uint32_t seed, bool smooth)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            if (smooth) {
                // The casts wrap at 256, so the gradients start over on wide images. Blue carries
                // two random bits, and alpha runs from 255 down to 240 and repeats every 16
                // pixels.
                p[0] = uint8_t(x * 3 + y);
                p[1] = uint8_t(y * 2);
                p[2] = uint8_t((x ^ y) + (rng() & 3));
                p[3] = uint8_t(255 - (x & 15));
            } else {
                for (int c = 0; c < 4; ++c)
                    p[c] = uint8_t(rng());
            }
        }
    return pixels;
}

std::string encode(int width, int height, const std::vector<uint8_t>& pixels)
{
    std::ostringstream out;
    encodePng(out, width, height, pixels.data());
    return out.str();
}

// Decodes without passing a limit on the sides; tests of that limit call decodeApng themselves.
int decode(const std::string& bytes, ApngData& data)
{
    return decodeApng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data);
}

// Copies one canvas out of the joined buffer. The index must be below the number of canvases, as
// nothing is checked here: 0 is the still image and frame n of an animation is n + 1.
std::vector<uint8_t> canvasBytes(const ApngData& data, uint32_t index)
{
    return {data.canvas(index), data.canvas(index) + data.canvasSize()};
}

// Turns 0xRRGGBBAA numbers into bytes, highest first whatever the machine's byte order: 0x01020304
// becomes 1, 2, 3, 4.
std::vector<uint8_t> rgba(std::initializer_list<uint32_t> pixels)
{
    std::vector<uint8_t> out;
    for (uint32_t p : pixels)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(p >> shift));
    return out;
}

} // namespace

TEST(PngCodec, EncodeThenDecodeGivesTheSameBytes)
{
    // From a single pixel to images far wider than high and the reverse, with noise and gradients
    // so that both compressible and incompressible rows go through.
    const struct { int w, h; bool smooth; } cases[] = {{1, 1, false}, {7, 3, false}, {64, 64, true}, {300, 17, false}, {2, 200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The seed comes from the size, 7 * 31 + 3 = 220 for 7x3, so cases differ but repeat on
        // each run.
        const auto pixels = noiseImage(c.w, c.h, uint32_t(c.w * 31 + c.h), c.smooth);
        ApngData data;
        ASSERT_EQ(decode(encode(c.w, c.h, pixels), data), 0);
        EXPECT_EQ(data.width, uint32_t(c.w));
        EXPECT_EQ(data.height, uint32_t(c.h));
        EXPECT_EQ(data.frameCount, 1u);
        // A still image reports one frame but no delays, and its picture does not count as an
        // animation frame.
        EXPECT_EQ(data.plays, 0u);
        EXPECT_TRUE(data.delays.empty());
        EXPECT_FALSE(data.defaultImageIsFrame);
        ASSERT_EQ(data.canvases.size(), pixels.size());
        EXPECT_EQ(data.canvases, pixels);
    }
}

TEST(PngCodec, EncoderWritesAValidStreamWithTightenedHeaderAndChunkedData)
{
    // A 1x1 image holds 5 bytes: the zlib header declares the smallest window.
    const auto tiny = encode(1, 1, {10, 20, 30, 40});
    auto chunks = parseChunks(tiny);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width and height, then 8 bits a sample, colour type 6 (RGBA), and zero for compression,
    // filter and interlace.
    EXPECT_EQ(chunks[0].data, be32(1) + be32(1) + std::string({8, 6, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    const std::string& z = chunks[1].data;
    EXPECT_EQ(uint8_t(z[0]), 0x08); // deflate, 256-byte window
    // The first two bytes of a zlib stream, read as one big-endian number, must divide by 31.
    // Changing the window size therefore means computing the second byte anew.
    EXPECT_EQ((uint8_t(z[0]) * 256 + uint8_t(z[1])) % 31, 0);
    // One filter byte of 0 and the four samples; the length is given because the literal starts
    // with a zero byte.
    EXPECT_EQ(zlibInflate(z, 5), std::string("\0\x0a\x14\x1e\x28", 5));
    for (const auto& c : chunks) {
        // The CRC covers the type and the data but not the length field.
        const std::string body = c.type + c.data;
        EXPECT_EQ(c.crc, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    }

    // Noise does not compress: the data spans several 32768-byte IDAT chunks.
    const auto noise = noiseImage(200, 100, 7, false);
    // 80000 bytes of pixels plus 100 filter bytes, more than two chunks can hold.
    chunks = parseChunks(encode(200, 100, noise));
    std::string idat;
    std::vector<size_t> lengths;
    for (const auto& c : chunks)
        if (c.type == "IDAT") {
            lengths.push_back(c.data.size());
            idat += c.data;
        }
    ASSERT_GE(lengths.size(), 3u);
    // Every chunk but the last must be full. Writing i + 1 on the left avoids subtracting from an
    // unsigned size.
    for (size_t i = 0; i + 1 < lengths.size(); ++i)
        EXPECT_EQ(lengths[i], 32768u);
    EXPECT_LT(lengths.back(), 32768u);
    EXPECT_GT(lengths.back(), 0u);
    // The upper four bits give the window as a power of two less 8: 7 means 2^15 = 32768 bytes,
    // and the 0 of the tiny image above means 256.
    EXPECT_EQ(uint8_t(idat[0]) >> 4, 7); // 80100 bytes need the full window
}

TEST(PngCodec, EncoderKeepsTheSmallerOfTheTwoStreams)
{
    // A smooth image compresses far better with row filters than raw rows.
    const int w = 256, h = 64;
    const auto pixels = noiseImage(w, h, 3, true);
    const auto png = encode(w, h, pixels);
    std::string idat;
    for (const auto& c : parseChunks(png))
        if (c.type == "IDAT")
            idat += c.data;
    // Builds the unfiltered form by hand, each row behind a zero filter byte, as the yardstick for
    // the encoder's size.
    std::string raw;
    for (int y = 0; y < h; ++y)
        raw += char(0) + std::string(reinterpret_cast<const char*>(&pixels[size_t(y) * w * 4]), size_t(w) * 4);
    EXPECT_LE(idat.size(), zlibCompress(raw, 9).size());
    const std::string unpacked = zlibInflate(idat, raw.size());
    bool filtered = false;
    // Rows are 256 * 4 + 1 = 1025 bytes apart and start with their filter type, so a single
    // non-zero one proves that the filtered stream was chosen.
    for (int y = 0; y < h; ++y)
        filtered |= unpacked[size_t(y) * (w * 4 + 1)] != 0;
    EXPECT_TRUE(filtered);
}

TEST(PngCodec, DecodesEveryFilterType)
{
    const int w = 5, h = 4;
    std::vector<uint32_t> px;
    // The square term makes the step between neighbours vary, so a wrong predictor does not come
    // out right by chance. Unsigned arithmetic lets the values wrap.
    for (int i = 0; i < w * h; ++i)
        px.push_back(uint32_t(0x10203040u * uint32_t(i + 1) + uint32_t(i * i * 7)));
    const std::string rows = rgbaRows(px);
    // The five row filters are none, sub, up, average and Paeth. Undoing each must give back the
    // same rows.
    for (uint8_t f = 0; f <= 4; ++f) {
        SCOPED_TRACE(int(f));
        const auto png = PngBuilder().ihdr(w, h, 8, 6).idat(filterRows(rows, w * 4, 4, f)).iend().bytes();
        ApngData data;
        ASSERT_EQ(decode(png, data), 0);
        EXPECT_EQ(std::string(data.canvases.begin(), data.canvases.end()), rows);
    }
    // 1-bit grey packs eight pixels per byte: filters work per byte.
    const std::string bits("\xA5\x80\x5A\x00\xFF\x80", 6);
    for (uint8_t f = 0; f <= 4; ++f) {
        // Nine pixels of one bit take two bytes a row, and the filter's distance to the left
        // neighbour is one whole byte.
        const auto png = PngBuilder().ihdr(9, 3, 1, 0).idat(filterRows(bits, 2, 1, f)).iend().bytes();
        ApngData data;
        ASSERT_EQ(decode(png, data), 0);
        // Row 0 begins with 0xA5, bits 10100101, so its first pixel is white and its second black.
        // Row 1 begins with 0x5A, bits 01011010, so its second pixel is white.
        EXPECT_EQ(data.canvas(0)[0], 255);
        EXPECT_EQ(data.canvas(0)[4], 0);
        EXPECT_EQ(data.canvas(0)[8 * 4], 255); // ninth pixel of row 0 from the second byte
        EXPECT_EQ(data.canvas(0)[(9 + 1) * 4], 255);
    }
}

// One file and the RGBA bytes that its still image must decode to.
struct StillCase
{
    const char* name;
    std::string png;
    std::vector<uint8_t> expected;
};

TEST(PngCodec, DecodesEveryColourTypeAndDepth)
{
    // Entries are 0xRRGGBB. There are only three, so that indices past the end can be tested.
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF};
    // The first byte of each row is its filter type, and lengths are explicit because the literals
    // hold zero bytes. Small depths are stretched to 0..255: 0x1B at two bits is 0, 1, 2, 3 and
    // gives 0x00, 0x55, 0xAA, 0xFF. A 16-bit key is compared before the low byte is dropped, so
    // 0x1234 turns transparent while 0x1235 stays opaque though both show as 0x12. With a short
    // tRNS, the palette entries it does not reach stay opaque.
    const std::vector<StillCase> cases = {
        {"grey 1", PngBuilder().ihdr(4, 1, 1, 0).idat(std::string("\0\xA0", 2)).iend().bytes(),
         rgba({0xFFFFFFFF, 0x000000FF, 0xFFFFFFFF, 0x000000FF})},
        {"grey 2", PngBuilder().ihdr(4, 1, 2, 0).idat(std::string("\0\x1B", 2)).iend().bytes(),
         rgba({0x000000FF, 0x555555FF, 0xAAAAAAFF, 0xFFFFFFFF})},
        {"grey 4", PngBuilder().ihdr(3, 1, 4, 0).idat(std::string("\0\x1F\x80", 3)).iend().bytes(),
         rgba({0x111111FF, 0xFFFFFFFF, 0x888888FF})},
        {"grey 8 keyed", PngBuilder().ihdr(3, 1, 8, 0).trns(be16(7)).idat(std::string("\0\x07\x08\xff", 4)).iend().bytes(),
         rgba({0x07070700, 0x080808FF, 0xFFFFFFFF})},
        {"grey 16 keyed on the whole sample",
         PngBuilder().ihdr(2, 1, 16, 0).trns(be16(0x1234)).idat(std::string("\0\x12\x34\x12\x35", 5)).iend().bytes(),
         rgba({0x12121200, 0x121212FF})},
        {"grey 8 without tRNS is opaque", PngBuilder().ihdr(1, 1, 8, 0).idat(std::string("\0\x07", 2)).iend().bytes(),
         rgba({0x070707FF})},
        {"rgb 8 keyed",
         PngBuilder().ihdr(2, 1, 8, 2).trns(be16(1) + be16(2) + be16(3)).idat(std::string("\0\1\2\3\1\2\4", 7)).iend().bytes(),
         rgba({0x01020300, 0x010204FF})},
        {"rgb 16 keeps high bytes",
         PngBuilder().ihdr(1, 1, 16, 2).idat(std::string("\0\xAB\xCD\x12\x34\x56\x78", 7)).iend().bytes(),
         rgba({0xAB1256FF})},
        {"palette 1", PngBuilder().ihdr(2, 1, 1, 3).plte(palette).idat(std::string("\0\x40", 2)).iend().bytes(),
         rgba({0xFF0000FF, 0x00FF00FF})},
        {"palette 2 with tRNS", PngBuilder().ihdr(3, 1, 2, 3).plte(palette).trns("\x80").idat(std::string("\0\x24", 2)).iend().bytes(),
         rgba({0xFF000080, 0x0000FFFF, 0x00FF00FF})},
        {"palette 4 index beyond PLTE is grey",
         PngBuilder().ihdr(2, 1, 4, 3).plte(palette).idat(std::string("\0\x29", 2)).iend().bytes(),
         rgba({0x0000FFFF, 0x090909FF})},
        {"palette 8", PngBuilder().ihdr(2, 1, 8, 3).plte(palette).trns(std::string("\xff\x00", 2)).idat(std::string("\0\x01\xC8", 3)).iend().bytes(),
         rgba({0x00FF0000, 0xC8C8C8FF})},
        {"grey alpha 8", PngBuilder().ihdr(1, 1, 8, 4).idat(std::string("\0\x40\x80", 3)).iend().bytes(), rgba({0x40404080})},
        {"grey alpha 16", PngBuilder().ihdr(1, 1, 16, 4).idat(std::string("\0\x40\x01\x80\x02", 5)).iend().bytes(), rgba({0x40404080})},
        {"rgba 16", PngBuilder().ihdr(1, 1, 16, 6).idat(std::string("\0\x01\xff\x02\xff\x03\xff\x04\xff", 9)).iend().bytes(),
         rgba({0x01020304})},
        {"unknown colour type stays transparent", PngBuilder().ihdr(1, 1, 8, 5).idat(std::string("\0\x40", 2)).iend().bytes(),
         rgba({0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApngData data;
        ASSERT_EQ(decode(c.png, data), 0);
        EXPECT_EQ(canvasBytes(data, 0), c.expected);
    }
}

TEST(PngCodec, DecodesAdam7InterlacedImagesLikeTheirPlainForm)
{
    // Neither side is a multiple of 8, so several passes end in a partial block.
    const uint32_t w = 11, h = 9;
    std::vector<uint32_t> px;
    for (uint32_t i = 0; i < w * h; ++i)
        px.push_back(0x01000000u * (i + 1) + 0x030507FFu * i);
    // Passes of an Adam7 image, each its own filtered sub-image.
    static constexpr uint32_t pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::string data;
    // Each row of the table holds start x, start y, step x and step y. The first pass takes x 0
    // and 8 and y 0 and 8, four pixels in all.
    for (int p = 0; p < 7; ++p) {
        std::vector<uint32_t> sub;
        uint32_t pw = 0;
        for (uint32_t y = pass[p][1]; y < h; y += pass[p][3]) {
            // Counted anew for each row of the pass; the value left after the last row is the pass
            // width that the filter call needs.
            pw = 0;
            for (uint32_t x = pass[p][0]; x < w; x += pass[p][2], ++pw)
                sub.push_back(px[y * w + x]);
        }
        // A pass without pixels adds nothing to the stream, not even a filter byte. The p % 5 in
        // the call gives the passes different filters, so each filter is also tested at a pass's
        // own row width.
        if (!sub.empty())
            data += filterRows(rgbaRows(sub), pw * 4, 4, uint8_t(p % 5));
    }
    ApngData decoded;
    ASSERT_EQ(decode(PngBuilder().ihdr(w, h, 8, 6, 1).idat(data).iend().bytes(), decoded), 0);
    const std::string expected = rgbaRows(px);
    // The passes share one zlib stream, and the decoder must put their pixels back in plain row
    // order.
    EXPECT_EQ(std::string(decoded.canvases.begin(), decoded.canvases.end()), expected);
}

namespace {

// Rows of a solid-colour RGBA frame, filter 0.
std::string solid(uint32_t w, uint32_t h, uint32_t color)
{
    return filterRows(rgbaRows(std::vector<uint32_t>(size_t(w) * h, color)), w * 4, 4, 0);
}

// Paints rectangles given as x, y, width and height over a background, in order, so a later one
// covers an earlier one. A rectangle must fit the image: the loops do not clip, and one that is
// too wide would run into the next row.
std::vector<uint8_t> pixelsOf(uint32_t w, uint32_t h, const std::vector<std::pair<std::array<uint32_t, 4>, uint32_t>>& fills,
                              uint32_t background = 0)
{
    std::vector<uint32_t> px(size_t(w) * h, background);
    for (const auto& [r, color] : fills)
        for (uint32_t y = r[1]; y < r[1] + r[3]; ++y)
            for (uint32_t x = r[0]; x < r[0] + r[2]; ++x)
                px[y * w + x] = color;
    const std::string s = rgbaRows(px);
    return {s.begin(), s.end()};
}

} // namespace

// An animated file and what it must decode to. The canvases start with the still image, so there
// is one more canvas than there are delays.
struct AnimationCase
{
    const char* name;
    std::string png;
    bool defaultIsFrame;
    std::vector<std::vector<uint8_t>> canvases;
    std::vector<uint16_t> delays;
};

TEST(PngCodec, ComposesApngFramesWithDisposeAndBlend)
{
    // Colours are 0xRRGGBBAA; half is red at alpha 128.
    const uint32_t R = 0xFF0000FF, G = 0x00FF00FF, B = 0x0000FFFF, half = 0xFF000080;
    std::vector<AnimationCase> cases;
    {
        PngBuilder b;
        // The fctl arguments are width, height, x, y, delay numerator and denominator, dispose and
        // blend. A denominator of 0 counts as 100, so 5/0 is 50 ms; 1/3 s is cut to 333 ms, and
        // 10/1000 s is 10 ms.
        b.ihdr(4, 4, 8, 6).actl(3, 0).fctl(4, 4, 0, 0, 5, 0, 0, 0).idat(solid(4, 4, R));
        b.fctl(2, 2, 1, 1, 1, 3, 1, 0).fdat(solid(2, 2, G));
        b.fctl(1, 1, 0, 0, 10, 1000, 0, 0).fdat(solid(1, 1, B)).iend();
        // When the default image is itself the first frame, canvas 0 stays transparent and the
        // picture appears on canvas 1. The disposal shows only on the following canvas, where the
        // 2x2 region has become transparent.
        cases.push_back({"dispose background clears the region for the next frame", b.bytes(), true,
                         {pixelsOf(4, 4, {}), pixelsOf(4, 4, {}, R), pixelsOf(4, 4, {{{1, 1, 2, 2}, G}}, R),
                          pixelsOf(4, 4, {{{1, 1, 2, 2}, 0}, {{0, 0, 1, 1}, B}}, R)},
                         {50, 333, 10}});
    }
    {
        PngBuilder b;
        b.ihdr(2, 2, 8, 6).actl(3, 2).fctl(2, 2, 0, 0, 1, 10, 0, 0).idat(solid(2, 2, R));
        // Dispose 2 puts back what lay under this frame, so its green pixel is gone from the next
        // canvas and the red one has returned.
        b.fctl(1, 1, 1, 1, 1, 10, 2, 0).fdat(solid(1, 1, G));
        b.fctl(1, 1, 0, 0, 1, 10, 0, 0).fdat(solid(1, 1, B)).iend();
        cases.push_back({"dispose previous restores the canvas before the frame", b.bytes(), true,
                         {pixelsOf(2, 2, {}), pixelsOf(2, 2, {}, R), pixelsOf(2, 2, {{{1, 1, 1, 1}, G}}, R),
                          pixelsOf(2, 2, {{{0, 0, 1, 1}, B}}, R)},
                         {100, 100, 100}});
    }
    {
        // First frame: previous counts as background and over as source.
        PngBuilder b;
        // Clearing the first frame empties the whole canvas, so the second, blended over nothing,
        // keeps its own colour and the pixel beside it is transparent.
        b.ihdr(2, 1, 8, 6).actl(2, 0).fctl(2, 1, 0, 0, 0, 0, 2, 1).idat(solid(2, 1, half));
        b.fctl(1, 1, 1, 0, 0, 0, 0, 1).fdat(solid(1, 1, half)).iend();
        cases.push_back({"first frame previous/over act as background/source; over blends", b.bytes(), true,
                         {pixelsOf(2, 1, {}), pixelsOf(2, 1, {}, half), pixelsOf(2, 1, {{{1, 0, 1, 1}, half}}, 0)},
                         {0, 0}});
    }
    {
        PngBuilder b;
        b.ihdr(2, 1, 8, 6).actl(2, 0).fctl(2, 1, 0, 0, 0, 0, 0, 0).idat(solid(2, 1, half));
        b.fctl(1, 1, 1, 0, 0, 0, 0, 1).fdat(solid(1, 1, half)).iend();
        // Over a canvas pixel of alpha 128: m = 65025 - 127*127; alpha = m / 255.
        const unsigned m = 255 * 255 - 127 * 127;
        // With m = 48896 the alpha is m / 255 = 191. Red is 12468480 / 48896 = 255, so mixing red
        // with red stays pure red and only the alpha grows from 128.
        const uint32_t mixed = (((128 * 255 * 255 + 127 * 128 * 255) / m) << 24) | (m / 255);
        cases.push_back({"blend over mixes translucent pixels", b.bytes(), true,
                         {pixelsOf(2, 1, {}), pixelsOf(2, 1, {}, half), pixelsOf(2, 1, {{{1, 0, 1, 1}, mixed}}, half)},
                         {0, 0}});
    }
    {
        PngBuilder b;
        // The image data comes before any frame control, so this picture is canvas 0 alone and the
        // two frames come from the fdAT chunks.
        b.ihdr(2, 2, 8, 6).actl(2, 7).idat(solid(2, 2, R));
        b.fctl(2, 2, 0, 0, 2, 100, 0, 0).fdat(solid(2, 2, G));
        // The pixel has alpha 0, so blending it over the canvas leaves the green below as it was.
        b.fctl(1, 1, 0, 0, 2, 100, 0, 1).fdat(solid(1, 1, 0x0000FF00)).iend();
        cases.push_back({"default image before the first fcTL is not a frame", b.bytes(), false,
                         {pixelsOf(2, 2, {}, R), pixelsOf(2, 2, {}, G), pixelsOf(2, 2, {}, G)},
                         {20, 20}});
    }
    {
        // A smaller first frame shows the default image nowhere in the animation.
        PngBuilder b;
        b.ihdr(2, 1, 8, 6).actl(1, 0).idat(solid(2, 1, R));
        // The frame covers only the left pixel. The right one must be transparent and not the red
        // of the default image.
        b.fctl(1, 1, 0, 0, 1, 1, 0, 0).fdat(solid(1, 1, G)).iend();
        cases.push_back({"animation canvases start transparent", b.bytes(), false,
                         {pixelsOf(2, 1, {}, R), pixelsOf(2, 1, {{{0, 0, 1, 1}, G}}, 0)}, {1000}});
    }
    {
        // Keyed grey: the key pixel of an over frame leaves the canvas.
        PngBuilder b;
        b.ihdr(2, 1, 8, 0).trns(be16(0)).actl(2, 0).fctl(2, 1, 0, 0, 1, 1, 0, 0).idat(filterRows("\x80\x80", 2, 1, 0));
        // Grey 0 is the key. The left pixel is keyed and lets the 0x80 of the first frame show,
        // while the right one turns white.
        b.fctl(2, 1, 0, 0, 1, 1, 0, 1).fdat(filterRows(std::string("\0\xff", 2), 2, 1, 0)).iend();
        cases.push_back({"keyed grey over frames skip key pixels", b.bytes(), true,
                         {pixelsOf(2, 1, {}), pixelsOf(2, 1, {}, 0x808080FF),
                          pixelsOf(2, 1, {{{1, 0, 1, 1}, 0xFFFFFFFF}}, 0x808080FF)},
                         {1000, 1000}});
    }
    {
        // Without tRNS every frame blends as source.
        PngBuilder b;
        b.ihdr(1, 1, 8, 2).actl(2, 0).fctl(1, 1, 0, 0, 1, 1, 0, 0).idat(filterRows("\1\2\3", 3, 3, 0));
        b.fctl(1, 1, 0, 0, 1, 1, 0, 1).fdat(filterRows("\4\5\6", 3, 3, 0)).iend();
        cases.push_back({"rgb without tRNS is opaque and blends as source", b.bytes(), true,
                         {pixelsOf(1, 1, {}), pixelsOf(1, 1, {}, 0x010203FF), pixelsOf(1, 1, {}, 0x040506FF)}, {1000, 1000}});
    }
    {
        // The animation control must come before the image data, not before
        // the first frame control.
        PngBuilder b;
        b.ihdr(2, 1, 8, 6).fctl(2, 1, 0, 0, 1, 10, 0, 0).actl(2, 0).idat(solid(2, 1, R));
        b.fctl(2, 1, 0, 0, 1, 20, 0, 0).fdat(solid(2, 1, G)).iend();
        cases.push_back({"frame control before the animation control", b.bytes(), true,
                         {pixelsOf(2, 1, {}), pixelsOf(2, 1, {}, R), pixelsOf(2, 1, {}, G)}, {100, 50}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApngData data;
        ASSERT_EQ(decode(c.png, data), 0) << data.error;
        // These files keep the rules, so a warning here would mean that the decoder fell back to
        // the still image.
        EXPECT_EQ(data.warning, "");
        EXPECT_EQ(data.defaultImageIsFrame, c.defaultIsFrame);
        EXPECT_EQ(data.frameCount, c.canvases.size() - 1);
        EXPECT_EQ(data.delays, c.delays);
        // Must hold before the loop, because canvasBytes copies from the buffer without a bounds
        // check.
        ASSERT_EQ(data.canvases.size(), data.canvasSize() * c.canvases.size());
        for (size_t i = 0; i < c.canvases.size(); ++i)
            EXPECT_EQ(canvasBytes(data, uint32_t(i)), c.canvases[i]) << "canvas " << i;
    }
    ApngData data;
    // Picks the second case by its position: it is the one whose animation control asks for 2
    // plays. Inserting a case before it would change what is tested.
    ASSERT_EQ(decode(cases[1].png, data), 0);
    EXPECT_EQ(data.plays, 2u);
}

// Input that does not begin with the signature and a 13-byte IHDR is taken for another kind of
// file: the result is -1 with the error left empty. Files that pass this stage and fail later do
// get a reason.
TEST(PngCodec, RefusesWhatIsNoPngWithoutAReason)
{
    ApngData data;
    EXPECT_EQ(decode("", data), -1);
    EXPECT_EQ(decode("\x89PNG\r\n", data), -1);
    // A wrong chunk name of the right length, then the right name with 12 bytes where 13 are
    // needed.
    EXPECT_EQ(decode(PngBuilder().chunk("IHDX", std::string(13, '\1')).bytes(), data), -1);
    EXPECT_EQ(decode(PngBuilder().chunk("IHDR", std::string(12, '\1')).bytes(), data), -1);
    const std::string good = PngBuilder().ihdr(2, 2, 8, 6).idat(solid(2, 2, 0x11223344)).iend().bytes();
    std::string badSignature = good;
    badSignature[1] = 'Q';
    EXPECT_EQ(decode(badSignature, data), -1);
    EXPECT_TRUE(data.canvases.empty());
    EXPECT_EQ(data.error, "");
}

// A file that must not decode, with a piece of text that its error has to contain.
struct RefusedCase
{
    const char* name;
    std::string png;
    const char* reason;
};

// Decodes each case into fresh data and expects -1, no canvases and the given reason. A maxSide of
// 0 sets no limit: a case of 16000x16000 run with it fails over its data and not over its size.
void expectRefused(const std::vector<RefusedCase>& cases, uint32_t maxSide = 0)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApngData data;
        ASSERT_EQ(decodeApng(reinterpret_cast<const uint8_t*>(c.png.data()), c.png.size(), data, maxSide), -1);
        EXPECT_TRUE(data.canvases.empty());
        EXPECT_THAT(data.error, ::testing::HasSubstr(c.reason));
    }
}

TEST(PngCodec, RefusesHeadersItCannotDecodeAndSaysWhy)
{
    // The second case has 2^32 pixels, a number that wraps to 0 in 32 bits. The last one claims
    // about a gigabyte of pixels from a few bytes and has to fail as short data.
    expectRefused({
        {"zero width", PngBuilder().ihdr(0, 2, 8, 6).iend().bytes(), "invalid image size 0x2"},
        {"too many pixels", PngBuilder().ihdr(0x10000, 0x10000, 8, 6).iend().bytes(), "too many pixels"},
        {"unknown interlace", PngBuilder().ihdr(2, 2, 8, 6, 2).iend().bytes(), "unknown interlace method 2"},
        {"bit depth", PngBuilder().ihdr(2, 2, 3, 0).iend().bytes(), "invalid bit depth 3"},
        {"header CRC", PngBuilder().badCrcChunk("IHDR", be32(2) + be32(2) + std::string{8, 6, 0, 0, 0}).bytes(),
         "CRC error in chunk 'IHDR'"},
        // A small file cannot claim a picture deflate could never have packed into it.
        {"picture too large for the file", PngBuilder().ihdr(16000, 16000, 8, 6).idat(std::string(10, '\0')).iend().bytes(),
         "image data end early"},
    });
    // A limit on the sides: refused before anything is decoded.
    expectRefused({{"wider than the limit", PngBuilder().ihdr(65, 2, 8, 6).idat(solid(65, 2, 1)).iend().bytes(),
                    "image of 65x2 is larger than the maximum size 64"},
                   {"taller than the limit", PngBuilder().ihdr(1, 65, 8, 6).idat(solid(1, 65, 1)).iend().bytes(),
                    "larger than the maximum size 64"}},
                  64);
    ApngData data;
    // A side equal to the limit is still accepted.
    const std::string edge = PngBuilder().ihdr(64, 64, 8, 6).idat(solid(64, 64, 1)).iend().bytes();
    EXPECT_EQ(decodeApng(reinterpret_cast<const uint8_t*>(edge.data()), edge.size(), data, 64), 0);
}

TEST(PngCodec, MissingOrDamagedImageDataIsAnError)
{
    const std::string rows = solid(2, 2, 0x11223344);
    // The same rows, packed by hand, for the cases that need to damage or cut the stream itself;
    // idat takes the rows unpacked.
    const std::string z = zlibCompress(rows);
    const std::string good = PngBuilder().ihdr(2, 2, 8, 6).idat(rows).iend().bytes();
    // An empty chunk takes 12 bytes: length, type and CRC, four each.
    const size_t idatEnd = good.size() - 12; // IEND follows the IDAT chunk
    // The rows are 18 bytes, two of nine, so cutting them to 9 leaves a complete stream that holds
    // only the first row. Dropping 6 bytes from the packed form breaks off the stream itself. Both
    // must be reported as data that ended early.
    std::vector<RefusedCase> cases = {
        {"bad IDAT CRC", PngBuilder().ihdr(2, 2, 8, 6).badCrcChunk("IDAT", z).iend().bytes(), "CRC error in chunk 'IDAT'"},
        {"bad PLTE CRC", PngBuilder().ihdr(1, 1, 8, 3).badCrcChunk("PLTE", "abc").idat(std::string(2, '\0')).iend().bytes(),
         "CRC error in chunk 'PLTE'"},
        {"garbage deflate", PngBuilder().ihdr(2, 2, 8, 6).chunk("IDAT", "\x78\x9c garbage").iend().bytes(), "fail to inflate"},
        {"stream shorter than the rows", PngBuilder().ihdr(2, 2, 8, 6).idat(rows.substr(0, 9)).iend().bytes(),
         "image data end early"},
        {"stream cut inside", PngBuilder().ihdr(2, 2, 8, 6).chunk("IDAT", z.substr(0, z.size() - 6)).iend().bytes(),
         "image data end early"},
        {"no IDAT", PngBuilder().ihdr(2, 2, 8, 6).iend().bytes(), "no image data"},
        {"empty IDAT", PngBuilder().ihdr(2, 2, 8, 6).chunk("IDAT", "").iend().bytes(), "no image data"},
        {"junk chunk type before the data", PngBuilder().ihdr(2, 2, 8, 6).chunk("I\x01AT", "x").idat(rows).iend().bytes(),
         "image data end early: the file is cut short or damaged"},
        {"length past the end", PngBuilder().ihdr(2, 2, 8, 6).raw(be32(0x7ffffff0) + "IDAT").bytes(),
         "image data end early: the file is cut short or damaged"},
    };
    // Every cut of the file inside the image data.
    for (size_t cut = 33; cut < idatEnd; ++cut)
        cases.push_back({"truncated", good.substr(0, cut), "image data"});
    // The cuts start at 33, behind the 8-byte signature and the 25-byte IHDR chunk, so the header
    // is intact in each. The expected text is short because it has to match both the missing and
    // the early-ending data message.
    expectRefused(cases);

    // Cut after the data: the picture is all there.
    for (const std::string& png : {good.substr(0, good.size() - 1), good.substr(0, idatEnd)}) {
        ApngData data;
        // A missing or broken IEND is no error once all rows have been read.
        ASSERT_EQ(decode(png, data), 0);
        EXPECT_EQ(canvasBytes(data, 0), pixelsOf(2, 2, {}, 0x11223344));
    }
}

TEST(PngCodec, SkipsDamagedAncillaryChunksAndIgnoresDataAfterTheStream)
{
    // A suite image with a damaged colour profile before its data, a chunk
    // of junk after its stream, and trailing bytes inside the last IDAT.
    const std::string original = readFile(testDataDir() / "pngsuite" / "basn6a08.png");
    // The untouched file serves as the reference, so the test needs no pixel values of its own.
    ApngData reference;
    ASSERT_EQ(decode(original, reference), 0);
    auto chunks = parseChunks(original);
    PngBuilder b;
    for (const auto& c : chunks) {
        // A bad CRC is fatal in IHDR, PLTE and IDAT, but a chunk that the picture does not depend
        // on is passed over.
        if (c.type == "IDAT")
            b.badCrcChunk("iCCP", "profile\0\0garbage").chunk("tEXt", "a\0b");
        if (c.type == "IEND")
            b.chunk("IDAT", std::string(300000, '\x5a')).chunk("IDAT", "more");
        // The 64 extra bytes must lie behind the end of the zlib stream. That requires a file with
        // its stream in a single IDAT; with several, they would land in the middle of the data.
        b.chunk(c.type, c.type == "IDAT" ? c.data + std::string(64, '\xff') : c.data);
    }
    ApngData data;
    ASSERT_EQ(decode(b.bytes(), data), 0) << data.error;
    EXPECT_EQ(data.canvases, reference.canvases);
    EXPECT_EQ(data.warning, "");
}

TEST(PngCodec, AnimationsThatBreakTheChunkRulesShowTheDefaultImage)
{
    const std::string rows = solid(2, 2, 0x11223344);
    const std::vector<uint8_t> picture = pixelsOf(2, 2, {}, 0x11223344);
    // A 2x2 animation of the given frame count, its fcTL chunks full size.
    const auto anim = [](uint32_t frames) {
        PngBuilder b;
        b.ihdr(2, 2, 8, 6).actl(frames, 0);
        return b;
    };
    // Adds a frame control for the full image and returns the same builder, so calls can be nested
    // and each one changes the array element itself.
    const auto fc = [](PngBuilder& b) -> PngBuilder& { return b.fctl(2, 2, 0, 0, 1, 10, 0, 0); };
    // Element i belongs to entry i of the expected table below, so a new case has to go into the
    // same place in both.
    PngBuilder b[16] = {anim(2), anim(2), anim(2), anim(2), anim(2), anim(2), anim(3),     anim(1),
                        anim(1), anim(2), anim(2), anim(2), anim(2), anim(3000), PngBuilder(), anim(1000000)};
    // The builder numbers frame chunks itself, and sequence() sets the next number. Here fcTL 0 is
    // followed by fcTL 2, which leaves a gap.
    fc(fc(b[0]).idat(rows).sequence(2)).fdat(rows);
    fc(fc(b[1]).idat(rows)).sequence(1).fdat(rows);
    fc(fc(b[2]).idat(rows).sequence(2)).sequence(1).fdat(rows);
    // The first of these files has no frame control at all. In the second, the only one belongs to
    // the IDAT data, so the fdAT chunk again has none of its own.
    b[3].idat(rows).fdat(rows);
    fc(b[4]).idat(rows).fdat(rows);
    fc(fc(b[5])).idat(rows);
    // Three frames are announced and two are present.
    fc(fc(b[6]).idat(rows)).fdat(rows);
    b[7].idat(rows);
    fc(fc(b[8]).idat(rows)).fdat(rows);
    // A 2x2 region at x = 1 reaches to 3 in an image 2 wide.
    fc(b[9]).idat(rows).fctl(2, 2, 1, 0, 1, 1, 0, 0).fdat(rows);
    fc(fc(b[10]).idat(rows)).fdat(rows).idat(rows);
    // Written by hand to carry one row where the frame needs two; the leading number 2 is the
    // correct sequence number, so only the data is wrong.
    fc(fc(b[11]).idat(rows)).chunk("fdAT", be32(2) + zlibCompress(solid(2, 1, 7)));
    fc(b[12].actl(2, 0)).idat(rows);
    fc(b[12]).fdat(rows);
    // Thousands of frames announced, the first one after the default image
    // without its data.
    fc(b[13]).idat(rows);
    // Makes 3000 frame controls with the one above, matching the number announced, so only the
    // lack of data can stop the animation.
    for (int i = 0; i < 2999; ++i)
        fc(b[13]);
    // This builder starts without a header, because both frame controls must come before the
    // animation control.
    fc(b[14].ihdr(2, 2, 8, 6)).fctl(2, 2, 0, 0, 1, 10, 0, 0).actl(1, 0).idat(rows);
    fc(b[15]).idat(rows);
    const std::pair<const char*, const char*> expected[16] = {
        {"gap in the sequence", "chunk 'fcTL' has sequence number 2 where 1 was expected"},
        {"repeated sequence number", "chunk 'fdAT' has sequence number 1 where 2 was expected"},
        {"reordered", "sequence number 2 where 1 was expected"},
        {"fdAT without fcTL", "frame data without frame control"},
        {"fdAT for the frame the IDAT chunks feed", "frame data without frame control"},
        {"repeated fcTL", "frame 0 has no image data"},
        {"fewer frames than announced", "announces 3 frames, the file holds 2"},
        {"no frame at all", "announces 1 frames, the file holds 0"},
        {"more frames than announced", "more frames than the animation control announces (1)"},
        {"region outside the image", "frame 1 lies outside the image"},
        {"IDAT after the frames", "image data after the animation frames"},
        {"frame data ending early", "image data end early"},
        {"second animation control", "a second animation control"},
        {"thousands of frames without their data", "frame 1 has no image data"},
        {"two frame controls before the animation control", "frame 0 has no image data"},
        {"more frames than the file could hold", "more than the file holds"},
    };
    // The outcome is the same for each kind of damage: decoding succeeds with one frame, no delays
    // and a single canvas, and the warning gives both the cause and the fallback.
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(expected[i].first);
        const std::string png = b[i].iend().bytes();
        ApngData data;
        ASSERT_EQ(decode(png, data), 0) << data.error;
        EXPECT_EQ(data.frameCount, 1u);
        EXPECT_TRUE(data.delays.empty());
        EXPECT_FALSE(data.defaultImageIsFrame);
        EXPECT_EQ(data.canvases.size(), data.canvasSize());
        EXPECT_EQ(canvasBytes(data, 0), picture);
        EXPECT_THAT(data.warning, ::testing::HasSubstr(expected[i].second));
        EXPECT_THAT(data.warning, ::testing::HasSubstr("showing the default image"));
    }

    // A default image that is damaged itself leaves nothing to show.
    PngBuilder undecodable = anim(2);
    // The fallback needs intact IDAT data, so damage there is an error even though the second
    // frame is sound.
    fc(fc(undecodable).chunk("IDAT", "\x78\x9c garbage")).fdat(rows);
    // In the first case the frame control says 1x1 and the data fits it, but IDAT always has to
    // fill the whole 2x2 image.
    expectRefused({
        {"default-image frame smaller than the image",
         PngBuilder().ihdr(2, 2, 8, 6).actl(1, 0).fctl(1, 1, 0, 0, 1, 1, 0, 0).idat(solid(1, 1, 5)).iend().bytes(),
         "image data end early"},
        {"default image that does not inflate",
         undecodable.iend().bytes(), "fail to inflate"},
        {"no default image", PngBuilder().ihdr(2, 2, 8, 6).actl(1000000, 0).iend().bytes(), "no image data"},
    });
}

TEST(PngCodec, AnUnusableAnimationControlLeavesTheStillImageWithAWarning)
{
    const std::string rows = solid(2, 2, 0x11223344);
    const std::vector<uint8_t> picture = pixelsOf(2, 2, {}, 0x11223344);
    // 0x80000001 is 2147483649, one above 2^31. An animation control that is readable but unusable
    // brings a warning; one with a bad CRC is skipped like any damaged extra chunk, without a
    // word.
    const struct { const char* name; std::string png; const char* warning; } cases[] = {
        {"no frames", PngBuilder().ihdr(2, 2, 8, 6).actl(0, 0).idat(rows).iend().bytes(), "announcing 0 frames ignored"},
        {"beyond 2^31 frames", PngBuilder().ihdr(2, 2, 8, 6).actl(0x80000001u, 0).fctl(2, 2, 0, 0, 1, 1, 0, 0).idat(rows)
                                   .fctl(2, 2, 0, 0, 1, 1, 0, 0).fdat(solid(2, 2, 9)).iend().bytes(),
         "announcing 2147483649 frames ignored"},
        {"after the image data", PngBuilder().ihdr(2, 2, 8, 6).idat(rows).actl(1, 0).fctl(2, 2, 0, 0, 1, 1, 0, 0)
                                     .fdat(solid(2, 2, 9)).iend().bytes(),
         "after the image data ignored"},
        {"damaged acTL is skipped", PngBuilder().ihdr(2, 2, 8, 6).badCrcChunk("acTL", be32(1) + be32(0)).idat(rows).iend().bytes(), ""},
        // No acTL: a plain PNG whatever frame chunks it holds, in any order.
        {"frame chunks without acTL", PngBuilder().ihdr(2, 2, 8, 6).sequence(7).fctl(1, 1, 5, 5, 0, 0, 9, 9).idat(rows)
                                          .fdat(solid(2, 2, 9)).fdat("").iend().bytes(),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApngData data;
        ASSERT_EQ(decode(c.png, data), 0) << data.error;
        EXPECT_EQ(data.frameCount, 1u);
        EXPECT_TRUE(data.delays.empty());
        EXPECT_FALSE(data.defaultImageIsFrame);
        EXPECT_EQ(canvasBytes(data, 0), picture);
        EXPECT_EQ(data.canvases.size(), data.canvasSize());
        // An empty expectation needs its own branch, because every string contains the empty one
        // and the substring check would pass whatever the warning said.
        if (*c.warning)
            EXPECT_THAT(data.warning, ::testing::HasSubstr(c.warning));
        else
            EXPECT_EQ(data.warning, "");
    }
}

namespace {

// Reads the RGBA pixels ImageMagick decodes from a file: 16 bits per sample,
// of which the high byte is what this decoder keeps.
bool imageMagickPixels(const std::filesystem::path& file, std::vector<uint8_t>& out)
{
    // The path stands in single quotes, so it must not contain one itself. Error output is
    // dropped, and failure shows in the exit status.
    const std::string command = "/usr/bin/convert '" + file.string() + "' -set colorspace sRGB -depth 16 -endian MSB rgba:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        bytes.append(buffer, n);
    // The status is known only after the pipe is closed. A failed conversion may have written some
    // pixels already, so they are not handed on.
    if (pclose(pipe) != 0)
        return false;
    out.clear();
    // Samples arrive with the high byte first, so every second byte from 0 is kept; 0xAB 0xCD
    // becomes 0xAB.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(uint8_t(bytes[i]));
    return true;
}

} // namespace

TEST(PngCodec, StillImagesDecodeToTheSamePixelsAsImageMagick)
{
    const auto suite = testDataDir() / "pngsuite";
    ASSERT_TRUE(std::filesystem::exists(suite)) << suite;
    // A missing tool or suite fails the test, so the comparison cannot drop out unnoticed.
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/convert"));
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(suite)) {
        if (entry.path().extension() != ".png")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = readFile(entry.path());
        ApngData data;
        ASSERT_EQ(decode(bytes, data), 0);
        std::vector<uint8_t> expected;
        ASSERT_TRUE(imageMagickPixels(entry.path(), expected));
        // Has to come first: the comparison below reads as many bytes from the still image as
        // expected holds.
        ASSERT_EQ(expected.size(), data.canvasSize());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.stillImage()));
        ++checked;
    }
    // An empty or wrong directory would let the loop pass without comparing anything.
    EXPECT_GT(checked, 50);

    // And the other way: ImageMagick reads what the encoder writes.
    TempDir dir;
    const auto pixels = noiseImage(33, 21, 5, true);
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when convert opens it.
    std::ofstream(dir / "mine.png", std::ios::binary) << encode(33, 21, pixels);
    std::vector<uint8_t> read;
    ASSERT_TRUE(imageMagickPixels(dir / "mine.png", read));
    EXPECT_EQ(read, pixels);
}
