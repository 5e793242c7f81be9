#pragma once

#include <cstdint>

#include "assets/ThingAttr.h"
#include "support/DatWriter.h"
#include "support/SpriteFileWriter.h"

// The small world of the map and tile tests, benchmarks and fuzz targets: a
// legacy thing-type file (client version 1098) with one item type for each
// kind of thing a tile sorts, flags and chooses between, a few creature
// looks and effects.
namespace testsupport {

namespace mapworld {
// Items.
constexpr uint16_t Ground = 100;          // ground speed 150, minimap colour 120
constexpr uint16_t SlowGround = 101;      // ground speed 101, minimap colour 121
constexpr uint16_t Border = 102;          // ground border, minimap colour 122
constexpr uint16_t LargeBorder = 103;     // ground border of 2 x 2
constexpr uint16_t Bottom = 104;          // on bottom, minimap colour 124
constexpr uint16_t Top = 105;             // on top with lens help, minimap colour 125
constexpr uint16_t Common = 106;          // a plain item
constexpr uint16_t OtherCommon = 107;     // another plain item
constexpr uint16_t Elevated = 108;        // elevation 8
constexpr uint16_t Wall = 109;            // on bottom, not walkable, blocks projectiles, not pathable
constexpr uint16_t Fluid = 110;           // on bottom fluid container
constexpr uint16_t IgnoreLook = 111;      // plain, ignore-look, no light, not usable
constexpr uint16_t Corpse2x2 = 112;       // lying corpse of 2 x 2
constexpr uint16_t Corpse = 113;          // lying corpse of 1 x 1
constexpr uint16_t Splash = 114;          // splash
constexpr uint16_t FullGround = 115;      // full ground
constexpr uint16_t LargeGround = 116;     // ground of 2 x 2
constexpr uint16_t HookSouth = 117;       // on bottom, hook south
constexpr uint16_t HookEast = 118;        // on bottom, hook east
constexpr uint16_t ForceUse = 119;        // plain, force use
constexpr uint16_t Heavy = 120;           // plain, not moveable
constexpr uint16_t Lamp = 121;            // plain, light 5 of colour 215
constexpr uint16_t Shifted = 122;         // plain, displacement (8, 8)
constexpr uint16_t Wide = 123;            // plain, 3 x 1
constexpr uint16_t Tall = 124;            // plain, 1 x 3
constexpr uint16_t Big = 125;             // plain, 2 x 2
constexpr uint16_t Usable = 126;          // plain, ignore-look but usable
constexpr uint16_t TopNoLens = 127;       // on top without lens help
constexpr uint16_t Pillar = 128;          // on bottom, elevation 8
constexpr uint16_t Opaque = 129;          // plain, its sprite covers the whole tile
constexpr uint16_t LastItem = Opaque;
// Creature looks.
constexpr uint16_t Look = 1;
// Effects.
constexpr uint16_t Spark = 1;             // one phase
constexpr uint16_t Blast = 2;             // 2 x 2, one phase
constexpr uint16_t TopSpark = 3;          // a top effect, one phase
constexpr uint16_t TimedSpark = 4;        // 6 phases timed by the type, the shortest 40 ms
// Missiles.
constexpr uint16_t Arrow = 1;
} // namespace mapworld

// The raw attribute byte of a file of client version 1000 and later.
constexpr uint8_t rawAttr1000(ThingAttr attr)
{
    if (attr == ThingAttrUsable)
        return 254;
    return attr >= 16 ? uint8_t(attr + 1) : uint8_t(attr);
}

// The sprites of the world: 1 half transparent, 2 opaque.
inline SprWriter mapWorldSprites()
{
    SprWriter spr;
    std::vector<SprWriter::Run> half;
    for (int row = 0; row < 32; ++row)
        half.push_back({ uint16_t(row == 0 ? 0 : 16), std::vector<uint32_t>(16, 0x806040ffu) });
    spr.sprite(half);
    spr.sprite({ { 0, std::vector<uint32_t>(32 * 32, 0x406080ffu) } });
    return spr;
}

// The thing-type file of the world; every frame shows sprite 1 but the
// opaque item's, which shows sprite 2.
inline DatWriter mapWorldDat()
{
    constexpr auto raw = rawAttr1000;
    DatWriter dat;
    const auto flat = [&dat](std::initializer_list<ThingAttr> flags) -> DatThing& {
        DatThing& thing = dat.addItem();
        for (ThingAttr flag : flags)
            thing.flag(raw(flag));
        return thing;
    };
    const auto sized = [](DatThing& thing, uint8_t width, uint8_t height) -> DatThing& {
        thing.group().width = width;
        thing.group().height = height;
        return thing;
    };
    const auto minimap = [&raw](DatThing& thing, uint16_t color) -> DatThing& { return thing.withU16(raw(ThingAttrMinimapColor), color); };

    minimap(dat.addItem().withU16(raw(ThingAttrGround), 150), 120);                      // 100
    minimap(dat.addItem().withU16(raw(ThingAttrGround), 101), 121);                      // 101
    minimap(flat({ ThingAttrGroundBorder }), 122);                                       // 102
    sized(flat({ ThingAttrGroundBorder }), 2, 2);                                        // 103
    minimap(flat({ ThingAttrOnBottom }), 124);                                           // 104
    minimap(flat({ ThingAttrOnTop }), 125).withU16(raw(ThingAttrLensHelp), 1100);        // 105
    flat({});                                                                            // 106
    flat({});                                                                            // 107
    dat.addItem().withU16(raw(ThingAttrElevation), 8);                                   // 108
    flat({ ThingAttrOnBottom, ThingAttrNotWalkable, ThingAttrBlockProjectile, ThingAttrNotPathable }); // 109
    flat({ ThingAttrOnBottom, ThingAttrFluidContainer });                                // 110
    flat({ ThingAttrIgnoreLook });                                                       // 111
    sized(flat({ ThingAttrLyingCorpse }), 2, 2);                                         // 112
    flat({ ThingAttrLyingCorpse });                                                      // 113
    flat({ ThingAttrSplash });                                                           // 114
    dat.addItem().withU16(raw(ThingAttrGround), 100).flag(raw(ThingAttrFullGround));     // 115
    sized(dat.addItem().withU16(raw(ThingAttrGround), 100), 2, 2);                       // 116
    flat({ ThingAttrOnBottom, ThingAttrHookSouth });                                     // 117
    flat({ ThingAttrOnBottom, ThingAttrHookEast });                                      // 118
    flat({ ThingAttrForceUse });                                                         // 119
    flat({ ThingAttrNotMoveable });                                                      // 120
    dat.addItem().withU16s(raw(ThingAttrLight), { 5, 215 });                             // 121
    dat.addItem().withU16s(raw(ThingAttrDisplacement), { 8, 8 });                        // 122
    sized(flat({}), 3, 1);                                                               // 123
    sized(flat({}), 1, 3);                                                               // 124
    sized(flat({}), 2, 2);                                                               // 125
    flat({ ThingAttrIgnoreLook, ThingAttrUsable });                                      // 126
    flat({ ThingAttrOnTop });                                                            // 127
    flat({ ThingAttrOnBottom }).withU16(raw(ThingAttrElevation), 8);                     // 128
    flat({}).group().sprites = { 2 };                                                    // 129

    dat.addCreature().group().patternX = 4;                                              // look 1

    dat.addEffect();                                                                     // 1
    sized(dat.addEffect(), 2, 2);                                                        // 2
    dat.addEffect().flag(raw(ThingAttrTopEffect));                                       // 3
    DatFrameGroup& timed = dat.addEffect().group();                                      // 4
    timed.phases = 6;
    timed.animation = DatAnimation{ 1, 0, 0, { { 40, 40 }, { 60, 60 }, { 90, 90 }, { 90, 90 }, { 90, 90 }, { 90, 90 } } };
    dat.addMissile();                                                                    // 1

    dat.forEachGroup([](DatFrameGroup& group) {
        if (group.sprites.empty())
            group.sprites.assign(size_t(group.spriteCount()), 1);
    });
    return dat;
}

} // namespace testsupport
