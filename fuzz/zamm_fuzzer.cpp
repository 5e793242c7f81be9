// Any bytes given to the minimap's cache-file loader end in true or false,
// each with its line: false with one error, true with at most one warning (a
// load stopped at a bad entry). What a load keeps is whole: saved and loaded
// again it gives the same blocks.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "LoaderFuzzing.h"
#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "map/Minimap.h"

namespace {

// A ceiling a fuzzed file can reach (a real one is far above any world).
constexpr size_t BlockLimit = 64;

// The lines of the current input: the logger hands each line to its callback
// in a later pass of the dispatcher.
std::vector<std::string> s_lines;

uint16_t u16(const std::string& bytes, size_t at) { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); }

// The entries of a file the minimap saved, by block; the minimap writes
// whole files, so any misfit is a fault.
std::map<std::tuple<int, int, int>, std::string> entries(const std::string& file)
{
    std::map<std::tuple<int, int, int>, std::string> found;
    size_t at = 22;
    for (;;) {
        if (file.size() < 22 || at + 5 > file.size())
            std::abort();
        const int x = u16(file, at), y = u16(file, at + 2), z = uint8_t(file[at + 4]);
        if (x == 0xFFFF && y == 0xFFFF && z == 0xFF)
            return found;
        const size_t size = u16(file, at + 5);
        if (at + 7 + size > file.size() || !found.emplace(std::make_tuple(x, y, z), file.substr(at + 7, size)).second)
            std::abort();
        at += 7 + size;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        // Every line is checked through the callback; none is printed.
        if (!std::freopen("/dev/null", "w", stdout))
            std::abort();
        g_logger.setLevel(Fw::LogWarning);
        g_logger.setOnLog([](Fw::LogLevel, std::string_view line, int64_t) { s_lines.emplace_back(line); });
        // A full history: from here on each line logged drops one, so an
        // input's lines do not look like a leak to the fuzzer.
        // Each in a second of its own of the bound on repeated lines.
        for (size_t i = 0; i < Logger::MaxHistory; ++i) {
            g_logger.restartRepeatLimit();
            g_logger.warning("zamm-fuzz-start");
        }
        g_dispatcher.poll();
        return true;
    }();
    (void)quiet;

    fuzzing::writeFile("input.zamm", data, size);
    // A minimap per input: what one input allocates it frees again, so the
    // fuzzer's leak check has nothing to chase between inputs.
    Minimap minimap(BlockLimit);
    minimap.init();
    s_lines.clear();
    // The input's lines are not left out for what the inputs before it logged.
    g_logger.restartRepeatLimit();
    const bool loaded = minimap.loadZamm("/input.zamm");
    g_dispatcher.poll();
    const std::vector<std::string>& lines = s_lines;
    if (!loaded && (lines.size() != 1 || lines[0].rfind("ERROR: failed to load ZAMM minimap: ", 0) != 0))
        std::abort();
    if (loaded && (lines.size() > 1 || (lines.size() == 1 && lines[0].rfind("WARNING: Minimap::loadZamm: ", 0) != 0)))
        std::abort();
    if (minimap.getBlockCount() > BlockLimit)
        std::abort();

    // The blocks kept, saved, loaded into a fresh minimap and saved again.
    minimap.saveZamm("/first.zamm");
    Minimap again(BlockLimit);
    again.init();
    if (!again.loadZamm("/first.zamm") || again.getBlockCount() != minimap.getBlockCount())
        std::abort();
    again.saveZamm("/second.zamm");
    if (entries(g_resources.readFileContents("/first.zamm")) != entries(g_resources.readFileContents("/second.zamm")))
        std::abort();
    // Saving and loading what a load kept logs nothing.
    s_lines.clear();
    g_dispatcher.poll();
    if (!s_lines.empty())
        std::abort();
    return 0;
}
