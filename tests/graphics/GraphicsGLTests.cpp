/*
 * Runs the graphics code against a real GL context and checks what it leaves there: state, object
 * names and pixels. The fixture starts graphics, resources and a fresh directory for each case and
 * shuts them down afterwards. Most cases draw through g_painter into a FrameBuffer, or load
 * pictures through g_textures, then read the texture back with readTexture and compare bytes. Work
 * handed to the main thread waits for g_mainDispatcher.poll() and log lines for
 * g_dispatcher.poll(), so the place of each poll is part of what a case checks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "core/ThreadPool.h"
#include "core/Timer.h"
#include "graphics/AnimatedTexture.h"
#include "graphics/FrameBuffer.h"
#include "graphics/Graphics.h"
#include "image/Image.h"
#include "graphics/Painter.h"
#include "graphics/TextureManager.h"
#include "image/apngcodec.h"
#include "support/GLContext.h"
#include "support/ManualClock.h"
#include "support/PngBuilder.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace {

// A GL context, graphics started, and the resource manager over a fresh
// directory that is both the search path and the write directory.
class GL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Nothing below can run without a context, so a failure ends the set-up here and shows the
        // reason.
        ASSERT_TRUE(context.isValid()) << context.error();
        g_graphics.init();
        g_resources.init(program_invocation_name);
        ASSERT_TRUE(g_resources.setWriteDir(dir.path().string() + "/"));
        // The same directory is read and written, so a screenshot saved by a case can be loaded
        // back by its name.
        ASSERT_TRUE(g_resources.addSearchPath(dir.path().string() + "/"));
    }
    void TearDown() override
    {
        // Textures go while graphics still runs, because a texture released after shutdown no
        // longer deletes its GL name. The context itself is a member and lasts until after this
        // method.
        g_textures.terminate();
        g_graphics.terminate();
        // Start-up keeps a smaller limit than the driver's: the one a case
        // set would hold for the next.
        g_graphics.setMaxTextureSize(-1);
        g_resources.terminate();
    }

    GLContext context;
    TempDir dir;
};

std::vector<uint8_t> readTexture(const Texture& texture)
{
    // GLES 2 cannot read a texture directly, so it is attached to a temporary framebuffer and read
    // from there. The texture needs its GL name already, so create() or a first draw comes before.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.getId(), 0);
    std::vector<uint8_t> pixels(size_t(texture.getWidth()) * texture.getHeight() * 4);
    // Rows are wanted without padding: an alignment of 8 left set elsewhere would stretch a row of
    // 3 pixels from 12 to 16 bytes and write past the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, texture.getWidth(), texture.getHeight(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Puts back the framebuffer the painter believes is bound; otherwise its next draw would go to
    // the wrong target.
    glBindFramebuffer(GL_FRAMEBUFFER, Painter::getBoundFramebuffer());
    glDeleteFramebuffers(1, &fbo);
    return pixels;
}

// The RGBA value at (x, y) of a 4 x 4 texture read by readTexture; GL rows
// run bottom-up, so texture row 3 is the top row drawn at y = 0.
uint32_t rgbaOf4x4(const std::vector<uint8_t>& pixels, int x, int y)
{
    // For (0, 0) this is byte (3 * 4 + 0) * 4 = 48, the start of the last row read. Red goes into
    // the top byte, so opaque blue reads 0x0000FFFF.
    const uint8_t* p = &pixels[(size_t(3 - y) * 4 + x) * 4];
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

std::string solidRgbaPng(uint32_t w, uint32_t h, uint32_t color)
{
    // Colours are written 0xRRGGBBAA, in 8 bit RGBA, the PNG colour type 6.
    return PngBuilder().ihdr(w, h, 8, 6).idat(filterRows(rgbaRows(std::vector<uint32_t>(size_t(w) * h, color)), w * 4, 4, 1)).iend().bytes();
}

std::vector<uint8_t> bytesOf(const std::vector<uint32_t>& pixels)
{
    // Gives the bytes in the order readTexture returns them, R, G, B, A, but does not turn the
    // rows over; it suits single-colour pictures and data already running top-down.
    const std::string s = rgbaRows(pixels);
    return {s.begin(), s.end()};
}

// The file exists once the pool's encoding task has written it; the task
// itself is then waited for too.
bool waitForWrittenFile(const std::filesystem::path& file)
{
    if (!testsupport::waitForFile(file, std::chrono::seconds(10)))
        return false;
    // Without this the task could still be running when the case reads the file or tears the
    // resources down.
    g_threadPool.wait();
    return true;
}

} // namespace

TEST_F(GL, StartUpReadsTheDriverAndKeepsTheSmallerTextureLimit)
{
    EXPECT_TRUE(g_graphics.isLoaded());
    EXPECT_FALSE(g_graphics.getRenderer().empty());
    EXPECT_FALSE(g_graphics.getVersion().empty());
    ASSERT_NE(g_painter, nullptr);
    ASSERT_TRUE(g_textures.getEmptyTexture());
    // The empty texture is an object without a GL name; asking for it must not give null.
    EXPECT_EQ(g_textures.getEmptyTexture()->getId(), 0u);
    const int reported = g_graphics.getMaxTextureSize();
    EXPECT_GE(reported, 2048);

    // Start-up takes the smaller of the limit set before and the driver's: 64 stays 64, while
    // twice the driver's value falls back to the driver's.
    g_graphics.setMaxTextureSize(64);
    g_graphics.init();
    EXPECT_EQ(g_graphics.getMaxTextureSize(), 64);
    g_graphics.setMaxTextureSize(reported * 2);
    g_graphics.init();
    EXPECT_EQ(g_graphics.getMaxTextureSize(), reported);
}

TEST_F(GL, ClipRectScissorsFromTheBottomLeftOfTheViewport)
{
    g_painter->setResolution(Size(800, 600));
    // The corners are inclusive: 10 to 109 is 100 columns and 20 to 69 is 50 rows. GL counts from
    // the bottom, so the box starts at 600 - 20 - 50 = 530.
    g_painter->setClipRect(Rect(Point(10, 20), Point(109, 69)));
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(box[0], 10);
    EXPECT_EQ(box[1], 530);
    EXPECT_EQ(box[2], 100);
    EXPECT_EQ(box[3], 50);
    g_painter->resetClipRect();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    // Besides switching the test off, the reset widens the box to the whole resolution, so no old
    // box is left for the next time scissoring is enabled.
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 800);
    EXPECT_EQ(box[3], 600);
}

TEST_F(GL, CompositionModesSetTheirBlendFunctions)
{
    // Mode 0 comes last and is the one row whose alpha factors differ from its colour factors:
    // alpha is added up rather than blended.
    const struct { int mode; GLint srcRgb, dstRgb, srcAlpha, dstAlpha; } modes[] = {
        {1, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA},
        {2, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
        {3, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO},
        {4, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA},
        {5, GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_SRC_COLOR},
        {0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        g_painter->setCompositionMode(m.mode);
        GLint v[4];
        glGetIntegerv(GL_BLEND_SRC_RGB, &v[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &v[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &v[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &v[3]);
        EXPECT_EQ(v[0], m.srcRgb);
        EXPECT_EQ(v[1], m.dstRgb);
        EXPECT_EQ(v[2], m.srcAlpha);
        EXPECT_EQ(v[3], m.dstAlpha);
    }
    // Three states are moved off their defaults first, so that restoreDefaults has something to
    // undo in each; a value it forgot would still show below.
    g_painter->setCompositionMode(3);
    g_painter->setBlendEquation(GL_FUNC_SUBTRACT);
    g_painter->setAlphaWriting(true);
    g_painter->restoreDefaults();
    GLint equation = 0, src = 0;
    GLboolean mask[4];
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(equation, GL_FUNC_ADD);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_FALSE(mask[3]);
    EXPECT_EQ(g_painter->getColor(), Color::white);
}

TEST_F(GL, PainterDrawsSolidAndTexturedQuadsIntoAFrameBuffer)
{
    auto fb = std::make_shared<FrameBuffer>();
    ASSERT_TRUE(fb->resize(Size(4, 4)));
    // False means nothing changed: the same size again keeps the buffer as it is.
    EXPECT_FALSE(fb->resize(Size(4, 4)));
    fb->bind();
    CoordsBuffer quad;
    // Covers pixels 1 and 2 in both directions, leaving a border of one pixel that must stay
    // untouched.
    quad.addRect(Rect(1, 1, 2, 2));
    g_painter->setColor(Color(255, 0, 0, 255));
    g_painter->drawCoords(quad);

    // Nothing is drawn for an empty buffer or a texture without a GL name.
    CoordsBuffer empty;
    g_painter->drawCoords(empty);
    // create() is not called, so this texture has an image but no GL name. Drawn anyway, its quad
    // would cover all 16 pixels, and the zeros expected at (3, 3) and (3, 0) would be gone.
    Texture unnamed(std::make_shared<Image>(Size(4, 4)));
    CoordsBuffer whole;
    whole.addRect(Rect(0, 0, 4, 4), Rect(0, 0, 4, 4));
    g_painter->setTexture(&unnamed);
    g_painter->drawCoords(whole);

    auto image = std::make_shared<Image>(Size(1, 1));
    // One opaque blue texel, stretched over nothing but the corner pixel.
    image->getPixels() = {0, 0, 255, 255};
    auto blue = std::make_shared<Texture>(image);
    blue->create();
    CoordsBuffer corner;
    corner.addRect(Rect(0, 0, 1, 1), Rect(0, 0, 1, 1));
    g_painter->setColor(Color::white);
    g_painter->setTexture(blue);
    g_painter->drawCoords(corner);
    // The painter lets go of the texture before the case ends, so none of it carries over into
    // later drawing.
    g_painter->setTexture(nullptr);
    fb->release();

    const auto pixels = readTexture(*fb->getTexture());
    const auto at = [&](int x, int y) { return rgbaOf4x4(pixels, x, y); };
    // The corner at y = 0 is the top row as drawn, which rgbaOf4x4 fetches from the last row of
    // the read-back.
    EXPECT_EQ(at(0, 0), 0x0000FFFFu);
    EXPECT_EQ(at(1, 1), 0xFF0000FFu);
    EXPECT_EQ(at(2, 2), 0xFF0000FFu);
    EXPECT_EQ(at(3, 3), 0u);
    EXPECT_EQ(at(3, 0), 0u);
}

// A texture made or filled between two draws of another (a buffer made for
// a pool in the middle of a frame) binds itself: the second draw still shows
// its own texture, not the one made.
TEST_F(GL, ATextureMadeBetweenTwoDrawsOfAnotherLeavesTheSecondItsOwn)
{
    auto fb = std::make_shared<FrameBuffer>();
    ASSERT_TRUE(fb->resize(Size(2, 1)));
    // Builds and uploads a one-texel texture; create() is what leaves it bound in GL.
    const auto solid = [](std::vector<uint8_t> rgba) {
        auto image = std::make_shared<Image>(Size(1, 1));
        image->getPixels() = std::move(rgba);
        auto texture = std::make_shared<Texture>(image);
        texture->create();
        return texture;
    };
    const TexturePtr blue = solid({0, 0, 255, 255});
    CoordsBuffer left, right;
    left.addRect(Rect(0, 0, 1, 1), Rect(0, 0, 1, 1));
    right.addRect(Rect(1, 0, 1, 1), Rect(0, 0, 1, 1));
    fb->bind();
    g_painter->setColor(Color::white);
    g_painter->setTexture(blue);
    g_painter->drawCoords(left);
    // Red is now the bound texture, although blue was the last one the painter was given.
    const TexturePtr red = solid({255, 0, 0, 255});
    // The painter is handed the texture it already had. Were that taken as nothing to do, the
    // right pixel would come out red.
    g_painter->setTexture(blue);
    g_painter->drawCoords(right);
    g_painter->setTexture(nullptr);
    fb->release();

    const auto pixels = readTexture(*fb->getTexture());
    // The extra parentheses around the braced vector keep the macro from splitting its argument at
    // the commas.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 4, pixels.end()), (std::vector<uint8_t>{0, 0, 255, 255}))
        << "drawn with the texture made between the draws";
}

TEST_F(GL, AnimatedPngThroughTheCacheDrawnAndScreenshotMatchesTheSource)
{
    const uint32_t w = 5, h = 3;
    std::vector<uint32_t> first, second;
    for (uint32_t i = 0; i < w * h; ++i) {
        // Each pixel differs from the others, so a swapped row or column shows: pixel 1 is
        // 0x102040FF. From pixel 8 on the green part carries into red, giving 0x810040FF. Alpha is
        // 0xFF throughout, so blending leaves the colours as they are.
        first.push_back(0x10000000u * (i % 16) + 0x00200000u * i + 0x000040FFu);
        second.push_back(0x00FF00FFu + 0x01000000u * i);
    }
    PngBuilder b;
    // The first frame control stands before the image data, which makes the default image frame 0.
    // A delay of 1/10 second gives the 100 ms expected below.
    b.ihdr(w, h, 8, 6).actl(2, 0).fctl(w, h, 0, 0, 1, 10, 0, 0).idat(filterRows(rgbaRows(first), w * 4, 4, 4));
    b.fctl(w, h, 0, 0, 1, 10, 0, 0).fdat(filterRows(rgbaRows(second), w * 4, 4, 2)).iend();
    dir.write("anim.png", b.bytes());

    const TexturePtr texture = g_textures.getTexture("/anim");
    ASSERT_TRUE(texture);
    ASSERT_TRUE(texture->isAnimatedTexture());
    EXPECT_EQ(texture->getSize(), Size(w, h));
    EXPECT_EQ(g_textures.getAnimatedTextures().size(), 1u);
    // A second request gives the same object, so there is one animation to update and not two.
    EXPECT_EQ(g_textures.getTexture("/anim"), texture);
    auto animated = std::static_pointer_cast<AnimatedTexture>(texture);
    EXPECT_EQ(animated->getDurations(), (std::vector<uint16_t>{100, 100}));
    animated->create();
    // Gives the animated texture the GL name of its current frame; no frame time has run out yet,
    // so that is the first frame.
    g_textures.updateAnimatedTextures();
    ASSERT_NE(texture->getId(), 0u);

    auto fb = std::make_shared<FrameBuffer>();
    fb->resize(Size(w, h));
    fb->bind();
    CoordsBuffer quad;
    quad.addRect(Rect(0, 0, w, h), Rect(0, 0, w, h));
    g_painter->setTexture(texture);
    g_painter->drawCoords(quad);
    g_painter->setTexture(nullptr);
    fb->release();

    fb->doScreenshot("/shot.png");
    // The pixels are read at once, while encoding and writing happen in the thread pool, so the
    // file has to be waited for.
    ASSERT_TRUE(waitForWrittenFile(dir / "shot.png"));
    ApngData shot;
    const std::string bytes = readFile(dir / "shot.png");
    ASSERT_EQ(decodeApng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), shot), 0);
    EXPECT_EQ(shot.width, w);
    EXPECT_EQ(shot.height, h);
    // The frame lies upside down in GL's rows and the file runs top-down, so equality shows that
    // the screenshot turned the rows back.
    EXPECT_EQ(std::vector<uint8_t>(shot.canvas(0), shot.canvas(0) + shot.canvasSize()), bytesOf(first));
}

TEST_F(GL, ScreenshotCropsReadsFromAThirdAndTwoThirdsAndIsOpaque)
{
    auto fb = std::make_shared<FrameBuffer>();
    fb->resize(Size(200, 150));
    std::vector<uint8_t> pattern(200 * 150 * 4);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            uint8_t* p = &pattern[(size_t(y) * 200 + x) * 4];
            // Red holds the column and green the row, both below 256, so each pixel of the cropped
            // file tells where it came from. Alpha is 7 so that an opaque result can come from
            // nothing but the screenshot itself.
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 9;
            p[3] = 7;
        }
    glBindTexture(GL_TEXTURE_2D, fb->getTexture()->getId());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 200, 150, GL_RGBA, GL_UNSIGNED_BYTE, pattern.data());
    // Asked from another thread: the read-back waits for the main thread.
    std::thread([fb] { fb->doScreenshot("/crop.png", 90, 60); }).join();
    EXPECT_FALSE(std::filesystem::exists(dir / "crop.png"));
    g_mainDispatcher.poll();
    ASSERT_TRUE(waitForWrittenFile(dir / "crop.png"));
    auto image = Image::load("/crop.png");
    ASSERT_TRUE(image);
    // The two numbers are the columns and rows left out: 200 - 90 = 110 and 150 - 60 = 90.
    ASSERT_EQ(image->getSize(), Size(110, 90));
    for (int j : {0, 45, 89})
        for (int i : {0, 50, 109}) {
            const uint8_t* p = &image->getPixels()[(size_t(j) * 110 + i) * 4];
            // The crop starts at a third of the 90 columns, x = 30.
            EXPECT_EQ(p[0], 30 + i);
            // Vertically it starts at two thirds of the 60 rows, GL row 40. The file runs
            // top-down, so its top row j = 0 is GL row 129 and j = 89 is row 40.
            EXPECT_EQ(p[1], 40 + 89 - j);
            EXPECT_EQ(p[3], 255);
        }
}

TEST_F(GL, LiveReloadUploadsAFileWithANewerTime)
{
    dir.write("img.png", solidRgbaPng(2, 2, 0xFF0000FF));
    // Asked for as smooth; the file's time is kept with the texture, and checkForChanges compares
    // against it.
    const TexturePtr texture = g_textures.getTexture("/img.png", true);
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_GT(texture->getTime(), 0);
    texture->create();
    EXPECT_EQ(readTexture(*texture), bytesOf(std::vector<uint32_t>(4, 0xFF0000FF)));

    // Unchanged file: nothing happens.
    std::filesystem::last_write_time(dir / "img.png", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    g_textures.checkForChanges();
    EXPECT_EQ(readTexture(*texture), bytesOf(std::vector<uint32_t>(4, 0xFF0000FF)));

    dir.write("img.png", solidRgbaPng(2, 2, 0x00FF00FF));
    // A plain write could fall in the same second as the first load; 30 seconds ahead is newer at
    // any resolution.
    std::filesystem::last_write_time(dir / "img.png", std::filesystem::file_time_type::clock::now() + std::chrono::seconds(30));
    g_textures.checkForChanges();
    // The check alone does not change the texture: the new picture is taken over when the main
    // dispatcher runs.
    g_mainDispatcher.poll();
    EXPECT_EQ(readTexture(*texture), bytesOf(std::vector<uint32_t>(4, 0x00FF00FF)));
    // The reload fills the existing object, so holders see the new picture without asking again.
    EXPECT_EQ(g_textures.getTexture("/img.png"), texture);

    // A new file larger than the card allows is refused unread, with the
    // reason logged; the texture keeps its picture.
    g_graphics.setMaxTextureSize(64);
    std::vector<std::string> errors;
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view message, int64_t) {
        if (level == Fw::LogError)
            errors.emplace_back(message);
    });
    dir.write("img.png", solidRgbaPng(65, 2, 0x0000FFFF));
    // The last accepted file was dated 30 seconds ahead, so this one needs a later time than that
    // to be looked at.
    std::filesystem::last_write_time(dir / "img.png", std::filesystem::file_time_type::clock::now() + std::chrono::seconds(90));
    g_textures.checkForChanges();
    g_mainDispatcher.poll();
    g_dispatcher.poll(); // the log callback runs as a dispatcher event
    // The callback refers to the local vector, so it is taken away before that vector dies.
    g_logger.setOnLog(nullptr);
    EXPECT_EQ(readTexture(*texture), bytesOf(std::vector<uint32_t>(4, 0x00FF00FF)));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], ::testing::HasSubstr("image of 65x2 is larger than the maximum size 64"));
}

TEST_F(GL, TextureCacheKeysByResolvedPathAndLogsUnreadableFiles)
{
    dir.write("a.png", solidRgbaPng(1, 1, 0x11223344));
    dir.write("plain.png", "not a png at all");
    const TexturePtr a = g_textures.getTexture("/a");
    const TexturePtr b = g_textures.getTexture("/a.png");
    ASSERT_TRUE(a && b);
    // With and without the extension the name leads to the same file, yet the two requests hold
    // separate textures and fill two cache entries.
    EXPECT_NE(a, b);
    EXPECT_EQ(g_textures.cacheSize(), 2u);
    EXPECT_FALSE(a->isAnimatedTexture());
    // A hit returns the cached texture as it was made; asking for a smooth one does not alter it.
    EXPECT_FALSE(g_textures.getTexture("/a", true)->isSmooth());

    std::vector<std::string> errors;
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view message, int64_t) {
        if (level == Fw::LogError)
            errors.emplace_back(message);
    });
    EXPECT_FALSE(g_textures.getTexture("/missing"));
    EXPECT_FALSE(g_textures.getTexture("/plain"));
    g_dispatcher.poll(); // the log callback runs as a dispatcher event
    g_logger.setOnLog(nullptr);
    // Two requests fail but one error is logged, for '/missing'. The file that is no PNG gives
    // null without a line at error level, and neither failure takes a cache entry.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Unable to load texture '/missing'"), std::string::npos) << errors[0];
    EXPECT_EQ(g_textures.cacheSize(), 2u);

    // Downloads are decoded from memory on every request and never cached.
    int served = 0;
    // The provider receives the name after the /downloads/ prefix and returns the file's bytes.
    g_textures.setDownloadProvider([&](const std::string& name) -> std::string {
        ++served;
        return name == "pic.png" ? solidRgbaPng(1, 1, 0xFFFFFFFF) : "";
    });
    const TexturePtr d1 = g_textures.getTexture("/downloads/pic.png");
    const TexturePtr d2 = g_textures.getTexture("/downloads/pic.png");
    ASSERT_TRUE(d1 && d2);
    EXPECT_NE(d1, d2);
    EXPECT_EQ(served, 2);
    EXPECT_EQ(g_textures.cacheSize(), 2u);
    // The provider refers to the local counter and must not stay behind after the case.
    g_textures.setDownloadProvider(nullptr);

    // Cleared cache: holders keep their texture, the next request loads anew.
    g_textures.clearCache();
    EXPECT_EQ(g_textures.cacheSize(), 0u);
    const TexturePtr again = g_textures.getTexture("/a");
    EXPECT_NE(again, a);
    EXPECT_EQ(a->getSize(), Size(1, 1));
}

TEST_F(GL, DamagedAndOversizedFilesAreLoggedWithTheReasonAndNotCached)
{
    const std::string good = solidRgbaPng(4, 4, 0x11223344);
    // The 20 bytes are the whole 12 byte end chunk, the 4 byte checksum of the image data chunk
    // and the last 4 bytes of the data itself.
    dir.write("cut.png", good.substr(0, good.size() - 20));
    // A 1 by 1 RGBA picture has 5 raw bytes, one for the row's filter and four for the pixel. The
    // data is sound, so the chunk's checksum is the one reason to refuse it.
    dir.write("crc.png", PngBuilder().ihdr(1, 1, 8, 6).badCrcChunk("IDAT", zlibCompress(std::string(5, '\1'))).iend().bytes());
    dir.write("big.png", solidRgbaPng(65, 1, 0xFFFFFFFF));
    // Announces an animation of zero frames. The picture still loads as a still texture, with a
    // warning.
    dir.write("still.png", PngBuilder().ihdr(1, 1, 8, 6).actl(0, 0).idat(std::string(5, '\1')).iend().bytes());
    // Loses a single byte, the last of the end chunk's checksum; all image data is there, so it
    // loads and logs nothing.
    dir.write("tail.png", good.substr(0, good.size() - 1));
    g_graphics.setMaxTextureSize(64);
    std::vector<std::pair<Fw::LogLevel, std::string>> lines;
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view message, int64_t) { lines.emplace_back(level, message); });
    // The second round shows that a failure is not remembered: each request reads the file again
    // and logs its reason again, 3 files * 2 rounds = 6 errors.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(g_textures.getTexture("/cut"));
        EXPECT_FALSE(g_textures.getTexture("/crc"));
        EXPECT_FALSE(g_textures.getTexture("/big"));
    }
    EXPECT_EQ(g_textures.cacheSize(), 0u);
    const TexturePtr still = g_textures.getTexture("/still");
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->isAnimatedTexture());
    const TexturePtr tail = g_textures.getTexture("/tail");
    ASSERT_TRUE(tail);
    tail->create();
    EXPECT_EQ(readTexture(*tail), bytesOf(std::vector<uint32_t>(16, 0x11223344)));
    g_dispatcher.poll(); // the log callback runs as a dispatcher event
    g_logger.setOnLog(nullptr);
    std::vector<std::string> errors, warnings;
    // Whatever is not an error lands among the warnings, so a stray line of any lower level would
    // spoil the count of one.
    for (const auto& [level, message] : lines)
        (level == Fw::LogError ? errors : warnings).push_back(message);
    ASSERT_EQ(errors.size(), 6u);
    EXPECT_THAT(errors[0], ::testing::HasSubstr("Unable to load texture '/cut': image data end early"));
    EXPECT_THAT(errors[1], ::testing::HasSubstr("Unable to load texture '/crc': CRC error in chunk 'IDAT'"));
    EXPECT_THAT(errors[2], ::testing::HasSubstr("Unable to load texture '/big': image of 65x1 is larger than the maximum size 64"));
    EXPECT_EQ(errors[3], errors[0]);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], ::testing::HasSubstr("Texture '/still': animation control announcing 0 frames ignored"));
}

// What animated files show through the texture cache: the pixels of the
// texture (or of each frame) and the one warning that names the file.
TEST_F(GL, AnimatedFilesShowTheirFramesOrTheirDefaultImageThroughTheCache)
{
    const uint32_t red = 0xFF0000FF, green = 0x00FF00FF, blue = 0x0000FFFF;
    const auto rows = [](uint32_t color) { return filterRows(rgbaRows(std::vector<uint32_t>(4, color)), 8, 4, 0); };
    // Adds a frame control for the full 2 by 2 picture with a delay of 1/10 second. It returns the
    // builder, so calls nest: the control is written after what the argument wrote and before what
    // is chained behind.
    const auto frame = [](PngBuilder& b) -> PngBuilder& { return b.fctl(2, 2, 0, 0, 1, 10, 0, 0); };
    struct Case
    {
        const char* name;
        PngBuilder png;
        std::vector<uint32_t> shown; // one colour per frame; one for a still texture
        const char* warning;         // null for none
    };
    std::vector<Case> cases(5);
    cases[0] = {"early", PngBuilder(), {red, green}, nullptr};
    // The first frame control comes ahead of the animation control. That order is accepted, and
    // both frames play.
    frame(cases[0].png.ihdr(2, 2, 8, 6)).actl(2, 0).idat(rows(red));
    frame(cases[0].png).fdat(rows(green));
    cases[1] = {"oneframe", PngBuilder(), {green}, nullptr};
    // The default image has no frame control before it, so it is no part of the animation. The
    // single frame is the green one, and a one-frame animation is shown as a still texture.
    frame(cases[1].png.ihdr(2, 2, 8, 6).actl(1, 0).idat(rows(red))).fdat(rows(green));
    cases[2] = {"gap", PngBuilder(), {red}, "sequence number 5 where 1 was expected"};
    // The first frame control carries sequence number 0, so 1 should follow; the jump to 5 drops
    // the animation and the red default image is shown.
    frame(frame(cases[2].png.ihdr(2, 2, 8, 6).actl(2, 0)).idat(rows(red)).sequence(5)).fdat(rows(green));
    cases[3] = {"twice", PngBuilder(), {red}, "a second animation control"};
    // Two sound frames follow, yet the repeated animation control makes the file fall back to its
    // red default image.
    frame(cases[3].png.ihdr(2, 2, 8, 6).actl(2, 0).actl(2, 0).idat(rows(red))).fdat(rows(green));
    frame(cases[3].png).fdat(rows(blue));
    cases[4] = {"short", PngBuilder(), {blue}, "announces 3 frames, the file holds 1"};
    // Three frames are announced and one is present: the animation is dropped, and the blue
    // default image is shown instead of the green frame.
    frame(cases[4].png.ihdr(2, 2, 8, 6).actl(3, 0).idat(rows(blue))).fdat(rows(green));

    std::vector<std::pair<Fw::LogLevel, std::string>> lines;
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view message, int64_t) { lines.emplace_back(level, message); });
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The end chunk is added here, once for all the cases.
        dir.write(std::string(c.name) + ".png", c.png.iend().bytes());
        const TexturePtr texture = g_textures.getTexture(std::string("/") + c.name);
        ASSERT_TRUE(texture);
        // A still texture is handled as a list of one, so the same loop checks both kinds.
        std::vector<TexturePtr> shown{texture};
        if (c.shown.size() > 1) {
            ASSERT_TRUE(texture->isAnimatedTexture());
            shown = std::static_pointer_cast<AnimatedTexture>(texture)->getFrames();
        } else {
            EXPECT_FALSE(texture->isAnimatedTexture());
        }
        ASSERT_EQ(shown.size(), c.shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            // Frames are uploaded one by one here, as their pixels can be read back once they have
            // a GL name. With a single colour per frame the order of rows does not matter.
            shown[i]->create();
            EXPECT_EQ(readTexture(*shown[i]), bytesOf(std::vector<uint32_t>(4, c.shown[i]))) << "frame " << i;
        }
    }
    g_dispatcher.poll(); // the log callback runs as a dispatcher event
    g_logger.setOnLog(nullptr);
    for (const Case& c : cases) {
        size_t warnings = 0;
        for (const auto& [level, message] : lines) {
            EXPECT_NE(level, Fw::LogError) << message;
            // The closing quote is part of the search, so a name does not match a longer one that
            // begins the same way.
            if (message.find(std::string("Texture '/") + c.name + "'") == std::string::npos)
                continue;
            ++warnings;
            EXPECT_EQ(level, Fw::LogWarning);
            if (c.warning)
                EXPECT_THAT(message, ::testing::HasSubstr(c.warning));
        }
        // Exactly one warning for a file that falls back and none for the two accepted ones:
        // repeats would fail as well.
        EXPECT_EQ(warnings, c.warning ? 1u : 0u) << c.name;
    }
}

TEST_F(GL, TexturesReleasedOnOtherThreadsAreDeletedOnTheMainThreadWhileLoaded)
{
    const auto makeTexture = [] {
        auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(2, 2)));
        texture->create();
        return texture;
    };
    TexturePtr texture = makeTexture();
    const GLuint id = texture->getId();
    ASSERT_TRUE(glIsTexture(id));
    // The capture moves the last reference into the thread, so the texture is destroyed there. GL
    // calls need the context, which is current on the main thread.
    std::thread([t = std::move(texture)]() mutable { t.reset(); }).join();
    EXPECT_TRUE(glIsTexture(id)); // posted, not run
    // Runs the posted deletion; until then the name stays in use.
    g_mainDispatcher.poll();
    EXPECT_FALSE(glIsTexture(id));

    // Released on the main thread: deleted at once.
    texture = makeTexture();
    const GLuint direct = texture->getId();
    texture.reset();
    EXPECT_FALSE(glIsTexture(direct));

    // Posted before shutdown, run after it: dropped. Released after it: nothing.
    TexturePtr late = makeTexture(), later = makeTexture();
    const GLuint lateId = late->getId(), laterId = later->getId();
    // Leaves a deletion waiting in the main dispatcher when graphics shuts down.
    std::thread([t = std::move(late)]() mutable { t.reset(); }).join();
    g_graphics.terminate();
    g_mainDispatcher.poll();
    // Released on the main thread, but after shutdown: no GL call is made, just as for the posted
    // one, so both names outlive their objects.
    later.reset();
    EXPECT_TRUE(glIsTexture(lateId));
    EXPECT_TRUE(glIsTexture(laterId));
    // Started again because TearDown expects running graphics to shut down.
    g_graphics.init();
}

TEST_F(GL, AnimatedTextureLoopsAndStopsOnItsFirstFrame)
{
    ManualClock clock;
    std::vector<ImagePtr> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(std::make_shared<Image>(Size(1, 1)));
    // Three frames of 100 ms, played twice.
    auto animated = std::make_shared<AnimatedTexture>(Size(1, 1), frames, std::vector<uint16_t>{100, 100, 100}, 2);
    animated->create();
    std::vector<uint32_t> shown;
    // Steps of 16 ms imitate a display's frames. Each 100 ms frame changes at the first step at or
    // after its time, so two rounds end well before the last step at 992 ms.
    for (int t = 0; t <= 1000; t += 16) {
        clock.setMillis(t);
        animated->update();
        const uint32_t frame = animated->getCurrentFrame();
        if (shown.empty() || shown.back() != frame)
            shown.push_back(frame);
        // The animated texture lends itself the GL name of its current frame, so whoever draws it
        // needs to know nothing of frames.
        ASSERT_EQ(animated->getId(), animated->getFrames()[frame]->getId());
    }
    // After the second round it returns to frame 0 and stays there.
    EXPECT_EQ(shown, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 0}));
    EXPECT_TRUE(animated->isFinished());

    // A play count of 0 means without end.
    auto endless = std::make_shared<AnimatedTexture>(Size(1, 1), frames, std::vector<uint16_t>{10, 10, 10}, 0);
    endless->create();
    for (int t = 1000; t <= 3000; t += 16) {
        clock.setMillis(t);
        endless->update();
    }
    EXPECT_FALSE(endless->isFinished());

    // Callers' own animations: a fresh timer stays on frame 0 for 50 ms.
    auto pair = std::make_shared<AnimatedTexture>(Size(1, 1), std::vector<ImagePtr>(frames.begin(), frames.begin() + 2),
                                                  std::vector<uint16_t>{50, 50}, 0);
    // Index and timer belong to the caller, so several users can play the same frames, each at its
    // own pace.
    uint32_t index = 0;
    Timer timer;
    clock.advanceMillis(10);
    EXPECT_EQ(pair->getFrame(index, timer), pair->getFrames()[0]);
    clock.advanceMillis(45);
    // 10 + 45 = 55 ms is past the 50 ms of frame 0, so the index moves on.
    EXPECT_EQ(pair->getFrame(index, timer), pair->getFrames()[1]);
    // The timer starts again from zero; the 5 ms beyond the frame's time are not carried over.
    EXPECT_EQ(timer.elapsedMillis(), 0);
}

TEST_F(GL, OversizedTexturesAreRefusedWithTheLoggedError)
{
    g_graphics.setMaxTextureSize(64);
    std::vector<std::string> errors;
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view message, int64_t) {
        if (level == Fw::LogError)
            errors.emplace_back(message);
    });
    // A side exactly at the limit is accepted.
    Texture edge(std::make_shared<Image>(Size(64, 10)));
    EXPECT_EQ(edge.getSize(), Size(64, 10));
    Texture big(std::make_shared<Image>(Size(65, 10)));
    // A refused picture leaves the texture without a valid size, and the check comes in the
    // constructor, before any upload.
    EXPECT_EQ(big.getSize(), Size(-1, -1));
    Texture target(Size(100, 100));
    EXPECT_EQ(target.getId(), 0u);
    auto frames = std::vector<ImagePtr>{std::make_shared<Image>(Size(80, 80))};
    // The whole animation is refused and holds no frames, so the update below has to cope with an
    // empty list.
    AnimatedTexture animated(Size(80, 80), frames, {10}, 0);
    EXPECT_EQ(animated.getFramesCount(), 0u);
    animated.update();
    g_dispatcher.poll(); // the log callback runs as a dispatcher event
    g_logger.setOnLog(nullptr);
    // One error each for the picture, the render target and the animation; the accepted edge case
    // adds none.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("loading texture with size 65x10 failed, the maximum size allowed by the graphics card is 64x64,to prevent crashes"),
              std::string::npos)
        << errors[0];
}

TEST_F(GL, ScriptProgramsLinkWithoutOptionalUniformsAndKeepTheirOwnTime)
{
    ManualClock clock;
    // Starting at two seconds tells the program's own time apart from the clock: it must begin at
    // 0 all the same.
    clock.setMillis(2000);
    std::vector<std::string> errors;
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view message, int64_t) {
        if (level == Fw::LogError)
            errors.emplace_back(message);
    });

    auto broken = std::make_shared<PainterShaderProgram>();
    EXPECT_FALSE(broken->attachSource(GL_FRAGMENT_SHADER, "this is not a shader"));

    auto program = std::make_shared<PainterShaderProgram>();
    ASSERT_TRUE(program->attachSource(GL_VERTEX_SHADER, Painter::vertexShaderWithTexCoords()));
    // The shader leaves out uniforms the painter can set, and linking must accept that. The step()
    // term keeps u_Time in use, so the linker does not drop it; it adds nothing below 1000, and
    // the times here stay under 1.
    ASSERT_TRUE(program->attachSource(GL_FRAGMENT_SHADER, R"(
        varying mediump vec2 v_TexCoord;
        uniform sampler2D u_Tex0;
        uniform float u_Time;
        void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord) + vec4(0.0, 0.0, step(1000.0, u_Time), 0.0); }
    )"));
    ASSERT_TRUE(program->link());

    dir.write("t.png", solidRgbaPng(1, 1, 0x00FF00FF));
    // The fourth request is one too many: three textures stay and the refusal is the second error
    // logged.
    for (int i = 0; i < 4; ++i)
        program->addMultiTexture("/t.png");
    EXPECT_EQ(program->getMultiTextures().size(), 3u);
    EXPECT_TRUE(program->getMultiTextures()[0]->isRepeat());

    auto image = std::make_shared<Image>(Size(1, 1));
    image->getPixels() = {10, 20, 30, 255};
    auto texture = std::make_shared<Texture>(image);
    texture->create();
    auto fb = std::make_shared<FrameBuffer>();
    fb->resize(Size(2, 2));
    fb->bind();
    CoordsBuffer quad;
    quad.addRect(Rect(0, 0, 2, 2), Rect(0, 0, 1, 1));
    g_painter->setShaderProgram(program);
    g_painter->setTexture(texture);
    g_painter->drawCoords(quad);
    // The first draw starts the program's time, so it reads 0 although the clock stands at 2000
    // ms.
    EXPECT_EQ(program->getTime(), 0.0f);
    clock.advanceMillis(500);
    g_painter->drawCoords(quad);
    EXPECT_FLOAT_EQ(program->getTime(), 0.5f);
    // Reads the value back from GL, to show that the new time reached the uniform and not just the
    // object.
    GLfloat uploaded = -1;
    glGetUniformfv(program->getProgramId(), glGetUniformLocation(program->getProgramId(), "u_Time"), &uploaded);
    EXPECT_FLOAT_EQ(uploaded, 0.5f);
    program->link(); // re-linking restarts the program's time
    g_painter->drawCoords(quad);
    EXPECT_EQ(program->getTime(), 0.0f);
    g_painter->setShaderProgram(nullptr);
    g_painter->setTexture(nullptr);
    fb->release();
    // The texel 10, 20, 30, 255 is 0x0A141EFF in hex; it is opaque, so drawing it three times over
    // changes nothing.
    EXPECT_EQ(readTexture(*fb->getTexture()), bytesOf(std::vector<uint32_t>(4, 0x0A141EFF)));

    g_dispatcher.poll();
    g_logger.setOnLog(nullptr);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("failed to compile shader: "), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("cannot add more multi textures to shader, the max is 3"), std::string::npos);
}

// A buffer's texture is made when it is first drawn into, at the size last
// asked for: sizes replaced before that (the window's first size, the map
// view's while the interface settles) and buffers never drawn into cost no
// storage the driver clears. A resize drops the old picture with its old
// texture.
TEST_F(GL, AFrameBufferMakesItsTextureWhenFirstDrawnIntoAtTheLastSize)
{
    // Counts by the running number each texture gets: the two probes are neighbours when nothing
    // is made between them, as in 11 - 10 - 1 = 0, and each texture made by the work widens the
    // gap by one.
    const auto texturesMadeDuring = [](const std::function<void()>& work) {
        const Texture before;
        work();
        const Texture after;
        return after.getUniqueId() - before.getUniqueId() - 1;
    };
    auto fb = std::make_shared<FrameBuffer>();
    EXPECT_FALSE(fb->isValid());
    EXPECT_EQ(texturesMadeDuring([&] {
                  EXPECT_TRUE(fb->resize(Size(6, 4)));
                  // A changed size is reported as true even though the first size was not used
                  // yet.
                  EXPECT_TRUE(fb->resize(Size(3, 2)));
                  EXPECT_FALSE(fb->resize(Size(3, 2)));
              }),
              0u);
    // The buffer counts as valid once it has a size, before any texture exists.
    EXPECT_TRUE(fb->isValid());
    EXPECT_EQ(fb->getSize(), Size(3, 2));

    EXPECT_EQ(texturesMadeDuring([&] {
                  fb->bind();
                  // Green makes the later read-back tell a real clear from fresh storage.
                  glClearColor(0, 1, 0, 1);
                  glClear(GL_COLOR_BUFFER_BIT);
                  // The clear colour is GL state that outlives this buffer, so it is put back to
                  // transparent.
                  glClearColor(0, 0, 0, 0);
                  fb->release();
              }),
              1u);
    ASSERT_TRUE(fb->getTexture());
    EXPECT_EQ(fb->getTexture()->getSize(), Size(3, 2));
    EXPECT_EQ(readTexture(*fb->getTexture()), bytesOf(std::vector<uint32_t>(6, 0x00FF00FF)));

    EXPECT_TRUE(fb->resize(Size(2, 2)));
    // Asking for the texture counts as use too: it is made here, at the new size, without a draw.
    EXPECT_EQ(texturesMadeDuring([&] { EXPECT_EQ(fb->getTexture()->getSize(), Size(2, 2)); }), 1u);
}

TEST_F(GL, FrameBufferWithAColourClearsByBlendingAQuadOverItsContent)
{
    auto fb = std::make_shared<FrameBuffer>();
    fb->resize(Size(2, 1));
    // Bound once without a clear colour, so that the texture exists and later binds meet a buffer
    // that already has content.
    fb->bind();
    fb->release();
    // The red goes straight into the texture, past the painter.
    glBindTexture(GL_TEXTURE_2D, fb->getTexture()->getId());
    const uint8_t red[8] = {255, 0, 0, 255, 255, 0, 0, 255};
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, red);
    fb->setColorClear(Color(0, 0, 255, 128));
    fb->bind();
    fb->release();
    const auto pixels = readTexture(*fb->getTexture());
    // Alpha 128 of 255 keeps about half: red 255 * 127 / 255 = 127 and blue 255 * 128 / 255 = 128.
    // The tolerance of 1 allows for the driver's rounding.
    EXPECT_NEAR(pixels[0], 127, 1);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_NEAR(pixels[2], 128, 1);

    // Destroyed after shutdown: no GL call, the name stays.
    const GLuint name = fb->getId();
    g_graphics.terminate();
    fb.reset();
    // The context still lives, so GL can be asked; the name is still known because the destructor
    // left it alone.
    EXPECT_TRUE(glIsFramebuffer(name));
    g_graphics.init();
}

// The two programs nothing of a first frame draws with are built after it
// (buildDeferredPrograms), or at their first use when that comes earlier:
// never a draw without its program.
TEST_F(GL, ReplaceColourAndLineProgramsAreBuiltAfterTheFirstFrameOrAtFirstUse)
{
    for (const bool builtBeforeUse : {false, true}) {
        SCOPED_TRACE(builtBeforeUse ? "built before their first use" : "built at their first use");
        // Starting graphics again gives a painter whose two programs are not linked, so the second
        // round does not inherit those of the first.
        g_graphics.init();
        EXPECT_FALSE(g_painter->replaceColorProgram()->isLinked());
        EXPECT_FALSE(g_painter->getLineProgram()->isLinked());
        EXPECT_TRUE(g_painter->getTexturedProgram()->isLinked());
        if (builtBeforeUse) {
            g_painter->buildDeferredPrograms();
            EXPECT_TRUE(g_painter->replaceColorProgram()->isLinked());
            EXPECT_TRUE(g_painter->getLineProgram()->isLinked());
        }

        auto fb = std::make_shared<FrameBuffer>();
        fb->resize(Size(4, 4));
        fb->bind();
        // A texture half transparent: the replace program paints only its opaque texels.
        auto image = std::make_shared<Image>(Size(2, 1));
        image->getPixels() = {9, 9, 9, 255, 9, 9, 9, 0};
        auto texture = std::make_shared<Texture>(image);
        texture->create();
        CoordsBuffer quad;
        quad.addRect(Rect(0, 0, 2, 1), Rect(0, 0, 2, 1));
        // Replace writes the program's output as it is, so the pixels read back are not mixed with
        // the buffer's content.
        g_painter->setCompositionMode(Painter::CompositionMode_Replace);
        g_painter->setShaderProgram(g_painter->replaceColorProgram());
        g_painter->setColor(Color(0, 255, 0, 255));
        g_painter->setTexture(texture);
        g_painter->drawCoords(quad);
        g_painter->setShaderProgram(nullptr);
        g_painter->setTexture(nullptr);

        // The line runs through the centres of row 3, at y = 3.5, so rounding cannot move it into
        // a neighbouring row.
        const float line[] = {0.5f, 3.5f, 4.0f, 3.5f};
        g_painter->setColor(Color(255, 0, 0, 255));
        g_painter->drawLine(line, 2, 1);
        g_painter->setCompositionMode(Painter::CompositionMode_Normal);
        fb->release();

        const auto pixels = readTexture(*fb->getTexture());
        const auto at = [&](int x, int y) { return rgbaOf4x4(pixels, x, y); };
        EXPECT_EQ(at(0, 0), 0x00FF00FFu);
        EXPECT_EQ(at(1, 0), 0u);
        // The inner pixels of the line are checked and not its ends, since GL's rules for end
        // pixels leave room for differences.
        EXPECT_EQ(at(1, 3), 0xFF0000FFu);
        EXPECT_EQ(at(2, 3), 0xFF0000FFu);
        // The row above stays empty, which shows that the line is one pixel thick.
        EXPECT_EQ(at(1, 2), 0u);
    }
}
