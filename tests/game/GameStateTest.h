#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/AssetTestSupport.h"
#include "assets/GameConfig.h"
#include "assets/SpriteManager.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "graphics/DrawPoolManager.h"
#include "runtime/EventDispatcher.h"
#include "support/DatWriter.h"
#include "support/ManualClock.h"
#include "support/RecordedDraws.h"
#include "support/SpriteFileWriter.h"

namespace gametest {

// Game state over thing types written by DatWriter, with the clock driven by
// hand, the dispatchers pumped as the main loop pumps them, and the Lua API
// registered, so that things reach their scripts' events.
class GameStateTest : public assettest::ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        clock.setMillis(100000);
    }
    void TearDown() override
    {
        // Events still queued hold things: they go with the test.
        pump();
        if (m_drawing)
            g_drawPool.terminate();
        g_sprites.unload();
        ThingsTest::TearDown();
    }

    // A pass of the logic dispatcher and one of the text dispatcher.
    static void pump()
    {
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
    // Moves the clock on and pumps once.
    void advance(int64_t millis)
    {
        clock.advanceMillis(millis);
        pump();
    }
    // Loads the file and sets g_game for its layout.
    void loadThings(const testsupport::DatWriter& dat) { ASSERT_TRUE(load(dat)); }
    // The same with a sprite file of `sprites` opaque sprites (ids from 1,
    // each one colour), so that the types build atlases and draw.
    void loadThingsWithSprites(const testsupport::DatWriter& dat, int sprites)
    {
        testsupport::SprWriter spr;
        for (int i = 0; i < sprites; ++i)
            spr.sprite({ testsupport::SprWriter::Run{ 0, std::vector<uint32_t>(32 * 32, 0x804020ffu + (uint32_t(i) << 8)) } });
        write("things.spr", spr.bytes(1, true));
        loadThings(dat);
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
    }

    // Records one frame of a pool (published whether it changed or not) and
    // gives what it recorded.
    std::vector<testsupport::RecordedRect> record(DrawPoolType type, const std::function<void()>& draw)
    {
        if (!m_drawing) {
            g_drawPool.init(32);
            m_drawing = true;
        }
        return testsupport::recordFrame(type, draw);
    }

    testsupport::ManualClock clock;

private:
    bool m_drawing = false;
};

} // namespace gametest
