// Creatures in the frame loop, each beside its floor in the same binary:
// - 200 creatures walking without pause on an open map, one of them the
//   camera target: the dispatcher's work per 16.7 ms frame, beside the same
//   dispatcher running 200 empty events at the same rates (one plain event a
//   pass, 199 scheduled ones every 16 ms);
// - 100 creatures with two-layer outfits, addons, colour masks, names and
//   bars recorded into the map pool per frame, beside adding as many
//   textured rects straight to the pool.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "assets/GameConfig.h"
#include "assets/SpriteManager.h"
#include "assets/ThingTypeManager.h"
#include "game/Creature.h"
#include "game/Game.h"
#include "game/Item.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FontManager.h"
#include "lua/LuaInterface.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "runtime/EventDispatcher.h"
#include "support/CreatureWorld.h"
#include "support/ManualClock.h"
#include "support/MountedDir.h"
#include "support/TestFonts.h"

namespace {

namespace types = testsupport::creatureworld;

constexpr int Walkers = 200;
constexpr int Drawn = 100;

// 16.7 ms frames on a millisecond clock: 17, 17, 16 ms.
int frameMillis(int64_t frame) { return frame % 3 == 2 ? 16 : 17; }

// The world loaded once for the whole binary.
struct World
{
    World()
    {
        // The loaders and the creatures raise their script events.
        g_luaInterface.init();
        // Each base is declared before the classes that name it, so the order of the pairs
        // matters.
        for (const auto& [name, base] : { std::pair{ "AttachableObject", "LuaObject" }, std::pair{ "Thing", "AttachableObject" },
                                          std::pair{ "Creature", "Thing" }, std::pair{ "Item", "Thing" } })
            g_luaInterface.declareClass(name, base);
        dir.write("things.dat", testsupport::creatureWorldDat().bytes());
        dir.write("things.spr", testsupport::creatureWorldSprites().bytes(1, true));
        // The fonts have to be in the directory before loadFonts runs, since the setup below names
        // one of them.
        if (!testsupport::importTestFonts(dir))
            std::abort();
        dir.write("data/setup.zaml", "font\n  widget: plain\n  static-text: plain\n  animated-text: plain\n  creature-text: plain\n");
        g_gameConfig.init();
        g_gameConfig.loadFonts();
        g_things.init();
        // The client version and the features are set before loadDat, which reads the file by
        // them.
        g_game.setClientVersion(1098);
        g_game.enableFeature(Zan::GameSpritesU32);
        g_game.enableFeature(Zan::GameEnhancedAnimations);
        if (!g_things.loadDat("/things.dat") || !g_sprites.loadSpr("/things"))
            std::abort();
        g_map.init();
        // The ground covers 1000 to 1059 both ways on floor 7. The walkers' tiles, up to (1054,
        // 1040), and the drawn crowd all lie inside it.
        for (int x = 0; x < 60; ++x)
            for (int y = 0; y < 60; ++y)
                g_map.addThing(Item::create(types::Ground150), Position(1000 + x, 1000 + y, 7), 0);
    }

