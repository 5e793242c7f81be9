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
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "map/Minimap.h"

namespace {

// A ceiling a fuzzed file can reach (a real one is far above any world).
constexpr size_t BlockLimit = 64;

// The lines logged since the marker was.
std::vector<std::string> linesSince(const std::string& marker)
{
    std::vector<std::string> lines;
    g_logger.setOnLog([&](Fw::LogLevel, std::string_view line, int64_t) {
        if (line.find(marker) != std::string_view::npos)
            lines.clear();
        else
            lines.emplace_back(line);
    });
    g_logger.fireOldMessages();
    g_logger.setOnLog(nullptr);
    return lines;
}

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
    static Minimap& minimap = *[] {
        // Every line is checked from the history; none is printed.
        if (!std::freopen("/dev/null", "w", stdout))
            std::abort();
        g_logger.setLevel(Fw::LogInfo);
        auto* made = new Minimap(BlockLimit);
        made->init();
        return made;
    }();
    static int inputs = 0;
    const std::string marker = "zamm-fuzz-input-" + std::to_string(++inputs);

    fuzzing::writeFile("input.zamm", data, size);
    minimap.clean();
    g_logger.info(marker);
    const bool loaded = minimap.loadZamm("/input.zamm");
    const std::vector<std::string> lines = linesSince(marker);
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
    return 0;
}
