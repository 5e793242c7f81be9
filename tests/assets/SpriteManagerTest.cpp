// The legacy sprite files: spr run-length sprites with their transparency
// rules and XSP containers of PNG images, read as the atlas builders do.
#include "assets/SpriteManager.h"
#include "core/ThreadPool.h"
#include "game/Game.h"
#include "assets/GameConfig.h"
#include "image/Image.h"
#include "support/LuaTestSupport.h"
#include "support/GraphicsFixtures.h"
#include "support/SpriteFileWriter.h"
#include "stdext/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using testsupport::SprWriter;
using testsupport::XspEntry;

namespace {

// Red 0x40, green 0x60, blue 0x80, alpha 0xff. No byte is zero, so pixels of this colour add
// nothing to the zero bytes that decide transparency.
constexpr uint32_t Grey = 0x406080ff;

// Each test writes a sprite file through the fixture, loads it into the global g_sprites and
// compares the images it hands out. Because g_sprites, g_game and g_gameConfig outlive a test,
// whatever a test changes in them has to be put back in TearDown.
class SpriteFiles : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        useSpriteSize(32);
    }
    // The sprite size is restored before the base class tears down, because useSpriteSize still
    // writes a setup file through the fixture.
    void TearDown() override
    {
        g_sprites.unload();
        g_game.resetFeatures();
        g_sprites.setLoadingAsync(false);
        useSpriteSize(32);
        LuaTest::TearDown();
    }

    // The size takes effect only when init reads the written file again. A failed ASSERT here
    // leaves this helper, not the test that called it.
    void useSpriteSize(int size)
    {
        write("data/setup.zaml", "game\n  sprite-size: " + std::to_string(size) + "\n");
        g_gameConfig.init();
        ASSERT_EQ(g_gameConfig.getSpriteSize(), size);
    }

    // countU32 and alpha shape the written bytes only; the reader learns of them through the game
    // features, which the test must enable to match before calling this. The path is given without
    // an extension.
    bool loadSpr(const SprWriter& spr, bool countU32 = false, bool alpha = false)
    {
        write("things.spr", spr.bytes(0x5eed, countU32, alpha));
        return g_sprites.loadSpr("/things");
    }

    // The transparent pixels of a run come before its coloured ones.
    static SprWriter::Run colouredRun(size_t pixels, uint32_t rgba = Grey, uint16_t transparent = 0)
    {
        return SprWriter::Run{ transparent, std::vector<uint32_t>(pixels, rgba) };
    }

    // Packs the bytes as 0xRRGGBBAA by shifting, so the result compares with constants such as
    // Grey on any byte order.
    static uint32_t pixel(const ImagePtr& image, int x, int y)
    {
        const uint8_t* p = image->getPixelData() + (size_t(y) * image->getWidth() + x) * 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
};