    // Lives as long as the static world, so the mounted files outlast the loads.
    testsupport::MountedDir dir;
};

World& world()
{
    static World instance;
    return instance;
}

Outfit dressed()
{
    Outfit outfit;
    outfit.setCategory(ThingCategoryCreature);
    outfit.setId(types::Outfit);
    outfit.setAddons(3);
    outfit.setHead(94);
    outfit.setBody(83);
    outfit.setLegs(89);
    outfit.setFeet(19);
    return outfit;
}

void BM_WalkingCreaturesPerFrame(benchmark::State& state)
{
    world();
    testsupport::ManualClock clock;
    clock.setMillis(1000000);
    std::vector<CreaturePtr> creatures;
    std::vector<Position> homes;
    for (int i = 0; i < Walkers; ++i) {
        auto creature = std::make_shared<Creature>();
        creature->setOutfit(dressed());
        creature->setSpeed(220);
        // Rows of 25 with homes two tiles apart, which leaves the tile to the east free for the
        // step. Walker 26 starts at (1007, 1010).
        const Position home(1005 + i % 25 * 2, 1005 + i / 25 * 5, 7);
        g_map.addThing(creature, home, -1);
        creatures.push_back(creature);
        homes.push_back(home);
    }
    creatures[0]->setCameraFollowing(true);

    int64_t frame = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        // Three frames add up to 50 ms, so the whole milliseconds average the 16.7 ms of a real
        // frame.
        clock.advanceMillis(frameMillis(frame++));
        g_dispatcher.poll();
        // The server moves each creature on as soon as its step ends.
        for (size_t i = 0; i < creatures.size(); ++i) {
            Creature& creature = *creatures[i];
            // A step lasts over several frames; a new one starts only after the dispatcher has
            // finished the last.
            if (creature.isWalking())
                continue;
            const Position& home = homes[i];
            const Position east(home.x + 1, home.y, home.z);
            // Sends the walker back if its last step ended in the east, and east otherwise, which
            // also covers the first step. Each one thus goes to and fro between two tiles and
            // never leaves the ground.
            if (creature.getLastStepToPosition() == east)
                creature.walk(east, home);
            else
                creature.walk(home, east);
            ++steps;
        }
    }
    // Shows that the walkers really moved; a value of 0 would mean that the time covers no
    // walking.
    state.counters["steps_per_frame"] = benchmark::Counter(double(steps) / double(frame));
    // Clears the map and then runs what is still queued, with the clock a minute ahead, so that no
    // walk event is left for the next benchmark. The second poll is for events that the first one
    // posts.
    for (const CreaturePtr& creature : creatures) {
        creature->stopWalk();
        g_map.removeThing(creature);
    }
    clock.advanceMillis(60000);
    g_dispatcher.poll();
    g_dispatcher.poll();
}
BENCHMARK(BM_WalkingCreaturesPerFrame)->Unit(benchmark::kMicrosecond);

// The floor: one empty plain event re-posted every pass and 199 empty
// scheduled events that schedule themselves again every 16 ms.
void BM_EmptyEventsAtWalkRatesPerFrame(benchmark::State& state)
{
    testsupport::ManualClock clock;
    clock.setMillis(1000000);
    struct Ticker
    {
        // Points at the ticker itself, so it keeps itself alive until the teardown resets it.
        std::shared_ptr<Ticker> self;
        bool plain = false;
        bool stop = false;
        void arm()
        {
            // The event owns a reference of its own, so the ticker still exists when the event
            // runs after self has been reset.
            auto keep = self;
            if (plain)
                g_dispatcher.addEvent([keep] { keep->next(); });
            else
                g_dispatcher.scheduleEvent([keep] { keep->next(); }, 16);
        }
        void next()
        {
            // Each event arms the next, so one check here is enough to end the chain.
            if (!stop)
                arm();
        }
    };
    std::vector<std::shared_ptr<Ticker>> tickers;
    for (int i = 0; i < Walkers; ++i) {
        auto ticker = std::make_shared<Ticker>();
        ticker->self = ticker;
        // Only the first ticker is plain, standing for the camera target; the other 199 are
        // scheduled.
        ticker->plain = i == 0;
        ticker->arm();
        tickers.push_back(ticker);
    }
    int64_t frame = 0;
    for (auto _ : state) {
        clock.advanceMillis(frameMillis(frame++));
        g_dispatcher.poll();
    }
    // stop is set before self is cleared, because arm would copy an empty pointer into its event.
    // The reset breaks the ticker's hold on itself, without which it would never be freed.
    for (const auto& ticker : tickers) {
        ticker->stop = true;
        ticker->self.reset();
    }
    // Passes all the 16 ms deadlines, so the polls run the pending events and let go of their
    // references.
    clock.advanceMillis(60000);
    g_dispatcher.poll();
    g_dispatcher.poll();
}
BENCHMARK(BM_EmptyEventsAtWalkRatesPerFrame)->Unit(benchmark::kMicrosecond);

