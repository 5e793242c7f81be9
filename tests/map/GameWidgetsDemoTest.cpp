// The game widgets in a real window on the test's own X server: a generated
// layout file loaded through g_ui by a script shows an item with its count,
// an item of two by two tiles in a smaller widget, a creature dressed by its
// outfit keys, a progress rect at 50 %, a
// hovered graph of two graphs and a minimap over blocks loaded from a cache
// file the minimap saved, with a widget pinned to a position that follows
// its zoom; the frames drawn into the window are read back and checked at
// sampled pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "game/Outfit.h"
#include "map/Minimap.h"
#include "map/UIGraph.h"
#include "map/UIMinimap.h"
#include "GameWidgetTestSupport.h"
#include "support/CreatureWorld.h"
#include "support/DatWriter.h"
#include "support/GameWindowTest.h"
#include "support/SpriteFileWriter.h"
#include "ui/UIManager.h"

using namespace std::chrono_literals;

namespace {

const char* WidgetsLayout = R"(UIWidget
  id: panel
  rect: 0 0 560 400
  background-color: #406040
  UIProgressRect
    id: progress
    rect: 20 20 60 60
    background-color: #d02020
    percent: 50
  UIGraph
    id: graph
    rect: 100 20 200 120
    background-color: #202040
  UIMinimap
    id: minimap
    rect: 320 20 200 200
    color: #000080
  UIItem
    id: item
    rect: 20 160 64 64
    item-id: 101
    item-count: 1500
  UIItem
    id: large
    rect: 100 160 32 32
    item-id: 102
  UICreature
    id: creature
    rect: 150 160 64 64
    outfit-id: 1
    outfit-head: 94
)";

const char* DemoScript = R"(
  demo = g_ui.displayUI('/demo.zaui')
  local graph = demo:getChildById('graph')
  graph:createGraph()
  graph:createGraph()
  graph:setLineColor(1, '#ff0000')
  graph:setLineColor(2, '#00a0ff')
  for _, v in ipairs({ 0, 5, 10, 5, 0 }) do
    graph:addValue(1, v, false)
    graph:addValue(2, v, false)
  end
  minimap = demo:getChildById('minimap')
  assert(g_minimap.loadZamm('/demo.zamm'))
  minimap:setCameraPosition({ x = 1000, y = 1000, z = 7 })
)";

// The pinned widget, made once the minimap was drawn (and has its layout).
const char* PinScript = R"(
  flag = UIWidget.create()
  flag:setBackgroundColor('#ffff00')
  minimap:addChild(flag)
  minimap:fillPosition(flag, { x = 1022, y = 1000, z = 7 })
)";

class GameWidgetsDemo : public testsupport::GameWindowTest
{
protected:
    void SetUp() override
    {
        GameWindowTest::SetUp();
        write("demo.zaui", WidgetsLayout);
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string() + "/"));

        // The cache file the minimap writes: one block of green positions
        // around the camera.
        g_minimap.init();
        for (int y = 960; y < 1024; ++y)
            for (int x = 960; x < 1024; ++x)
                g_minimap.updateTile(Position(x, y, 7), MinimapTile{ MinimapTileSeen, 30, 10 });
        g_minimap.saveZamm("/demo.zamm");
        g_minimap.clean();

        ASSERT_NO_FATAL_FAILURE(openWindow("game widgets demo", [this] { loadThings(); }));
        ASSERT_TRUE(run(DemoScript)) << lastError;
        pumpFor(50ms);
    }

    void releaseWorld() override { g_minimap.clean(); }

    // Item 100 plain, 101 stackable (both a red square), 102 two by two tiles
    // whose quarters are red, green, blue and yellow; creature 1 a grey
    // square with the colour-mask template of the four outfit parts.
    void loadThings()
    {
        testsupport::DatWriter dat;
        dat.addItem();
        dat.addItem().flag(5);
        auto& large = dat.addItem().group();
        large.width = 2;
        large.height = 2;
        large.sprites = { 3, 4, 5, 6 };
        auto& creature = dat.addCreature().group();
        creature.layers = 2;
        creature.patternX = 4;
        for (int direction = 0; direction < 4; ++direction)
            creature.sprites.insert(creature.sprites.end(), { 7, 8 });
        testsupport::SprWriter spr;
        for (const uint32_t rgba : { 0xff0000ffu, 0xff0000ffu, 0xff0000ffu, 0x00ff00ffu, 0x0000ffffu, 0xffff00ffu })
            spr.sprite({ testsupport::SprWriter::Run{ 0, std::vector<uint32_t>(32 * 32, rgba) } });
        spr.sprite({ testsupport::SprWriter::Run{ 0, std::vector<uint32_t>(32 * 32, testsupport::creatureworld::Grey) } });
        std::vector<uint32_t> mask(32 * 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                mask[size_t(y) * 32 + x] = y < 16 ? (x < 16 ? 0xffff00ffu : 0xff0000ffu) : (x < 16 ? 0x00ff00ffu : 0x0000ffffu);
        spr.sprite({ testsupport::SprWriter::Run{ 0, mask } });
        write("things.spr", spr.bytes(0x1234, true));
        ASSERT_TRUE(widgettest::loadThingTypes(m_dir, dat));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
    }

    template<typename W = UIWidget>
    std::shared_ptr<W> widget(std::string_view id)
    {
        return std::dynamic_pointer_cast<W>(g_ui.getRootWidget()->recursiveGetChildById(id));
    }
};

