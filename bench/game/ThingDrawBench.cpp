// What a frame of things costs to record into the map pool, each beside its
// floor in the same binary:
// - a 15 x 11 view with ten animated items a tile (1,650 item draws, of ten
//   types in turn) beside 1,650 textured rectangles of the same ten atlases
//   added straight to the pool;
// - 300 attached effects that bounce, pulse and fade beside 300 plain draws
//   of their thing types.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/AttachedEffect.h"
#include "game/Item.h"
#include "graphics/Texture.h"
#include "support/ThingDrawingSetup.h"

namespace {

constexpr int ViewWidth = 15;
constexpr int ViewHeight = 11;
constexpr int ItemsPerTile = 10;
constexpr int ItemTypes = 10;
constexpr int EffectCount = 300;

struct Fixture
{
    Fixture()
    {
        // Ten item types of four phases and one effect type of eight, each
        // phase its own opaque sprite.
        testsupport::DatWriter dat(testsupport::ThingDrawingSetup::Layout);
        testsupport::SprWriter spr;
        uint32_t next = 1;
        const auto phasedSprites = [&](testsupport::DatFrameGroup& group, int phases) {
            group.phases = static_cast<uint8_t>(phases);
            for (int phase = 0; phase < phases; ++phase) {
                spr.sprite({ testsupport::SprWriter::Run{ 0, std::vector<uint32_t>(32 * 32, 0x20406080u + next * 0x100u) } });
                group.sprites.push_back(next++);
            }
        };
        for (int i = 0; i < ItemTypes; ++i)
            phasedSprites(dat.addItem().group(), 4);
        phasedSprites(dat.addEffect().group(), 8);
        setup.load(dat, spr);

        for (int i = 0; i < ViewWidth * ViewHeight * ItemsPerTile; ++i) {
            items.push_back(Item::create(100 + i % ItemTypes));
            items.back()->setPosition(Position(1000 + i / ItemsPerTile % ViewWidth, 1000 + i / ItemsPerTile / ViewWidth, 7));
        }
        for (int i = 0; i < EffectCount; ++i) {
            effects.push_back(AttachedEffect::create(1, ThingCategoryEffect));
            effects.back()->setBounce(0, 10, 100);
            effects.back()->setPulse(0, 20, 100);
            effects.back()->setFade(20, 80, 100);
        }
        // Every atlas built before timing: a frame never builds one.
        for (int i = 0; i < ItemTypes; ++i)
            for (int phase = 0; phase < 4; ++phase)
                g_things.getThingType(uint16_t(100 + i), ThingCategoryItem)->getTexture(phase);
        for (int phase = 0; phase < 8; ++phase)
            effectType()->getTexture(phase);
        for (int i = 0; i < ItemTypes; ++i)
            itemTextures.push_back(g_things.getThingType(uint16_t(100 + i), ThingCategoryItem)->getTexture(0));
    }

    static const ThingTypePtr& effectType() { return g_things.getThingType(1, ThingCategoryEffect); }
    static Point tilePoint(int index) { return Point(index / ItemsPerTile % ViewWidth * 32, index / ItemsPerTile / ViewWidth * 32); }

    testsupport::ThingDrawingSetup setup;
    // The clock only moves on, across the runs of every benchmark.
    int64_t now = 100000;
    std::vector<ItemPtr> items;
    std::vector<AttachedEffectPtr> effects;
    // Each item type's atlas: the floor adds the rectangles of the same
    // textures in the same order, so the pool does the same work.
    std::vector<TexturePtr> itemTextures;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// One frame per iteration, the clock moving on a frame's time each; the
// recording is handed over as the main thread takes it, so that the next
// frame records again.
template<typename Frame>
void frames(benchmark::State& state, int draws, Frame frame)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        f.now += 16;
        f.setup.clock.setMillis(f.now);
        g_drawPool.preDraw(DrawPoolType::MAP, frame, nullptr, Rect(), Rect(), Color::alpha, true);
        if (g_drawPool.get(DrawPoolType::MAP)->getRenderList().size() == 0)
            state.SkipWithError("nothing recorded");
        g_drawPool.takeRecording(DrawPoolType::MAP);
        benchmark::ClobberMemory();
    }
    state.counters["draws"] = draws;
}

void BM_AnimatedItemsOfAView(benchmark::State& state)
{
    Fixture& f = fixture();
    frames(state, int(f.items.size()), [&f] {
        for (size_t i = 0; i < f.items.size(); ++i)
            f.items[i]->draw(Fixture::tilePoint(int(i)));
    });
}
BENCHMARK(BM_AnimatedItemsOfAView)->Unit(benchmark::kMicrosecond);

void BM_AnimatedItemsOfAViewFloor(benchmark::State& state)
{
    Fixture& f = fixture();
    frames(state, int(f.items.size()), [&f] {
        for (size_t i = 0; i < f.items.size(); ++i)
            g_drawPool.addTexturedRect(Rect(Fixture::tilePoint(int(i)), 32, 32), f.itemTextures[i % ItemTypes], Rect(0, 0, 32, 32));
    });
}
BENCHMARK(BM_AnimatedItemsOfAViewFloor)->Unit(benchmark::kMicrosecond);

void BM_OscillatingAttachedEffects(benchmark::State& state)
{
    Fixture& f = fixture();
    frames(state, EffectCount, [&f] {
        for (size_t i = 0; i < f.effects.size(); ++i)
            f.effects[i]->draw(Point(int(i % 20) * 32, int(i / 20) * 32), false, nullptr, true);
    });
}
BENCHMARK(BM_OscillatingAttachedEffects)->Unit(benchmark::kMicrosecond);

void BM_OscillatingAttachedEffectsFloor(benchmark::State& state)
{
    Fixture& f = fixture();
    const ThingTypePtr& type = Fixture::effectType();
    frames(state, EffectCount, [&f, &type] {
        for (size_t i = 0; i < f.effects.size(); ++i)
            type->draw(Point(int(i % 20) * 32, int(i / 20) * 32), 0, 0, 0, 0, int(i % 8), Color::white);
    });
}
BENCHMARK(BM_OscillatingAttachedEffectsFloor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
