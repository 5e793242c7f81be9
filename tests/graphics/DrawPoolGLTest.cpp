// Replay of draw pools and the shader manager under a real GL context
// (Mesa, surfaceless EGL).
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <array>
#include <cstring>
#include <optional>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FrameBuffer.h"
#include "graphics/Graphics.h"
#include "image/Image.h"
#include "graphics/Painter.h"
#include "graphics/ShaderManager.h"
#include "graphics/TextureManager.h"
#include "graphics/VertexArray.h"
#include "support/GLContext.h"
#include "support/GraphicsFixtures.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace {

constexpr int kSize = 64;

class DrawPoolGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.isValid()) << context.error();
        clock.setMillis(1000);
        g_graphics.init();
        g_resources.init(program_invocation_name);
        ASSERT_TRUE(g_resources.addSearchPath(dir.path().string() + "/"));
        g_graphics.setViewportSize(Size(kSize, kSize));
        g_drawPool.init(32);
        g_drawPool.get(DrawPoolType::MAP)->getFrameBuffer()->resize(Size(kSize, kSize));
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(kSize, kSize));
        target = std::make_shared<FrameBuffer>();
        target->resize(Size(kSize, kSize));
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view msg, int64_t) {
            if (level >= Fw::LogError)
                errors.emplace_back(msg);
        });
    }
    void TearDown() override
    {
        g_logger.setOnLog(nullptr);
        g_shaders.clear();
        target.reset();
        g_drawPool.terminate();
        g_textures.terminate();
        g_graphics.terminate();
        g_resources.terminate();
    }

    // The main loop's part: every pool replayed and composited in order 0 to 4.
    std::vector<uint8_t> composeFrame()
    {
        target->bind();
        for (int t = 0; t < int(DrawPoolType::LAST); ++t)
            g_drawPool.drawPool(DrawPoolType(t));
        target->release();
        // Read back without bind(), which would clear it.
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, target->getId());
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, Painter::getBoundFramebuffer());
        return pixels;
    }

    // 0xRRGGBB of the pixel at (x, y) counted from the top.
    static uint32_t rgb(const std::vector<uint8_t>& pixels, int x, int y)
    {
        const uint8_t* p = &pixels[(size_t(kSize - 1 - y) * kSize + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    // A pool's frame buffer as its draws left it (the user interface's
    // unless named), read like a composed frame: what lies beyond its
    // draws' reach is in it but is not composited.
    static std::vector<uint8_t> bufferPixels(DrawPoolType type = DrawPoolType::FOREGROUND)
    {
        const auto& fb = g_drawPool.get(type)->getFrameBuffer();
        EXPECT_EQ(fb->getSize(), Size(kSize, kSize));
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, fb->getId());
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, Painter::getBoundFramebuffer());
        return pixels;
    }

    // Marks a pool's frame buffer (the user interface's unless named), so
    // that a replay into it shows.
    static void paintBufferGreen(DrawPoolType type = DrawPoolType::FOREGROUND)
    {
        const auto& fb = g_drawPool.get(type)->getFrameBuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, fb->getId());
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.f, 1.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.f, 0.f, 0.f, 0.f);
        glBindFramebuffer(GL_FRAMEBUFFER, Painter::getBoundFramebuffer());
    }

    bool loggedError(const std::string& text)
    {
        g_dispatcher.poll();
        for (const auto& e : errors)
            if (e.find(text) != std::string::npos)
                return true;
        return false;
    }

    // The frames of a changing recording of pool, its buffer cleared to
    // clear, drawn in part and drawn whole, compared.
    void framesRedrawnInPartMatchWholeRedraws(DrawPoolType pool, const Color& clear);

    GLContext context;
    ManualClock clock;
    TempDir dir;
    FrameBufferPtr target;
    std::vector<std::string> errors;
};

TEST_F(DrawPoolGL, PoolsAreReplayedAndCompositedInOrderZeroToFour)
{
    g_drawPool.preDraw(DrawPoolType::MAP, [] { g_drawPool.addFilledRect(Rect(0, 0, 32, 64), Color::red); });
    g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION,
                       [] { g_drawPool.addFilledRect(Rect(8, 8, 8, 8), Color::green); });
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [] {
        g_drawPool.addFilledRect(Rect(40, 40, 16, 16), Color::blue);
        g_drawPool.addFilledRect(Rect(8, 8, 4, 4), Color::yellow);
    });
    auto pixels = composeFrame();
    EXPECT_EQ(rgb(pixels, 2, 30), 0xFF0000u);
    EXPECT_EQ(rgb(pixels, 14, 14), 0x00FF00u) << "pool 1 over the map";
    EXPECT_EQ(rgb(pixels, 9, 9), 0xFFFF00u) << "the user interface over pool 1";
    EXPECT_EQ(rgb(pixels, 45, 45), 0x0000FFu);
    EXPECT_EQ(rgb(pixels, 60, 5), 0u);
    EXPECT_FALSE(g_drawPool.get(DrawPoolType::FOREGROUND)->shouldRepaint());

    // Unchanged content within the refresh delay: only the cached image is composited.
    clock.advanceMillis(10);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [] {
        g_drawPool.addFilledRect(Rect(40, 40, 16, 16), Color::blue);
        g_drawPool.addFilledRect(Rect(8, 8, 4, 4), Color::yellow);
    });
    EXPECT_FALSE(g_drawPool.get(DrawPoolType::FOREGROUND)->shouldRepaint());
    pixels = composeFrame();
    EXPECT_EQ(rgb(pixels, 45, 45), 0x0000FFu);
}

