// A flood of effects over the default map view: magic effects, missiles and
// animated texts arrive as the game protocol places them (a third each, on
// random tiles of the view, the effects of six kinds), each living its
// normal time: 3,000 a second (about 1,300 in flight at once), and 7,500 a
// second (about 3,000 in flight). A frame is what the draw thread draws of
// the map in one round at 60 frames a second: the visible-tile rebuild when
// one is due, the world pass into pool 0 and the text pass into pool 3; the
// 16.7 ms of arrivals and expiries before it are timed on their own. Beside
// the frame, its floor: as many plain
// sprites as were in flight, added straight to pool 0 with the textures of
// what they stand for: the effects' in turn, then the missile's, then the
// font's.
#include <benchmark/benchmark.h>

#include <functional>
#include <random>
#include <vector>

#include "assets/GameConfig.h"
#include "game/AnimatedText.h"
#include "game/Effect.h"
#include "game/Item.h"
#include "game/Missile.h"
#include "graphics/DrawPool.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FontManager.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "runtime/EventDispatcher.h"
#include "map/Tile.h"
#include "support/MapWorld.h"
#include "support/TestFonts.h"
#include "support/ThingDrawingSetup.h"

namespace {

const Position Camera(1000, 1000, 7);
constexpr int EffectKinds = 6;
const Rect MapRect(0, 0, 480, 352);

struct World
{
    World()
    {
        // A ground, effects of eight phases, a missile with its nine
        // directions, each its own half-transparent sprite.
        testsupport::DatWriter dat(testsupport::ThingDrawingSetup::Layout);
        testsupport::SprWriter spr;
        for (uint32_t i = 1; i <= 2 + EffectKinds; ++i) {
            std::vector<testsupport::SprWriter::Run> half;
            for (int row = 0; row < 32; ++row)
                half.push_back({ uint16_t(row == 0 ? 0 : 16), std::vector<uint32_t>(16, 0x20406080u + i * 0x1000u) });
            spr.sprite(half);
        }
        dat.addItem().withU16(testsupport::rawAttr1000(ThingAttrGround), 150).group().sprites = { 1 };
        for (uint32_t kind = 0; kind < EffectKinds; ++kind) {
            auto& effect = dat.addEffect().group();
            effect.phases = 8;
            effect.sprites = std::vector<uint32_t>(8, 3 + kind);
        }
        auto& missile = dat.addMissile().group();
        missile.patternX = 3;
        missile.patternY = 3;
        missile.sprites = std::vector<uint32_t>(9, 2);
        setup.load(dat, spr);
        if (!testsupport::importTestFonts(setup.dir))
            std::abort();
        setup.dir.write("data/setup.zaml", "game\n  sprite-size: 32\nfont\n  animated-text: plain\n");
        g_gameConfig.init();
        g_gameConfig.loadFonts();
        g_map.init();
        for (const auto& [name, base] : { std::pair{ "AttachableObject", "LuaObject" }, { "Thing", "AttachableObject" },
                                           { "Item", "Thing" }, { "Effect", "Thing" }, { "Missile", "Thing" },
                                           { "Tile", "AttachableObject" }, { "AnimatedText", "LuaObject" } })
            g_luaInterface.declareClass(name, base);
        for (int y = -6; y <= 7; ++y)
            for (int x = -8; x <= 9; ++x)
                g_map.addThing(Item::create(100), Position(Camera.x + x, Camera.y + y, 7), -1);
        for (uint16_t kind = 1; kind <= EffectKinds; ++kind)
            effectSprites.push_back(g_things.getThingType(kind, ThingCategoryEffect)->getTexture(0));
        missileSprite = g_things.getThingType(1, ThingCategoryMissile)->getTexture(0);
        fontTexture = g_fonts.getFont("plain")->getTexture();
        setup.clock.setMillis(1000000);
    }

    testsupport::ThingDrawingSetup setup;
    std::vector<TexturePtr> effectSprites;
    TexturePtr missileSprite;
    TexturePtr fontTexture;
};

World& world()
{
    static World w;
    return w;
}

// A random tile of the view.
Position somewhere(std::mt19937& random)
{
    return Position(Camera.x - 7 + int(random() % 15), Camera.y - 5 + int(random() % 11), 7);
}

// One frame's arrivals: a third effects, a third missiles, a third texts.
void arrive(std::mt19937& random, int count, int64_t& serial)
{
    for (int i = 0; i < count; ++i) {
        const Position at = somewhere(random);
        switch (serial++ % 3) {
        case 0: {
            const auto effect = std::make_shared<Effect>();
            effect->setId(uint32_t(1 + random() % EffectKinds));
            g_map.addThing(effect, at, -1);
            break;
        }
        case 1: {
            const auto missile = std::make_shared<Missile>();
            missile->setId(1);
            missile->setPath(at, somewhere(random));
            g_map.addThing(missile, at, -1);
            break;
        }
        default:
            g_map.addAnimatedText(std::make_shared<AnimatedText>(std::to_string(random() % 500), int(random() % 215) + 1), at);
            break;
        }
    }
}

struct Flood
{
    explicit Flood(int perSecond) : perSecond(perSecond)
    {
        world();
        view = std::make_shared<MapView>();
        g_map.addMapView(view);
        view->setCameraPosition(Camera);
        view->updateRect(MapRect);
        // A second of arrivals first: what is in flight then stays.
        for (int frame = 0; frame < 60; ++frame)
            step();
    }
    ~Flood()
    {
        g_map.removeMapView(view);
        g_map.cleanDynamicThings();
        g_textDispatcher.poll();
    }

