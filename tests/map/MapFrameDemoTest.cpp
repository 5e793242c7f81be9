// The game map in a real window on the test's own X server: a layout with
// the map widget "gameMapPanel" over a generated world (thing types and
// solid-colour sprites written by the test, tiles placed through g_map),
// its pools recorded each frame as the client object records them while
// online, and the frames read back at sampled pixels: the ground under the
// camera, a tile of the floor above shifted up and left, a creature, the
// camera following a step, a lamp in the dark and the interface around.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "assets/GameConfig.h"
#include "game/AnimatedText.h"
#include "game/Client.h"
#include "game/Creature.h"
#include "game/StaticText.h"
#include "game/Item.h"
#include "graphics/ShaderManager.h"
#include "map/Map.h"
#include "map/UIMap.h"
#include "GameWidgetTestSupport.h"
#include "support/DatWriter.h"
#include "support/DressedCreature.h"
#include "support/GameWindowTest.h"
#include "support/GraphicsFixtures.h"
#include "support/MapWorld.h"
#include "support/ManualClock.h"
#include "support/SpriteFileWriter.h"
#include "ui/UIManager.h"

using namespace std::chrono_literals;

namespace {

const Position Start(100, 100, 7);

const char* MapFrameLayout = R"(UIWidget
  id: panel
  rect: 0 0 560 420
  background-color: #406040
  UIMap
    id: gameMapPanel
    rect: 20 20 482 354
)";

// Items: 100 and 101 grounds of two colours, laid in columns; 102 a ground
// of a third colour on floor 6; 103 a lamp (light 5, white), a dot in the
// middle of its tile; 104 a table of elevation 8 showing the same dot.
// Creature 1 fills the top-left quarter of its tile.
constexpr uint32_t EvenColumn = 0xc00000ffu, OddColumn = 0x0000c0ffu, Upper = 0x00c000ffu, Body = 0xe0e0e0ffu;

class MapFrameDemo : public testsupport::GameWindowTest
{
protected:
    void SetUp() override
    {
        GameWindowTest::SetUp();
        write("demo.zaui", MapFrameLayout);
        ASSERT_NO_FATAL_FAILURE(openWindow("map frame demo", [this] { loadThings(); }));
        g_map.init();
        g_map.setLight(Light{ 255, 215 });

        for (int y = 90; y <= 112; ++y)
            for (int x = 88; x <= 114; ++x)
                g_map.addThing(Item::create(x % 2 == 0 ? 100 : 101), Position(x, y, 7), -1);
        g_map.addThing(Item::create(102), Position(103, 103, 6), -1);

        g_game.processGameStart();
        ASSERT_TRUE(run("demo = g_ui.displayUI('/demo.zaui')")) << lastError;
        m_map = std::dynamic_pointer_cast<UIMap>(g_ui.getRootWidget()->recursiveGetChildById("gameMapPanel"));
        ASSERT_TRUE(m_map);

        m_walker = testsupport::dressedCreature(5, 1);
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
        GameWindowTest::TearDown();
    }
    void releaseWorld() override
    {
        // Offline, a draw lets the client forget this test's map widget.
        g_game.processDisconnect();
        g_client.draw(DrawPoolType::MAP);
        g_map.clean();
    }

