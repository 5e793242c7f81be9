#pragma once

#include <gtest/gtest.h>

#include <string>

#include "assets/SpriteManager.h"
#include "assets/ThingTypeManager.h"
#include "game/Game.h"
#include "support/LuaTestSupport.h"
#include "runtime/EventDispatcher.h"
#include "support/DatWriter.h"
#include "support/ExceptionMessage.h"

namespace assettest {

// A Lua state over a mounted temporary folder, g_things started, and g_game
// at a client version with the layout's features.
class ThingsTest : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_things.init();
    }
    void TearDown() override
    {
        // What a case left queued holds its things and reaches its scripts:
        // it runs while the case's state lives, not in the next case's.
        g_dispatcher.poll();
        g_textDispatcher.poll();
        // The sprites go, and with them the loaded flag, which an unload
        // keeps: only a load that finds no file clears it.
        g_sprites.unload();
        (void)g_sprites.loadSpr("/no-such-sprites");
        g_things.terminate();
        g_game.setClientVersion(0);
        g_game.resetFeatures();
        LuaTest::TearDown();
    }

    // Sets g_game as the layout says.
    static void useLayout(const testsupport::DatLayout& layout)
    {
        g_game.setClientVersion(layout.clientVersion);
        g_game.setFeature(Zan::GameSpritesU32, layout.spritesU32);
        g_game.setFeature(Zan::GameEnhancedAnimations, layout.enhancedAnimations);
        g_game.setFeature(Zan::GameIdleAnimations, layout.frameGroups);
    }

    // Writes the file, sets g_game for its layout and loads it.
    bool load(const testsupport::DatWriter& dat, const std::string& name = "things.dat")
    {
        write(name, dat.bytes());
        useLayout(dat.layout());
        return g_things.loadDat("/" + name);
    }

    static const ThingTypePtr& item(uint16_t id) { return g_things.getThingType(id, ThingCategoryItem); }
};

} // namespace assettest
