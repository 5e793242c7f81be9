// The texts scripts hand the map's queries: a spectator pattern gives its
// cells (odd sides, one mark per cell) or one of its two error lines; a path
// map's option table gives its options or the cast error, never anything else.
// The first byte chooses the reader (even: pattern, odd: options), the second
// the pattern's direction; the options are "key=value" lines.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "FuzzReach.h"
#include "map/EveryPathOptions.h"
#include "map/SpectatorPattern.h"
#include "stdext/exception.h"

namespace {

void checkPattern(std::string_view text, Zan::Direction direction)
{
    const SpectatorPattern pattern = SpectatorPattern::parse(text, direction);
    if (!pattern.error.empty()) {
        if (!pattern.marked.empty() || pattern.error.rfind("Invalid pattern for getSpectatorsByPattern", 0) != 0)
            std::abort();
        return;
    }
    fuzzing::reached("a valid pattern");
    if (pattern.width % 2 == 0 || pattern.height % 2 == 0 ||
        pattern.marked.size() != size_t(pattern.width) * size_t(pattern.height))
        std::abort();
}

void checkOptions(std::string_view text)
{
    std::map<std::string, std::string> options;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const size_t equals = line.find('=');
        options[std::string(line.substr(0, equals))] = equals == std::string_view::npos ? "" : std::string(line.substr(equals + 1));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    try {
        const EveryPathOptions parsed = EveryPathOptions::parse(options);
        fuzzing::reached("options read");
        if (parsed.margin != (options.contains("marginMin") || options.contains("marginMax")))
            std::abort();
    } catch (const stdext::cast_exception&) {
        fuzzing::reached("a cast error");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (data[0] % 2 == 0)
        checkPattern(text, Zan::Direction(data[1] % 9));
    else
        checkOptions(text);
    return 0;
}