    void loadThings()
    {
        constexpr auto raw = testsupport::rawAttr1000;
        testsupport::DatWriter dat;
        dat.addItem().withU16(raw(ThingAttrGround), 150).group().sprites = { 1 };
        dat.addItem().withU16(raw(ThingAttrGround), 150).group().sprites = { 2 };
        dat.addItem().withU16(raw(ThingAttrGround), 150).group().sprites = { 3 };
        dat.addItem().withU16s(raw(ThingAttrLight), { 5, 215 }).group().sprites = { 4 };
        dat.addItem().withU16(raw(ThingAttrElevation), 8).group().sprites = { 4 };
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

    // The map's pools recorded by the client object, online, before the
    // interface.
    void recordWorld() override { recordMapPools(); }

    // The map's pools recorded as the draw loop records them: each one that
    // can be drawn and must be recorded. Which of those over the map were
    // recorded.
    struct Recorded
    {
        bool information = false;
        bool texts = false;
        bool light = false;
    };
    static Recorded recordMapPools()
    {
        g_client.preDraw();
        g_client.draw(DrawPoolType::MAP);
        Recorded recorded;
        recorded.light = g_client.canDraw(DrawPoolType::LIGHT) && g_client.mustRecord(DrawPoolType::LIGHT);
        if (recorded.light)
            g_client.draw(DrawPoolType::LIGHT);
        recorded.information = g_client.mustRecord(DrawPoolType::CREATURE_INFORMATION);
        recorded.texts = g_client.mustRecord(DrawPoolType::FOREGROUND_MAP);
        if (recorded.information)
            g_client.draw(DrawPoolType::CREATURE_INFORMATION);
        if (recorded.texts)
            g_client.draw(DrawPoolType::FOREGROUND_MAP);
        return recorded;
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

// While a step goes on over the same tiles, the map's buffer is redrawn only
// around the walker: the step moves the part of the buffer that is shown, a
// pixel at a time, not the tiles in it; the layer of names and bars over the
// map, as large as the window, only around the followed walker's; a map
// program, whose hooks follow the camera, has the map redrawn whole.
TEST_F(MapFrameDemo, AStepRedrawsTheMapsBufferOnlyAroundTheWalker)
{
    const DrawPool& pool = *g_drawPool.get(DrawPoolType::MAP);
    const DrawPool& information = *g_drawPool.get(DrawPoolType::CREATURE_INFORMATION);
    const auto stepEast = [this](const Position& to) {
        g_map.removeThing(m_walker);
        m_walker->setAppearAsWalk(true);
        g_map.addThing(m_walker, to, -1);
    };
    // The part of each buffer redrawn in each frame of a step in which the
    // walker moved on.
    struct Redrawn
    {
        std::vector<Rect> map, information;
    };
    const auto redrawnDuringAStep = [&](const Position& to) {
        Redrawn redrawn;
        stepEast(to);
        Point offset = m_walker->getWalkOffset();
        EXPECT_TRUE(pumpUntil([&] {
            if (m_walker->getWalkOffset() != offset) {
                offset = m_walker->getWalkOffset();
                redrawn.map.push_back(pool.getLastRedrawnArea());
                redrawn.information.push_back(information.getLastRedrawnArea());
            }
            return !m_walker->isWalking();
        }));
        return redrawn;
    };
    const Redrawn plain = redrawnDuringAStep(Position(101, 100, 7));
    const auto aroundTheWalker = [](const std::vector<Rect>& areas) {
        int around = 0;
        for (const Rect& area : areas)
            if (area.width() <= 3 * 32 && area.height() <= 3 * 32)
                ++around;
        return around;
    };
    for (const auto& [what, areas] : {std::pair{"the map", &plain.map}, std::pair{"the names", &plain.information}}) {
        SCOPED_TRACE(what);
        const int around = aroundTheWalker(*areas);
        EXPECT_GE(around, 3) << "of " << areas->size() << " redraws";
        EXPECT_LE(int(areas->size()) - around, 2) << "a camera's move redraws the tiles";
    }

    g_shaders.createFragmentShaderFromCode("plain", R"(
        precision mediump float;
        varying vec2 v_TexCoord;
        uniform sampler2D u_Tex0;
        void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord); })");
    m_map->setShader("plain", 0.0f, 0.0f);
    pumpFor(50ms);
    const std::vector<Rect> shaded = redrawnDuringAStep(Position(102, 100, 7)).map;
    ASSERT_GE(shaded.size(), 3u);
    for (const Rect& area : shaded)
        EXPECT_GT(area.width(), 10 * 32) << "redrawn whole";
    m_map->setShader("", 0.0f, 0.0f);
    g_shaders.clear();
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

// A still world shows nothing new frame after frame, by day or by night, so
// the window is not composited again; a map shader, which may animate, is
// composited every frame from the frame it is set in, and once it is taken
// away the world is still again.
TEST_F(MapFrameDemo, AStillWorldShowsNothingNewExceptThroughAMapShader)
{
    testsupport::ManualClock clock;
    clock.setMillis(50000);
    // One round of the loops: the pools recorded as the draw loop records
    // them, past the refresh delay of the pools over the map, then taken and
    // composited; whether any of them showed something new.
    const auto round = [&clock] {
        clock.advanceMillis(20);
        recordMapPools();
        const auto pools = { DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP };
        bool changed = false;
        for (DrawPoolType type : pools)
            changed = g_drawPool.takeRecording(type) || changed;
        for (DrawPoolType type : pools)
            g_drawPool.composite(type);
        return changed;
    };
    // Rounds that show nothing new, once the first such round came (what
    // the last change started may take a few rounds to arrive).
    const auto nothingNew = [&round] {
        const auto events = [] {
            g_mainDispatcher.poll();
            g_dispatcher.poll();
        };
        return testsupport::pumpFramesUntil(events, [&round] { return !round(); }, 3000ms) && !round() && !round();
    };
    const Point ground = tileOnScreen(Start) + Point(24, 24);
    EXPECT_TRUE(nothingNew()) << "by day";

    g_shaders.createFragmentShaderFromCode("magenta", R"(
        precision mediump float;
        void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); })");
    m_map->setShader("magenta", 0.0f, 0.0f);
    EXPECT_EQ(rgbOf(screenshot(), ground), 0xFF00FFu) << "the map composited through the program";
    EXPECT_FALSE(nothingNew()) << "a program may change the picture in any frame";
    m_map->setShader("", 0.0f, 0.0f);
    EXPECT_EQ(rgbOf(screenshot(), ground), EvenColumn >> 8);
    EXPECT_TRUE(nothingNew()) << "without the program";

