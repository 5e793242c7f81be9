#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "assets/SpriteManager.h"
#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "core/Clock.h"
#include "game/Game.h"
#include "graphics/FontManager.h"
#include "graphics/TextureManager.h"
#include "image/Image.h"
#include "support/LuaTestSupport.h"
#include "platform/x11/X11Window.h"
#include "runtime/EventDispatcher.h"
#include "support/GraphicsFixtures.h"
#include "support/WindowFrames.h"
#include "support/XClient.h"

namespace testsupport {

// A window of the game on the test's own X server: the window at its first
// size (600 x 480) with the graphics, the draw pools, the thing types the
// test loads, the client's Lua bindings, the test font as every widget's font
// and the interface, input reaching the interface as the application hands
// it on. The test runs the application's rounds itself, each wait bounded,
// and reads the window back.
class GameWindowTest : public luatest::LuaTest
{
protected:
    // loadThings writes and loads the thing types and sprites once the
    // thing-type manager runs. Call under ASSERT_NO_FATAL_FAILURE.
    void openWindow(const char* title, const std::function<void()>& loadThings)
    {
        write("fonts/demo.png", testFontPng());
        write("fonts/demo.zafont", zafontText("demo", "demo"));
        g_clock.update();
        g_window.setOnInputEvent([](const InputEvent& event) { g_dispatcher.addEvent([event] { g_ui.inputEvent(event); }); });
        g_window.init();
        g_window.setTitle(title);
        g_graphics.init();
        g_drawPool.init(32);
        g_things.init();
        loadThings();
        ASSERT_FALSE(HasFatalFailure());
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        ASSERT_TRUE(g_fonts.importFont("/fonts/demo"));
        g_fonts.setDefaultWidgetFont(g_fonts.getFont("demo"));
        g_ui.init();
        g_window.show();
        ASSERT_TRUE(pumpUntil([] { return g_window.isVisible(); }));
        ASSERT_TRUE(pumpUntil([] { return g_window.getSize() == Size(600, 480); }));
    }

    void TearDown() override
    {
        g_ui.terminate();
        g_dispatcher.poll();
        releaseWorld();
        g_sprites.unload();
        g_things.terminate();
        g_game.setClientVersion(0);
        g_game.resetFeatures();
        g_fonts.setDefaultWidgetFont(nullptr);
        g_fonts.clearFonts();
        g_drawPool.terminate();
        g_textures.terminate();
        g_graphics.terminate();
        g_window.terminate();
        g_window.setOnInputEvent(nullptr);
        LuaTest::TearDown();
    }

    // What a round records before the interface (the map's pools).
    virtual void recordWorld() {}
    // What the test's world lets go once the interface is gone.
    virtual void releaseWorld() {}

    // One round of the application: events in, the world and the interface
    // recorded, every pool replayed into the window.
    void frame(bool swap = true)
    {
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

    // The window as a fresh frame draws it, once the interface was recorded
    // again (top row first).
    Image screenshot()
    {
        g_drawPool.repaint(DrawPoolType::FOREGROUND);
        pumpFor(std::chrono::milliseconds(120));
        frame(false);
        Image image = readWindow();
        g_window.swapBuffers();
        return image;
    }

    // The user's pointer moved to a point of the window, once the interface
    // saw it there.
    void moveMouseTo(const Point& p)
    {
        int ox = 0, oy = 0;
        m_user.windowOrigin(static_cast<X11Window&>(g_window).getNativeWindow(), ox, oy);
        m_user.motion(ox + p.x, oy + p.y);
        m_user.sync();
        pumpUntil([&] { return g_ui.getMousePosition() == p; }, std::chrono::milliseconds(1000));
    }

    static uint32_t rgbOf(const Image& image, const Point& p)
    {
        const uint8_t* px = &image.getPixels()[(size_t(p.y) * size_t(image.getWidth()) + size_t(p.x)) * 4];
        return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    }

    XClient m_user;
    Size m_size;
};

} // namespace testsupport