    // 16.7 ms on: the arrivals of that time, the expiries that fall due, and
    // the text layer's own events.
    void step()
    {
        const int millis = frame++ % 3 == 2 ? 16 : 17;
        world().setup.clock.advanceMillis(millis);
        owed += perSecond * millis;
        arrive(random, int(owed / 1000), serial);
        owed %= 1000;
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }

    struct InFlight
    {
        size_t effects = 0, missiles = 0, texts = 0;
        size_t all() const { return effects + missiles + texts; }
    };
    InFlight inFlight() const
    {
        InFlight n;
        n.texts = g_map.getAnimatedTexts().size();
        n.missiles = g_map.getFloorMissiles(7).size();
        for (const TilePtr& tile : g_map.getTiles(7))
            n.effects += tile->getEffects().size();
        return n;
    }

    const int perSecond;
    std::shared_ptr<MapView> view;
    std::mt19937 random{ 60 };
    int64_t frame = 0;
    int64_t owed = 0;
    int64_t serial = 0;
};

// What one recording holds: its draws (each a GL draw call when it is
// replayed) and their quads.
struct Recorded
{
    size_t draws = 0, quads = 0;
};
Recorded recordedOf(DrawPoolType type)
{
    Recorded recorded;
    for (const DrawPool::QueuedDraw& draw : g_drawPool.get(type)->getRenderList()) {
        ++recorded.draws;
        recorded.quads += draw.coords ? size_t(draw.coords->getVertexCount() / 6) : 0;
    }
    return recorded;
}

void record(benchmark::State& state, DrawPoolType type, const std::function<void()>& fill)
{
    g_drawPool.preDraw(type, fill, nullptr, Rect(), Rect(), Color::alpha, true);
    if (g_drawPool.get(type)->getRenderList().empty())
        state.SkipWithError("nothing recorded");
    g_drawPool.takeRecording(type);
    benchmark::ClobberMemory();
}

void BM_EffectFloodFrame(benchmark::State& state)
{
    Flood flood(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        flood.step();
        state.ResumeTiming();
        if (flood.view->mustUpdateVisibleTiles())
            flood.view->updateVisibleTiles();
        record(state, DrawPoolType::MAP, [&] { flood.view->drawFloor(); });
        record(state, DrawPoolType::FOREGROUND_MAP, [&] { flood.view->drawText(MapRect); });
    }
    // Counted once, outside the timing.
    g_drawPool.preDraw(DrawPoolType::MAP, [&] { flood.view->drawFloor(); }, nullptr, Rect(), Rect(), Color::alpha, true);
    const Recorded world = recordedOf(DrawPoolType::MAP);
    g_drawPool.takeRecording(DrawPoolType::MAP);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&] { flood.view->drawText(MapRect); }, nullptr, Rect(), Rect(),
                       Color::alpha, true);
    const Recorded texts = recordedOf(DrawPoolType::FOREGROUND_MAP);
    g_drawPool.takeRecording(DrawPoolType::FOREGROUND_MAP);
    state.counters["in flight"] = double(flood.inFlight().all());
    state.counters["quads"] = double(world.quads + texts.quads);
    state.counters["draws"] = double(world.draws + texts.draws);
}
BENCHMARK(BM_EffectFloodFrame)->Arg(3000)->Arg(7500)->Unit(benchmark::kMicrosecond);

// The time between two frames: the arrivals of 16.7 ms as the protocol
// places them, and the expiries that fall due.
void BM_EffectFloodArrivals(benchmark::State& state)
{
    Flood flood(int(state.range(0)));
    for (auto _ : state)
        flood.step();
    state.counters["in flight"] = double(flood.inFlight().all());
}
BENCHMARK(BM_EffectFloodArrivals)->Arg(3000)->Arg(7500)->Unit(benchmark::kMicrosecond);

// The floor: as many sprites as things in flight, added to pool 0.
void BM_EffectFloodFrameFloor(benchmark::State& state)
{
    Flood::InFlight count;
    {
        Flood flood(int(state.range(0)));
        count = flood.inFlight();
    }
    const World& w = world();
    const auto at = [](size_t i) { return Rect(int(i % 15) * 32, int(i / 15 % 11) * 32, 32, 32); };
    const auto fill = [&] {
        for (size_t i = 0; i < count.effects; ++i)
            g_drawPool.addTexturedRect(at(i), w.effectSprites[i % w.effectSprites.size()], Rect(0, 0, 32, 32));
        for (size_t i = 0; i < count.missiles; ++i)
            g_drawPool.addTexturedRect(at(i), w.missileSprite, Rect(0, 0, 32, 32));
        for (size_t i = 0; i < count.texts; ++i)
            g_drawPool.addTexturedRect(at(i), w.fontTexture, Rect(0, 0, 32, 32));
    };
    for (auto _ : state)
        record(state, DrawPoolType::MAP, fill);
    g_drawPool.preDraw(DrawPoolType::MAP, fill, nullptr, Rect(), Rect(), Color::alpha, true);
    state.counters["sprites"] = double(count.all());
    state.counters["draws"] = double(recordedOf(DrawPoolType::MAP).draws);
    g_drawPool.takeRecording(DrawPoolType::MAP);
}
BENCHMARK(BM_EffectFloodFrameFloor)->Arg(3000)->Arg(7500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