TEST_F(SpriteFiles, SprHeaderAndTheTransparencyOfPartlyWrittenSprites)
{
    SprWriter spr;
    // A 32 x 32 sprite has 1024 pixels, and more than four zero bytes make it transparent. 1022
    // coloured pixels leave two unwritten, 8 zero bytes; 1023 leave one, 4 bytes, which is still
    // allowed. The fourth sprite fills the area, 5 + 10 + 1009 = 1024, but its 5 skipped pixels
    // are 20 zero bytes.
    spr.sprite({ colouredRun(1022) })
        .sprite({ colouredRun(1023) })
        .sprite({ colouredRun(1024) })
        .sprite({ colouredRun(10, Grey, 5), colouredRun(1009) }) // 5 transparent pixels in front
        .empty();
    ASSERT_TRUE(loadSpr(spr));
    EXPECT_TRUE(g_sprites.isLoaded());
    EXPECT_FALSE(g_sprites.isXsp());
    EXPECT_EQ(g_sprites.getSprSignature(), 0x5eedu);
    EXPECT_EQ(g_sprites.getSpritesCount(), 5);

    const struct {
        int id;
        bool transparent;
    } cases[] = { { 1, true }, { 2, false }, { 3, false }, { 4, true } };
    for (const auto& c : cases) {
        const ImagePtr image = g_sprites.getSpriteImage(c.id);
        ASSERT_TRUE(image) << c.id;
        EXPECT_EQ(image->getSize(), Size(32, 32));
        EXPECT_EQ(image->hasTransparentPixel(), c.transparent) << c.id;
    }
    const ImagePtr fourth = g_sprites.getSpriteImage(4);
    // The skipped pixels are x = 0 to 4, so 4 is the last clear one and 5 the first coloured one.
    EXPECT_EQ(pixel(fourth, 4, 0), 0u);
    EXPECT_EQ(pixel(fourth, 5, 0), Grey);
    EXPECT_EQ(pixel(g_sprites.getSpriteImage(2), 31, 31), 0u); // the rest is zeroed

    // Ids start at 1. An empty sprite and an id outside the range are ordinary answers, so none of
    // these requests may log a failure.
    luatest::LogCapture log;
    EXPECT_EQ(g_sprites.getSpriteImage(5), nullptr); // address 0
    EXPECT_EQ(g_sprites.getSpriteImage(0), nullptr);
    EXPECT_EQ(g_sprites.getSpriteImage(6), nullptr); // beyond the count
    EXPECT_EQ(g_sprites.getSpriteImage(-3), nullptr);
    EXPECT_TRUE(log.matching("Failed").empty());
}

TEST_F(SpriteFiles, ZeroColourBytesBeyondOnePixelMakeASpriteTransparent)
{
    // Pixels with zero channels: two with two zeros each (4 zero bytes), and
    // a third with one more.
    std::vector<uint32_t> four(1024, Grey), five(1024, Grey);
    // Red and green are zero in each of these pixels, so two of them give 4 zero bytes, the most
    // an opaque sprite may have. The extra pixel in the other sprite has one zero channel and
    // brings it to 5.
    four[0] = four[1] = 0x000010ff;
    five[0] = five[1] = 0x000010ff;
    five[2] = 0x001010ff;
    SprWriter spr;
    spr.sprite({ { 0, four } }).sprite({ { 0, five } }).sprite({ colouredRun(1, 0xff0000ff) });
    ASSERT_TRUE(loadSpr(spr));
    EXPECT_FALSE(g_sprites.getSpriteImage(1)->hasTransparentPixel());
    EXPECT_TRUE(g_sprites.getSpriteImage(2)->hasTransparentPixel());
    EXPECT_EQ(pixel(g_sprites.getSpriteImage(3), 0, 0), 0xff0000ffu) << "three colour bytes get alpha 255";
}

TEST_F(SpriteFiles, FourByteCountAndAlphaChannelFeatures)
{
    // Both features must be on before loading, since they decide how the count and the pixels are
    // read; they match the two flags passed to loadSpr below.
    g_game.enableFeature(Zan::GameSpritesU32);
    g_game.enableFeature(Zan::GameSpritesAlphaChannel);
    std::vector<uint32_t> pixels(1024, Grey);
    pixels[7] = 0x10203080;
    SprWriter spr;
    spr.sprite({ { 0, pixels } }).sprite({ colouredRun(1024) });
    ASSERT_TRUE(loadSpr(spr, true, true));
    EXPECT_EQ(g_sprites.getSpritesCount(), 2);
    const ImagePtr translucent = g_sprites.getSpriteImage(1);
    EXPECT_EQ(pixel(translucent, 7, 0), 0x10203080u);
    // None of its bytes is zero, so here the alpha of 0x80 alone makes the sprite transparent; the
    // fully opaque second sprite is not.
    EXPECT_TRUE(translucent->hasTransparentPixel());
    EXPECT_FALSE(g_sprites.getSpriteImage(2)->hasTransparentPixel());
}

