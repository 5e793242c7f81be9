// Placing a generated form of 500 anchored widgets from scratch, beside the
// floor of a plain loop giving the same widgets the same rects without
// anchors. Both include the geometry events their rect changes post.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/EventDispatcher.h"
#include "lua/LuaInterface.h"
#include "ui/UIAnchorLayout.h"
#include "ui/UIWidget.h"

namespace {

constexpr int Rows = 250; // a label and a field per row
constexpr int RowHeight = 20;
constexpr int LabelWidth = 120;

struct Form
{
    UIWidgetPtr parent;
    std::vector<UIWidgetPtr> widgets; // label, field, label, field, ...

    explicit Form(bool anchored)
    {
        parent = std::make_shared<UIWidget>();
        parent->setRect(Rect(0, 0, 800, Rows * RowHeight + 10));
        parent->setPadding(5, 5, 5, 5);
        const auto layout = std::static_pointer_cast<UIAnchorLayout>((addChildren(), parent->getLayout()));
        if (anchored) {
            layout->disableUpdates();
            for (int row = 0; row < Rows; ++row) {
                const UIWidgetPtr& label = widgets[size_t(2 * row)];
                const UIWidgetPtr& field = widgets[size_t(2 * row + 1)];
                // Each label hangs below the previous row's field; each field
                // sits right of its label by id and stretches to the edge.
                label->addAnchor(Fw::AnchorTop, row == 0 ? "parent" : "prev", row == 0 ? Fw::AnchorTop : Fw::AnchorBottom);
                label->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
                field->addAnchor(Fw::AnchorTop, label->getId(), Fw::AnchorTop);
                field->addAnchor(Fw::AnchorLeft, label->getId(), Fw::AnchorRight);
                field->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
            }
            layout->enableUpdates();
        }
        g_dispatcher.poll();
    }
    ~Form()
    {
        parent->destroy();
        g_dispatcher.poll();
    }

    void addChildren()
    {
        for (int row = 0; row < Rows; ++row) {
            auto label = std::make_shared<UIWidget>();
            label->setId("l" + std::to_string(row));
            label->setMargin(1, 0, 1, 0);
            auto field = std::make_shared<UIWidget>();
            field->setId("f" + std::to_string(row));
            field->setMargin(1, 0, 1, 4);
            parent->addChild(label);
            parent->addChild(field);
            label->setRect(Rect(0, 0, LabelWidth, RowHeight - 2));
            field->setRect(Rect(0, 0, 10, RowHeight - 2));
            widgets.push_back(label);
            widgets.push_back(field);
        }
    }
};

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

// Widgets with ids keep them as Lua fields: the state lives for the whole run.
int main(int argc, char** argv)
{
    g_luaInterface.init();
    g_luaInterface.declareClass("UIWidget", "LuaObject");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_luaInterface.terminate();
    return 0;
}
