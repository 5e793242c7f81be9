#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "assets/SpriteManager.h"
#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "game/Game.h"
#include "graphics/FontManager.h"
#include "support/WindowFrameTest.h"

namespace testsupport {

// A window of the game: the window frame with the thing types the test
// loads, the client's Lua bindings and the test font as every widget's font.
class GameWindowTest : public WindowFrameTest
{
protected:
    // loadThings writes and loads the thing types and sprites once the
    // thing-type manager runs. Call under ASSERT_NO_FATAL_FAILURE.
    void openWindow(const char* title, const std::function<void()>& loadThings)
    {
        openWindowFrame(title);
        g_things.init();
        loadThings();
        ASSERT_FALSE(HasFatalFailure());
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        ASSERT_TRUE(g_fonts.importFont("/fonts/demo"));
        g_fonts.setDefaultWidgetFont(g_fonts.getFont("demo"));
        ASSERT_NO_FATAL_FAILURE(showWindowFrame());
    }

    void stopBesideInterface() override
    {
        releaseWorld();
        g_sprites.unload();
        g_things.terminate();
        g_game.setClientVersion(0);
        g_game.resetFeatures();
    }

    // What the test's world lets go once the interface is gone.
    virtual void releaseWorld() {}

    // The window as a fresh frame draws it, once the interface was recorded
    // again.
    Image screenshot()
    {
        g_drawPool.repaint(DrawPoolType::FOREGROUND);
        pumpFor(std::chrono::milliseconds(120));
        return WindowFrameTest::screenshot();
    }
};

} // namespace testsupport
