// What a frame of the map view costs, each beside its floor in the same
// binary:
// - the visible-tile rebuild plus the world pass into pool 0 of the default
//   view (18 x 14 tiles drawn on floors 0 to 7, 4 things a tile, a creature
//   on every eighth tile of the camera floor), beside as many textured
//   rectangles added straight to pool 0;
// - the same at 101 x 75 with the limit off;
// - the rebuild of a 151 x 111 view on the thread pool beside the same
//   rebuild on one thread.
#include <benchmark/benchmark.h>

#include <functional>
#include <utility>
#include <vector>

#include "game/Creature.h"
#include "game/Item.h"
#include "graphics/DrawPool.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "support/DressedCreature.h"
#include "support/MapWorld.h"
#include "support/ThingDrawingSetup.h"

namespace {

const Position Camera(1000, 1000, 7);
constexpr int ItemTypes = 4;

struct Fixture
{
    Fixture()
    {
        // A ground and three plain items, each its own half-transparent
        // sprite (nothing covers the floors below), and a creature look.
        testsupport::DatWriter dat(testsupport::ThingDrawingSetup::Layout);
        testsupport::SprWriter spr;
        for (uint32_t i = 1; i <= ItemTypes + 1; ++i) {
            std::vector<testsupport::SprWriter::Run> half;
            for (int row = 0; row < 32; ++row)
                half.push_back({ uint16_t(row == 0 ? 0 : 16), std::vector<uint32_t>(16, 0x20406080u + i * 0x1000u) });
            spr.sprite(half);
        }
        dat.addItem().withU16(testsupport::rawAttr1000(ThingAttrGround), 150).group().sprites = { 1 };
        for (uint32_t i = 2; i <= ItemTypes; ++i)
            dat.addItem().group().sprites = { i };
        auto& look = dat.addCreature().group();
        look.patternX = 4;
        look.sprites = { 5, 5, 5, 5 };
        setup.load(dat, spr);
        g_map.init();
        // Creatures announce themselves to their Lua tables.
        for (const auto& [name, base] : { std::pair{ "AttachableObject", "LuaObject" }, { "Thing", "AttachableObject" },
                                           { "Item", "Thing" }, { "Creature", "Thing" }, { "Tile", "AttachableObject" } })
            g_luaInterface.declareClass(name, base);

        // The camera floor wide enough for the largest view; the floors above
        // for 101 x 75, each shifted one tile per floor as the view sees it.
        // Upper floors hold no ground, so they hide nothing.
        int tileIndex = 0;
        for (int z = 0; z <= 7; ++z) {
            const int k = 7 - z;
            const int halfWidth = z == 7 ? 80 : 56, halfHeight = z == 7 ? 60 : 43;
            for (int y = -halfHeight; y <= halfHeight; ++y) {
                for (int x = -halfWidth; x <= halfWidth; ++x) {
                    const Position pos(Camera.x + x + k, Camera.y + y + k, uint8_t(z));
                    for (int i = z == 7 ? 0 : 1; i < ItemTypes; ++i)
                        g_map.addThing(Item::create(uint16_t(100 + i)), pos, -1);
                    if (z != 7)
                        g_map.addThing(Item::create(uint16_t(101)), pos, -1);
                    if (z == 7 && tileIndex++ % 8 == 0) {
                        const CreaturePtr creature = testsupport::dressedCreature(uint32_t(tileIndex), 1);
                        g_map.addThing(creature, pos, -1);
                        creatures.push_back(creature);
                    }
                }
            }
        }
        for (int i = 0; i < ItemTypes; ++i)
            textures.push_back(g_things.getThingType(uint16_t(100 + i), ThingCategoryItem)->getTexture(0));
        g_things.getThingType(1, ThingCategoryCreature)->getTexture(0);
    }

    static std::shared_ptr<MapView> view(const Size& dimension)
    {
        auto made = std::make_shared<MapView>();
        made->setLimitVisibleDimension(false);
        made->setVisibleDimension(dimension);
        made->setCameraPosition(Camera);
        made->updateRect(Rect(0, 0, dimension.width() * 32, dimension.height() * 32));
        made->updateVisibleTiles();
        return made;
    }

