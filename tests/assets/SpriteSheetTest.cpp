// Sprite sheets of the appearance catalog: LZMA-compressed bitmaps decoded
// once, converted to RGBA rows from the top, and cut into sprites by type.
#include "assets/SpriteAppearances.h"
#include "assets/SpriteManager.h"
#include "game/Game.h"
#include "assets/GameConfig.h"
#include "image/Image.h"
#include "support/LuaTestSupport.h"
#include "image/apngcodec.h"
#include "support/SpriteFileWriter.h"
#include "support/SpriteSheetWriter.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "core/ResourceManager.h"
#include "core/ThreadPool.h"

namespace {

// Holds 12 cells of 32 pixels or 6 of 64 along a side, so a sheet has 144 square, 72 tall or 36
// large sprites.
constexpr int SheetSize = 384;

// A sheet whose pixel (x, y) tells its place: red 1 + x % 255, green
// 1 + y % 255, blue 1 + x / 255 + 2 * (y / 255), alpha 255; no byte is zero.
std::vector<uint8_t> coordinateSheet()
{
    std::vector<uint8_t> rgba(size_t(SheetSize) * SheetSize * 4);
    for (int y = 0; y < SheetSize; ++y)
        for (int x = 0; x < SheetSize; ++x) {
            uint8_t* p = rgba.data() + (size_t(y) * SheetSize + x) * 4;
            // The remainder by 255 keeps the value between 1 and 255; with 256, a coordinate of
            // 255 would overflow the byte to 0.
            p[0] = uint8_t(1 + x % 255);
            p[1] = uint8_t(1 + y % 255);
            // Tells apart the places where red and green repeat. x / 255 and y / 255 are each 0 or
            // 1, so blue runs from 1 to 4: pixel (300, 10) is red 46, green 11, blue 2.
            p[2] = uint8_t(1 + x / 255 + 2 * (y / 255));
            p[3] = 255;
        }
    return rgba;
}

// Packs as 0xRRGGBBAA. The width is passed in because the same helper reads whole sheets and
// single cells.
uint32_t pixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y)
{
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Tests write compressed sheets below the catalog path, register them for a range of ids, and
// compare the cut sprites with the pixels they were made from. The sheets, the protocol version
// and the sprite size live in globals, so TearDown puts them back.
class SpriteSheets : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        useSpriteSize(32);
        g_spriteAppearances.init();
        g_spriteAppearances.setPath("/catalog/");
    }
    // Version 0 takes the game out of the protobuf mode that some tests switch on, so later users
    // of g_sprites get the legacy files again.
    void TearDown() override
    {
        g_spriteAppearances.terminate();
        g_game.setProtocolVersion(0);
        useSpriteSize(32);
        LuaTest::TearDown();
    }

    void useSpriteSize(int size)
    {
        write("data/setup.zaml", "game\n  sprite-size: " + std::to_string(size) + "\n");
        g_gameConfig.init();
    }

    // The ids run from first to last, both included. Registering does not decode the file; that
    // happens at the first request for one of its sprites, which is why tests can start capturing
    // the log after this call.
    SpriteSheetPtr addSheet(const std::string& name, const std::string& bytes, int first, int last,
                            SheetSpriteType type = SheetSpriteType::Default)
    {
        write("catalog/" + name, bytes);
        auto sheet = std::make_shared<SpriteSheet>(first, last, type, name);
        g_spriteAppearances.addSpriteSheet(sheet);
        return sheet;
    }

    // The sprite must be the sheet's cell at (x, y).
    static void expectCell(const ImagePtr& image, int x, int y, int width, int height)
    {
        ASSERT_TRUE(image);
        ASSERT_EQ(image->getSize(), Size(width, height));
        // Built once and shared by the calls, since it is the same for each sheet made by
        // coordinateSheet.
        static const std::vector<uint8_t> sheet = coordinateSheet();
        // Stepping by height - 1 visits only the first and last row, and the inner loop does the
        // same with columns, so the four corners are compared. Both sizes must be above 1, or the
        // step is 0 and the loop does not end.
        for (int dy = 0; dy < height; dy += height - 1)
            for (int dx = 0; dx < width; dx += width - 1)
                EXPECT_EQ(pixelAt(image->getPixels(), width, dx, dy), pixelAt(sheet, SheetSize, x + dx, y + dy))
                    << "cell pixel " << dx << "," << dy;
    }
};