TEST_F(GameWidgetsDemo, EachWidgetShowsAtSampledPixels)
{
    const auto graph = widget<UIGraph>("graph");
    const auto minimap = widget<UIMinimap>("minimap");
    ASSERT_TRUE(graph && minimap);
    ASSERT_TRUE(minimap->getLayout()) << "drawn once";
    ASSERT_TRUE(run(PinScript)) << lastError;

    // The graph hovered over its fourth value.
    moveMouseTo(Point(100 + 150, 60));
    ASSERT_TRUE(pumpUntil([&] { return graph->isHovered(); }));
    pumpFor(150ms);

    const Image image = screenshot();
    std::ofstream("game-widgets-demo.png", std::ios::binary) << image.encodePNG();

    std::vector<Sample> samples = {
        { "panel", { 540, 380 }, 0x406040 },
        // 50 %: the left half is covered, the right half swept open.
        { "progress, left top", { 25, 25 }, 0xd02020 },
        { "progress, left bottom", { 25, 75 }, 0xd02020 },
        { "progress, right top", { 75, 25 }, 0x406040 },
        { "progress, right bottom", { 75, 75 }, 0x406040 },
        { "graph background", { 105, 135 }, 0x202040 },
    };
    // Both info boxes, each with its graph's colour in its legend, apart.
    const auto& graphs = graph->getGraphs();
    ASSERT_EQ(graphs.size(), 2u);
    samples.push_back({ "first legend", graphs[0].legendRect.center(), 0xff0000 });
    samples.push_back({ "second legend", graphs[1].legendRect.center(), 0x00a0ff });
    samples.push_back({ "outer marker", graphs[1].markerOuterRect.topLeft(), 0xffffff });
    EXPECT_FALSE(graphs[0].infoRect.intersection(graphs[1].infoRect).isValid());
    EXPECT_EQ(graphs[0].infoValueText, "Value:  5");

    // The minimap: the loaded block green, unknown areas in the widget's colour.
    samples.push_back({ "loaded block", minimap->getTilePoint(Position(970, 990, 7)), 0x00ff00 });
    samples.push_back({ "no block", minimap->getTilePoint(Position(1050, 1050, 7)), 0x000080 });
    const Rect before = minimap->getTileRect(Position(1022, 1000, 7));
    samples.push_back({ "pinned", before.center(), 0xffff00 });
    // The stackable item shows its sprite scaled to the widget and "2k" at
    // its bottom right; the large one is whole in its smaller widget, each
    // tile a quarter of it.
    samples.push_back({ "item", { 30, 170 }, 0xff0000 });
    // The creature, scaled from its 32-pixel frame: its head part in the
    // outfit's head colour, its body in the default outfit's white.
    const Color head = Outfit::getColor(94);
    samples.push_back({ "creature head", { 166, 176 }, uint32_t(head.r()) << 16 | uint32_t(head.g()) << 8 | head.b() });
    samples.push_back({ "creature body", { 198, 176 }, 0xffffff });
    // The first sprite of a type is its bottom-right tile.
    samples.push_back({ "large, top left", { 108, 168 }, 0xffff00 });
    samples.push_back({ "large, top right", { 124, 168 }, 0x0000ff });
    samples.push_back({ "large, bottom left", { 108, 184 }, 0x00ff00 });
    samples.push_back({ "large, bottom right", { 124, 184 }, 0xff0000 });
    expectShows(image, samples);
    // "2k" in (231, 231, 231), against the right edge less 3 and the bottom.
    int countPixels = 0, strayPixels = 0;
    for (int py = 160; py < 224; ++py)
        for (int px = 20; px < 84; ++px) {
            const bool grey = rgbOf(image, Point(px, py)) == 0xe7e7e7;
            const bool corner = px >= 84 - 3 - 16 && px < 84 - 3 && py >= 224 - 16;
            (corner ? countPixels : strayPixels) += grey ? 1 : 0;
        }
    EXPECT_GT(countPixels, 30);
    EXPECT_EQ(strayPixels, 0);

    // The info box shows the text in black over its own fill.
    int black = 0;
    const Rect& text = graphs[0].infoTextRect;
    for (int py = text.top(); py <= text.bottom(); ++py)
        for (int px = text.left(); px <= text.right(); ++px)
            black += rgbOf(image, Point(px, py)) == 0x000000 ? 1 : 0;
    EXPECT_GT(black, 20);

    // Zoomed in, the pinned widget follows its position outward.
    ASSERT_TRUE(run("assert(minimap:zoomIn())")) << lastError;
    const Rect after = minimap->getTileRect(Position(1022, 1000, 7));
    ASSERT_EQ(after.width(), 64);
    const Image zoomed = screenshot();
    const Point left(before.left() + 1, before.verticalCenter());
    ASSERT_FALSE(after.contains(left));
    EXPECT_EQ(rgbOf(zoomed, left), 0x00ff00) << "the old place shows the map";
    EXPECT_EQ(rgbOf(zoomed, Point(after.left() + 2, after.verticalCenter())), 0xffff00);
}

} // namespace