    g_map.setLight(Light{ 0, 215 });
    ASSERT_TRUE(m_map->isDrawingLights());
    EXPECT_TRUE(nothingNew()) << "by night";
    g_shaders.clear();
}

TEST_F(MapFrameDemo, AStillGameScreenRecordsNothingOverTheMapOrOfItsLightUntilWhatThoseShowChanges)
{
    testsupport::ManualClock clock;
    clock.setMillis(50000);
    m_walker->setName("Walker");
    m_walker->setHealthPercent(90);
    // One pass of the draw loop, 20 ms after the last, its pools taken and
    // composited: which of the pools over the map it recorded.
    const auto pass = [&clock] {
        clock.advanceMillis(20);
        g_mainDispatcher.poll();
        g_dispatcher.poll();
        const Recorded recorded = recordMapPools();
        testsupport::replayPools(false);
        return recorded;
    };
    // In the checking mode one skip in a few records all the same, to be
    // compared with the recording it kept.
    const char* checkMode = std::getenv("ZANTOR_CHECK_PARTIAL_REDRAWS");
    const bool checking = checkMode && *checkMode && std::string_view(checkMode) != "0";
    constexpr int Passes = 20;
    const int allowed = checking ? int(Passes / DrawPoolManager::SKIPPED_RECORDINGS_PER_CHECK) : 0;
    // Once what came last has settled (a step, a text's rise: a window of
    // twenty passes in which the pools over the map were recorded in none,
    // beyond the checks, within twenty such windows), the next window
    // records nothing either.
    const auto quietWindow = [&] {
        int information = 0, texts = 0, light = 0;
        for (int i = 0; i < Passes; ++i) {
            const Recorded recorded = pass();
            information += recorded.information;
            texts += recorded.texts;
            light += recorded.light;
        }
        return information <= allowed && texts <= allowed && light <= allowed;
    };
    const auto still = [&] {
        for (int window = 0; window < 20; ++window)
            if (quietWindow())
                return quietWindow();
        return false;
    };
    // Whether a pass within the next few records the pool.
    const auto records = [&](bool Recorded::*pool) {
        for (int i = 0; i < 5; ++i)
            if (pass().*pool)
                return true;
        return false;
    };
    ASSERT_TRUE(still()) << "standing still with a name and a health bar";

    struct Case
    {
        const char* change;
        std::function<void()> apply;
        bool Recorded::*pool;
    };
    const Case cases[] = {
        {"its health", [&] { m_walker->setHealthPercent(40); }, &Recorded::information},
        {"a step", [&] {
             g_map.removeThing(m_walker);
             m_walker->setAppearAsWalk(true);
             g_map.addThing(m_walker, Position(101, 100, 7), -1);
         }, &Recorded::information},
        {"a number rising", [&] { g_map.addAnimatedText(std::make_shared<AnimatedText>("12", 180), m_walker->getPosition()); },
         &Recorded::texts},
        {"the camera moved", [&] { m_map->setCameraPosition(Position(102, 101, 7)); }, &Recorded::texts},
        {"a text said", [&] {
             // Its message's time runs from here.
             const auto speech = std::make_shared<StaticText>();
             speech->addMessage("Walker", Zan::MessageMode(1), "hello");
             g_map.addStaticText(speech, m_walker->getPosition());
         }, &Recorded::texts},
    };
    for (const Case& c : cases) {
        c.apply();
        EXPECT_TRUE(records(c.pool)) << c.change;
        EXPECT_TRUE(still()) << "after " << c.change;
    }
    // The speech's message ends after its time.
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
    clock.advanceMillis(60000);
    EXPECT_TRUE(records(&Recorded::texts)) << "the speech gone";
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    EXPECT_TRUE(still());

    // By night the light map is recorded as the rest: once, then again when
    // a light comes or moves.
    g_map.setLight(Light{ 0, 215 });
    ASSERT_TRUE(m_map->isDrawingLights());
    EXPECT_TRUE(records(&Recorded::light)) << "the night";
    EXPECT_TRUE(still()) << "by night";
    g_map.addThing(Item::create(103), Position(100, 102, 7), -1);
    EXPECT_TRUE(records(&Recorded::light)) << "a lamp";
    EXPECT_TRUE(still()) << "beside the lamp";
    g_map.removeThing(m_walker);
    m_walker->setAppearAsWalk(true);
    g_map.addThing(m_walker, Position(102, 101, 7), -1);
    EXPECT_TRUE(records(&Recorded::light)) << "the player's own light walking";
    EXPECT_TRUE(still()) << "after the step by night";
}

