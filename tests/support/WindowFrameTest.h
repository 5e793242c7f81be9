#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/Clock.h"
#include "graphics/FontManager.h"
#include "graphics/TextureManager.h"
#include "image/Image.h"
#include "platform/InputEvent.h"
#include "platform/x11/X11Window.h"
#include "runtime/EventDispatcher.h"
#include "support/GraphicsFixtures.h"
#include "support/LuaTestSupport.h"
#include "support/WindowFrames.h"
#include "support/XClient.h"

namespace testsupport {

// A window of the application on the test's own X server, whose frames the
// test runs itself: the window at its first size (600 x 480) with the
// graphics and the draw pools, the test font written for the test to import,
// input reaching the interface as the application hands it on, and another X
// client playing the user. Each wait is bounded; the window is read back.
class WindowFrameTest : public luatest::LuaTest
{
protected:
    static constexpr int FirstWidth = 600;
    static constexpr int FirstHeight = 480;

    // The window and what draws into it, before the test starts what it
    // draws.
    void openWindowFrame(const char* title)
    {
        write("fonts/demo.png", testFontPng());
        write("fonts/demo.zafont", zafontText("demo", "demo"));
        g_clock.update();
        g_window.setOnInputEvent([this](const InputEvent& event) {
            g_dispatcher.addEvent([this, event] {
                g_ui.inputEvent(event);
                ++m_handled[event.type];
            });
        });
        g_window.init();
        g_window.setTitle(title);
        g_graphics.init();
        g_drawPool.init(32);
    }

    // The interface started and the window shown at its first size. Call
    // under ASSERT_NO_FATAL_FAILURE.
    void showWindowFrame()
    {
        g_ui.init();
        g_window.show();
        ASSERT_TRUE(pumpUntil([] { return g_window.isVisible(); }));
        ASSERT_TRUE(pumpUntil([] { return g_window.getSize() == Size(FirstWidth, FirstHeight); }))
            << g_window.getSize().width() << "x" << g_window.getSize().height();
    }

    void TearDown() override
    {
        g_ui.terminate();
        g_dispatcher.poll();
        stopBesideInterface();
        g_fonts.setDefaultWidgetFont(nullptr);
        g_fonts.clearFonts();
        g_drawPool.terminate();
        g_textures.terminate();
        g_graphics.terminate();
        g_window.terminate();
        g_window.setOnInputEvent(nullptr);
        LuaTest::TearDown();
    }

    // What the test started beside the interface, stopped once the
    // interface is gone and before the fonts and the pools.
    virtual void stopBesideInterface() {}
    // What a round updates and records before the interface (the map's
    // pools, the particles).
    virtual void recordWorld() {}

    // One round of the application: events in, the world and the interface
    // recorded, every pool replayed into the window. The last frame stays
    // readable until the swap of the next one.
    void frame(bool swap = true)
    {
        if (!m_manualClock)
            g_clock.update();
        g_mainDispatcher.poll();
        g_window.poll();
        g_dispatcher.poll();
        adoptWindowSize(m_size);
        recordWorld();
        if (g_drawPool.canRepaint(DrawPoolType::FOREGROUND))
            g_ui.render();
        replayPools(swap);
    }

    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
    {
        return pumpFramesUntil([this] { frame(); }, condition, timeout);
    }
    void pumpFor(std::chrono::milliseconds duration) { pumpUntil([] { return false; }, duration); }

    // The window's pixels as a fresh frame draws them (top row first).
    Image screenshot()
    {
        frame(false);
        Image image = readWindow();
        g_window.swapBuffers();
        return image;
    }

    static unsigned long xid() { return static_cast<X11Window&>(g_window).getNativeWindow(); }

    // The user's pointer moved to a point of the window, once the interface
    // saw it there.
    void moveMouseTo(const Point& p)
    {
        int ox = 0, oy = 0;
        m_user.windowOrigin(xid(), ox, oy);
        m_user.motion(ox + p.x, oy + p.y);
        m_user.sync();
        pumpUntil([&] { return g_ui.getMousePosition() == p; }, std::chrono::milliseconds(1000));
    }

    // How many input events of the type the interface has handled.
    int handled(Fw::InputEventType type) const { return m_handled[type]; }

    static uint32_t rgbOf(const Image& image, const Point& p)
    {
        const uint8_t* px = &image.getPixels()[(size_t(p.y) * size_t(image.getWidth()) + size_t(p.x)) * 4];
        return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    }
    static uint32_t rgbOf(const Image& image, int x, int y) { return rgbOf(image, Point(x, y)); }

    // A pixel of the window and the colour (0xRRGGBB) it shows.
    struct Sample
    {
        const char* what;
        Point p;
        uint32_t rgb;
    };
    static void expectShows(const Image& image, const std::vector<Sample>& samples)
    {
        for (const Sample& s : samples) {
            SCOPED_TRACE(s.what);
            EXPECT_EQ(rgbOf(image, s.p), s.rgb) << s.p.x << "," << s.p.y;
        }
    }

    XClient m_user;
    Size m_size;
    // A test that sets the clock by hand keeps the rounds from updating it.
    bool m_manualClock = false;

private:
    std::array<int, Fw::MouseWheelInputEvent + 1> m_handled{};
};

} // namespace testsupport