TEST_F(DrawPoolGL, UnchangedPicturesAreNeitherReplayedNorCompositedAgain)
{
    const auto ui = DrawPoolType::FOREGROUND;
    auto record = [](const Color& color, const std::string& text, const Rect& dest = Rect()) {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
            g_drawPool.addFilledRect(Rect(4, 4, 8, 8), color);
            // Text-like draws: one state, coordinates that differ by content.
            auto coords = std::make_shared<CoordsBuffer>();
            for (size_t i = 0; i < text.size(); ++i)
                coords->addRect(Rect(20 + int(i) * 4, 20, 3, int(text[i] - 'a') + 1));
            g_drawPool.addTexturedCoordsBuffer(nullptr, coords, Color::white);
        }, nullptr, dest);
    };
    record(Color::blue, "abc");
    EXPECT_TRUE(g_drawPool.takeRecording(ui)) << "never composited";
    g_drawPool.composite(ui);
    EXPECT_FALSE(g_drawPool.takeRecording(ui)) << "nothing new";

    // The refresh delay records the same picture again: taken, not replayed.
    paintBufferGreen();
    clock.advanceMillis(150);
    record(Color::blue, "abc");
    ASSERT_TRUE(g_drawPool.get(ui)->shouldRepaint());
    EXPECT_FALSE(g_drawPool.takeRecording(ui));
    EXPECT_FALSE(g_drawPool.get(ui)->shouldRepaint()) << "the recording is taken, so recording goes on";
    EXPECT_EQ(rgb(composeFrame(), 20, 8), 0x00FF00u) << "the frame buffer was not drawn again";

    // A change of colour, or of coordinates within one state (another text),
    // is a new picture: the frame buffer is redrawn where it changed, and
    // only there.
    for (const auto& [color, text, changed] :
         {std::tuple{Color::red, "abc", Point(6, 6)}, std::tuple{Color::red, "abd", Point(29, 22)}}) {
        paintBufferGreen();
        clock.advanceMillis(150);
        record(color, text);
        EXPECT_TRUE(g_drawPool.takeRecording(ui)) << text;
        g_drawPool.composite(ui);
        const auto pixels = composeFrame();
        EXPECT_EQ(rgb(pixels, changed.x, changed.y), text == std::string("abc") ? 0xFF0000u : 0xFFFFFFu)
            << text << ": redrawn where it changed";
        EXPECT_EQ(rgb(pixels, 20, 8), 0x00FF00u) << text << ": left as it was elsewhere";
    }

    // A forced repaint (an animated texture's next frame) always counts.
    clock.advanceMillis(150);
    g_drawPool.repaint(ui);
    record(Color::red, "abd");
    EXPECT_TRUE(g_drawPool.takeRecording(ui));
    g_drawPool.composite(ui);

    // Moving where the image is composited changes the picture too.
    clock.advanceMillis(150);
    record(Color::red, "abd", Rect(0, 0, 32, 32));
    EXPECT_TRUE(g_drawPool.takeRecording(ui));
}

// What an action does is not in the recording: a recording holding one is a
// new picture every time, unless the action has a key, and then only when
// the key changes; in a pool with a frame buffer that buffer is then redrawn
// whole, since the action may reach anywhere.
TEST_F(DrawPoolGL, AnActionWithAKeyMakesANewPictureOnlyWhenTheKeyChanges)
{
    // Times each pool's action ran.
    std::array<int, size_t(DrawPoolType::LAST)> runs{};
    const auto record = [&runs](DrawPoolType type, std::optional<uint64_t> key) {
        g_drawPool.preDraw(type, [&] {
            g_drawPool.addAction([&runs, type] { ++runs[size_t(type)]; }, DrawOrder::FIRST, key);
            g_drawPool.addFilledRect(Rect(4, 4, 8, 8), Color::red);
        }, nullptr, Rect(), Rect(), Color::alpha, true);
    };
    const auto light = DrawPoolType::LIGHT;
    record(light, 1);
    EXPECT_TRUE(g_drawPool.takeRecording(light)) << "never composited";
    g_drawPool.composite(light);
    record(light, 1);
    EXPECT_FALSE(g_drawPool.takeRecording(light)) << "the same key";
    g_drawPool.composite(light);
    record(light, 2);
    EXPECT_TRUE(g_drawPool.takeRecording(light)) << "a new key";
    g_drawPool.composite(light);
    EXPECT_EQ(runs[size_t(light)], 3) << "a pool drawn straight to the window runs its actions with each composite";
    for (int i = 0; i < 2; ++i) {
        record(light, std::nullopt);
        EXPECT_TRUE(g_drawPool.takeRecording(light)) << "no key";
        g_drawPool.composite(light);
    }

    const auto ui = DrawPoolType::FOREGROUND;
    record(ui, 1);
    composeFrame();
    EXPECT_EQ(runs[size_t(ui)], 1);
    paintBufferGreen();
    record(ui, 1);
    EXPECT_FALSE(g_drawPool.takeRecording(ui)) << "the same key";
    EXPECT_EQ(rgb(composeFrame(), 60, 60), 0x00FF00u) << "the frame buffer was not drawn again";
    EXPECT_EQ(runs[size_t(ui)], 1);
    record(ui, 2);
    EXPECT_TRUE(g_drawPool.takeRecording(ui)) << "a new key";
    const auto pixels = composeFrame();
    EXPECT_EQ(rgb(pixels, 60, 60), 0u) << "drawn again whole, far from what the draws touch";
    EXPECT_EQ(rgb(pixels, 6, 6), 0xFF0000u);
    EXPECT_EQ(runs[size_t(ui)], 2);
}

// A capture into a temporary frame buffer (a thing widget's) is in the
// recording as what is drawn into it and where it goes: recorded again the
// same, it is no new picture; a change inside it or of its place is one.
TEST_F(DrawPoolGL, AFrameBufferCaptureMakesANewPictureOnlyWhenWhatItHoldsOrWhereItGoesChanges)
{
    const auto ui = DrawPoolType::FOREGROUND;
    const auto record = [](const Color& inside, const Rect& dest) {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
            g_drawPool.addFilledRect(Rect(40, 40, 8, 8), Color::blue);
            g_drawPool.bindFrameBuffer(Size(8, 8));
            g_drawPool.addFilledRect(Rect(0, 0, 8, 8), inside);
            g_drawPool.releaseFrameBuffer(dest);
        }, nullptr, Rect(), Rect(), Color::alpha, true);
    };
    record(Color::red, Rect(4, 4, 16, 16));
    EXPECT_TRUE(g_drawPool.takeRecording(ui)) << "never composited";
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0xFF0000u);
    paintBufferGreen();
    record(Color::red, Rect(4, 4, 16, 16));
    EXPECT_FALSE(g_drawPool.takeRecording(ui)) << "the same capture";
    EXPECT_EQ(rgb(composeFrame(), 60, 60), 0x00FF00u) << "the frame buffer was not drawn again";
    record(Color::white, Rect(4, 4, 16, 16));
    EXPECT_TRUE(g_drawPool.takeRecording(ui)) << "another colour inside";
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0xFFFFFFu);
    record(Color::white, Rect(24, 4, 16, 16));
    EXPECT_TRUE(g_drawPool.takeRecording(ui)) << "another place";
    EXPECT_EQ(rgb(composeFrame(), 30, 10), 0xFFFFFFu);
}