struct DrawnCrowd
{
    DrawnCrowd()
    {
        world();
        // Ten by ten creatures with health from 1 to 100 percent. Creature 37 stands on (1017,
        // 1013), is drawn at (224, 96) and has 38 percent.
        for (int i = 0; i < Drawn; ++i) {
            auto creature = std::make_shared<Creature>();
            creature->setOutfit(dressed());
            creature->setName("Creature " + std::to_string(i));
            creature->setHealthPercent(uint8_t(1 + i % 100));
            const Position pos(1010 + i % 10, 1010 + i / 10, 7);
            g_map.addThing(creature, pos, -1);
            creatures.push_back(creature);
            points.emplace_back(i % 10 * 32, i / 10 * 32);
        }
        // Source and target are the same rect, so positions map one to one.
        info.rect = Rect(0, 0, 640, 480);
        info.srcRect = info.rect;
        info.camera = Position(1015, 1015, 7);
        info.awareRange = g_map.getAwareRange();
    }
    // Takes the creatures off the shared map, which the other benchmarks go on using.
    ~DrawnCrowd()
    {
        for (const CreaturePtr& creature : creatures)
            g_map.removeThing(creature);
        g_dispatcher.poll();
    }

    void record()
    {
        // creatures and points are filled together, so one index serves both.
        for (size_t i = 0; i < creatures.size(); ++i) {
            creatures[i]->draw(points[i], true, nullptr);
            creatures[i]->drawInformation(info, points[i], Creature::DrawBars | Creature::DrawNames);
        }
    }

    std::vector<CreaturePtr> creatures;
    std::vector<Point> points;
    MapDrawInfo info;
};

// The number of rects one frame of the crowd records (glyphs included).
size_t recordedRects()
{
    size_t count = 0;
    // A rect is two triangles of three vertices with two floats each, hence 12. Orders without
    // coordinates have no rects to count.
    for (const auto& order : g_drawPool.get(DrawPoolType::MAP)->getRenderList())
        if (order.coords)
            count += order.coords->getVertexArray().floatCount() / 12;
    return count;
}

void BM_CrowdRecordedPerFrame(benchmark::State& state)
{
    // The inner block ends the crowd before terminate is called, so the pool is still there while
    // its creatures go away.
    g_drawPool.init(32);
    {
        DrawnCrowd crowd;
        size_t rects = 0;
        for (auto _ : state) {
            g_drawPool.preDraw(DrawPoolType::MAP, [&] { crowd.record(); }, nullptr, Rect(), Rect(), Color::alpha, true);
            // Counted before drawPool, which takes the recording away.
            rects = recordedRects();
            g_drawPool.drawPool(DrawPoolType::MAP); // no GL: takes the recording
        }
        state.counters["rects_per_frame"] = double(rects);
    }
    g_drawPool.terminate();
}
BENCHMARK(BM_CrowdRecordedPerFrame)->Unit(benchmark::kMicrosecond);

void BM_SameNumberOfTexturedRectsPerFrame(benchmark::State& state)
{
    g_drawPool.init(32);
    size_t rects = 0;
    {
        // As many rects as the crowd records, from the outfit's own atlas.
        DrawnCrowd crowd;
        // One recording outside the timing, only to learn how many rects the loop below has to
        // add.
        g_drawPool.preDraw(DrawPoolType::MAP, [&] { crowd.record(); }, nullptr, Rect(), Rect(), Color::alpha, true);
        rects = recordedRects();
        g_drawPool.drawPool(DrawPoolType::MAP);
    }
    // The crowd's constructor has loaded the world by now, so the type exists. The texture is held
    // for the whole loop.
    const TexturePtr texture = g_things.getThingType(types::Outfit, ThingCategoryCreature)->getTexture(0);
    for (auto _ : state) {
        g_drawPool.preDraw(
            DrawPoolType::MAP,
            [&] {
                // Tiles the 640 x 480 area with 20 columns and 15 rows and starts over after 300
                // rects: number 325 goes to (160, 32).
                for (size_t i = 0; i < rects; ++i)
                    g_drawPool.addTexturedRect(Rect(int(i % 20) * 32, int(i / 20 % 15) * 32, 32, 32), texture, Rect(0, 0, 32, 32));
            },
            nullptr, Rect(), Rect(), Color::alpha, true);
        g_drawPool.drawPool(DrawPoolType::MAP);
    }
    // Has the same name as the crowd's counter, so the two reports can be compared side by side.
    state.counters["rects_per_frame"] = double(rects);
    g_drawPool.terminate();
}
BENCHMARK(BM_SameNumberOfTexturedRectsPerFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