// Three creatures come into view one after another on adjacent tiles, the
// last two on the view's last row, each a few milliseconds after the last
// change of what is drawn over the map: from the first frame that shows
// each one, and in every frame after, each shows its name and its whole
// health bar, and each frame is what a whole redraw of it shows.
TEST_F(MapFrameDemo, CreaturesComingIntoViewShowTheirNamesAndWholeBarsFromTheirFirstFrame)
{
    testsupport::ManualClock clock;
    clock.setMillis(50000);
    m_manualClock = true;
    // The default font for the creatures' names.
    g_gameConfig.loadFonts();
    constexpr uint32_t Fill = 0x00bc00; // a whole health bar's colour
    // One pass of the draw loop, 5 ms after the last, and the frame it shows.
    const auto pass = [&clock] {
        clock.advanceMillis(5);
        g_mainDispatcher.poll();
        g_dispatcher.poll();
        recordMapPools();
        if (g_drawPool.canRepaint(DrawPoolType::FOREGROUND))
            g_ui.render();
        testsupport::replayPools(false);
        Image image = testsupport::readWindow();
        g_window.swapBuffers();
        return image;
    };
    // Over a creature's tile: the longest run of the bar's fill on one row
    // (a whole bar fills 25 pixels) and the pixels of that colour on the
    // rows above it (the name).
    struct Information
    {
        int barFill = 0;
        int nameDots = 0;
    };
    const auto informationOver = [this](const Image& image, const Position& pos) {
        const Point tile = tileOnScreen(pos);
        Information shown;
        int barRow = -1;
        for (int y = tile.y - 24; y <= tile.y + 2; ++y) {
            int run = 0;
            for (int x = tile.x - 16; x < tile.x + 48; ++x) {
                run = rgbOf(image, x, y) == Fill ? run + 1 : 0;
                if (run > shown.barFill) {
                    shown.barFill = run;
                    barRow = y;
                }
            }
        }
        for (int y = barRow - 16; y < barRow - 1; ++y)
            for (int x = tile.x - 16; x < tile.x + 48; ++x)
                shown.nameDots += rgbOf(image, x, y) == Fill;
        return shown;
    };
    const Position places[] = {Position(102, 104, 7), Position(102, 105, 7), Position(103, 105, 7)};
    std::vector<CreaturePtr> come;
    for (const Position& place : places) {
        // What is over the map was last recorded a pass ago.
        pass();
        const CreaturePtr creature = testsupport::dressedCreature(uint32_t(10 + come.size()), 1);
        creature->setName("Rat " + std::to_string(come.size()));
        creature->setHealthPercent(100);
        g_map.addThing(creature, place, -1);
        g_map.addCreature(creature);
        come.push_back(creature);
        for (int frame = 0; frame < 4; ++frame) {
            const Image image = pass();
            for (const CreaturePtr& shown : come) {
                SCOPED_TRACE(shown->getName() + " in frame " + std::to_string(frame) + " after " + come.back()->getName());
                EXPECT_EQ(rgbOf(image, tileOnScreen(shown->getPosition()) + Point(4, 4)), Body >> 8) << "the creature";
                const Information information = informationOver(image, shown->getPosition());
                EXPECT_EQ(information.barFill, 25) << "its whole bar";
                EXPECT_GT(information.nameDots, 20) << "its name";
            }
        }
        // The same frame redrawn whole.
        const Image part = pass();
        for (int type = 0; type < int(DrawPoolType::LAST); ++type)
            g_drawPool.repaint(DrawPoolType(type));
        const Image whole = pass();
        EXPECT_TRUE(part.getPixels() == whole.getPixels()) << "after " << come.back()->getName();
    }
    std::ofstream("map-frame-creatures.png", std::ios::binary) << pass().encodePNG();
}