// A buffer redrawn around a change replays no capture drawn back wholly
// elsewhere (a thing widget beside a blinking caret): its buffer is bound,
// cleared and drawn for nothing, three scenes instead of one on the software
// renderer. One drawn back near the change, or over the whole target, is.
TEST_F(DrawPoolGL, ARedrawAroundAChangeLeavesOutCapturesDrawnBackElsewhere)
{
    const auto ui = DrawPoolType::FOREGROUND;
    const Rect caret(4, 4, 1, 10);
    int captureReplays = 0;
    bool caretOn = false;
    Rect dest(40, 40, 16, 16);
    Point moved;
    const auto record = [&] {
        g_drawPool.preDraw(ui, [&] {
            g_drawPool.addFilledRect(Rect(0, 0, kSize, kSize), Color::blue);
            g_drawPool.pushTransformMatrix();
            g_drawPool.translate(moved);
            g_drawPool.bindFrameBuffer(Size(8, 8));
            g_drawPool.addAction([&] { ++captureReplays; }, DrawOrder::FIRST, 7);
            g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::red);
            g_drawPool.releaseFrameBuffer(dest);
            g_drawPool.popTransformMatrix();
            if (caretOn)
                g_drawPool.addFilledRect(caret, Color::white);
        });
    };
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool replayed;
        Point red;          // a pixel the capture shows
        uint32_t caretRgb;  // what the caret's pixel shows
    };
    const uint32_t white = 0xFFFFFF, blue = 0x0000FF, red = 0xFF0000;
    const std::vector<Step> steps = {
        {"the first frame", [] {}, true, {48, 48}, blue},
        {"the caret shown", [&] { caretOn = true; }, false, {48, 48}, white},
        {"the caret hidden", [&] { caretOn = false; }, false, {48, 48}, blue},
        {"the capture moved next to the caret", [&] { moved = Point(-34, -36); }, true, {10, 8}, blue},
        {"the caret shown beside it", [&] { caretOn = true; }, true, {10, 8}, white},
        {"the capture moved away again", [&] { moved = Point(); }, true, {48, 48}, white},
        {"the caret hidden", [&] { caretOn = false; }, false, {48, 48}, blue},
        {"the capture drawn over the whole target", [&] { dest = Rect(); }, true, {30, 30}, red},
        {"the caret shown over it", [&] { caretOn = true; }, true, {30, 30}, white},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        clock.advanceMillis(150);
        step.change();
        const int before = captureReplays;
        record();
        const auto pixels = composeFrame();
        EXPECT_EQ(captureReplays > before, step.replayed);
        EXPECT_EQ(rgb(pixels, step.red.x, step.red.y), red);
        EXPECT_EQ(rgb(pixels, 4, 8), step.caretRgb);
    }
}

// A capture drawn back where the picture around it changed (an outfit in a
// list row whose frame changes colour) is redrawn with all it holds: the
// area limits where its buffer is drawn back, not what is drawn into the
// buffer, whose own coordinates the area's would miss. The captures share
// their buffer: one that held nothing new would show another's picture.
TEST_F(DrawPoolGL, ACaptureRedrawnAroundAChangeShowsWhatItHolds)
{
    const auto ui = DrawPoolType::FOREGROUND;
    const auto record = [&](int frame) {
        g_drawPool.preDraw(ui, [&] {
            g_drawPool.addFilledRect(Rect(0, 0, kSize, kSize), Color::blue);
            g_drawPool.addBoundingRect(Rect(38, 38, 20, 20), frame % 2 ? Color::yellow : Color::white, 1);
            g_drawPool.bindFrameBuffer(Size(8, 8));
            g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::red);
            g_drawPool.releaseFrameBuffer(Rect(40, 40, 16, 16));
            g_drawPool.bindFrameBuffer(Size(8, 8));
            g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::green);
            g_drawPool.releaseFrameBuffer(Rect(4, 4, 8, 8));
        });
    };
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        clock.advanceMillis(150);
        record(frame);
        const auto pixels = composeFrame();
        EXPECT_EQ(rgb(pixels, 38, 38), frame % 2 ? 0xFFFF00u : 0xFFFFFFu);
        EXPECT_EQ(rgb(pixels, 48, 48), 0xFF0000u) << "the capture's own picture";
        EXPECT_EQ(rgb(pixels, 8, 8), 0x00FF00u);
    }
}

// A recording published while the main thread composites a frame waits
// for the frame's end: the frame shows what its takes found, and the next
// frame's take finds the new recording.
TEST_F(DrawPoolGL, ARecordingPublishedWhileAFrameIsCompositedShowsInTheNextFrame)
{
    const auto pool = DrawPoolType::CREATURE_INFORMATION;
    const auto record = [pool](const Color& color, const std::function<void()>& recorded = nullptr) {
        g_drawPool.preDraw(pool, [&] {
            g_drawPool.addFilledRect(Rect(8, 8, 8, 8), color);
            if (recorded)
                recorded();
        }, nullptr, Rect(), Rect(), Color::alpha, true);
    };
    record(Color::red);
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0xFF0000u);

    std::unique_lock frame(g_drawPool.getFrameMutex());
    std::promise<void> recorded;
    std::thread drawThread([&] { record(Color::blue, [&] { recorded.set_value(); }); });
    ASSERT_EQ(recorded.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(g_drawPool.takeRecording(pool)) << "the new recording waits for the frame's end";
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0xFF0000u) << "the frame composites what it took";
    frame.unlock();
    drawThread.join();
    EXPECT_TRUE(g_drawPool.takeRecording(pool));
    g_drawPool.composite(pool);
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0x0000FFu);
}

// The recordings of one pass of the draw loop are taken together: a frame
// taken during the pass shows none of them (a creature on the map without
// its name and bars), the first frame after it shows them all. Recordings
// made outside a pass are taken at once.
TEST_F(DrawPoolGL, ThePoolsOfAPassAreTakenTogetherOnceThePassHasEnded)
{
    const auto record = [](DrawPoolType pool, const Color& color) {
        g_drawPool.preDraw(pool, [color] { g_drawPool.addFilledRect(Rect(8, 8, 8, 8), color); });
    };
    record(DrawPoolType::MAP, Color::red);
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0xFF0000u) << "outside a pass";

    g_drawPool.beginPass();
    record(DrawPoolType::MAP, Color::blue);
    EXPECT_FALSE(g_drawPool.takeRecording(DrawPoolType::MAP)) << "the pass goes on";
    record(DrawPoolType::CREATURE_INFORMATION, Color::green);
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0xFF0000u) << "neither pool shows the pass yet";
    g_drawPool.endPass();
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0x00FF00u) << "both, the layer over the map";
    g_drawPool.get(DrawPoolType::CREATURE_INFORMATION)->setEnable(false);
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0x0000FFu) << "the map of the same pass under it";

    // A pass begun while the last one's recordings wait records none of the
    // map's layers, though they are taken in the middle of it.
    g_drawPool.beginPass();
    record(DrawPoolType::MAP, Color::white);
    g_drawPool.endPass();
    g_drawPool.beginPass();
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0xFFFFFFu) << "the last pass, taken";
    record(DrawPoolType::MAP, Color::green);
    g_drawPool.endPass();
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0xFFFFFFu) << "a pass that began with it waiting";
    g_drawPool.beginPass();
    record(DrawPoolType::MAP, Color::green);
    g_drawPool.endPass();
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0x00FF00u) << "the next pass";

    record(DrawPoolType::MAP, Color::red);
    EXPECT_EQ(rgb(composeFrame(), 10, 10), 0xFF0000u) << "outside a pass again";
}

