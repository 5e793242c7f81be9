#pragma once

// The generated form the user-interface benchmarks share: 250 rows of a
// label and a field (500 widgets) in a parent with the anchor layout,
// placed by anchors or given plain rects.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/EventDispatcher.h"
#include "lua/LuaInterface.h"
#include "ui/UIAnchorLayout.h"
#include "ui/UIWidget.h"

namespace benchform {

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

// The benchmarks' main: widgets with ids keep them as Lua fields, so a Lua
// state with the widget class lives for the whole run.
inline int runBenchmarks(int argc, char** argv)
{
    g_luaInterface.init();
    g_luaInterface.declareClass("UIWidget", "LuaObject");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_luaInterface.terminate();
    return 0;
}

} // namespace benchform
