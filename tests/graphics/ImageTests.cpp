/*
 * Checks image pixels, PNG and QR handling, the vertex data built for rectangles, and the
 * matrices, ids and size limits of textures. Pixels go in and come out as 0xRRGGBBAA words through
 * imageOf and pixelAt, so the expected values read as colours. Geometry is compared as raw floats,
 * twelve per rectangle. Most tests use only local objects; the exceptions are the resource manager
 * round trip and the size limit test, which change global state and end by terminating or
 * resetting it.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <qrcodegen.hpp>

#include "core/ResourceManager.h"
#include "graphics/CoordsBuffer.h"
#include "image/Image.h"
#include "image/apngcodec.h"
#include "support/PngBuilder.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace {

// Pixels are listed row by row from the top left. Shifts of 24, 16, 8 and 0 peel off red, green,
// blue and alpha, so 0x0A141EFF is stored as bytes 0A 14 1E FF. The list must not exceed w * h
// entries, since the index is not checked; a shorter one leaves the remaining pixels zero.
ImagePtr imageOf(int w, int h, std::initializer_list<uint32_t> pixels) // 0xRRGGBBAA
{
    auto image = std::make_shared<Image>(Size(w, h));
    size_t i = 0;
    for (uint32_t p : pixels) {
        for (int c = 0; c < 4; ++c)
            image->getPixels()[i * 4 + c] = uint8_t(p >> (24 - 8 * c));
        ++i;
    }
    return image;
}

uint32_t pixelAt(const Image& image, int x, int y)
{
    const uint8_t* p = &image.getPixels()[(size_t(y) * image.getWidth() + x) * 4];
    // The bytes are widened before shifting, because a red of 128 or more shifted by 24 would not
    // fit a signed int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

TEST(Image, ConstructionZeroFillsOrCopies)
{
    Image blank(Size(3, 2));
    EXPECT_EQ(blank.getPixels(), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(blank.getBpp(), 4);
    const uint8_t data[] = {1, 2, 3, 4, 5, 6};
    Image rgb(Size(2, 1), 3, data);
    EXPECT_EQ(rgb.getPixels(), std::vector<uint8_t>(data, data + 6));
}

TEST(Image, NextMipmapAveragesCountedPixelsAndBothThinShapes)
{
    auto opaque = imageOf(2, 2, {0x0A141EFF, 0x0A141EFF, 0x0A141EFF, 0x0A141EFF});
    ASSERT_TRUE(opaque->nextMipmap());
    EXPECT_EQ(opaque->getSize(), Size(1, 1));
    EXPECT_EQ(pixelAt(*opaque, 0, 0), 0x0A141EFFu);
    EXPECT_FALSE(opaque->nextMipmap());

    // Pixels of alpha 15 or less add no colour; alpha is divided by 4.
    auto faint = imageOf(2, 2, {0x640000FF, 0xFFFFFF0F, 0x640000FF, 0xFFFFFF0F});
    ASSERT_TRUE(faint->nextMipmap());
    // Red is (100 + 100) / 2 = 0x64, since only two pixels count. Alpha is (255 + 255) / 4 = 127 =
    // 0x7F, so the faint pixels' alpha is left out as well; with it the result would be 540 / 4 =
    // 135.
    EXPECT_EQ(pixelAt(*faint, 0, 0), 0x6400007Fu);

    auto big = std::make_shared<Image>(Size(4, 4));
    ASSERT_TRUE(big->nextMipmap());
    EXPECT_EQ(big->getSize(), Size(2, 2));

    // N x 1 and 1 x N levels average pairs along the long side.
    auto wide = imageOf(4, 1, {0x204060FF, 0x406080FF, 0x000000FF, 0x00000000});
    ASSERT_TRUE(wide->nextMipmap());
    EXPECT_EQ(wide->getSize(), Size(2, 1));
    EXPECT_EQ(pixelAt(*wide, 0, 0), 0x305070FFu);
    // Here alpha is divided by the pair, not by four: (255 + 0) / 2 = 127.
    EXPECT_EQ(pixelAt(*wide, 1, 0), 0x0000007Fu);
    auto tall = imageOf(1, 3, {0x102030FF, 0x302010FF, 0xFFFFFFFF});
    ASSERT_TRUE(tall->nextMipmap());
    EXPECT_EQ(tall->getSize(), Size(1, 1));
    // Three rows shrink to one: the first two are averaged, and the white third row has no partner
    // and is dropped.
    EXPECT_EQ(pixelAt(*tall, 0, 0), 0x202020FFu);
}

TEST(Image, BlitCopiesOpaquePixelsAndClipsToTheDestination)
{
    auto dest = std::make_shared<Image>(Size(3, 3));
    auto src = imageOf(2, 2, {0x11111111, 0x22222200, 0x33333333, 0x44444444});
    // Every source alpha here is below 0xFF, yet the non-zero ones must arrive unchanged: blit
    // copies and does not blend.
    dest->blit(Point(1, 1), src);
    EXPECT_EQ(pixelAt(*dest, 1, 1), 0x11111111u);
    EXPECT_EQ(pixelAt(*dest, 2, 1), 0u); // alpha 0 leaves the destination
    EXPECT_EQ(pixelAt(*dest, 1, 2), 0x33333333u);
    EXPECT_EQ(pixelAt(*dest, 2, 2), 0x44444444u);

    // Off every edge: only the overlapping part lands, nothing else changes.
    auto small = std::make_shared<Image>(Size(2, 2));
    const std::vector<uint8_t> before = small->getPixels();
    small->blit(Point(-1, -1), src);
    // With the offset at -1, -1, only source pixel (1, 1) falls inside, and it lands on (0, 0).
    EXPECT_EQ(pixelAt(*small, 0, 0), 0x44444444u);
    EXPECT_EQ(pixelAt(*small, 1, 0), 0u);
    small->blit(Point(5, 5), src);
    small->blit(Point(1, 1), std::make_shared<Image>(Size(0, 0)));
    small->blit(Point(0, 0), nullptr);
    EXPECT_EQ(small->getPixels().size(), before.size());
    EXPECT_EQ(pixelAt(*small, 1, 1), 0u);
}

TEST(Image, MaskAndVerticalFlip)
{
    auto image = imageOf(2, 1, {0x01020304, 0x05060708});
    image->overwriteMask(Color(1, 2, 3, 4));
    EXPECT_EQ(pixelAt(*image, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(*image, 1, 0), 0u);
    // After the first call the pixels are white and zero, so no pixel matches this colour and both
    // are cleared.
    image->overwriteMask(Color(9, 9, 9, 9));
    EXPECT_EQ(image->getPixels(), std::vector<uint8_t>(8, 0));

    // With an odd height the middle row has to stay in place while the outer two swap.
    auto odd = imageOf(1, 3, {1, 2, 3});
    odd->flipVertically();
    EXPECT_EQ(pixelAt(*odd, 0, 0), 3u);
    EXPECT_EQ(pixelAt(*odd, 0, 1), 2u);
    EXPECT_EQ(pixelAt(*odd, 0, 2), 1u);
}

TEST(Image, QRCodeHasOnePixelPerModuleAndAWhiteBorder)
{
    // The same text is encoded directly with the library at the same error correction level, which
    // gives a reference for both the side length and every module.
    const auto qr = qrcodegen::QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments("zantor"),
                                                      qrcodegen::QrCode::Ecc::MEDIUM);
    const int s = qr.getSize();
    auto plain = Image::fromQRCode("zantor", 0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getSize(), Size(s, s));
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
            ASSERT_EQ(pixelAt(*plain, x, y), qr.getModule(x, y) ? 0x000000FFu : 0xFFFFFFFFu);
    auto framed = Image::fromQRCode("zantor", 4);
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->getSize(), Size(s + 8, s + 8));
    for (int i = 0; i < s + 8; ++i) {
        EXPECT_EQ(pixelAt(*framed, i, 0), 0xFFFFFFFFu);
        EXPECT_EQ(pixelAt(*framed, 3, i), 0xFFFFFFFFu);
        EXPECT_EQ(pixelAt(*framed, s + 7, i), 0xFFFFFFFFu);
    }
    EXPECT_EQ(pixelAt(*framed, 4, 4), pixelAt(*plain, 0, 0));
    // 8000 bytes are more than the largest QR code can hold, and the result is a null image, not
    // an exception.
    EXPECT_FALSE(Image::fromQRCode(std::string(8000, 'x'), 1));

    // Borders whose side would overflow or exceed the limit give no image.
    EXPECT_FALSE(Image::fromQRCode("zantor", (Image::MaxQRCodeSide - s) / 2 + 1));
    EXPECT_FALSE(Image::fromQRCode("zantor", 0x7fffffff));
    // The side is s + 2 * border, and the halving rounds down. If the limit minus s is odd, the
    // widest image ends one pixel short of the limit, hence the check for at most.
    const auto widest = Image::fromQRCode("zantor", (Image::MaxQRCodeSide - s) / 2);
    ASSERT_TRUE(widest);
    EXPECT_LE(widest->getWidth(), Image::MaxQRCodeSide);
}

// Zero bytes are counted over the whole image, of any channel, in a row or
// apart.
TEST(Image, LoadPngSetsTheTransparentFlagOnFourZeroBytes)
{
    struct Case
    {
        const char* name;
        int width;
        std::string pixels; // RGBA rows of one line
        bool transparent;
    };
    // The explicit lengths are needed because the data contains zero bytes, at which a plain
    // literal would end. The first case has a pixel with alpha 0 and still expects false, while
    // the last is fully opaque and expects true: the count decides, not the alpha channel.
    const std::vector<Case> cases = {
        {"three in a row", 2, std::string("\1\0\0\0\1\1\1\1", 8), false},
        {"four in a row", 2, std::string("\1\0\0\0\0\1\1\1", 8), true},
        {"three apart", 3, std::string("\0\xff\xff\xff\0\xff\xff\xff\0\xff\xff\xff", 12), false},
        {"four apart, one red byte each", 4,
         std::string("\0\xff\xff\xff\0\xff\xff\xff\0\xff\xff\xff\0\xff\xff\xff", 16), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bit depth 8 with colour type 6 is PNG's RGBA format, so each row takes width * 4 bytes.
        const auto png = PngBuilder().ihdr(c.width, 1, 8, 6).idat(filterRows(c.pixels, c.width * 4, 4, 0)).iend().bytes();
        const auto image = Image::loadPNG(reinterpret_cast<const uint8_t*>(png.data()), png.size());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->hasTransparentPixel(), c.transparent);
    }
    EXPECT_FALSE(Image::loadPNG(reinterpret_cast<const uint8_t*>("not a png"), 9));
}

TEST(Image, SaveThenLoadThroughTheResourceManagerGivesTheSamePixels)
{
    TempDir dir;
    g_resources.init(program_invocation_name);
    ASSERT_TRUE(g_resources.setWriteDir(dir.path().string() + "/"));
    // Writing and searching use the same directory, so that the file saved below can be found by
    // load.
    ASSERT_TRUE(g_resources.addSearchPath(dir.path().string() + "/"));
    auto image = imageOf(3, 2, {0x10203040, 0x50607080, 0x90A0B0C0, 0xD0E0F0FF, 0x00000000, 0x12345678});
    image->savePNG("/shot.png");
    // The name is given without its extension, so load has to find shot.png itself.
    auto loaded = Image::load("/shot");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getSize(), image->getSize());
    EXPECT_EQ(loaded->getPixels(), image->getPixels());
    EXPECT_THROW(Image::load("/missing.png"), std::exception);
    g_resources.terminate();
}

namespace {

// The braces pick the iterator range constructor, as pointers do not convert to float. The count
// is in floats, two per vertex.
std::vector<float> floats(const VertexArray& a) { return {a.vertices(), a.vertices() + a.floatCount()}; }

} // namespace

TEST(CoordsBuffer, RectanglesCoverTheirLastPixel)
{
    CoordsBuffer buffer;
    buffer.addRect(Rect(0, 0, 1, 1));
    // Two triangles share the diagonal: top left, top right, bottom left, then bottom left, top
    // right, bottom right. Floats 0 and 1 are thus the top left corner, 10 and 11 the bottom
    // right, which the tests below index directly.
    EXPECT_EQ(floats(buffer.getVertexArray()), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1}));
    EXPECT_EQ(buffer.getTextureCoordCount(), 0);
    buffer.addRect(Rect(10, 20, 5, 5), Rect(0, 0, 2, 2));
    EXPECT_EQ(buffer.getVertexCount(), 12);
    EXPECT_EQ(buffer.getTextureCoordCount(), 6);
    EXPECT_EQ(floats(buffer.getTextureCoordArray()), (std::vector<float>{0, 0, 2, 0, 0, 2, 0, 2, 2, 0, 2, 2}));
}

TEST(CoordsBuffer, TiledRectCutsTheLastColumnAndRow)
{
    CoordsBuffer buffer;
    buffer.addTiledRect(Rect(0, 0, 100, 50), Rect(5, 7, 32, 32));
    // 100 = 3 * 32 + 4 and 50 = 32 + 18, so the last column is 4 wide and the last row 18 high.
    ASSERT_EQ(buffer.getVertexCount(), 8 * 6); // four columns, two rows
    const auto pos = floats(buffer.getVertexArray());
    const auto tex = floats(buffer.getTextureCoordArray());
    // Fourth tile of the first row: 4 pixels wide, source right = x1 + 3.
    EXPECT_EQ(pos[3 * 12 + 0], 96);
    EXPECT_EQ(pos[3 * 12 + 2], 100);
    EXPECT_EQ(tex[3 * 12 + 2], 5 + 3 + 1);
    // Second row: 18 pixels high.
    EXPECT_EQ(pos[4 * 12 + 1], 32);
    EXPECT_EQ(pos[4 * 12 + 11], 50);
    EXPECT_EQ(tex[4 * 12 + 11], 7 + 17 + 1);
    CoordsBuffer none;
    none.addTiledRect(Rect(), Rect(0, 0, 4, 4));
    EXPECT_EQ(none.getVertexCount(), 0);
}

TEST(CoordsBuffer, OutlineCoversEveryBorderPixelOnce)
{
    CoordsBuffer buffer;
    buffer.addOutlineRect(Rect(0, 0, 10, 10), 2);
    const auto pos = floats(buffer.getVertexArray());
    ASSERT_EQ(pos.size(), 4u * 12);
    // Counts how often each pixel is drawn, so that a corner shared by two sides would show up as
    // 2.
    int cover[10][10] = {};
    for (size_t r = 0; r < 4; ++r) {
        const float* v = &pos[r * 12];
        for (int y = int(v[1]); y < int(v[11]); ++y)
            for (int x = int(v[0]); x < int(v[10]); ++x)
                ++cover[y][x];
    }
    int border = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool edge = x < 2 || y < 2 || x > 7 || y > 7;
            EXPECT_EQ(cover[y][x], edge ? 1 : 0) << x << "," << y;
            border += cover[y][x];
        }
    // The whole square less its inner 6 x 6: 100 - 36 = 64.
    EXPECT_EQ(border, 64);
}

TEST(CoordsBuffer, SmallArraysAreNeverUploaded)
{
    VertexArray array;
    const std::vector<float> forty(40, 1.0f);
    array.append(forty.data(), forty.size());
    array.upload();
    EXPECT_FALSE(array.isUploaded());
    EXPECT_EQ(array.bufferId(), 0u);
    CoordsBuffer a, b;
    a.addTriangle(Point(0, 0), Point(1, 0), Point(0, 1));
    b.addRect(Rect(0, 0, 1, 1), Rect(0, 0, 1, 1));
    a.append(b);
    // The triangle has no texture coordinates, so after appending the totals differ: 3 + 6
    // vertices but only 0 + 6 coordinates.
    EXPECT_EQ(a.getVertexCount(), 9);
    EXPECT_EQ(a.getTextureCoordCount(), 6);
    a.clear();
    EXPECT_EQ(a.getVertexCount(), 0);
}

#include "graphics/Graphics.h"
#include "graphics/Painter.h"
#include "graphics/Texture.h"

namespace {

// What GL computes for mat3 * vec3(x, y, 1) when it reads the nine values
// column by column (no transpose on upload).
std::pair<float, float> applyColumnMajor(const Matrix3& m, float x, float y)
{
    const float* v = m.data();
    return {v[0] * x + v[3] * y + v[6], v[1] * x + v[4] * y + v[7]};
}

} // namespace

TEST(Texture, MatricesMapPixelsTheWayGLReadsThem)
{
    const auto projection = Painter::makeProjectionMatrix(Size(800, 600));
    // Pixel y grows downwards and GL's y upwards, so the top left pixel maps to (-1, 1).
    EXPECT_EQ(applyColumnMajor(projection, 0, 0), std::make_pair(-1.0f, 1.0f));
    EXPECT_EQ(applyColumnMajor(projection, 800, 600), std::make_pair(1.0f, -1.0f));

    Texture texture(std::make_shared<Image>(Size(256, 128)));
    EXPECT_EQ(applyColumnMajor(texture.getTransformMatrix(), 256, 128), std::make_pair(1.0f, 1.0f));
    texture.setUpsideDown(true);
    EXPECT_EQ(applyColumnMajor(texture.getTransformMatrix(), 0, 0), std::make_pair(0.0f, 1.0f));
    EXPECT_EQ(applyColumnMajor(texture.getTransformMatrix(), 256, 128), std::make_pair(1.0f, 0.0f));
    Texture odd(std::make_shared<Image>(Size(10, 20)));
    // 5 / 10 and 5 / 20: the scale comes from the image's own size, not one rounded up to a power
    // of two.
    EXPECT_EQ(applyColumnMajor(odd.getTransformMatrix(), 5, 5), std::make_pair(0.5f, 0.25f));
}

TEST(Texture, UniqueIdsCountUpAndUnnamedTexturesHashTheirId)
{
    Texture a, b;
    EXPECT_GE(a.getUniqueId(), 65535u);
    EXPECT_EQ(b.getUniqueId(), a.getUniqueId() + 1);
    // The product wraps modulo 2^64. Multiplying by an odd number and folding in the high bits can
    // both be undone, so different ids cannot give the same hash.
    uint64_t x = uint64_t(a.getUniqueId()) * 0xff51afd7ed558ccdULL;
    EXPECT_EQ(a.getHash(), x ^ (x >> 33));
    EXPECT_NE(a.getHash(), b.getHash());
    EXPECT_EQ(a.getSize(), Size(-1, -1));
    EXPECT_EQ(a.getId(), 0u);

    // Flags of an unnamed texture change alone; filters follow at upload.
    b.setSmooth(true);
    b.setRepeat(true);
    EXPECT_TRUE(b.isSmooth());
    EXPECT_TRUE(b.isRepeat());
    EXPECT_EQ(b.getId(), 0u);

    // The current size is accepted even above the limit, and nothing logged.
    Texture big(std::make_shared<Image>(Size(300, 10)));
    g_graphics.setMaxTextureSize(100);
    EXPECT_TRUE(big.setupSize(Size(300, 10)));
    // One above the limit is refused, while exactly 100 passes on the next line.
    EXPECT_FALSE(big.setupSize(Size(101, 10)));
    EXPECT_TRUE(big.setupSize(Size(100, 10)));
    // The limit lives in a global object, so it is put back to -1 to keep 100 from reaching later
    // tests.
    g_graphics.setMaxTextureSize(-1);
}