// Four red squares in row y of the interface's pool, one draw of 48 floats
// (worth a GL buffer).
std::vector<float> squaresAt(int y)
{
    VertexArray squares;
    for (int i = 0; i < 4; ++i)
        squares.addRect(Rect(4 + 12 * i, y, 8, 8));
    return {squares.vertices(), squares.vertices() + squares.floatCount()};
}

void recordSquaresAt(int y)
{
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [y] {
        for (int i = 0; i < 4; ++i)
            g_drawPool.addFilledRect(Rect(4 + 12 * i, y, 8, 8), Color::red);
    });
}

// Writes the squares of row y into the GL buffer of a draw's vertices,
// behind the pool's back.
void overwriteVertexBuffer(const CoordsBuffer& coords, int y)
{
    const std::vector<float> moved = squaresAt(y);
    glBindBuffer(GL_ARRAY_BUFFER, coords.getVertexArray().bufferId());
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(moved.size() * sizeof(float)), moved.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// A draw recorded with the vertices its coordinate buffer held before (the
// buffers come back every second recording) draws from the GL buffer they
// were uploaded to: nothing is copied to the driver again. Overwritten
// behind the pool's back, that buffer shows what it holds; vertices that
// changed are uploaded again.
TEST_F(DrawPoolGL, ADrawRecordedAgainWithTheSameVerticesIsNotCopiedAgain)
{
    const DrawPool& pool = *g_drawPool.get(DrawPoolType::FOREGROUND);
    recordSquaresAt(4);
    EXPECT_EQ(rgb(composeFrame(), 6, 6), 0xFF0000u);
    const CoordsBufferPtr first = pool.getRenderList().front().coords;
    ASSERT_NE(first->getVertexArray().bufferId(), 0u);
    recordSquaresAt(4);
    composeFrame();
    overwriteVertexBuffer(*first, 24);

    recordSquaresAt(4);
    ASSERT_EQ(pool.getRenderList().front().coords, first);
    composeFrame();
    auto pixels = bufferPixels();
    EXPECT_EQ(rgb(pixels, 6, 26), 0xFF0000u) << "drawn from the buffer as it was left";
    EXPECT_EQ(rgb(pixels, 6, 6), 0u);

    recordSquaresAt(40);
    composeFrame();
    recordSquaresAt(40);
    ASSERT_EQ(pool.getRenderList().front().coords, first);
    composeFrame();
    pixels = bufferPixels();
    EXPECT_EQ(rgb(pixels, 6, 42), 0xFF0000u) << "new vertices, uploaded";
    EXPECT_EQ(rgb(pixels, 6, 26), 0u);
}

class DrawPoolGLCheckDeathTest : public DrawPoolGL
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        setenv("ZANTOR_CHECK_PARTIAL_REDRAWS", "1", 1);
        DrawPoolGL::SetUp();
    }
    void TearDown() override
    {
        DrawPoolGL::TearDown();
        unsetenv("ZANTOR_CHECK_PARTIAL_REDRAWS");
    }
};

// The checking mode redraws every buffer's recording from the vertices in
// memory too: a GL buffer that holds other vertices than its draw's ends the
// program.
TEST_F(DrawPoolGLCheckDeathTest, AGLBufferThatHoldsOtherVerticesThanItsDrawEndsTheProgram)
{
    const DrawPool& pool = *g_drawPool.get(DrawPoolType::FOREGROUND);
    recordSquaresAt(4);
    composeFrame();
    const CoordsBufferPtr first = pool.getRenderList().front().coords;
    recordSquaresAt(4);
    composeFrame();
    recordSquaresAt(4);
    EXPECT_EQ(rgb(composeFrame(), 6, 6), 0xFF0000u) << "the same vertices, drawn from the buffer";
    recordSquaresAt(4);
    composeFrame();
    overwriteVertexBuffer(*first, 24);
    recordSquaresAt(4);
    EXPECT_EXIT(composeFrame(), testing::ExitedWithCode(255),
                "pool 4 redrawn from the vertices its GL buffers hold differs from a redraw from its recording's own");
}

// A frame buffer given a new size has lost its picture: the window is drawn
// again at once wherever the buffer is shown, and the next recording repaints the buffer whole even
// when it records the same picture.
TEST_F(DrawPoolGL, APoolGivenANewSizeIsDrawnAgainWholeAndRepainted)
{
    const auto ui = DrawPoolType::FOREGROUND;
    const auto record = [] { g_drawPool.preDraw(DrawPoolType::FOREGROUND, [] { g_drawPool.addFilledRect(Rect(4, 4, 8, 8), Color::red); }); };
    record();
    EXPECT_EQ(rgb(composeFrame(), 6, 6), 0xFF0000u);
    DrawPool* pool = g_drawPool.get(ui);
    pool->resize(Size(kSize, kSize));
    EXPECT_FALSE(g_drawPool.takeRecording(ui)) << "the same size keeps the picture";

    pool->resize(Size(kSize, kSize / 2));
    EXPECT_TRUE(g_drawPool.takeRecording(ui)) << "the old picture is gone";
    EXPECT_EQ(g_drawPool.windowDamage(), Rect(Point(0, 0), g_painter->getResolution()))
        << "drawn again over the whole of where it is shown: the window";
    g_drawPool.composite(ui);
    EXPECT_TRUE(g_drawPool.canRepaint(ui)) << "the next recording repaints the buffer";
    paintBufferGreen();
    record();
    EXPECT_TRUE(g_drawPool.takeRecording(ui)) << "the same picture, replayed into the new buffer";
    g_drawPool.composite(ui);
    // The half-height buffer is stretched over the whole target.
    const auto pixels = composeFrame();
    EXPECT_EQ(rgb(pixels, 6, 12), 0xFF0000u);
    EXPECT_EQ(rgb(pixels, 60, 60), 0u) << "cleared before the replay, not left green";
}