TEST_F(MapFrameDemo, AWidgetAttachedToACreatureStandsOverItAsItIsDrawnAndWalks)
{
    testsupport::ManualClock clock;
    clock.setMillis(50000);
    // Tables under where the guard stands and where it steps: it keeps
    // their elevation all the way.
    const Position table(103, 101, 7), next(104, 101, 7);
    g_map.addThing(Item::create(104), table, -1);
    g_map.addThing(Item::create(104), next, -1);
    const CreaturePtr guard = testsupport::dressedCreature(6, 1);
    guard->setSpeed(200);
    g_map.addThing(guard, table, -1);
    const auto flag = std::make_shared<UIWidget>();
    flag->setSize(Size(10, 6));
    flag->setBackgroundColor(Color(uint8_t(255), uint8_t(255), uint8_t(0)));
    flag->setMarginLeft(3);
    flag->setMarginTop(2);
    flag->setMarginRight(40); // the right and bottom margins move it back
    guard->attachWidget(flag);
    ASSERT_EQ(flag->getParent(), m_map) << "attached under the client's map widget";

    // The camera (100, 100, 7) in the middle of 18 x 14 drawn tiles at
    // (8, 6), the shown area starting one tile in (32, 32), the map rect at
    // (21, 21), unstretched: the guard's tile point is
    // ((8 + 103 - 100) x 32 - 32, (6 + 101 - 100) x 32 - 32) = (320, 192);
    // standing on the table (elevation 8) the widget goes to
    // x = 320 + (0 - 8 - 0 + 16) - 40 + 3 + 21 = 312 and
    // y = 192 + (0 - 8 - 0 - 2) + 2 + 21 = 205.
    Image image = screenshot();
    EXPECT_EQ(flag->getRect(), Rect(312, 205, 10, 6));
    EXPECT_EQ(rgbOf(image, Point(316, 208)), 0xffff00u) << "the widget where it was placed";
    EXPECT_EQ(rgbOf(image, Point(316, 214)), EvenColumn >> 8) << "the map below it";

    // Halfway through a step east the walk offset moves it with the guard.
    g_map.removeThing(guard);
    guard->setAppearAsWalk(true);
    g_map.addThing(guard, next, -1);
    ASSERT_TRUE(guard->isWalking());
    clock.advanceMillis(150);
    image = screenshot();
    const int walked = guard->getWalkOffset().x;
    ASSERT_LT(walked, 0) << "still on its way";
    ASSERT_GT(walked, -32);
    EXPECT_EQ(flag->getRect(), Rect(312 + 32 + walked, 205, 10, 6));
    EXPECT_EQ(rgbOf(image, Point(316 + 32 + walked, 208)), 0xffff00u);
}

