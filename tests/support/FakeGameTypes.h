#pragma once

#include <cstdint>

#include "support/DatWriter.h"
#include "support/GameMessageBuilder.h"

namespace testsupport {

// The thing types the fake server's worlds are made of, as a legacy
// thing-type file for client version 1098 (load it before choosing the
// test's version), with what the wire carries for each item.
struct FakeGameTypes
{
    // Item ids.
    static constexpr uint16_t Ground = 100;     // ground, speed 150
    static constexpr uint16_t Plain = 101;      // no optional field
    static constexpr uint16_t Stackable = 102;  // a count
    static constexpr uint16_t Container = 103;  // container attributes
    static constexpr uint16_t Fluid = 104;      // a sub-type
    static constexpr uint16_t Splash = 105;     // a sub-type
    static constexpr uint16_t Animated = 106;   // two animation phases
    static constexpr uint16_t Expiring = 107;   // clock expiry: a duration
    static constexpr uint16_t WearsOut = 108;   // charges
    static constexpr uint16_t Podium = 109;     // a podium's outfit
    static constexpr uint16_t Attribute44 = 110;
    static constexpr uint16_t OnTop = 111;      // an on-top item
    // A plain item in the file; tests that give it an upgrade classification
    // (which only the appearance catalog carries) write its tier.
    static constexpr uint16_t Classified = 112;
    static constexpr uint16_t LastItem = 112;
    // Creature look types 1 to Outfits; effects and missiles 1 to 10.
    static constexpr uint16_t Outfits = 10;

    static DatWriter dat();
    static WireItemType wireType(uint16_t id);
    static WireItemTypes wireTypes() { return &FakeGameTypes::wireType; }
};

} // namespace testsupport
