/*
 * Turns a script's string table into an EveryPathOptions value. parse starts from the struct's
 * defaults and reads each key by name, with isOn deciding the flags and integersOf splitting the
 * lists, so a missing key keeps its default and an unknown one is ignored.
 */
#include "map/EveryPathOptions.h"

#include <vector>

#include "stdext/cast.h"

namespace {

// Any other text counts as on, so "false" switches an option on. Looking up with find leaves the
// caller's table untouched.
bool isOn(const std::map<std::string, std::string>& options, const char* key)
{
    const auto it = options.find(key);
    return it != options.end() && it->second != "0" && !it->second.empty();
}

// The integers of a list option, empty when the key is absent.
std::vector<int> integersOf(const std::map<std::string, std::string>& options, const char* key)
{
    const auto it = options.find(key);
    if (it == options.end())
        return {};
    return stdext::split<int>(it->second, ",");
}

} // namespace

EveryPathOptions EveryPathOptions::parse(const std::map<std::string, std::string>& options)
{
    EveryPathOptions parsed;
    parsed.ignoreLastCreature = isOn(options, "ignoreLastCreature");
    parsed.ignoreCreatures = isOn(options, "ignoreCreatures");
    parsed.ignoreNonPathable = isOn(options, "ignoreNonPathable");
    parsed.ignoreNonWalkable = isOn(options, "ignoreNonWalkable");
    parsed.ignoreStairs = isOn(options, "ignoreStairs");
    parsed.ignoreCost = isOn(options, "ignoreCost");
    parsed.allowUnseen = isOn(options, "allowUnseen");
    parsed.allowOnlyVisibleTiles = isOn(options, "allowOnlyVisibleTiles");
    parsed.margin = options.contains("marginMin") || options.contains("marginMax");

    if (const std::vector<int> destination = integersOf(options, "destination"); destination.size() == 3)
        parsed.destination = Position(destination[0], destination[1], uint8_t(destination[2]));
    // Centre and radius are set together or not at all: "100,200,7,10" gives the position (100,
    // 200, 7) and a distance of 10.
    if (const std::vector<int> from = integersOf(options, "maxDistanceFrom"); from.size() == 4) {
        parsed.maxDistanceFrom = Position(from[0], from[1], uint8_t(from[2]));
        parsed.maxDistance = from[3];
    }
    return parsed;
}