// A buffer's pixels are undefined until something is drawn into it (a new
// texture may hold old memory, here painted green behind the pools' back):
// neither the map's buffer, never recorded on the login screen, nor the
// interface's before its first recording or after a new size is shown.
TEST_F(DrawPoolGL, ABufferIsShownOnlyOnceSomethingWasDrawnIntoIt)
{
    const auto ui = DrawPoolType::FOREGROUND;
    paintBufferGreen(DrawPoolType::MAP);
    paintBufferGreen(ui);
    EXPECT_EQ(rgb(composeFrame(), 30, 30), 0u) << "neither buffer drawn into yet";

    g_drawPool.preDraw(ui, [] { g_drawPool.addFilledRect(Rect(4, 4, 8, 8), Color::red); });
    auto pixels = composeFrame();
    EXPECT_EQ(rgb(pixels, 6, 6), 0xFF0000u);
    EXPECT_EQ(rgb(pixels, 30, 30), 0u) << "the map's buffer is still not shown";

    g_drawPool.get(ui)->resize(Size(kSize, kSize / 2));
    paintBufferGreen(ui);
    pixels = composeFrame();
    EXPECT_EQ(rgb(pixels, 6, 6), 0u) << "the picture went with the old texture";
    EXPECT_EQ(rgb(pixels, 30, 30), 0u);
    clock.advanceMillis(150);
    g_drawPool.preDraw(ui, [] { g_drawPool.addFilledRect(Rect(4, 4, 8, 8), Color::red); });
    EXPECT_EQ(rgb(composeFrame(), 6, 12), 0xFF0000u) << "shown again once redrawn, stretched over the target";
}

// Every frame starts from the same nothing in all four channels, though
// nothing drawn to the window writes its alpha: a clear that kept one
// channel would be drawn as a quad instead of the driver's fast clear.
TEST_F(DrawPoolGL, EveryFrameStartsFromTransparentBlackInAllFourChannels)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target->getId());
    Painter::setBoundFramebuffer(target->getId());
    g_painter->setResolution(Size(kSize, kSize), Painter::makeProjectionMatrix(Size(kSize, kSize)));
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.f, 1.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    g_drawPool.compositeAll(false, true);
    std::array<uint8_t, 4> pixel{};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    EXPECT_EQ(pixel, (std::array<uint8_t, 4>{0, 0, 0, 0}));
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_FALSE(mask[3]) << "what is drawn after the clear still leaves the alpha as it is";
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Painter::setBoundFramebuffer(0);
}

// A buffer redrawn where its recording changed shows, frame after frame,
// what a whole redraw shows: a blinking caret, a rect that moves across
// clipped and textured draws, a colour change, a draw that comes and goes, a
// translucent draw over others, a mark over a thing drawn through a capture
// far from the capture buffer's corner; in the user-interface buffer, cleared
// transparent, and in the map's, cleared to an opaque colour or to a
// translucent one (which blends over the old picture).
TEST_F(DrawPoolGL, FramesRedrawnWhereTheyChangedShowWhatWholeRedrawsShow)
{
    struct Buffer
    {
        const char* what;
        DrawPoolType pool;
        Color clear;
    };
    for (const Buffer& buffer : {Buffer{"the interface's", DrawPoolType::FOREGROUND, Color::alpha},
                                 Buffer{"the map's, opaque", DrawPoolType::MAP, Color::black},
                                 Buffer{"the map's, translucent", DrawPoolType::MAP, Color(0, 0, 0, 128)}}) {
        SCOPED_TRACE(buffer.what);
        framesRedrawnInPartMatchWholeRedraws(buffer.pool, buffer.clear);
    }
}

void DrawPoolGL::framesRedrawnInPartMatchWholeRedraws(DrawPoolType pool, const Color& clear)
{
    auto image = std::make_shared<Image>(Size(4, 4));
    for (size_t i = 0; i < 16; ++i) {
        uint8_t* p = image->getPixels().data() + i * 4;
        p[0] = uint8_t(i * 16), p[1] = uint8_t(255 - i * 16), p[2] = 128, p[3] = 255;
    }
    const auto texture = std::make_shared<Texture>(image);
    const auto recordFrame = [&](int frame) {
        g_drawPool.preDraw(pool, [&] {
            g_drawPool.addTexturedRect(Rect(0, 0, 64, 64), texture, Rect(0, 0, 4, 4));
            g_drawPool.addFilledRect(Rect(8, 8, 48, 20), frame % 5 == 3 ? Color::red : Color::blue);
            g_drawPool.setClipRect(Rect(10, 10, 30, 14));
            g_drawPool.addFilledRect(Rect(frame * 3 % 40, 12, 12, 12), Color::green);
            g_drawPool.resetClipRect();
            if (frame % 2 == 0)
                g_drawPool.addFilledRect(Rect(20, 40, 1, 10), Color::white); // the caret
            if (frame % 7 < 3)
                g_drawPool.addBoundingRect(Rect(30, 30, 20, 20), Color::yellow, 2);
            g_drawPool.addFilledRect(Rect(frame * 5 % 50, 36, 10, 10), Color(255, 255, 255, 100));
            // Moved by the pool's transform, as a scrolled panel is.
            g_drawPool.pushTransformMatrix();
            g_drawPool.translate(frame % 3 * 7, 50);
            g_drawPool.addFilledRect(Rect(2, 2, 6, 6), Color::teal);
            g_drawPool.popTransformMatrix();
            // Two things drawn through captures, as item widgets are: one
            // away from the buffer's corner, under a mark that comes and
            // goes; the other drawn last, which its buffer then holds.
            g_drawPool.bindFrameBuffer(Size(8, 8));
            g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::red);
            g_drawPool.releaseFrameBuffer(Rect(44, 44, 12, 12));
            if (frame % 4 == 1)
                g_drawPool.addFilledRect(Rect(48, 48, 3, 3), Color::white);
            g_drawPool.bindFrameBuffer(Size(8, 8));
            g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::green);
            g_drawPool.releaseFrameBuffer(Rect(2, 56, 6, 6));
        }, nullptr, Rect(), Rect(), clear);
    };
    constexpr int Frames = 24;
    const auto run = [&](bool whole) {
        std::vector<std::vector<uint8_t>> frames;
        for (int frame = 0; frame < Frames; ++frame) {
            clock.advanceMillis(150);
            if (whole)
                g_drawPool.repaint(pool);
            recordFrame(frame);
            frames.push_back(composeFrame());
        }
        return frames;
    };
    const auto restartPools = [] {
        g_drawPool.terminate();
        g_drawPool.init(32);
        g_drawPool.get(DrawPoolType::MAP)->getFrameBuffer()->resize(Size(kSize, kSize));
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(kSize, kSize));
    };
    restartPools();
    const auto inPart = run(false);
    restartPools();
    const auto whole = run(true);
    for (int frame = 0; frame < Frames; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(inPart[frame].size(), whole[frame].size());
        int differing = 0;
        for (size_t i = 0; i < whole[frame].size(); i += 4)
            differing += std::memcmp(&inPart[frame][i], &whole[frame][i], 4) != 0;
        EXPECT_EQ(differing, 0);
        if (frame > 0) {
            EXPECT_NE(whole[frame], whole[frame - 1]) << "every frame changes something";
        }
    }
}

