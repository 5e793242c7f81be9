#include "support/FakeGameTypes.h"

namespace testsupport {

DatWriter FakeGameTypes::dat()
{
    // Raw attribute codes of a 1098 file: above 16 they are one higher than
    // the client's numbering.
    DatWriter dat({.clientVersion = 1098});
    dat.addItem().withU16(0, 150);  // 100 ground
    dat.addItem();                  // 101 plain
    dat.addItem().flag(5);          // 102 stackable
    dat.addItem().flag(4);          // 103 container
    dat.addItem().flag(10);         // 104 fluid container
    dat.addItem().flag(11);         // 105 splash
    dat.addItem().group().phases = 2; // 106 animated
    dat.addItem().flag(41);         // 107 clock expire
    dat.addItem().flag(40);         // 108 wear out
    dat.addItem().flag(44);         // 109 podium
    dat.addItem().flag(45);         // 110 attribute 44
    dat.addItem().flag(3);          // 111 on top
    dat.addItem();                  // 112 classified by tests
    for (int i = 0; i < Outfits; ++i)
        dat.addCreature().group().patternX = 4;
    for (int i = 0; i < 10; ++i) {
        dat.addEffect();
        dat.addMissile();
    }
    return dat;
}

WireItemType FakeGameTypes::wireType(uint16_t id)
{
    WireItemType type;
    switch (id) {
    case Stackable:
    case Fluid:
    case Splash: type.countField = true; break;
    case Container: type.container = true; break;
    case Animated: type.animated = true; break;
    case Expiring: type.expires = true; break;
    case WearsOut: type.wearsOut = true; break;
    case Podium: type.podium = true; break;
    case Attribute44: type.attribute44 = true; break;
    case Classified: type.classified = true; break;
    default: break;
    }
    return type;
}

} // namespace testsupport
