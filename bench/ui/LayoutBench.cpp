// Placing a generated form of 500 anchored widgets from scratch, beside the
// floor of a plain loop giving the same widgets the same rects without
// anchors. Both include the geometry events their rect changes post.

#include <benchmark/benchmark.h>

#include "GeneratedForm.h"
#include "runtime/EventDispatcher.h"

namespace {

using benchform::Form;
using benchform::LabelWidth;
using benchform::RowHeight;
using benchform::Rows;

// Every iteration moves the parent one pixel, so every child gets a new rect.
void BM_AnchorLayoutForm500(benchmark::State& state)
{
    Form form(true);
    int shift = 0;
    for (auto _ : state) {
        shift ^= 1;
        form.parent->setRect(Rect(shift, 0, 800, Rows * RowHeight + 10));
        g_dispatcher.poll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Rows * 2);
}
BENCHMARK(BM_AnchorLayoutForm500)->Unit(benchmark::kMillisecond);

// The floor: the same rects computed in a plain loop and set directly.
void BM_AnchorLayoutFloorPlainRects500(benchmark::State& state)
{
    Form form(false);
    int shift = 0;
    for (auto _ : state) {
        shift ^= 1;
        const int left = shift + 5;
        const int right = shift + 800 - 1 - 5;
        int top = 5;
        for (int row = 0; row < Rows; ++row) {
            const Rect label(left, top + 1, LabelWidth, RowHeight - 2);
            form.widgets[size_t(2 * row)]->setRect(label);
            form.widgets[size_t(2 * row + 1)]->setRect(Rect(Point(label.right() + 4, label.top()), Point(right, label.bottom())));
            top = label.bottom() + 1;
        }
        g_dispatcher.poll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Rows * 2);
}
BENCHMARK(BM_AnchorLayoutFloorPlainRects500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return benchform::runBenchmarks(argc, argv); }