// Where the window must be drawn again after a frame's recordings: around a
// blinking caret of the interface pool (scaled as the pool's buffer is drawn
// to the window) or a tile of the map that changed under its opaque clear;
// over a buffer's whole destination, and the one it leaves, when it is drawn
// elsewhere, in another colour, from another part of it (the map while a
// step goes on) or redrawn whole (a change under a translucent clear);
// around what changed in a layer over the map (its buffer covers the window
// one to one, which is drawn again whole once the buffer is made); inside the
// clip rect of a draw that reaches past it; nowhere
// when nothing changed, and anywhere when that is not
// known: the first frame, a pool drawn straight to the window that changed,
// the interface pool switched off or on.
TEST_F(DrawPoolGL, TheWindowIsDrawnAgainOnlyAroundWhatChanged)
{
    const auto ui = DrawPoolType::FOREGROUND;
    const Rect caret(20, 40, 1, 10);
    struct Step
    {
        const char* what;
        std::function<void()> change;
        // The damage: none (anywhere), nowhere (an invalid rect), or a rect
        // holding this one and at most 8 pixels more each side.
        enum { Anywhere, Nowhere, Around } expected;
        Rect around;
    };
    Rect dest;
    bool caretOn = false;
    // Blocks drawn past the widget they are clipped to, as the minimap's are.
    const Rect minimap(40, 4, 16, 16);
    Color blocks = Color::teal;
    // The light pool is drawn straight to the window, as its recorder does.
    const auto recordLight = [](const Rect& r) {
        g_drawPool.preDraw(DrawPoolType::LIGHT, [r] { g_drawPool.addFilledRect(r); }, nullptr, Rect(), Rect(), Color::alpha,
                           true);
    };
    const auto recordInformation = [](const Rect& r) {
        g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION, [r] { g_drawPool.addFilledRect(r, Color::green); });
    };
    const auto recordUi = [&] {
        g_drawPool.preDraw(ui, [&] {
            g_drawPool.addFilledRect(Rect(0, 0, kSize, kSize), Color::blue);
            g_drawPool.addFilledRect(Rect(4, 4, 30, 8), Color::green);
            if (caretOn)
                g_drawPool.addFilledRect(caret, Color::white);
            g_drawPool.setClipRect(minimap);
            g_drawPool.addFilledRect(Rect(24, 0, 40, 40), blocks);
            g_drawPool.resetClipRect();
        }, nullptr, dest);
    };
    // The map's buffer, cleared to mapClear, with a tile whose picture
    // changes (an animation's phase) between others and a keyed action after
    // them (its composite's hooks), as the map view records it.
    const Rect tile(32, 16, 8, 8);
    Color mapClear = Color::black;
    Color tileColor = Color::red;
    Rect mapDest, mapSrc;
    const auto recordMap = [&] {
        g_drawPool.preDraw(DrawPoolType::MAP, [&] {
            g_drawPool.addFilledRect(Rect(0, 0, kSize, kSize / 2), Color::green);
            g_drawPool.addFilledRect(tile, tileColor);
            g_drawPool.addFilledRect(Rect(0, kSize / 2, kSize, kSize / 2), Color::teal);
        }, [] { g_drawPool.addAction([] {}, DrawOrder::FIRST, 7); }, mapDest, mapSrc, mapClear);
    };
    const Rect whole(0, 0, kSize, kSize);
    const std::vector<Step> steps = {
        {"the first frame", [] {}, Step::Anywhere, {}},
        {"the same recording", [] {}, Step::Nowhere, {}},
        {"the caret shown", [&] { caretOn = true; }, Step::Around, caret},
        {"the caret hidden", [&] { caretOn = false; }, Step::Around, caret},
        {"a draw straight to the window", [&] { recordLight(Rect(1, 1, 4, 4)); }, Step::Anywhere, {}},
        {"that draw again", [&] { recordLight(Rect(1, 1, 4, 4)); }, Step::Nowhere, {}},
        {"a creature's bar over the map, its buffer made", [&] { recordInformation(Rect(20, 20, 27, 4)); },
         Step::Around, whole},
        {"the bar moved", [&] { recordInformation(Rect(22, 20, 27, 4)); }, Step::Around, Rect(20, 20, 29, 4)},
        {"the same bar", [&] { recordInformation(Rect(22, 20, 27, 4)); }, Step::Nowhere, {}},
        {"blocks drawn past their clip rect, changed", [&] { blocks = Color::red; }, Step::Around, minimap},
        {"the interface drawn twice as large", [&] { dest = Rect(0, 0, 2 * kSize, 2 * kSize); }, Step::Around,
         Rect(0, 0, 2 * kSize, 2 * kSize)},
        {"the caret shown there", [&] { caretOn = true; }, Step::Around, Rect(40, 80, 2, 20)},
        {"the interface switched off", [&] { g_drawPool.get(ui)->setEnable(false); }, Step::Anywhere, {}},
        {"still off", [] {}, Step::Nowhere, {}},
        {"switched on again", [&] { g_drawPool.get(ui)->setEnable(true); }, Step::Anywhere, {}},
        {"a tile of the map under its opaque clear", [&] { tileColor = Color::yellow; }, Step::Around, tile},
        {"the map's clear made translucent", [&] { mapClear = Color(0, 0, 0, 128); }, Step::Around, whole},
        {"a tile of the map under a translucent clear", [&] { tileColor = Color::red; }, Step::Around, whole},
        {"the map drawn in a part of the window",
         [&] {
             mapDest = Rect(8, 8, 32, 32);
             mapSrc = Rect(0, 0, 32, 32);
         },
         Step::Around, whole},
        {"the map shown from a pixel further", [&] { mapSrc = Rect(1, 0, 32, 32); }, Step::Around, Rect(8, 8, 32, 32)},
        {"shown from there again", [] {}, Step::Nowhere, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        clock.advanceMillis(150);
        step.change();
        recordUi();
        recordMap();
        for (int t = 0; t < int(DrawPoolType::LAST); ++t)
            g_drawPool.takeRecording(DrawPoolType(t));
        // Asked as the main loop asks, with the window's target bound.
        target->bind();
        const std::optional<Rect> damage = g_drawPool.windowDamage();
        for (int t = 0; t < int(DrawPoolType::LAST); ++t)
            g_drawPool.composite(DrawPoolType(t));
        target->release();
        switch (step.expected) {
            case Step::Anywhere:
                EXPECT_FALSE(damage.has_value()) << (damage ? damage->width() : 0);
                break;
            case Step::Nowhere:
                ASSERT_TRUE(damage.has_value());
                EXPECT_FALSE(damage->isValid());
                break;
            case Step::Around:
                ASSERT_TRUE(damage.has_value());
                EXPECT_TRUE(damage->contains(step.around)) << damage->left() << "," << damage->top() << " "
                                                           << damage->width() << "x" << damage->height();
                EXPECT_TRUE(Rect(step.around.left() - 8, step.around.top() - 8, step.around.width() + 16,
                                 step.around.height() + 16)
                                .contains(*damage))
                    << damage->left() << "," << damage->top() << " " << damage->width() << "x" << damage->height();
                break;
        }
    }
}