TEST_F(SpriteFiles, ACutSpriteIsLoggedAndEmptyAndOtherSpritesStillRead)
{
    SprWriter spr;
    spr.sprite({ colouredRun(1024) }).sprite({ colouredRun(1024) });
    std::string bytes = spr.bytes(1);
    // The count and the addresses at the front stay whole, so loading succeeds and the damage
    // shows only when sprite 2 is requested.
    bytes.resize(bytes.size() - 100); // the second sprite loses its end
    write("cut.spr", bytes);
    ASSERT_TRUE(g_sprites.loadSpr("/cut"));
    luatest::LogCapture log;
    EXPECT_TRUE(g_sprites.getSpriteImage(1));
    EXPECT_EQ(g_sprites.getSpriteImage(2), nullptr);
    EXPECT_EQ(log.matching("Failed to get sprite id 2:").size(), 1u);
}

TEST_F(SpriteFiles, MissingFilesAnswerFalseAndUnloadKeepsTheLoadedFlag)
{
    luatest::LogCapture log;
    EXPECT_FALSE(g_sprites.loadSpr("/nothing"));
    EXPECT_TRUE(log.lines().empty());

    // The Lua callback keeps the path it is given, which shows the extension that loadSpr added to
    // the bare name.
    ASSERT_TRUE(run("g_sprites = { onLoadSpr = function(path) loadedPath = path end }"));
    ASSERT_TRUE(loadSpr(SprWriter().sprite({ colouredRun(3) })));
    EXPECT_EQ(global("loadedPath"), "/things.spr");
    g_sprites.unload();
    // The flag stays true with no sprites left, so isLoaded does not tell whether an image can be
    // had; the count does.
    EXPECT_TRUE(g_sprites.isLoaded());
    EXPECT_EQ(g_sprites.getSpritesCount(), 0);
    EXPECT_EQ(g_sprites.getSpriteImage(1), nullptr);
}

TEST_F(SpriteFiles, XspEntriesAreSpritesByTheLeadingNumberOfTheirNames)
{
    useSpriteSize(64);
    const std::string red = testsupport::solidPng(64, 64, 0xff0000ff);
    const std::string blue = testsupport::solidPng(64, 64, 0x0000ffff);
    // Leading zeros and a leading space are skipped and text after the digits is ignored, so the
    // four names give the ids 1, 7, 9 and 7 again.
    write("things.xsp", testsupport::xspFile({ { "1.png", red }, { "0007.png", blue }, { " 9", red }, { "7b", red } },
                                             3));
    ASSERT_TRUE(run("g_sprites = { onLoadXSPSpr = function(path) loadedPath = path end }"));
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    EXPECT_TRUE(g_sprites.isXsp());
    EXPECT_EQ(global("loadedPath"), "/things.xsp");
    EXPECT_EQ(g_sprites.getSpritesCount(), 3);
    EXPECT_EQ(pixel(g_sprites.getSpriteImage(1), 10, 10), 0xff0000ffu);
    EXPECT_EQ(pixel(g_sprites.getSpriteImage(7), 10, 10), 0xff0000ffu) << "a later entry of an id replaces it";
    // Id 9 is found although the count is 3: ids in an XSP file may have gaps and are not bounded
    // by the count.
    EXPECT_TRUE(g_sprites.getSpriteImage(9));
    EXPECT_EQ(g_sprites.getSpriteImage(2), nullptr);
}

TEST_F(SpriteFiles, BadXspFilesAreLoggedAndRefused)
{
    const std::string png = testsupport::solidPng(64, 64, Grey);
    // The cases after the first use size 64 so that they get past the size check and reach their
    // own failure. The huge count passes its length, 7, because the string holds a zero byte that
    // would otherwise end it.
    const struct {
        const char* what;
        int spriteSize;
        std::string bytes;
        const char* log;
    } cases[] = {
        { "sprite size 32", 32, testsupport::xspFile({ { "1", png } }, 1),
          "Change your sprite size to 64x64 or larger for XSP support '/bad.xsp'" },
        { "version 2", 64, testsupport::xspFile({ { "1", png } }, 1, 2), "Invalid XSP file version - /bad.xsp" },
        { "no sprites", 64, testsupport::xspFile({ { "1", png } }, 0), "Failed to load sprites from '/bad.xsp' - no sprites" },
        { "a name without a number", 64, testsupport::xspFile({ { "x.png", png } }, 1),
          "Failed to load sprites from '/bad.xsp': " },
        { "a cut entry table", 64, testsupport::xspFile({ { "1", png } }, 1).substr(0, 12),
          "Failed to load sprites from '/bad.xsp': " },
        // Four billion entries announced: nothing is reserved for them.
        { "a huge entry count", 64, std::string("\x01\x01\x00\xff\xff\xff\xff", 7),
          "Failed to load sprites from '/bad.xsp': " },
    };
    for (const auto& c : cases) {
        useSpriteSize(c.spriteSize);
        write("bad.xsp", c.bytes);
        luatest::LogCapture log;
        EXPECT_FALSE(g_sprites.loadSpr("/bad")) << c.what;
        EXPECT_FALSE(g_sprites.isLoaded()) << c.what;
        EXPECT_EQ(log.matching(c.log).size(), 1u) << c.what;
    }
}

