// The game map in a real window on the test's own X server: a layout with
// the map widget "gameMapPanel" over a generated world (thing types and
// solid-colour sprites written by the test, tiles placed through g_map),
// its pools recorded each frame as the client object records them while
// online, and the frames read back at sampled pixels: the ground under the
// camera, a tile of the floor above shifted up and left, a creature, the
// camera following a step, a lamp in the dark and the interface around.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "assets/SpriteManager.h"
#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "core/Clock.h"
#include "game/Creature.h"
#include "game/Game.h"
#include "game/Item.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FontManager.h"
#include "graphics/Graphics.h"
#include "graphics/Painter.h"
#include "graphics/ShaderManager.h"
#include "graphics/TextureManager.h"
#include "image/Image.h"
#include "lua/LuaTestSupport.h"
#include "map/Map.h"
#include "map/UIMap.h"
#include "platform/PlatformWindow.h"
#include "runtime/EventDispatcher.h"
#include "GameWidgetTestSupport.h"
#include "support/DatWriter.h"
#include "support/GraphicsFixtures.h"
#include "support/ManualClock.h"
#include "support/MapWorld.h"
#include "support/SpriteFileWriter.h"
#include "support/WindowFrames.h"
#include "ui/UIManager.h"

using namespace std::chrono_literals;

namespace {

constexpr int WindowWidth = 600;
constexpr int WindowHeight = 480;
const Position Start(100, 100, 7);

const char* LayoutFile = R"(UIWidget
  id: panel
  rect: 0 0 560 420
  background-color: #406040
  UIMap
    id: gameMapPanel
    rect: 20 20 482 354
)";

// Items: 100 and 101 grounds of two colours, laid in columns; 102 a ground
// of a third colour on floor 6; 103 a lamp (light 5, white), a dot in the
// middle of its tile. Creature 1 fills the top-left quarter of its tile.
constexpr uint32_t EvenColumn = 0xc00000ffu, OddColumn = 0x0000c0ffu, Upper = 0x00c000ffu, Body = 0xe0e0e0ffu;

uint32_t rgbOf(const Image& image, const Point& p)
{
    const uint8_t* px = &image.getPixels()[(size_t(p.y) * size_t(image.getWidth()) + size_t(p.x)) * 4];
    return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
}