// A buffer shown from another part of it with the same recording (the map's
// while a step goes on) shows something new: the draw loop must not rest.
TEST_F(DrawPoolGL, ABufferShownFromAnotherPartOfItIsANewPicture)
{
    Rect src(0, 0, 32, 32);
    const auto recordMap = [&] {
        g_drawPool.preDraw(DrawPoolType::MAP, [] { g_drawPool.addFilledRect(Rect(0, 0, kSize, kSize), Color::green); },
                           nullptr, Rect(0, 0, 32, 32), src, Color::black);
        return g_drawPool.takeRecording(DrawPoolType::MAP);
    };
    recordMap();
    g_drawPool.composite(DrawPoolType::MAP);
    const uint64_t before = g_drawPool.getNewPictureCount();
    src = Rect(1, 0, 32, 32);
    EXPECT_TRUE(recordMap()) << "the window is drawn again";
    EXPECT_EQ(g_drawPool.getNewPictureCount(), before + 1);
    g_drawPool.composite(DrawPoolType::MAP);
    EXPECT_FALSE(recordMap()) << "shown from there again";
    EXPECT_EQ(g_drawPool.getNewPictureCount(), before + 1);
}

// The interface's buffer is not composited where its recording leaves it
// wholly transparent (its window onto the map: a replacing fill of no
// colour that nothing drawn later reaches), and the window shows there what
// the pools under it show; a fill that is not such a clear, or a draw that
// reaches it later, is composited as any draw.
TEST_F(DrawPoolGL, TheInterfaceIsNotCompositedWhereItsRecordingLeavesItClear)
{
    const Rect hole(16, 16, 32, 32);
    const auto clearHole = [&hole] {
        g_drawPool.setCompositionMode(Painter::CompositionMode_Replace, true);
        g_drawPool.addFilledRect(hole, Color::alpha);
    };
    struct Probe
    {
        Point at;
        uint32_t rgb;
    };
    struct Case
    {
        const char* what;
        std::function<void()> record; // after the interface's blue background
        std::optional<Rect> transparent;
        std::vector<Probe> probes;
    };
    constexpr uint32_t Blue = 0x0000FFu, Green = 0x00FF00u, Red = 0xFF0000u;
    const std::vector<Case> cases = {
        {"a rect cleared", clearHole, hole, {{{20, 20}, Green}, {{47, 47}, Green}, {{48, 48}, Blue}, {{4, 4}, Blue}}},
        {"moved by whole pixels",
         [&] {
             g_drawPool.pushTransformMatrix();
             g_drawPool.translate(4, 2);
             clearHole();
             g_drawPool.popTransformMatrix();
         },
         Rect(20, 18, 32, 32), {{{20, 18}, Green}, {{19, 18}, Blue}, {{51, 49}, Green}}},
        {"clipped",
         [&] {
             g_drawPool.setClipRect(Rect(16, 16, 8, 8));
             clearHole();
             g_drawPool.resetClipRect();
         },
         Rect(16, 16, 8, 8), {{{20, 20}, Green}, {{30, 30}, Blue}}},
        {"a draw under it first",
         [&] {
             g_drawPool.addFilledRect(Rect(20, 20, 4, 4), Color::red);
             clearHole();
         },
         hole, {{{21, 21}, Green}}},
        {"a draw beside it after", [&] {
             clearHole();
             g_drawPool.addFilledRect(Rect(0, 0, 4, 4), Color::red);
         },
         hole, {{{1, 1}, Red}, {{30, 30}, Green}}},
        {"a draw over it after", [&] {
             clearHole();
             g_drawPool.addFilledRect(Rect(20, 20, 4, 4), Color::red);
         },
         std::nullopt, {{{21, 21}, Red}, {{30, 30}, Green}}},
        {"a blending fill of no colour", [&] { g_drawPool.addFilledRect(hole, Color::alpha); }, std::nullopt,
         {{{20, 20}, Blue}}},
        {"a replacing fill of a colour",
         [&] {
             g_drawPool.setCompositionMode(Painter::CompositionMode_Replace, true);
             g_drawPool.addFilledRect(hole, Color::red);
         },
         std::nullopt, {{{20, 20}, Red}}},
        {"moved by half a pixel",
         [&] {
             g_drawPool.pushTransformMatrix();
             g_drawPool.translate(PointF(0.5f, 0.0f));
             clearHole();
             g_drawPool.popTransformMatrix();
         },
         std::nullopt, {{{30, 30}, Green}, {{4, 4}, Blue}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.advanceMillis(150);
        g_drawPool.preDraw(DrawPoolType::MAP, [] { g_drawPool.addFilledRect(Rect(0, 0, kSize, kSize), Color::green); },
                           nullptr, Rect(), Rect(), Color::black);
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
            g_drawPool.addFilledRect(Rect(0, 0, kSize, kSize), Color::blue);
            c.record();
        });
        const auto pixels = composeFrame();
        EXPECT_EQ(g_drawPool.get(DrawPoolType::FOREGROUND)->getTransparentArea(), c.transparent);
        for (const Probe& probe : c.probes)
            EXPECT_EQ(rgb(pixels, probe.at.x, probe.at.y), probe.rgb) << probe.at.x << "," << probe.at.y;
    }
}

TEST_F(DrawPoolGL, ManyRectsOfOneTextureReplayAsOneDraw)
{
    auto image = std::make_shared<Image>(Size(2, 2));
    image->getPixels().assign(16, 255);
    const auto texture = std::make_shared<Texture>(image);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        for (int i = 0; i < 100; ++i)
            g_drawPool.addTexturedRect(Rect(i % 10 * 6, i / 10 * 6, 5, 5), texture, Rect(0, 0, 2, 2));
    });
    ASSERT_EQ(g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList().size(), 1u);
    const auto pixels = composeFrame();
    EXPECT_EQ(rgb(pixels, 1, 1), 0xFFFFFFu);
    EXPECT_EQ(rgb(pixels, 5, 1), 0u);
    EXPECT_EQ(rgb(pixels, 55, 55), 0xFFFFFFu);
    EXPECT_NE(texture->getId(), 0u) << "the texture is created when its state is applied";
}

