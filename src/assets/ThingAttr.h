#pragma once

#include <array>
#include <cstdint>

// The four lists of thing types; 4 marks a type no loader has filled and
// bounds the valid categories.
enum ThingCategory : uint8_t {
    ThingCategoryItem = 0,
    ThingCategoryCreature = 1,
    ThingCategoryEffect = 2,
    ThingCategoryMissile = 3,
    ThingCategoryInvalid = 4,
    ThingLastCategory = ThingCategoryInvalid,
};

// The attribute numbering of the legacy thing-type file (after its
// renumbering by client version); scripts use the same numbers.
enum ThingAttr : uint8_t {
    ThingAttrGround = 0,
    ThingAttrGroundBorder = 1,
    ThingAttrOnBottom = 2,
    ThingAttrOnTop = 3,
    ThingAttrContainer = 4,
    ThingAttrStackable = 5,
    ThingAttrForceUse = 6,
    ThingAttrMultiUse = 7,
    ThingAttrWritable = 8,
    ThingAttrWritableOnce = 9,
    ThingAttrFluidContainer = 10,
    ThingAttrSplash = 11,
    ThingAttrNotWalkable = 12,
    ThingAttrNotMoveable = 13,
    ThingAttrBlockProjectile = 14,
    ThingAttrNotPathable = 15,
    ThingAttrPickupable = 16,
    ThingAttrHangable = 17,
    ThingAttrHookSouth = 18,
    ThingAttrHookEast = 19,
    ThingAttrRotateable = 20,
    ThingAttrLight = 21,
    ThingAttrDontHide = 22,
    ThingAttrTranslucent = 23,
    ThingAttrDisplacement = 24,
    ThingAttrElevation = 25,
    ThingAttrLyingCorpse = 26,
    ThingAttrAnimateAlways = 27,
    ThingAttrMinimapColor = 28,
    ThingAttrLensHelp = 29,
    ThingAttrFullGround = 30,
    ThingAttrIgnoreLook = 31,
    ThingAttrCloth = 32,
    ThingAttrMarket = 33,
    ThingAttrUsable = 34,
    ThingAttrWrapable = 35,
    ThingAttrUnwrapable = 36,
    ThingAttrTopEffect = 37,
    ThingAttrCode38 = 38,
    ThingAttrWearOut = 39,
    ThingAttrClockExpire = 40,
    ThingAttrExpire = 41,
    ThingAttrExpireStop = 42,
    ThingAttrPodium = 43,
    ThingAttrCode44 = 44,
    ThingAttrDefaultAction = 251,
    ThingAttrCode252 = 252,
    ThingAttrCode253 = 253,
    ThingAttrChargeable = 254,
    ThingAttrEnd = 255,
};

namespace thingattr_detail {

// The bit of the flag word each code sets (-1: none). Not a plain shift:
// bit 9 belongs to chargeable (254), so codes 9 to 36 sit one bit higher,
// top effect took bit 43 and the expiry codes 39 to 43 bits 38 to 42.
constexpr std::array<int8_t, 256> makeFlagBits()
{
    std::array<int8_t, 256> bits{};
    for (int8_t& bit : bits)
        bit = -1;
    for (int code = 0; code <= 8; ++code)
        bits[code] = static_cast<int8_t>(code);
    for (int code = 9; code <= 36; ++code)
        bits[code] = static_cast<int8_t>(code + 1);
    bits[ThingAttrTopEffect] = 43;
    for (int code = 39; code <= 43; ++code)
        bits[code] = static_cast<int8_t>(code - 1);
    bits[ThingAttrCode44] = 45;
    bits[ThingAttrDefaultAction] = 44;
    bits[ThingAttrChargeable] = 9;
    return bits;
}

inline constexpr std::array<int8_t, 256> flagBits = makeFlagBits();

} // namespace thingattr_detail

// The single flag-word bit of an attribute code, or 0 for codes without one.
constexpr uint64_t thingAttrToFlag(ThingAttr attr)
{
    const int bit = thingattr_detail::flagBits[attr];
    return bit < 0 ? 0 : uint64_t{1} << bit;
}