TEST_F(SpriteSheets, CellsAreCutByTheSheetsSpriteType)
{
    const std::string file = testsupport::spriteSheetFile(coordinateSheet());
    addSheet("square.lzma", file, 1000, 1143);
    addSheet("tall.lzma", file, 2000, 2071, SheetSpriteType::SizeTall);
    addSheet("large.lzma", file, 3000, 3035, SheetSpriteType::SizeLarge);

    // A cell's place follows from id - first, counted row by row. 1012 is index 12, the start of
    // row 1 at y = 32; 1143 is index 143, row 11 and column 11, at 11 * 32 = 352.
    expectCell(g_spriteAppearances.getSpriteImage(1000), 0, 0, 32, 32);
    expectCell(g_spriteAppearances.getSpriteImage(1012), 0, 32, 32, 32);
    expectCell(g_spriteAppearances.getSpriteImage(1143), 352, 352, 32, 32);
    expectCell(g_spriteAppearances.getSpriteImage(2013), 32, 64, 32, 64); // row 1, column 1
    // Large sheets have 6 columns: index 7 is row 1, column 1.
    expectCell(g_spriteAppearances.getSpriteImage(3007), 64, 64, 64, 64);
    EXPECT_FALSE(g_spriteAppearances.getSpriteImage(1000)->hasTransparentPixel());

    // The legacy sprite manager hands requests over in the catalog generation.
    g_game.setProtocolVersion(1281);
    ASSERT_TRUE(g_game.isUsingProtobuf());
    expectCell(g_sprites.getSpriteImage(1001), 32, 0, 32, 32);
}

TEST_F(SpriteSheets, PaddingOfAnyLengthDecodesTheSame)
{
    addSheet("three.lzma", testsupport::spriteSheetFile(coordinateSheet(), 3), 1, 144);
    addSheet("thirtyone.lzma", testsupport::spriteSheetFile(coordinateSheet(), 31), 201, 344);
    // Both ids are index 49 in their sheets, 50 - 1 and 250 - 201, so they must show the same
    // cell.
    EXPECT_EQ(g_spriteAppearances.getSpriteImage(50)->getPixels(),
              g_spriteAppearances.getSpriteImage(250)->getPixels());
}

TEST_F(SpriteSheets, MagentaOfAlphaZeroIsKeyedOutAndZeroBytesDecideTransparency)
{
    // The base sheet has no zero byte, so the zero bytes in a cell are exactly those set below.
    std::vector<uint8_t> rgba = coordinateSheet();
    // Takes the colour as 0xRRGGBBAA, the form pixelAt returns.
    const auto set = [&](int x, int y, uint32_t value) {
        uint8_t* p = rgba.data() + (size_t(y) * SheetSize + x) * 4;
        p[0] = value >> 24;
        p[1] = (value >> 16) & 0xff;
        p[2] = (value >> 8) & 0xff;
        p[3] = value & 0xff;
    };
    set(0, 0, 0xff00ff00);  // cell 0: magenta, alpha 0
    set(32, 0, 0xff00ffff); // cell 1: opaque magenta
    set(64, 0, 0x000000ff); // cell 2: one black pixel
    set(96, 0, 0x000000ff); // cell 3: two black pixels
    set(97, 0, 0x000000ff);
    addSheet("keyed.lzma", testsupport::spriteSheetFile(rgba), 1, 144);

    const ImagePtr keyed = g_spriteAppearances.getSpriteImage(1);
    // Keying clears the colour along with the alpha, so the whole pixel reads 0. Cell 0 is sprite
    // 1, as ids here start at 1.
    EXPECT_EQ(pixelAt(keyed->getPixels(), 32, 0, 0), 0u);
    EXPECT_FALSE(keyed->hasTransparentPixel()) << "one keyed pixel is four zero bytes";
    const ImagePtr magenta = g_spriteAppearances.getSpriteImage(2);
    EXPECT_EQ(pixelAt(magenta->getPixels(), 32, 0, 0), 0xff00ffffu);
    EXPECT_FALSE(magenta->hasTransparentPixel()) << "two zero bytes";
    EXPECT_FALSE(g_spriteAppearances.getSpriteImage(3)->hasTransparentPixel()) << "three zero bytes";
    EXPECT_TRUE(g_spriteAppearances.getSpriteImage(4)->hasTransparentPixel()) << "six zero bytes";
}