class MapFrameDemo : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        write("fonts/demo.png", testsupport::testFontPng());
        write("fonts/demo.zafont", testsupport::zafontText("demo", "demo"));
        write("demo.zaui", LayoutFile);

        g_clock.update();
        g_window.init();
        g_window.setTitle("map frame demo");
        g_graphics.init();
        g_drawPool.init(32);
        g_things.init();
        loadThings();
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        ASSERT_TRUE(g_fonts.importFont("/fonts/demo"));
        g_fonts.setDefaultWidgetFont(g_fonts.getFont("demo"));
        g_ui.init();
        g_map.init();
        g_map.setLight(Light{ 255, 215 });

        for (int y = 90; y <= 112; ++y)
            for (int x = 88; x <= 114; ++x)
                g_map.addThing(Item::create(x % 2 == 0 ? 100 : 101), Position(x, y, 7), -1);
        g_map.addThing(Item::create(102), Position(103, 103, 6), -1);

        g_window.show();
        ASSERT_TRUE(pumpUntil([] { return g_window.isVisible(); }));
        ASSERT_TRUE(pumpUntil([] { return g_window.getSize() == Size(WindowWidth, WindowHeight); }));
        ASSERT_TRUE(run("demo = g_ui.displayUI('/demo.zaui')")) << lastError;
        m_map = std::dynamic_pointer_cast<UIMap>(g_ui.getRootWidget()->recursiveGetChildById("gameMapPanel"));
        ASSERT_TRUE(m_map);

        m_walker = std::make_shared<Creature>();
        m_walker->setId(5);
        Outfit outfit;
        outfit.setCategory(ThingCategoryCreature);
        outfit.setId(1);
        m_walker->setOutfit(outfit);
        m_walker->setSpeed(400);
        g_map.addThing(m_walker, Start, -1);
        g_map.addCreature(m_walker);
        m_map->followCreature(m_walker);
        pumpFor(50ms);
    }

    void TearDown() override
    {
        m_map.reset();
        m_walker.reset();
        g_ui.terminate();
        g_dispatcher.poll();
        g_map.clean();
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
        LuaTest::TearDown();
    }

    void loadThings()
    {
        constexpr auto raw = testsupport::rawAttr1000;
        testsupport::DatWriter dat;
        dat.addItem().withU16(raw(ThingAttrGround), 150).group().sprites = { 1 };
        dat.addItem().withU16(raw(ThingAttrGround), 150).group().sprites = { 2 };
        dat.addItem().withU16(raw(ThingAttrGround), 150).group().sprites = { 3 };
        dat.addItem().withU16s(raw(ThingAttrLight), { 5, 215 }).group().sprites = { 4 };
        auto& look = dat.addCreature().group();
        look.patternX = 4;
        look.sprites = { 5, 5, 5, 5 };

        testsupport::SprWriter spr;
        for (const uint32_t rgba : { EvenColumn, OddColumn, Upper })
            spr.sprite({ testsupport::SprWriter::Run{ 0, std::vector<uint32_t>(32 * 32, rgba) } });
        spr.sprite({ testsupport::SprWriter::Run{ uint16_t(15 * 32 + 15), std::vector<uint32_t>(2, 0xffff00ffu) },
                     testsupport::SprWriter::Run{ 30, std::vector<uint32_t>(2, 0xffff00ffu) } });
        std::vector<testsupport::SprWriter::Run> quarter;
        for (int row = 0; row < 16; ++row)
            quarter.push_back({ uint16_t(row == 0 ? 0 : 16), std::vector<uint32_t>(16, Body) });
        spr.sprite(quarter);
        write("things.spr", spr.bytes(0x1234, true));
        ASSERT_TRUE(widgettest::loadThingTypes(m_dir, dat));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
    }

    // One round of the application: events in, the map pools recorded as
    // the client object records them while online, then the interface, and
    // every pool replayed into the window.
    void frame(bool swap = true)
    {
        g_clock.update();
        g_mainDispatcher.poll();
        g_window.poll();
        g_dispatcher.poll();
        testsupport::adoptWindowSize(m_size);
        if (m_map) {
            m_map->updateMapViewRect();
            if (m_map->isVisibleTilesUpdateRequested())
                m_map->updateVisibleTiles();
            m_map->updateAttachedWidgets();
            for (DrawPoolType type : { DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT,
                                       DrawPoolType::FOREGROUND_MAP })
                if (type != DrawPoolType::LIGHT || m_map->isDrawingLights())
                    m_map->drawMap(type);
        }
        if (g_drawPool.canRepaint(DrawPoolType::FOREGROUND))
            g_ui.render();
        testsupport::replayPools(swap);
    }

    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 3000ms)
    {
        return testsupport::pumpFramesUntil([this] { frame(); }, condition, timeout);
    }
    void pumpFor(std::chrono::milliseconds duration) { pumpUntil([] { return false; }, duration); }

    Image screenshot()
    {
        g_drawPool.repaint(DrawPoolType::FOREGROUND);
        pumpFor(100ms);
        frame(false);
        Image image = testsupport::readWindow();
        g_window.swapBuffers();
        return image;
    }

    // The top-left pixel on the screen of a tile of the camera floor.
    Point tileOnScreen(const Position& pos) const
    {
        const Rect& mapRect = m_map->getMapRect();
        const Position camera = m_map->getCameraPosition();
        // The camera's tile is the middle one of the 15 x 11 shown.
        return Point(mapRect.left() + (7 + pos.x - camera.x) * 32, mapRect.top() + (5 + pos.y - camera.y) * 32);
    }

    std::shared_ptr<UIMap> m_map;
    CreaturePtr m_walker;
    Size m_size;
};

} // namespace

