/*
 * Builds one shared table of named wire profiles, from client 740 with no features up to 1332. A
 * loop over gameGenerations() can hand each profile to a GameMessageBuilder, which picks its field
 * layouts from the versions and feature bits. The numbers in the lists are those of the
 * wirefeature enum, though some have no name there.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/GameMessageBuilder.h"

namespace testsupport {

// The generations the game protocol is tested and fuzzed at, each with the
// features a server of that generation plausibly speaks (the scripts choose
// them; these are sets for tests).
struct GameGeneration
{
    std::string name;
    GameWireProfile profile;
};

inline GameWireProfile gameProfile(uint16_t clientVersion, std::initializer_list<int> features,
                                   uint16_t protocolVersion = 0)
{
    GameWireProfile p;
    p.clientVersion = clientVersion;
    // Zero means the protocol follows the client: gameProfile(854, {}) gives 854 for both, while
    // the last table entry has client 1332 on protocol 1320.
    p.protocolVersion = protocolVersion ? protocolVersion : clientVersion;
    // Feature numbers must lie in 0 to 125, as bitset::set throws on others.
    p.with(features);
    return p;
}

inline const std::vector<GameGeneration>& gameGenerations()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const std::vector<GameGeneration> list = {
        {"740", gameProfile(740, {})},
        {"854", gameProfile(854, {1, 2, 3, 12, 22, 24, 63})},
        {"910", gameProfile(910, {1, 2, 3, 12, 13, 14, 15, 22, 24, 25, 31, 42, 44, 63})},
        {"1098", gameProfile(1098, {1, 2, 3, 12, 13, 14, 15, 22, 24, 25, 31, 35, 36, 41, 42, 44, 54, 63, 67, 68, 73,
                                    95})},
        {"1220", gameProfile(1220, {1, 2, 3, 12, 13, 22, 24, 31, 36, 41, 42, 44, 54, 63, 83, 84, 85, 89})},
        {"1281", gameProfile(1281, {1, 2, 3, 12, 13, 14, 15, 22, 24, 25, 31, 35, 36, 41, 42, 44, 54, 61, 62, 63, 64,
                                    65, 67, 68, 69, 73, 86, 88, 90, 92, 104, 111})},
        {"1332", gameProfile(1332, {1, 2, 3, 12, 13, 14, 15, 22, 24, 25, 31, 35, 36, 41, 42, 44, 54, 62, 63, 64, 65,
                                    67, 68, 69, 73, 86, 87, 88, 90, 92, 101, 102, 103, 104, 106, 112, 117, 118})},
        {"1332 on protocol 1320", gameProfile(1332, {2, 4, 12, 22, 24, 36, 42, 44, 70, 101, 102, 103, 106, 111, 117,
                                                     118},
                                              1320)},
    };
    return list;
}

} // namespace testsupport
