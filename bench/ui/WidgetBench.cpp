// The hovered-widget search of one mouse move in a tree of 2,000 widgets, 8
// deep, beside the floor of a plain recursive walk over the same rects; and a
// restyle on a state change of a widget with 5 state sub-styles.

#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

#include "runtime/EventDispatcher.h"
#include "lua/LuaInterface.h"
#include "support/GraphicsFixtures.h"
#include "support/MountedDir.h"
#include "ui/UIManager.h"
#include "ui/UIWidget.h"
#include "zaml/ZAMLDocument.h"

namespace {

constexpr int WidgetCount = 2000;
// Children per widget at each depth: 5 3 3 2 2 2 2 1 gives 8 levels below
// the root, cut at 2,000 widgets.
constexpr int Branching[] = { 5, 3, 3, 2, 2, 2, 2, 1 };

// The floor: the same rects as plain values, searched the same way (top-most
// child first, descending only where the point lies).
struct PlainNode
{
    Rect rect;
    std::vector<PlainNode> children;
};

const PlainNode* plainSearch(const PlainNode& node, const Point& p)
{
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
        if (!it->rect.contains(p))
            continue;
        if (const PlainNode* found = plainSearch(*it, p))
            return found;
        return &*it;
    }
    return nullptr;
}

// Children split their parent's rect into columns (even depths) or rows (odd
// depths), one pixel in from each edge.
void build(const UIWidgetPtr& widget, PlainNode& plain, int depth, int& made)
{
    if (depth >= int(std::size(Branching)))
        return;
    const Rect& r = widget->getRect();
    const int n = Branching[depth];
    for (int i = 0; i < n && made < WidgetCount; ++i) {
        Rect child;
        if (depth % 2 == 0) {
            const int w = r.width() / n;
            child = Rect(r.left() + i * w + 1, r.top() + 1, w - 2, r.height() - 2);
        } else {
            const int h = r.height() / n;
            child = Rect(r.left() + 1, r.top() + i * h + 1, r.width() - 2, h - 2);
        }
        auto w = std::make_shared<UIWidget>();
        widget->addChild(w);
        w->setRect(child);
        ++made;
        plain.children.push_back({ child, {} });
    }
    for (int i = 0; i < widget->getChildCount(); ++i)
        build(widget->getChildByIndex(i + 1), plain.children[size_t(i)], depth + 1, made);
}

struct Tree
{
    UIWidgetPtr root;
    PlainNode plain;
    std::vector<Point> moves;

    Tree()
    {
        root = std::make_shared<UIWidget>();
        root->setRect(Rect(0, 0, 1920, 1080));
        plain.rect = root->getRect();
        int made = 0;
        build(root, plain, 0, made);
        g_dispatcher.poll();
        // A pointer path across the whole screen, a few pixels per move.
        for (int i = 0; i < 4096; ++i)
            moves.emplace_back((i * 7) % 1920, (i * 3 + (i / 640) * 37) % 1080);
    }
    ~Tree() { root->destroy(); }
};

void BM_HoverSearch(benchmark::State& state)
{
    Tree tree;
    size_t i = 0;
    for (auto _ : state) {
        const Point& p = tree.moves[i++ & 4095];
        benchmark::DoNotOptimize(tree.root->recursiveGetChildByPos(p, false));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_HoverSearch);

void BM_HoverSearchFloorPlainRectWalk(benchmark::State& state)
{
    Tree tree;
    size_t i = 0;
    for (auto _ : state) {
        const Point& p = tree.moves[i++ & 4095];
        benchmark::DoNotOptimize(plainSearch(tree.plain, p));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_HoverSearchFloorPlainRectWalk);

// A button style with five state sub-styles; the widget is pressed and
// released in turn, so every iteration undoes one state style and merges
// the matching ones.
constexpr const char* ButtonStyle = R"(Button
  color: #dfdfdf
  background-color: #00000000
  size: 106 23
  text-offset: 0 0
  image-source: /images/ui/button
  image-border: 3
  $hover !disabled
    image-source: /images/ui/button_hover
    color: #ffffff
  $pressed
    image-source: /images/ui/button_down
    text-offset: 1 1
  $disabled
    color: #dfdfdf88
    opacity: 0.8
  $on
    image-source: /images/ui/button_on
  $checked focus
    border-width: 1
    border-color: #ffffff
)";

void BM_UpdateStyleOnStateChange(benchmark::State& state)
{
    // The button images exist, as in a real client: each restyle finds its
    // texture in the cache.
    testsupport::MountedDir images;
    for (const char* name : { "button", "button_hover", "button_down", "button_on" })
        images.write(std::string("images/ui/") + name + ".png", testsupport::solidPng(24, 24, 0x808080ffu));
    g_luaInterface.init();
    g_luaInterface.declareClass("UIWidget", "LuaObject");
    {
        const auto root = std::make_shared<UIWidget>();
        const auto button = std::make_shared<UIWidget>();
        root->addChild(button);
        std::istringstream in(ButtonStyle);
        button->setStyleFromNode(ZAMLDocument::parse(in, "bench.zaui")->children().front());
        g_dispatcher.poll();
        bool on = false;
        for (auto _ : state) {
            on = !on;
            button->setOn(on);
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
        root->destroy();
        g_dispatcher.poll();
    }
    g_luaInterface.terminate();
}
BENCHMARK(BM_UpdateStyleOnStateChange);

} // namespace

BENCHMARK_MAIN();
