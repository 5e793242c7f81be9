// Thing types: defaults, the attribute-to-flag table, predicates and prices.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "support/AssetTestSupport.h"
#include "assets/ThingType.h"

using testsupport::DatWriter;

// Checks what a thing type answers before and after it is loaded: its defaults, the mapping of
// attribute codes to bits of a 64-bit flag word, the predicates over those bits, and the mean
// price. The first two tests need no loaded data. The fixture's tests build a dat in memory with
// DatWriter, load it, and reach the types through item(), where the first item added has id 100.
TEST(ThingType, AFreshTypeIsNullWithItsDefaults)
{
    const auto type = std::make_shared<ThingType>();
    EXPECT_TRUE(type->isNull());
    EXPECT_EQ(type->getCategory(), ThingCategoryInvalid);
    EXPECT_EQ(type->getSize(), Size(-1, -1));
    EXPECT_EQ(type->getFlags(), 0u);
    EXPECT_EQ(type->getLight(), (Light{ 0, 215 }));
    EXPECT_FLOAT_EQ(type->getOpacity(), 1.0f);
    EXPECT_EQ(type->getOpaque(), -1);
    EXPECT_EQ(type->getAnimationPhases(), 0);
    EXPECT_EQ(type->getAnimator(), nullptr);
    EXPECT_EQ(type->getIdleAnimator(), nullptr);
    EXPECT_EQ(type->getDisplacement(), Point(0, 0));
    EXPECT_EQ(type->getMeanPrice(), 0);
    EXPECT_FALSE(type->hasTexture());
}

TEST(ThingType, AttributeCodesMapToTheirFlagBits)
{
    std::vector<std::pair<int, int>> expected; // code, bit (-1 none)
    for (int code = 0; code <= 8; ++code)
        expected.emplace_back(code, code);
    // Bit 9 belongs to code 254, so the codes from 9 up sit one bit higher: 12 gives bit 13 and 36
    // gives bit 37.
    for (int code = 9; code <= 36; ++code)
        expected.emplace_back(code, code + 1);
    // From 37 on no single offset fits, so each pair is listed: 39 to 43 sit one bit lower, while
    // 44 sits one higher.
    expected.insert(expected.end(), { { 37, 43 }, { 38, -1 }, { 39, 38 }, { 40, 39 }, { 41, 40 }, { 42, 41 }, { 43, 42 },
                                      { 44, 45 }, { 45, -1 }, { 100, -1 }, { 250, -1 }, { 251, 44 }, { 252, -1 },
                                      { 253, -1 }, { 254, 9 }, { 255, -1 } });
    for (const auto& [code, bit] : expected)
        EXPECT_EQ(thingAttrToFlag(static_cast<ThingAttr>(code)), bit < 0 ? 0 : uint64_t{ 1 } << bit) << code;

    // No two codes share a bit.
    uint64_t seen = 0;
    for (int code = 0; code < 256; ++code) {
        const uint64_t flag = thingAttrToFlag(static_cast<ThingAttr>(code));
        // A code without a bit gives 0, which passes here however many codes do so.
        EXPECT_EQ(seen & flag, 0u) << code;
        seen |= flag;
    }
}

namespace {

NPCData sale(std::string name, uint32_t buyPrice)
{
    NPCData data;
    data.name = std::move(name);
    data.buyPrice = buyPrice;
    return data;
}

class ThingTypeLoaded : public assettest::ThingsTest
{
};

} // namespace

TEST_F(ThingTypeLoaded, PredicatesHasAttributeAndSetPathable)
{
    DatWriter dat({ .clientVersion = 860 });
    dat.addItem().flag(37).flag(254).flag(30).flag(43);
    dat.addItem().flag(12).flag(13);
    ASSERT_TRUE(load(dat));

    const ThingTypePtr& a = item(100);
    EXPECT_TRUE(a->isTopEffect());
    EXPECT_TRUE(a->hasAttribute(ThingAttrTopEffect));
    // The raw bits tie the predicates to the table above: code 37 has bit 43 and code 254 has bit
    // 9.
    EXPECT_EQ(a->getFlags() & (uint64_t{ 1 } << 43), uint64_t{ 1 } << 43);
    EXPECT_TRUE(a->isChargeable());
    EXPECT_TRUE(a->hasAttribute(ThingAttrChargeable));
    EXPECT_EQ(a->getFlags() & (uint64_t{ 1 } << 9), uint64_t{ 1 } << 9);
    EXPECT_TRUE(a->isFullGround());
    EXPECT_TRUE(a->isPodium());
    EXPECT_FALSE(a->hasAttribute(ThingAttrCode38));
    EXPECT_FALSE(a->isGround());

    const ThingTypePtr& b = item(101);
    EXPECT_TRUE(b->isNotWalkable());
    EXPECT_TRUE(b->isNotMoveable());
    // Comparing whole flag words shows that setPathable() touches one bit only. The bit means "not
    // pathable", so false sets it and true clears it.
    const uint64_t before = b->getFlags();
    b->setPathable(false);
    EXPECT_TRUE(b->isNotPathable());
    EXPECT_EQ(b->getFlags(), before | thingAttrToFlag(ThingAttrNotPathable));
    b->setPathable(true);
    EXPECT_FALSE(b->isNotPathable());
    EXPECT_EQ(b->getFlags(), before);
}

TEST_F(ThingTypeLoaded, MeanPriceIsFixedForThreeIdsElseTheMerchantsAverage)
{
    DatWriter dat;
    // Ids follow on from 100 without gaps, so it takes 2944 items for id 3043 to exist.
    for (int id = 100; id <= 3043; ++id)
        dat.addItem();
    ASSERT_TRUE(load(dat));

    // A merchant's price of 5 must not change the fixed price of this id.
    item(3043)->addNpcSaleData(sale("", 5));
    EXPECT_EQ(item(3043)->getMeanPrice(), 10000);
    EXPECT_EQ(item(3031)->getMeanPrice(), 50);
    EXPECT_EQ(item(3035)->getMeanPrice(), 50);
    EXPECT_EQ(item(3000)->getMeanPrice(), 0);
    item(3000)->addNpcSaleData(sale("a", 10));
    item(3000)->addNpcSaleData(sale("b", 15));
    // The average is cut to a whole number: (10 + 15) / 2 gives 12.
    EXPECT_EQ(item(3000)->getMeanPrice(), 12);
    EXPECT_EQ(item(3000)->getNpcSaleData().at(1).name, "b");

    // Dear prices do not wrap the sum.
    for (int i = 0; i < 3; ++i)
        item(2999)->addNpcSaleData(sale("dear", 2000000000));
    // The three prices add up to 6000000000, more than 32 bits hold, so the sum needs a wider type
    // than the prices.
    EXPECT_EQ(item(2999)->getMeanPrice(), 2000000000);
}