TEST_F(DrawPoolGL, NestedCapturesUseOneFrameBufferPerDepthOfTheGivenSizes)
{
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [] {
        g_drawPool.bindFrameBuffer(Size(32, 32));
        g_drawPool.addFilledRect(Rect(0, 0, 32, 32), Color::blue);
        g_drawPool.bindFrameBuffer(Size(16, 16));
        g_drawPool.addFilledRect(Rect(0, 0, 16, 16), Color::green);
        g_drawPool.releaseFrameBuffer(Rect(0, 0, 16, 16));
        g_drawPool.releaseFrameBuffer(Rect(20, 20, 32, 32));
    });
    const auto pixels = composeFrame();
    const auto& temporaries = g_drawPool.get(DrawPoolType::FOREGROUND)->getTemporaryFrameBuffers();
    ASSERT_EQ(temporaries.size(), 2u);
    EXPECT_EQ(temporaries[0]->getSize(), Size(32, 32));
    EXPECT_EQ(temporaries[1]->getSize(), Size(16, 16));
    EXPECT_EQ(rgb(pixels, 22, 22), 0x00FF00u);
    EXPECT_EQ(rgb(pixels, 45, 45), 0x0000FFu);
    EXPECT_EQ(rgb(pixels, 10, 10), 0u);
}

TEST_F(DrawPoolGL, ScriptProgramsRepaintEveryFiftyMillisecondsAndReplaceColourKeepsPrecedence)
{
    auto* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    const auto textured = g_painter->getTexturedProgram();
    const auto fill = [&] {
        g_drawPool.setShaderProgram(textured, true);
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4));
    };
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, fill);
    EXPECT_EQ(pool->getShaderRefreshDelay(), 50);
    composeFrame();
    clock.advanceMillis(49);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, fill);
    EXPECT_FALSE(pool->shouldRepaint());
    clock.advanceMillis(1);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, fill);
    EXPECT_TRUE(pool->shouldRepaint());
    composeFrame();

    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        g_drawPool.setShaderProgram(g_painter->replaceColorProgram());
        g_drawPool.setShaderProgram(textured);
        EXPECT_EQ(g_drawPool.getShaderProgram(), g_painter->replaceColorProgram());
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4));
    });
    EXPECT_EQ(pool->getShaderRefreshDelay(), 0);
}

const char* kItemFragment = R"(
varying mediump vec2 v_TexCoord;
uniform lowp vec4 u_Color;
uniform highp float u_ItemId;
void main()
{
    gl_FragColor = u_Color;
    gl_FragColor.r += u_ItemId * 0.001;
}
)";

TEST_F(DrawPoolGL, ShaderManagerRegistersProgramsByNameWithOneBasedIds)
{
    g_shaders.createFragmentShaderFromCode("item", kItemFragment);
    g_shaders.createFragmentShaderFromCode("item", "void main() { gl_FragColor = vec4(1.0); }");
    dir.write("shaders/glow.frag", "void main() { gl_FragColor = vec4(1.0); }");
    g_shaders.createFragmentShader("glow", "/shaders/glow", true);
    g_shaders.createShader("empty");
    ASSERT_EQ(g_shaders.getShadersCount(), 3u) << "a second program under a taken name is not stored";
    const auto item = g_shaders.getShader("item");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->getId(), 1);
    EXPECT_EQ(g_shaders.getShaderById(1), item);
    EXPECT_EQ(g_shaders.getShaderById(2), g_shaders.getShader("glow"));
    EXPECT_TRUE(g_shaders.getShader("glow")->useFramebuffer());
    EXPECT_FALSE(g_shaders.getShaderById(0));
    EXPECT_FALSE(g_shaders.getShaderById(4));
    EXPECT_FALSE(g_shaders.getShader("nothing"));
    g_shaders.clear();
    EXPECT_FALSE(g_shaders.getShader("item"));
}

TEST_F(DrawPoolGL, ShaderManagerLogsFragmentsThatDoNotLoadOrCompile)
{
    dir.write("bad.frag", "void main() { this is not glsl }");
    g_shaders.createFragmentShader("bad", "/bad.frag");
    g_shaders.createFragmentShader("missing", "/missing");
    g_shaders.createFragmentShaderFromCode("badcode", "void main() { nope }");
    EXPECT_EQ(g_shaders.getShadersCount(), 0u);
    EXPECT_TRUE(loggedError("failed to compile shader"));
    EXPECT_TRUE(loggedError("unable to load fragment shader 'bad' from source file '/bad.frag'"));
    EXPECT_TRUE(loggedError("unable to load fragment shader 'missing' from source file '/missing.frag'"));
    EXPECT_TRUE(loggedError("unable to load fragment shader 'badcode'"));
}

TEST_F(DrawPoolGL, ShaderManagerTasksFromAnotherThreadRunOnTheMainThreadsNextPass)
{
    std::thread([] { g_shaders.createFragmentShaderFromCode("late", kItemFragment); }).join();
    EXPECT_FALSE(g_shaders.getShader("late"));
    g_mainDispatcher.poll();
    EXPECT_TRUE(g_shaders.getShader("late"));
}

TEST_F(DrawPoolGL, ItemUniformSetUpKeepsTheTransformAndDrawsThroughAPool)
{
    g_shaders.createFragmentShaderFromCode("item", kItemFragment);
    const auto program = g_shaders.getShader("item");
    ASSERT_TRUE(program);
    const int transform = program->getUniformLocation(PainterShaderProgram::TRANSFORM_MATRIX_UNIFORM);
    EXPECT_EQ(program->getUniformLocation(PainterShaderProgram::ITEM_ID_UNIFORM), -1);
    g_shaders.setupItemShader("item");
    g_shaders.setupOutfitShader("nothing");
    EXPECT_NE(program->getUniformLocation(PainterShaderProgram::ITEM_ID_UNIFORM), -1);
    EXPECT_EQ(program->getUniformLocation(PainterShaderProgram::TRANSFORM_MATRIX_UNIFORM), transform);

    dir.write("noise.png", solidPng(2, 2, 0xFF00FFFF));
    g_shaders.addMultiTexture("item", "/noise");
    EXPECT_EQ(program->getMultiTextures().size(), 1u);

    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        g_drawPool.setShaderProgram(program, true);
        g_drawPool.translate(10, 10);
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4), Color::green);
    });
    const auto pixels = composeFrame();
    EXPECT_EQ(rgb(pixels, 11, 11), 0x00FF00u);
    EXPECT_EQ(rgb(pixels, 1, 1), 0u);
}

} // namespace
