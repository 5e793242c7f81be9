// Loading a generated layout file of 300 widgets and 40 inheriting styles,
// beside the floor of parsing the same file as plain ZAML; and the same load
// with the tree's destruction and a full collection of its script values
// timed too, the whole cost of a window opened once and closed.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include "runtime/EventDispatcher.h"
#include "core/ResourceManager.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "ui/UIManager.h"
#include "ui/UIWidget.h"
#include "zaml/ZAMLDocument.h"

namespace {

constexpr int StyleCount = 40;
constexpr int Groups = 23;
constexpr int PerGroup = 12; // 1 + 23 + 23 * 12 = 300 widgets

// Styles chain in fives (S5 < S4 < ... < S0 < UIWidget); widgets use them in
// turn, each with an id and one key of its own.
std::string layoutText()
{
    std::string text;
    for (int i = 0; i < StyleCount; ++i) {
        text += "S" + std::to_string(i) + " < " + (i % 5 == 0 ? std::string("UIWidget") : "S" + std::to_string(i - 1)) + "\n";
        text += "  color: #" + std::string(i % 2 ? "ff0000" : "00ff00") + "\n";
        text += "  opacity: 0." + std::to_string(i % 10) + "\n";
        text += "  margin-left: " + std::to_string(i) + "\n";
    }
    int n = 0;
    text += "S0\n  id: main\n";
    for (int g = 0; g < Groups; ++g) {
        ++n;
        text += "  S" + std::to_string(n % StyleCount) + "\n    id: g" + std::to_string(g) + "\n";
        for (int c = 0; c < PerGroup; ++c) {
            ++n;
            text += "    S" + std::to_string(n % StyleCount) + "\n      id: w" + std::to_string(n) + "\n";
            text += "      text-offset: " + std::to_string(c) + " 0\n";
        }
    }
    return text;
}

// A folder of its own mounted for the resource manager, holding the file.
struct LayoutFile
{
    LayoutFile()
    {
        dir = std::filesystem::temp_directory_path() / ("zantor-uifile-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "bench.zaui") << layoutText();
        g_resources.init(nullptr);
        g_resources.addSearchPath(dir.string(), true);
    }
    ~LayoutFile()
    {
        g_resources.removeSearchPath(dir.string());
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

// Loads the layout once per iteration; with teardownTimed the tree's
// destruction, the dispatcher pass it queues and a full collection are timed
// with it, else they run with the timer paused.
void loadLayout(benchmark::State& state, bool teardownTimed)
{
    LayoutFile file;
    g_luaInterface.init();
    g_luaInterface.declareClass<UIWidget, LuaObject>();
    g_luaInterface.addClassStaticFunction<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
    for (auto _ : state) {
        const UIWidgetPtr widget = g_ui.loadUI("/bench", nullptr);
        if (!widget) {
            state.SkipWithError("the layout did not load");
            break;
        }
        if (!teardownTimed)
            state.PauseTiming();
        widget->destroy();
        g_ui.clearStyles();
        g_dispatcher.poll();
        // The script values of the destroyed tree are collected here, not
        // by the next load's allocations.
        g_luaInterface.collectGarbage();
        if (!teardownTimed)
            state.ResumeTiming();
    }
    g_ui.terminate();
    g_luaInterface.terminate();
}

void BM_LoadUI(benchmark::State& state) { loadLayout(state, false); }
BENCHMARK(BM_LoadUI)->Unit(benchmark::kMillisecond);

void BM_LoadUIDestroyAndCollect(benchmark::State& state) { loadLayout(state, true); }
BENCHMARK(BM_LoadUIDestroyAndCollect)->Unit(benchmark::kMillisecond);

void BM_LoadUIFloorPlainZAMLParse(benchmark::State& state)
{
    LayoutFile file;
    for (auto _ : state)
        benchmark::DoNotOptimize(ZAMLDocument::parse("/bench.zaui"));
}
BENCHMARK(BM_LoadUIFloorPlainZAMLParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
