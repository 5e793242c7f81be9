// Drawing the generated 500-widget form (a filled label and a bordered,
// filled field per row) into the user-interface draw pool, one frame per
// iteration, beside the floor of recording the same rects with the same
// colours straight into the pool. A second form draws the same widgets with
// their text in the test font, every other field framed by a nine-slice
// image. All report the draw calls the pool keeps after merging draws of one
// state.

#include <benchmark/benchmark.h>

#include <string>

#include "GeneratedForm.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FontManager.h"
#include "graphics/TextureManager.h"
#include "support/GraphicsFixtures.h"
#include "support/MountedDir.h"
#include "support/TestFonts.h"

namespace {

using benchform::Form;

const Color LabelColor(40, 40, 60, 255);
const Color FieldColor(230, 230, 230, 255);
const Color FieldBorderColor(90, 90, 90, 255);

void paint(Form& form)
{
    for (size_t i = 0; i < form.widgets.size(); ++i) {
        const UIWidgetPtr& widget = form.widgets[i];
        if (i % 2 == 0) {
            widget->setBackgroundColor(LabelColor);
        } else {
            widget->setBackgroundColor(FieldColor);
            widget->setBorderWidth(1);
            widget->setBorderColor(FieldBorderColor);
        }
    }
    g_dispatcher.poll();
}

// The draws of the recording as it stands, once merged by state.
size_t recordedDraws()
{
    const DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    size_t draws = pool->getCommitted().size();
    for (const auto& order : pool->getOrders())
        draws += order.size();
    return draws;
}

// One frame: record, then hand the recording over as the main loop does
// (there is no GL here, so nothing is replayed).
template<typename Fill>
size_t frame(const Fill& fill)
{
    size_t draws = 0;
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        fill();
        draws = recordedDraws();
    });
    g_drawPool.drawPool(DrawPoolType::FOREGROUND);
    return draws;
}

void BM_DrawForm500IntoUIPool(benchmark::State& state)
{
    g_drawPool.init(32);
    {
        Form form(true);
        paint(form);
        size_t draws = 0;
        for (auto _ : state)
            draws = frame([&] { form.parent->draw(form.parent->getRect(), DrawPoolType::FOREGROUND); });
        state.counters["draw_calls"] = double(draws);
        state.counters["widgets"] = double(form.widgets.size());
    }
    g_drawPool.terminate();
}
BENCHMARK(BM_DrawForm500IntoUIPool)->Unit(benchmark::kMicrosecond);

// The same form as a user sees it: each label and field carries its text in
// the test font, and every other field is framed by a 20x20 image cut into
// nine pieces with a 4-pixel border.
void BM_DrawForm500WithTextAndImagesIntoUIPool(benchmark::State& state)
{
    g_drawPool.init(32);
    {
        testsupport::MountedDir dir;
        if (!testsupport::importTestFonts(dir)) {
            state.SkipWithError("the test fonts did not import");
            g_drawPool.terminate();
            return;
        }
        dir.write("frame.png", testsupport::solidPng(20, 20, 0x4080c0ffu));
        Form form(true);
        paint(form);
        size_t framed = 0;
        for (size_t i = 0; i < form.widgets.size(); ++i) {
            const UIWidgetPtr& widget = form.widgets[i];
            const size_t row = i / 2;
            if (i % 2 == 0) {
                widget->setText("Label " + std::to_string(row));
                continue;
            }
            widget->setText("value of row " + std::to_string(row));
            if (row % 2 == 0) {
                widget->setImageSource("/frame.png");
                widget->setImageBorder(4);
                framed += widget->getImageTexture() != nullptr;
            }
        }
        g_dispatcher.poll();
        if (framed != form.widgets.size() / 4)
            state.SkipWithError("the frame image did not load");
        size_t draws = 0;
        for (auto _ : state)
            draws = frame([&] { form.parent->draw(form.parent->getRect(), DrawPoolType::FOREGROUND); });
        state.counters["draw_calls"] = double(draws);
        state.counters["widgets"] = double(form.widgets.size());
        state.counters["framed"] = double(framed);
    }
    g_fonts.setDefaultWidgetFont(nullptr);
    g_fonts.clearFonts();
    g_textures.clearCache();
    g_drawPool.terminate();
}
BENCHMARK(BM_DrawForm500WithTextAndImagesIntoUIPool)->Unit(benchmark::kMicrosecond);

// The floor: the rects the widgets draw (a label's background; a field's
// background and four one-pixel borders), recorded directly.
void BM_DrawFormFloorPlainRects500(benchmark::State& state)
{
    g_drawPool.init(32);
    {
        Form form(true);
        std::vector<std::pair<Rect, Color>> rects;
        for (size_t i = 0; i < form.widgets.size(); ++i) {
            const Rect r = form.widgets[i]->getRect();
            if (i % 2 == 0) {
                rects.emplace_back(r, LabelColor);
                continue;
            }
            rects.emplace_back(r, FieldColor);
            rects.emplace_back(Rect(r.topLeft(), r.width(), 1), FieldBorderColor);
            rects.emplace_back(Rect(r.right(), r.top(), 1, r.height()), FieldBorderColor);
            rects.emplace_back(Rect(r.left(), r.bottom(), r.width(), 1), FieldBorderColor);
            rects.emplace_back(Rect(r.topLeft(), 1, r.height()), FieldBorderColor);
        }
        size_t draws = 0;
        for (auto _ : state)
            draws = frame([&] {
                for (const auto& [rect, color] : rects)
                    g_drawPool.addFilledRect(rect, color);
            });
        state.counters["draw_calls"] = double(draws);
        state.counters["rects"] = double(rects.size());
    }
    g_drawPool.terminate();
}
BENCHMARK(BM_DrawFormFloorPlainRects500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return benchform::runBenchmarks(argc, argv); }