TEST_F(SpriteSheets, UnknownIdsAreEmptyWithoutALogLine)
{
    addSheet("square.lzma", testsupport::spriteSheetFile(coordinateSheet()), 1, 144);
    luatest::LogCapture log;
    // 0 and 145 lie directly outside the range 1 to 144 on either side.
    EXPECT_EQ(g_spriteAppearances.getSpriteImage(0), nullptr);
    EXPECT_EQ(g_spriteAppearances.getSpriteImage(145), nullptr);
    EXPECT_EQ(g_spriteAppearances.getSheetBySpriteId(-1), nullptr);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SpriteSheets, BrokenSheetsAreLoggedAndGiveNoSprite)
{
    const std::vector<uint8_t> rgba = coordinateSheet();
    std::string farOffset = testsupport::sheetBitmap(rgba);
    // Bytes 10 and 11 are the low bytes of the little-endian pixel offset in the bitmap header, so
    // this is 0x1000. The rows take 384 * 384 * 4 = 589824 bytes and starting there runs them past
    // the end.
    farOffset[10] = '\x00';
    farOffset[11] = '\x10'; // pixel data said to start at 4096
    const std::string good = testsupport::spriteSheetFile(rgba);
    const struct {
        const char* what;
        std::string bytes;
        const char* log;
    } cases[] = {
        { "decoded data beyond the buffer", testsupport::spriteSheetFile(rgba, 3, 122, 1000),
          "failed to decode lzma buffer result: " },
        { "a pixel offset beyond the decoded data", testsupport::sheetFileFromBitmap(farOffset),
          "lies beyond the decoded" },
        { "a cut stream", good.substr(0, good.size() / 2), "failed to decode lzma buffer result: " },
        { "only padding", std::string(40, '\0'), "the sheet header is cut short" },
        { "a bad properties byte", [&] {
              std::string bytes = good;
              // Past the padding, the signature and the compressed size.
              size_t pos = 3 + 5;
              // The compressed size is stored in groups of 7 bits, with the high bit set on each
              // byte but the last. The loop stops on that last byte, and the properties byte
              // follows it.
              while (static_cast<uint8_t>(bytes[pos]) & 0x80)
                  ++pos;
              // LZMA packs three settings into this byte as (pb * 5 + lp) * 9 + lc, at most 224,
              // so 225 is the first invalid value.
              bytes[pos + 1] = static_cast<char>(225);
              return bytes;
          }(),
          "failed to initialize lzma raw decoder result: " },
    };
    int first = 1;
    for (const auto& c : cases) {
        addSheet(std::to_string(first) + ".lzma", c.bytes, first, first + 143);
        // Captured anew for each case, so the single matching line belongs to this sheet.
        luatest::LogCapture log;
        EXPECT_EQ(g_spriteAppearances.getSpriteImage(first), nullptr) << c.what;
        const auto lines = log.matching("Failed to load single sprite sheet '" + std::to_string(first) + ".lzma': ");
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find(c.log), std::string::npos) << c.what << ": " << lines[0];
        // Each sheet covers 144 ids, so steps of 1000 keep the ranges apart: 1 to 144, then 1001
        // to 1144.
        first += 1000;
    }
    luatest::LogCapture log;
    EXPECT_EQ(g_spriteAppearances.getSpriteImage(99999), nullptr);
    addSheet("missing-file.lzma", "", 50000, 50010);
    // addSheet has just written the file; removing it leaves a sheet that is registered but cannot
    // be found on disk.
    std::filesystem::remove(m_dir.path() / "catalog" / "missing-file.lzma");
    EXPECT_EQ(g_spriteAppearances.getSpriteImage(50000), nullptr);
    EXPECT_TRUE(log.lines().empty()) << "a missing sheet file is no error of its own";
}

