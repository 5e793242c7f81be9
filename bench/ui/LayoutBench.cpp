// Placing a generated form of 500 anchored widgets from scratch, beside the
// floor of a plain loop giving the same widgets the same rects without
// anchors. Both include the geometry events their rect changes post.
//
// Filling a vertical box layout with 10,000 rows in one pass (the rows and
// the pass that places them), beside the floor of the same rows added to a
// parent without a layout of its own; the target is within 3x.

#include <benchmark/benchmark.h>

#include "GeneratedForm.h"
#include "runtime/EventDispatcher.h"
#include "ui/UIVerticalLayout.h"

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

constexpr int ListRows = 10000;

void fillRows(benchmark::State& state, bool verticalBox)
{
    for (auto _ : state) {
        const auto parent = std::make_shared<UIWidget>();
        parent->setRect(Rect(0, 0, 300, 200));
        if (verticalBox)
            parent->setLayout(std::make_shared<UIVerticalLayout>(parent));
        for (int row = 0; row < ListRows; ++row) {
            auto child = std::make_shared<UIWidget>();
            child->setRect(Rect(0, 0, 100, 18));
            parent->addChild(child);
        }
        g_dispatcher.poll();
        if (verticalBox && parent->getChildren().back()->getRect().top() != (ListRows - 1) * 18)
            state.SkipWithError("the rows were not placed");
        state.PauseTiming();
        parent->destroy();
        g_dispatcher.poll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ListRows);
}

void BM_VerticalLayoutFill10000(benchmark::State& state) { fillRows(state, true); }
BENCHMARK(BM_VerticalLayoutFill10000)->Unit(benchmark::kMillisecond);

void BM_VerticalLayoutFloorNoLayout10000(benchmark::State& state) { fillRows(state, false); }
BENCHMARK(BM_VerticalLayoutFloorNoLayout10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return benchform::runBenchmarks(argc, argv); }