TEST_F(SpriteFiles, XspEntryBeyondTheFileOrNotAPngGivesAnEmptyImage)
{
    useSpriteSize(64);
    std::string bytes = testsupport::xspFile({ { "1", "not a png" }, { "2", testsupport::solidPng(64, 64, Grey) } }, 2);
    // The cut falls in the data of the second entry, which then reaches past the end of the file.
    // The container still loads, and each bad entry is reported when its id is requested.
    bytes.resize(bytes.size() - 10);
    write("things.xsp", bytes);
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    luatest::LogCapture log;
    EXPECT_EQ(g_sprites.getSpriteImage(1), nullptr);
    EXPECT_EQ(g_sprites.getSpriteImage(2), nullptr);
    EXPECT_EQ(log.matching("Failed to get sprite id").size(), 2u);
}

TEST_F(SpriteFiles, AsynchronousModeReadsThroughOneHandlePerThread)
{
    std::vector<uint32_t> pixels(1024);
    // The three colour channels of pixel i hold 1 + i % 200, from 1 to 200, so no channel is zero
    // or carries into the next.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0x01010100u * uint32_t(1 + i % 200) | 0xff;
    SprWriter spr;
    for (int i = 0; i < 50; ++i)
        spr.sprite({ { 0, pixels } });
    g_sprites.setLoadingAsync(true);
    ASSERT_TRUE(loadSpr(spr));

    // Four tasks add to this at once, hence the atomic; the expected total is 4 tasks * 50 sprites
    // = 200.
    std::atomic<int> good{ 0 };
    std::vector<std::future<void>> readers;
    for (int t = 0; t < 4; ++t)
        readers.push_back(g_threadPool.submitTask([&good] {
            for (int id = 1; id <= 50; ++id) {
                const ImagePtr image = g_sprites.getSpriteImage(id);
                // Checks the green byte of pixel 999, which must be 1 + 999 % 200 = 200, so the
                // data has to be right far into the sprite.
                if (image && image->getPixels()[4 * 999 + 1] == uint8_t(1 + 999 % 200))
                    ++good;
            }
        }));
    for (auto& reader : readers)
        ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(good, 200);
}

TEST_F(SpriteFiles, AsynchronousReadersWithThreadIndicesBeyondTheSlotsStillGetTheirSprites)
{
    SprWriter spr;
    spr.sprite({ colouredRun(1024) });
    g_sprites.setLoadingAsync(true);
    ASSERT_TRUE(loadSpr(spr));

    // Indices are handed out once per thread for the life of the process:
    // enough short-lived threads push the next one past the handle slots.
    const int slots = 2 * int(std::max(1u, g_threadPool.getThreadCount()));
    int16_t index = 0;
    // Starts slots + 2 threads, so with 8 slots ten new indices are used up. Joining each one
    // before the next starts also makes its index readable here.
    for (int i = 0; i <= slots + 1; ++i)
        std::thread([&index] { index = stdext::thread_index(); }).join();
    ASSERT_GE(index, slots);

    ImagePtr image;
    // This thread takes its index before asking for the sprite, so the request surely comes from
    // an index past the slots.
    std::thread([&image] {
        (void)stdext::thread_index();
        image = g_sprites.getSpriteImage(1);
    }).join();
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(image, 31, 31), Grey);
}

} // namespace