    testsupport::ThingDrawingSetup setup;
    std::vector<CreaturePtr> creatures;
    std::vector<TexturePtr> textures;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void recordMap(benchmark::State& state, const std::function<void()>& fill)
{
    g_drawPool.preDraw(DrawPoolType::MAP, fill, nullptr, Rect(), Rect(), Color::alpha, true);
    if (g_drawPool.get(DrawPoolType::MAP)->getRenderList().empty())
        state.SkipWithError("nothing recorded");
    g_drawPool.takeRecording(DrawPoolType::MAP);
    benchmark::ClobberMemory();
}

// The draws one frame of the view makes, counted once: the floor adds as
// many rectangles.
size_t drawsOf(MapView& view)
{
    size_t draws = 0;
    g_drawPool.preDraw(DrawPoolType::MAP, [&view] { view.drawFloor(); }, nullptr, Rect(), Rect(), Color::alpha, true);
    for (const DrawPool::QueuedDraw& draw : g_drawPool.get(DrawPoolType::MAP)->getRenderList())
        draws += draw.coords ? size_t(draw.coords->getVertexCount() / 6) : 0;
    g_drawPool.takeRecording(DrawPoolType::MAP);
    return draws;
}

void viewFrames(benchmark::State& state, const Size& dimension)
{
    fixture();
    const auto view = Fixture::view(dimension);
    for (auto _ : state) {
        view->updateVisibleTiles();
        recordMap(state, [&view] { view->drawFloor(); });
    }
    state.counters["draws"] = double(drawsOf(*view));
}

void floorFrames(benchmark::State& state, const Size& dimension)
{
    Fixture& f = fixture();
    const auto view = Fixture::view(dimension);
    const size_t draws = drawsOf(*view);
    const int width = view->getDrawDimension().width();
    for (auto _ : state) {
        recordMap(state, [&f, draws, width] {
            for (size_t i = 0; i < draws; ++i)
                g_drawPool.addTexturedRect(Rect(int(i / 4 % size_t(width)) * 32, int(i / 4 / size_t(width)) % 100 * 32, 32, 32),
                                           f.textures[i % ItemTypes], Rect(0, 0, 32, 32));
        });
    }
    state.counters["draws"] = double(draws);
}

void BM_DefaultViewFrame(benchmark::State& state) { viewFrames(state, Size(15, 11)); }
BENCHMARK(BM_DefaultViewFrame)->Unit(benchmark::kMillisecond);
void BM_DefaultViewFrameFloor(benchmark::State& state) { floorFrames(state, Size(15, 11)); }
BENCHMARK(BM_DefaultViewFrameFloor)->Unit(benchmark::kMillisecond);

void BM_WideViewFrame(benchmark::State& state) { viewFrames(state, Size(101, 75)); }
BENCHMARK(BM_WideViewFrame)->Unit(benchmark::kMillisecond);
void BM_WideViewFrameFloor(benchmark::State& state) { floorFrames(state, Size(101, 75)); }
BENCHMARK(BM_WideViewFrameFloor)->Unit(benchmark::kMillisecond);

void rebuilds(benchmark::State& state, bool multithreaded)
{
    fixture();
    const auto view = Fixture::view(Size(151, 111));
    view->setMultithreaded(multithreaded);
    for (auto _ : state) {
        view->requestVisibleTilesUpdate();
        view->updateVisibleTiles();
        benchmark::ClobberMemory();
    }
    state.counters["tiles"] = double(view->getVisibleTiles(7).size());
}

// The CPU time of every thread, so that work the pool adds shows beside the
// one thread's.
void BM_HugeViewRebuildOnThePool(benchmark::State& state) { rebuilds(state, true); }
BENCHMARK(BM_HugeViewRebuildOnThePool)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
void BM_HugeViewRebuildOnOneThread(benchmark::State& state) { rebuilds(state, false); }
BENCHMARK(BM_HugeViewRebuildOnOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