TEST_F(SpriteSheets, ACellOutsideTheSheetIsRefusedAndLogged)
{
    // 64 x 64 cells: 36 fit; the catalog claims more.
    addSheet("large.lzma", testsupport::spriteSheetFile(coordinateSheet()), 1, 100, SheetSpriteType::SizeLarge);
    // Index 35 is row 5, column 5, the last cell that fits. Id 37 would start row 6 at y = 384,
    // just below the sheet.
    expectCell(g_spriteAppearances.getSpriteImage(36), 320, 320, 64, 64);
    luatest::LogCapture log;
    EXPECT_EQ(g_spriteAppearances.getSpriteImage(37), nullptr);
    EXPECT_EQ(log.matching("Failed to get sprite id 37: ").size(), 1u);
}

TEST_F(SpriteSheets, SavedSpriteIsThePngOfItsCellAndTerminateReleasesTheSheets)
{
    const SpriteSheetPtr sheet = addSheet("square.lzma", testsupport::spriteSheetFile(coordinateSheet()), 1, 144);
    // Saved images go to the test's own directory, from which Image::load then reads them back.
    ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string() + "/"));
    // Id 14 is index 13, row 1 and column 1, the cell at (32, 32).
    g_spriteAppearances.saveSpriteToFile(14, "/saved.png");
    const ImagePtr saved = Image::load("/saved.png");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->getPixels(), g_spriteAppearances.getSpriteImage(14)->getPixels());
    expectCell(saved, 32, 32, 32, 32);

    g_spriteAppearances.saveSheetToFileBySprite(1, "/sheet.png");
    const ImagePtr whole = Image::load("/sheet.png");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->getPixels(), coordinateSheet());

    // A weak pointer does not keep the sheet alive, so it can tell whether the last owner has let
    // go.
    const std::weak_ptr<SpriteSheet> weak = sheet;
    EXPECT_TRUE(sheet->isLoaded());
    const_cast<SpriteSheetPtr&>(sheet).reset();
    // TearDown calls terminate again after this test, so a second call must be harmless.
    g_spriteAppearances.terminate();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(g_spriteAppearances.getSpriteImage(14), nullptr);
}

TEST_F(SpriteSheets, ThreadsCuttingOneUndecodedSheetDecodeItOnce)
{
    addSheet("square.lzma", testsupport::spriteSheetFile(coordinateSheet()), 1, 144);
    std::vector<std::future<bool>> readers;
    for (int t = 0; t < 4; ++t)
        readers.push_back(g_threadPool.submitTask([t] {
            bool good = true;
            // The four tasks split the ids between them, 1, 5, 9 and so on for the first, 36 each.
            // Their first requests can all meet a sheet that is not decoded yet.
            for (int id = 1 + t; id <= 144; id += 4) {
                const ImagePtr image = g_spriteAppearances.getSpriteImage(id);
                const int cell = id - 1;
                // A null image ends the condition before it is read. The top left pixel identifies
                // the cell: id 14 is cell 13 and must match the sheet at (32, 32).
                good = good && image &&
                       pixelAt(image->getPixels(), 32, 0, 0) == pixelAt(coordinateSheet(), SheetSize, (cell % 12) * 32,
                                                                       (cell / 12) * 32);
            }
            return good;
        }));
    for (auto& reader : readers) {
        ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        // The result is checked on the test's thread, and get also passes on an exception thrown
        // in the task.
        EXPECT_TRUE(reader.get());
    }
}