TEST_F(MapFrameDemo, ThePlayerSeesTheWorldAroundThemAndTheCameraFollowsAStep)
{
    ASSERT_EQ(m_map->getMapRect(), Rect(21, 21, 480, 352));
    const Image before = screenshot();
    std::ofstream("map-frame-demo.png", std::ios::binary) << before.encodePNG();

    const Point centre = tileOnScreen(Start);
    EXPECT_EQ(rgbOf(before, centre + Point(24, 24)), EvenColumn >> 8) << "the camera floor's ground under the camera";
    EXPECT_EQ(rgbOf(before, centre + Point(4, 4)), Body >> 8) << "the creature on its tile";
    EXPECT_EQ(rgbOf(before, tileOnScreen(Position(101, 100, 7)) + Point(24, 24)), OddColumn >> 8);
    // A tile of floor 6 shows one tile up and left of where its position
    // lies on the camera floor.
    EXPECT_EQ(rgbOf(before, tileOnScreen(Position(102, 102, 7)) + Point(16, 16)), Upper >> 8);
    EXPECT_EQ(rgbOf(before, tileOnScreen(Position(103, 103, 7)) + Point(16, 16)), OddColumn >> 8);
    EXPECT_EQ(rgbOf(before, Point(540, 400)), 0x406040u) << "the interface around the map";
    EXPECT_EQ(rgbOf(before, Point(20, 200)), 0x000000u) << "the black frame";

    // One step east: the camera follows, the columns move a tile to the left
    // and the creature stays in the middle.
    g_map.removeThing(m_walker);
    m_walker->setAppearAsWalk(true);
    g_map.addThing(m_walker, Position(101, 100, 7), -1);
    ASSERT_TRUE(m_walker->isWalking());
    ASSERT_TRUE(pumpUntil([&] { return !m_walker->isWalking(); }));
    const Image after = screenshot();
    EXPECT_EQ(m_map->getCameraPosition(), Position(101, 100, 7));
    EXPECT_EQ(rgbOf(after, centre + Point(24, 24)), OddColumn >> 8) << "the next column under the camera";
    EXPECT_EQ(rgbOf(after, centre + Point(-32 + 24, 24)), EvenColumn >> 8);
    EXPECT_EQ(rgbOf(after, centre + Point(4, 4)), Body >> 8) << "the creature stays in the middle";

    // Night: a lamp's tile stays lit, a tile four tiles away is dark.
    g_map.addThing(Item::create(103), Position(100, 102, 7), -1);
    g_map.setLight(Light{ 0, 215 });
    ASSERT_TRUE(m_map->isDrawingLights());
    const Image night = screenshot();
    std::ofstream("map-frame-demo-night.png", std::ios::binary) << night.encodePNG();
    const uint32_t lit = rgbOf(night, tileOnScreen(Position(100, 102, 7)) + Point(26, 26));
    const uint32_t far = rgbOf(night, tileOnScreen(Position(104, 102, 7)) + Point(26, 26));
    EXPECT_GT(lit >> 16, (far >> 16) + 40) << std::hex << lit << " against " << far;
}

TEST_F(MapFrameDemo, TheMapShaderSwitchesAtOnceOrFadesOverItsTimes)
{
    testsupport::ManualClock clock;
    clock.setMillis(50000);
    const char* fragment = R"(
        precision mediump float;
        varying vec2 v_TexCoord;
        uniform sampler2D u_Tex0;
        void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord); })";
    g_shaders.createFragmentShaderFromCode("first", fragment, false);
    g_shaders.createFragmentShaderFromCode("second", fragment, false);
    ASSERT_TRUE(g_shaders.getShader("first") && g_shaders.getShader("second"));
    const MapViewPtr view = m_map->getMapView();

    // No fade-out: the program replaces the old one at once; a fade-in of
    // 2 s lets its opacity rise from 0 to 1.
    m_map->setShader("first", 2.0f, 0.0f);
    frame(); // the switch is posted to the main thread
    EXPECT_EQ(m_map->getShader(), g_shaders.getShader("first"));
    EXPECT_FALSE(m_map->isSwitchingShader());
    EXPECT_FLOAT_EQ(view->computeShaderOpacity(), 0.0f);
    clock.advanceMillis(1000);
    EXPECT_FLOAT_EQ(view->computeShaderOpacity(), 0.5f);
    clock.advanceMillis(1500);
    EXPECT_FLOAT_EQ(view->computeShaderOpacity(), 1.0f);

    // The current program again: nothing changes.
    m_map->setShader("first", 0.0f, 5.0f);
    frame();
    EXPECT_FALSE(m_map->isSwitchingShader());

    // A fade-out of 1 s without fade-in: the old one fades, then the new one
    // shows, at 0 in the frame its fade-out ends, never below.
    m_map->setShader("second", 0.0f, 1.0f);
    frame();
    EXPECT_TRUE(m_map->isSwitchingShader());
    EXPECT_EQ(m_map->getNextShader(), g_shaders.getShader("second"));
    clock.advanceMillis(500);
    EXPECT_FLOAT_EQ(view->computeShaderOpacity(), 0.5f);
    clock.advanceMillis(600);
    EXPECT_FLOAT_EQ(view->computeShaderOpacity(), 0.0f);
    EXPECT_EQ(m_map->getShader(), g_shaders.getShader("second"));
    EXPECT_FALSE(m_map->isSwitchingShader());
    EXPECT_FLOAT_EQ(view->computeShaderOpacity(), 1.0f);
    // The frames draw with the program set.
    const Image image = screenshot();
    EXPECT_EQ(rgbOf(image, tileOnScreen(Start) + Point(24, 24)), EvenColumn >> 8);
    g_shaders.clear();
}
