// Recording 10,000 textured rects into a draw pool beside writing the same
// position and texture-coordinate floats into plain vectors (the memory
// bandwidth floor); replaying them under GL; stepping 10,000 particles.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "core/Clock.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FrameBuffer.h"
#include "graphics/Graphics.h"
#include "image/Image.h"
#include "graphics/Painter.h"
#include "graphics/ParticleSystem.h"
#include "support/GLContext.h"
#include "zaml/ZAMLNode.h"

#include <GLES2/gl2.h>

namespace {

constexpr int kRects = 10000;

// Lays the rects out 100 to a row in touching 8-pixel cells: i = 250 gives column 50, row 2, so x
// = 400, y = 16. All 10,000 fill 800 x 800 without overlapping.
Rect destOf(int i) { return Rect(i % 100 * 8, i / 100 * 8, 8, 8); }

// Every rect uses the same texture and only the source moves, through the eight tiles of the top
// row (x = 0, 8, ... 56). Sharing one texture is what lets the pool join them into one draw.
void recordRects(const TexturePtr& texture)
{
    for (int i = 0; i < kRects; ++i)
        g_drawPool.addTexturedRect(destOf(i), texture, Rect(i % 8 * 8, 0, 8, 8));
}

void BM_DrawPoolRecordTexturedRects(benchmark::State& state)
{
    // Paired with the terminate at the end, because the replay benchmark sets the same global pool
    // up again.
    g_drawPool.init(32);
    const auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(64, 64)));
    auto* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    size_t draws = 0;
    int vertices = 0;
    for (auto _ : state) {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
            recordRects(texture);
            // Read inside the callback, while the recording is still in the pool; drawPool takes
            // it afterwards. The test of draws keeps the next line from indexing an empty list.
            draws = pool->getOrders()[0].size();
            vertices = draws ? pool->getOrders()[0][0].coords->getVertexCount() : 0;
        });
        g_drawPool.drawPool(DrawPoolType::FOREGROUND); // no GL here: takes the recording
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRects);
    // The rate is multiplied by the iterations and then inverted, which leaves seconds per rect:
    // an iteration of 100 us shows as 10 ns.
    state.counters["ns_per_add"] =
        benchmark::Counter(double(kRects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["draws"] = double(draws);
    state.counters["vertices"] = vertices;
    g_drawPool.terminate();
}
BENCHMARK(BM_DrawPoolRecordTexturedRects)->Unit(benchmark::kMicrosecond);

// The same 24 floats per rect (six positions, six texels) into two vectors.
void BM_PlainVectorFloats(benchmark::State& state)
{
    std::vector<float> positions, texels;
    // Room for all 120,000 floats up front, so that no iteration pays for growing a vector.
    positions.reserve(kRects * 12);
    texels.reserve(kRects * 12);
    const auto push = [](std::vector<float>& out, const Rect& r) {
        // The + 1 turns the last pixel inside the rect into its outer edge: a rect at x = 8 of
        // width 8 spans 8 to 16.
        const float l = float(r.left()), t = float(r.top()), rt = float(r.right() + 1), b = float(r.bottom() + 1);
        // Two triangles that share the diagonal from top right to bottom left.
        const float v[12] = {l, t, rt, t, l, b, l, b, rt, t, rt, b};
        out.insert(out.end(), v, v + 12);
    };
    for (auto _ : state) {
        // Clearing keeps the capacity, so later iterations write into the same memory again.
        positions.clear();
        texels.clear();
        for (int i = 0; i < kRects; ++i) {
            push(positions, destOf(i));
            push(texels, Rect(i % 8 * 8, 0, 8, 8));
        }
        // Nothing reads the vectors, so these calls and the clobber stop the compiler from
        // dropping the writes.
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(texels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRects);
    state.counters["ns_per_add"] =
        benchmark::Counter(double(kRects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainVectorFloats)->Unit(benchmark::kMicrosecond);

// Record and replay under GL: the 10,000 rects are one queued draw, so one
// glDrawArrays.
void BM_DrawPoolReplayTexturedRects(benchmark::State& state)
{
    // Declared first so that it is destroyed last, after the texture, whose destructor runs when
    // the function returns.
    testsupport::GLContext context(256, 256);
    if (!context.isValid()) {
        state.SkipWithError(context.error().c_str());
        return;
    }
    g_graphics.init();
    // 800 x 800 is exactly the area that the grid of destOf covers.
    g_graphics.setViewportSize(Size(800, 800));
    g_drawPool.init(32);
    auto* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    pool->resize(Size(800, 800));
    auto image = std::make_shared<Image>(Size(64, 64));
    image->getPixels().assign(size_t(64) * 64 * 4, 255);
    const auto texture = std::make_shared<Texture>(image);
    auto target = std::make_shared<FrameBuffer>();
    target->resize(Size(800, 800));
    size_t drawCalls = 0;
    for (auto _ : state) {
        // Each iteration records identical rects, so the repaint is asked for and does not depend
        // on the content having changed.
        pool->forceRepaint();
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { recordRects(texture); });
        // Taken between recording and replay, since drawPool consumes the list.
        drawCalls = pool->getRenderList().size();
        target->bind();
        g_drawPool.drawPool(DrawPoolType::FOREGROUND);
        target->release();
        // Waits until GL has carried out the commands; without it the loop could time little more
        // than queueing them.
        glFinish();
    }
    state.counters["draw_calls"] = double(drawCalls);
    // The frame buffer goes while the graphics and the context still exist.
    target.reset();
    g_drawPool.terminate();
    g_graphics.terminate();
}
BENCHMARK(BM_DrawPoolReplayTexturedRects)->Unit(benchmark::kMillisecond);

// The hand-driven time behind g_clock. It sits at namespace scope because the clock takes a plain
// function pointer, which cannot capture anything.
std::atomic<int64_t> s_nanos{0};
int64_t benchNanos() { return s_nanos.load(); }

// One frame (16.7 ms) of a system holding 10,000 endless particles with a
// gravity and an attraction affector.
void BM_ParticlesStepTenThousand(benchmark::State& state)
{
    // The fake time is in place before the system is created, so that the system never sees a jump
    // from real time to this one.
    g_clock.setSource(&benchNanos);
    s_nanos = 1'000'000'000;
    g_clock.update();
    auto system = std::make_shared<ParticleSystem>();
    auto node = ZAMLNode::create("System");
    node->addChild(ZAMLNode::create("GravityAffector"));
    node->addChild(ZAMLNode::create("AttractionAffector"));
    system->load(node);
    // Starts the particles on a 100 x 100 grid one unit apart: number 250 begins at (50, 2).
    for (int i = 0; i < 10000; ++i)
        system->addParticle(std::make_shared<Particle>(PointF(float(i % 100), float(i / 100)), Size(4, 4), Size(2, 2),
                                                       PointF(10, 20), PointF(1, 1), -1.f, -1.f,
                                                       std::vector<Color>{Color::red, Color::blue},
                                                       std::vector<float>{0.f, 1.f}, 0, nullptr, nullptr));
    for (auto _ : state) {
        // Time moves only here, so each update steps the same 16.7 ms however long the previous
        // one really took.
        s_nanos += 16'700'000;
        g_clock.update();
        system->update();
    }
    // Reports how many particles are left; 10,000 shows that none expired and that every step did
    // the full work.
    state.counters["particles"] = double(system->getParticles().size());
    // Takes the fake source out again, or whatever runs next would read a time that stands still.
    g_clock.setSource(nullptr);
    g_clock.update();
}
BENCHMARK(BM_ParticlesStepTenThousand)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