TEST_F(MapFrameDemo, TheCrosshairFramesTheTileUnderThePointerAndTheHighlightMarksWhatStandsThere)
{
    // At a clock value ending in 000 a mark shows at 0.6 over what it marks.
    testsupport::ManualClock clock;
    clock.setMillis(50000);
    // A frame of two magenta pixels around a transparent inside.
    std::vector<uint32_t> frame(32 * 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (x < 2 || y < 2 || x >= 30 || y >= 30)
                frame[size_t(y) * 32 + x] = 0xff00ffffu;
    write("crosshair.png", testsupport::rgbaPng(32, 32, frame));
    m_map->setCrosshairTexture("/crosshair.png");
    m_map->setDrawHighlightTarget(true);

    const Point ground = tileOnScreen(Position(102, 101, 7));
    const Point walker = tileOnScreen(Start);
    moveMouseTo(ground + Point(16, 16));
    Image image = screenshot();
    EXPECT_EQ(rgbOf(image, ground + Point(0, 16)), 0xff00ffu) << "the frame's left side";
    EXPECT_EQ(rgbOf(image, ground + Point(31, 31)), 0xff00ffu) << "its bottom-right corner";
    EXPECT_EQ(rgbOf(image, ground + Point(16, 16)), EvenColumn >> 8) << "the tile shows through";
    EXPECT_EQ(rgbOf(image, ground + Point(32, 16)), OddColumn >> 8) << "the next tile unframed";
    EXPECT_EQ(rgbOf(image, walker + Point(4, 4)), Body >> 8) << "nothing highlighted there";

    // Over the creature: the frame moves with the pointer and the creature
    // is marked yellow.
    moveMouseTo(walker + Point(20, 20));
    image = screenshot();
    EXPECT_EQ(rgbOf(image, walker + Point(0, 16)), 0xff00ffu);
    EXPECT_EQ(rgbOf(image, ground + Point(0, 16)), EvenColumn >> 8) << "the old tile unframed";
    const uint32_t marked = rgbOf(image, walker + Point(4, 4));
    EXPECT_NEAR(int(marked >> 16), 243, 3) << std::hex << marked;
    EXPECT_NEAR(int(marked >> 8 & 0xff), 243, 3) << std::hex << marked;
    EXPECT_NEAR(int(marked & 0xff), 90, 3) << std::hex << marked;
    EXPECT_EQ(rgbOf(image, walker + Point(24, 24)), EvenColumn >> 8) << "only what is marked changes";

    // Off the map onto the interface: no frame, no mark.
    moveMouseTo(Point(540, 400));
    image = screenshot();
    EXPECT_EQ(rgbOf(image, walker + Point(0, 16)), EvenColumn >> 8);
    EXPECT_EQ(rgbOf(image, walker + Point(4, 4)), Body >> 8);
    EXPECT_FALSE(m_map->getMapView()->getMousePosition().isValid());
}