TEST_F(SpriteSheets, SprAndXspFilesOfTheSamePixelsServeTheSameSpritesAsTheCatalog)
{
    // 64 x 64 sprites: the catalog's large cells, and a size XSP files accept.
    useSpriteSize(64);
    addSheet("large.lzma", testsupport::spriteSheetFile(coordinateSheet()), 1, 36, SheetSpriteType::SizeLarge);
    g_game.setProtocolVersion(1281);
    ASSERT_TRUE(g_game.isUsingProtobuf());
    // The cells at (0, 0), (64, 64) and (320, 320). The list must stay ascending, because the
    // writing loop below walks it once from front to back.
    const std::vector<int> ids = { 1, 8, 36 };
    std::vector<std::vector<uint8_t>> catalog;
    for (int id : ids) {
        const ImagePtr image = g_sprites.getSpriteImage(id);
        ASSERT_TRUE(image) << id;
        ASSERT_EQ(image->getSize(), Size(64, 64)) << id;
        catalog.push_back(image->getPixels());
    }

    // The same cells as one coloured run each in an spr file, and as PNGs of
    // the project's own encoder in an XSP file.
    testsupport::SprWriter spr;
    std::vector<testsupport::XspEntry> entries;
    // next points at the id still to be written. The loop ends at the last id, so ids[next] is not
    // read after next has passed the end.
    for (int id = 1, next = 0; id <= ids.back(); ++id) {
        if (id != ids[next]) {
            // Sprites in an spr file are numbered by position, so each unused id needs an empty
            // one; XSP entries carry their number in the name and may leave gaps.
            spr.empty();
            continue;
        }
        const std::vector<uint8_t>& rgba = catalog[next++];
        std::vector<uint32_t> pixels(rgba.size() / 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = pixelAt(rgba, 64, int(i % 64), int(i / 64));
        spr.sprite({ { 0, pixels } });
        std::ostringstream png;
        encodePng(png, 64, 64, rgba.data());
        entries.push_back({ std::to_string(id) + ".png", png.str() });
    }

    // Without this switch g_sprites would go on serving the catalog, and the comparison would be
    // of the catalog with itself.
    g_game.setProtocolVersion(0);
    ASSERT_FALSE(g_game.isUsingProtobuf());
    const auto expectSameSprites = [&](const char* what) {
        for (size_t i = 0; i < ids.size(); ++i) {
            const ImagePtr image = g_sprites.getSpriteImage(ids[i]);
            ASSERT_TRUE(image) << what << " sprite " << ids[i];
            EXPECT_EQ(image->getSize(), Size(64, 64)) << what << " sprite " << ids[i];
            EXPECT_TRUE(image->getPixels() == catalog[i]) << what << " sprite " << ids[i];
            EXPECT_FALSE(image->hasTransparentPixel()) << what << " sprite " << ids[i];
        }
        // Id 2 is an empty sprite in one file and has no entry in the other; both must answer
        // null.
        EXPECT_EQ(g_sprites.getSpriteImage(2), nullptr) << what;
    };

    write("things.spr", spr.bytes(0x5eed));
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    ASSERT_FALSE(g_sprites.isXsp());
    expectSameSprites("spr");

    write("things.xsp", testsupport::xspFile(entries, uint16_t(entries.size())));
    // things.spr is still there under the same bare name, so this also shows that the XSP file is
    // chosen when both exist.
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    ASSERT_TRUE(g_sprites.isXsp());
    expectSameSprites("xsp");
    // This fixture's TearDown does not unload g_sprites, so the test does it.
    g_sprites.unload();
}

} // namespace
