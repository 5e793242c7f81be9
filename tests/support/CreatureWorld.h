#pragma once

#include <cstdint>
#include <vector>

#include "support/DatWriter.h"
#include "support/SpriteFileWriter.h"

// The small world of the creature scenarios, benchmarks and fuzz target: a
// legacy thing-type file (client version 1098, animation blocks) with its
// grounds, creature looks, a mount and the invisible effect, and the sprite
// file they draw.
namespace testsupport {

// The types of the world file.
namespace creatureworld {
// Items.
constexpr uint16_t Ground150 = 100;      // ground speed 150
constexpr uint16_t Ground100 = 101;      // ground speed 100
constexpr uint16_t HighGround = 102;     // ground speed 150, elevation 16
// Creatures.
constexpr uint16_t Outfit = 1;           // 2 layers, 4 directions, 3 addon rows, mounted row, 3 phases
constexpr uint16_t Mount = 2;            // 1 layer, 4 directions, 3 phases
constexpr uint16_t EightPhases = 3;      // 1 layer, 4 directions, 8 phases
constexpr uint16_t Still = 4;            // 1 layer, 4 directions, 1 phase
constexpr uint16_t AlwaysAnimated = 5;   // animate-always, 4 phases
constexpr uint16_t AlwaysWithoutPhases = 6; // animate-always, no phase at all
// Effects: 1 to 13; 13 is the invisible look.
constexpr uint16_t Invisible = 13;
constexpr uint32_t Grey = 0x808080ff;
} // namespace creatureworld

// Sprites of the world file: 1 grey; 2 the colour-mask template, its
// quarters yellow (top left, head), red (top right, body), green (bottom
// left, legs) and blue (bottom right, feet).
inline SprWriter creatureWorldSprites()
{
    std::vector<uint32_t> grey(32 * 32, creatureworld::Grey);
    std::vector<uint32_t> mask(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            mask[size_t(y) * 32 + x] = y < 16 ? (x < 16 ? 0xffff00ffu : 0xff0000ffu) : (x < 16 ? 0x00ff00ffu : 0x0000ffffu);
    SprWriter spr;
    spr.sprite({ { 0, grey } }).sprite({ { 0, mask } });
    return spr;
}

namespace creatureworld {
// Every frame of a group shows sprite 1, its second layer the mask.
inline void fillSprites(DatFrameGroup& group)
{
    group.sprites.clear();
    for (uint64_t i = 0; i < group.spriteCount(); ++i)
        group.sprites.push_back(group.layers > 1 && i % group.layers == 1 ? 2 : 1);
}
} // namespace creatureworld

// The thing-type file of the world.
inline DatWriter creatureWorldDat()
{
    using creatureworld::fillSprites;
    DatWriter dat;
    dat.addItem().withU16(0, 150);                  // 100
    dat.addItem().withU16(0, 100);                  // 101
    dat.addItem().withU16(0, 150).withU16(26, 16);  // 102: elevation (raw 26 from 1000 on)

    auto& outfit = dat.addCreature().group();
    outfit.layers = 2;
    outfit.patternX = 4;
    outfit.patternY = 3;
    outfit.patternZ = 2;
    outfit.phases = 3;
    fillSprites(outfit);
    auto& mount = dat.addCreature().group();
    mount.patternX = 4;
    mount.phases = 3;
    fillSprites(mount);
    auto& eight = dat.addCreature().group();
    eight.patternX = 4;
    eight.phases = 8;
    fillSprites(eight);
    auto& still = dat.addCreature().group();
    still.patternX = 4;
    fillSprites(still);
    auto& always = dat.addCreature().flag(28).group(); // animate always (raw 28 from 1000 on)
    always.patternX = 4;
    always.phases = 4;
    fillSprites(always);
    auto& none = dat.addCreature().flag(28).group();
    none.patternX = 4;
    none.phases = 0;
    fillSprites(none);

    for (int i = 1; i <= 13; ++i) {
        auto& effect = dat.addEffect().group();
        effect.phases = 3;
        fillSprites(effect);
    }
    return dat;
}

} // namespace testsupport
