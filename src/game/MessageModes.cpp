/*
 * Keeps one pair of lookup tables that translate message mode bytes between client and server.
 * buildMessageModesMap clears both, lets fillBand write the client-to-server half for the given
 * version, then inverts that half to get the other. The translate functions only read, so until a
 * build with version 740 or higher they answer 255 to every input.
 */
#include "game/MessageModes.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace {

constexpr uint8_t NoMode = 255;
constexpr int ModeCount = 57;

struct ModeTable
{
    std::array<uint8_t, ModeCount> toServer;
    std::array<uint8_t, 256> fromServer;
};

ModeTable& table()
{
    static ModeTable modes = [] {
        ModeTable t;
        t.toServer.fill(NoMode);
        t.fromServer.fill(NoMode);
        return t;
    }();
    return modes;
}

using Pairs = std::initializer_list<std::pair<int, int>>;

void set(ModeTable& t, Pairs pairs)
{
    // Modes missing from the list keep the 255 written by the clearing. The mode indexes the array
    // unchecked, so it must lie in 0 to 56.
    for (const auto& [mode, server] : pairs)
        t.toServer[static_cast<std::size_t>(mode)] = static_cast<uint8_t>(server);
}

// Client modes first..last to the server bytes from `server` on.
void setRange(ModeTable& t, int first, int last, int server)
{
    for (int mode = first; mode <= last; ++mode)
        t.toServer[static_cast<std::size_t>(mode)] = static_cast<uint8_t>(server + mode - first);
}

void fillBand(ModeTable& t, int version)
{
    if (version < 740)
        return;
    if (version < 840) {
        set(t, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {7, 5}, {8, 12}, {12, 9}, {13, 10}, {14, 11},
                {15, 11}, {16, 20}, {17, 18}, {18, 19}, {19, 23}, {20, 22}, {28, 21}, {43, 17}, {44, 16}, {45, 25},
                {46, 24}, {47, 6}, {48, 7}, {49, 8}});
    } else if (version <= 860) {
        set(t, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 6}, {5, 6}, {6, 8}, {7, 7}, {8, 15}, {11, 4}, {12, 12}, {13, 13},
                {14, 14}, {15, 14}, {16, 23}, {17, 21}, {18, 22}, {19, 26}, {20, 25}, {28, 24}, {43, 20}, {44, 19},
                {45, 18}, {46, 27}, {47, 9}, {48, 10}, {49, 11}, {51, 5}});
    } else if (version < 900) {
        set(t, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 6}, {5, 6}, {6, 8}, {7, 7}, {8, 12}, {10, 5}, {11, 4}, {12, 9},
                {13, 10}, {14, 11}, {15, 11}, {16, 17}, {17, 15}, {18, 16}, {19, 20}, {20, 19}, {28, 18}, {43, 14},
                {44, 13}, {45, 22}, {46, 21}});
    } else if (version <= 1035) {
        setRange(t, 0, 42, 0);
    } else if (version <= 1040) {
        setRange(t, 0, 10, 0);
        // Byte 11 belongs to no client mode in this band: mode 10 stays at 10, mode 11 gives 12
        // and mode 42 gives 43.
        setRange(t, 11, 42, 12);
    } else if (version <= 1054) {
        setRange(t, 0, 9, 0);
        setRange(t, 10, 37, 11);
        set(t, {{38, 49}, {39, 40}, {40, 41}, {51, 10}});
    } else {
        // The ranges step over byte 10, which mode 51 takes, and byte 20, which mode 50 takes:
        // mode 18 gives 19, mode 19 gives 21.
        setRange(t, 0, 9, 0);
        setRange(t, 10, 18, 11);
        setRange(t, 19, 20, 21);
        setRange(t, 21, 42, 23);
        set(t, {{50, 20}, {51, 10}});
        setRange(t, 52, 56, 48);
    }
}

} // namespace

void buildMessageModesMap(int protocolVersion)
{
    ModeTable& t = table();
    t.toServer.fill(NoMode);
    t.fromServer.fill(NoMode);
    fillBand(t, protocolVersion);
    // The reverse: the lower of two modes sharing a byte, but for the pair 14
    // and 15 of the old bands, the higher.
    for (int mode = ModeCount - 1; mode >= 0; --mode)
        if (const uint8_t server = t.toServer[static_cast<std::size_t>(mode)]; server != NoMode)
            t.fromServer[server] = static_cast<uint8_t>(mode);
    // At version 860 modes 14 and 15 both give byte 14; the downward loop leaves that byte at 14
    // and this turns it to 15. Below 740 both are 255, and without the first test byte 255 would
    // translate to 15.
    if (t.toServer[14] != NoMode && t.toServer[14] == t.toServer[15])
        t.fromServer[t.toServer[15]] = 15;
}

uint8_t translateMessageModeToServer(uint8_t mode) { return mode < ModeCount ? table().toServer[mode] : NoMode; }

uint8_t translateMessageModeFromServer(uint8_t serverMode) { return table().fromServer[serverMode]; }
