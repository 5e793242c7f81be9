/*
 * Checks how an item turns its count, position, fluid, client version and the clock into the
 * pattern, draw placement and phase it shows, and what an unknown id or a clone yields. Each test
 * writes a small set of types with DatWriter, loads it and only then creates items, because an id
 * with no loaded type gives an item of id 0. Types are numbered from 100 in the order they are
 * added, so moving an addItem call changes what the literal ids mean. Features, client version and
 * clock live outside the item and are set before the values that depend on them are read.
 */
#include "game/AttachedEffect.h"
#include "game/GameStateTest.h"
#include "game/Item.h"

namespace {

using testsupport::DatWriter;

// Raw attribute codes of a file written for client version 1098.
constexpr uint8_t Ground = 0;
constexpr uint8_t GroundBorder = 1;
constexpr uint8_t Stackable = 5;
constexpr uint8_t FluidContainer = 10;
constexpr uint8_t Splash = 11;

class ItemTest : public gametest::GameStateTest
{
protected:
    // A type with nx x ny patterns and the given flag.
    static testsupport::DatThing& patterned(DatWriter& dat, uint8_t nx, uint8_t ny)
    {
        testsupport::DatThing& thing = dat.addItem();
        thing.group().patternX = nx;
        thing.group().patternY = ny;
        // Callers go on editing the same type through this reference, chaining a flag or a further
        // group setting.
        return thing;
    }
    // The pair is x first, then y, which is column and row in the tables of expected patterns.
    static std::pair<int, int> patterns(const ItemPtr& item) { return { item->getPatternX(), item->getPatternY() }; }
};

TEST_F(ItemTest, AStackOfCoinsShowsItsSizeOnAFourByTwoPattern)
{
    DatWriter dat;
    patterned(dat, 4, 2).flag(Stackable); // 100
    loadThings(dat);
    const ItemPtr coins = Item::create(100);
    // Counts 1 to 4 fill the first row, one column each. The second row covers ranges, and the
    // samples sit on both sides of each border: 5 and 9 give column 0, 10 and 24 column 1, 25 and
    // 49 column 2, 50 and 100 column 3. The last two come after 100 on purpose, since a shrinking
    // stack has to return to the first row.
    const std::vector<std::pair<int, std::pair<int, int>>> cases = {
        { 1, { 0, 0 } },  { 4, { 3, 0 } },  { 5, { 0, 1 } },  { 9, { 0, 1 } },  { 10, { 1, 1 } },
        { 24, { 1, 1 } }, { 25, { 2, 1 } }, { 49, { 2, 1 } }, { 50, { 3, 1 } }, { 100, { 3, 1 } },
        { 0, { 0, 0 } },  { 2, { 1, 0 } },
    };
    for (const auto& [count, expected] : cases) {
        // One item serves all the cases, so each call must replace the pattern that the previous
        // count left behind.
        coins->setCount(count);
        EXPECT_EQ(patterns(coins), expected) << count;
        EXPECT_EQ(coins->getCount(), count);
    }
}

TEST_F(ItemTest, APlainOrOddlyPatternedItemTakesItsPatternFromItsPosition)
{
    DatWriter dat;
    patterned(dat, 1, 1).flag(Stackable);     // 100: a stack with one pattern
    patterned(dat, 2, 3).group().patternZ = 2; // 101: a repeated ground
    loadThings(dat);
    const ItemPtr stack = Item::create(100);
    stack->setPosition(Position(101, 102, 7));
    // 50 would select (3, 1) on a 4 x 2 type; with a single pattern there is nothing to select and
    // the result stays (0, 0).
    stack->setCount(50);
    EXPECT_EQ(patterns(stack), std::make_pair(0, 0));

    const ItemPtr ground = Item::create(101);
    // Each coordinate is taken modulo the number of patterns on its axis: 101 % 2 = 1, 104 % 3 = 2
    // and 7 % 2 = 1 for z. At (100, 102, 6) all three remainders are 0.
    ground->setPosition(Position(101, 104, 7));
    EXPECT_EQ(patterns(ground), std::make_pair(1, 2));
    EXPECT_EQ(ground->getPatternZ(), 1);
    ground->setPosition(Position(100, 102, 6));
    EXPECT_EQ(patterns(ground), std::make_pair(0, 0));
    EXPECT_EQ(ground->getPatternZ(), 0);
}

TEST_F(ItemTest, AFluidTakesItsColourRowWithOrWithoutTheServersFluidCodes)
{
    DatWriter dat;
    patterned(dat, 4, 2).flag(FluidContainer); // 100
    patterned(dat, 4, 2).flag(Splash);         // 101
    loadThings(dat);
    struct Case
    {
        uint16_t id;
        int subType;
        bool fluidCodes;
        std::pair<int, int> expected;
    };
    // A colour becomes column colour % 4 and row colour / 4, wrapped to the two rows. Without the
    // fluid codes the sub type is the colour itself: 6 gives (2, 1), and 21 gives column 1 and row
    // 5 % 2 = 1. With them it is translated first, so 6 lands where colour 4 would, 21 at colour 0
    // and 2 at colour 7.
    const Case cases[] = {
        { 100, 6, true, { 0, 1 } },  { 100, 6, false, { 2, 1 } }, { 101, 6, true, { 0, 1 } },
        { 100, 21, true, { 0, 0 } }, { 100, 2, true, { 3, 1 } },  { 100, 21, false, { 1, 1 } },
    };
    for (const Case& c : cases) {
        // Set before the item exists, so that its pattern is worked out under this case's setting.
        g_game.setFeature(Zan::GameFluidColorCodes, c.fluidCodes);
        const ItemPtr item = Item::create(c.id);
        item->setCount(c.subType);
        EXPECT_EQ(patterns(item), c.expected) << c.id << " " << c.subType << " " << c.fluidCodes;
        EXPECT_EQ(item->getSubType(), c.subType);
        // The number given to setCount is a fluid here, not an amount, so the count reads 1 while
        // the sub type keeps the raw value.
        EXPECT_EQ(item->getCount(), 1);
    }
}

TEST_F(ItemTest, APlainItemsSubTypeFollowsTheClientVersion)
{
    DatWriter dat;
    dat.addItem();
    loadThings(dat);
    const ItemPtr item = Item::create(100);
    item->setCount(7);
    // The answer changes between 862 and 863. The same item is asked again after each version
    // change, so the sub type has to be worked out when read and not stored at creation.
    for (const auto& [version, subType] : { std::pair{ 860, 1 }, std::pair{ 862, 1 }, std::pair{ 863, 0 }, std::pair{ 1100, 0 } }) {
        g_game.setClientVersion(static_cast<uint16_t>(version));
        EXPECT_EQ(item->getSubType(), subType) << version;
    }
    // The raw value survives, whatever getSubType reports for the version.
    EXPECT_EQ(item->getCountOrSubType(), 7);
}

TEST_F(ItemTest, AnIdThatNamesNoItemTypeGivesAnItemThatIsNeverDrawn)
{
    DatWriter dat;
    dat.addItem();
    loadThings(dat);
    // An id past 16 bits is refused whole, not taken for its low bits.
    for (int id : { 0, 101, 5000, 65536 + 100 }) {
        // Only id 100 is loaded, so 101 is the first id past the end. 65636 is 0x10064, whose low
        // 16 bits are 100: cutting it to 16 bits would name the valid type.
        const ItemPtr item = Item::create(id);
        EXPECT_EQ(item->getId(), 0u) << id;
        // Starting from a valid id shows that a refused one resets the item to 0 and does not
        // leave it at 100.
        item->setId(100);
        item->setId(static_cast<uint32_t>(id));
        EXPECT_EQ(item->getId(), 0u) << id;
    }
    EXPECT_FALSE(Item::create(0)->isDrawable());
    EXPECT_TRUE(Item::create(100)->isDrawable());
    const ItemPtr faded = Item::create(100);
    // The type is still valid here; the colour alone, with zero alpha, stops the drawing.
    faded->setColor(Color(0, 0, 0, 0));
    EXPECT_FALSE(faded->isDrawable());
}

TEST_F(ItemTest, ASingleCellGroundIsBatchedOnlyAtTheBottomOfItsTile)
{
    DatWriter dat;
    dat.addItem().withU16(Ground, 100);                // 100: ground
    dat.addItem().flag(GroundBorder);                  // 101: border
    dat.addItem().flag(GroundBorder).withU16(26, 8);   // 102: border with elevation (raw 26 at 1098)
    auto& large = dat.addItem().withU16(Ground, 100);  // 103: a large ground
    large.group().width = large.group().height = 2;
    dat.addItem();                                     // 104: plain
    loadThings(dat);
    struct Case
    {
        uint16_t id;
        bool grouped;
        DrawOrder order;
    };
    // Ground and border are grouped only when they are one cell in size and have no elevation. The
    // elevated border 102 and the 2 x 2 ground 103 fall back to the ungrouped THIRD order that the
    // plain item gets.
    for (const Case& c : { Case{ 100, true, DrawOrder::FIRST }, Case{ 101, true, DrawOrder::SECOND }, Case{ 102, false, DrawOrder::THIRD },
                           Case{ 103, false, DrawOrder::THIRD }, Case{ 104, false, DrawOrder::THIRD } }) {
        const ItemPtr item = Item::create(c.id);
        EXPECT_EQ(item->getDrawPlacement().groupByState, c.grouped) << c.id;
        EXPECT_EQ(item->getDrawPlacement().order, c.order) << c.id;
    }

    const ItemPtr ground = Item::create(100);
    ground->setPosition(Position(100, 100, 7), 0);
    EXPECT_TRUE(ground->getDrawPlacement().groupByState);
    // At stack position 2 the ground loses its grouping but keeps its order, so the two parts of
    // the placement are decided separately.
    ground->setPosition(Position(100, 100, 7), 2);
    EXPECT_FALSE(ground->getDrawPlacement().groupByState);
    EXPECT_EQ(ground->getDrawPlacement().order, DrawOrder::FIRST);

    const ItemPtr raised = Item::create(100);
    // The third argument rules out grouping even at stack position 0, where the ground above was
    // grouped.
    raised->setPosition(Position(100, 100, 7), 0, true);
    EXPECT_FALSE(raised->getDrawPlacement().groupByState);
}

TEST_F(ItemTest, SynchronousItemsOfATypeShowOnePhaseByTheClock)
{
    DatWriter dat({ .enhancedAnimations = false });
    dat.addItem().group().phases = 4; // 100
    dat.addItem();                    // 101: one phase
    loadThings(dat);
    const ItemPtr first = Item::create(100);
    const ItemPtr second = Item::create(100);
    // Each of the 4 phases lasts 500 ms, a cycle of 2000 ms measured on the clock itself: 10500 /
    // 500 = 21 and 21 % 4 = 1, while 12000 starts the cycle again. Both items agree because
    // neither keeps a start time of its own.
    for (const auto& [millis, phase] : { std::pair{ 10000, 0 }, std::pair{ 10499, 0 }, std::pair{ 10500, 1 }, std::pair{ 11999, 3 },
                                         std::pair{ 12000, 0 } }) {
        clock.setMillis(millis);
        EXPECT_EQ(first->calculateAnimationPhase(), phase) << millis;
        EXPECT_EQ(second->calculateAnimationPhase(), phase) << millis;
    }
    first->setAnimate(false);
    // An animated item would show phase 1 at this time, so the 0 comes from setAnimate.
    clock.setMillis(10500);
    EXPECT_EQ(first->calculateAnimationPhase(), 0);
    EXPECT_EQ(Item::create(101)->calculateAnimationPhase(), 0);
}

TEST_F(ItemTest, AnItemOfItsOwnTimerAdvancesOnePhaseAtATime)
{
    DatWriter dat({ .enhancedAnimations = false });
    dat.addItem().group().phases = 3;
    loadThings(dat);
    const ItemPtr item = Item::create(100);
    // From here the phase is state of the item, moved on by the calls themselves, so how often and
    // when it is asked matters.
    item->setAsync(true);
    clock.setMillis(100000);
    // Its first call finds its timer long past: one step, not many.
    EXPECT_EQ(item->calculateAnimationPhase(), 1);
    // The clock has not moved since the last step, so asking again must not advance the phase.
    EXPECT_EQ(item->calculateAnimationPhase(), 1);
    clock.advanceMillis(499);
    EXPECT_EQ(item->calculateAnimationPhase(), 1);
    clock.advanceMillis(1);
    EXPECT_EQ(item->calculateAnimationPhase(), 2);
    clock.advanceMillis(5000);
    // One step from phase 2 wraps to 0, as the type has 3 phases.
    EXPECT_EQ(item->calculateAnimationPhase(), 0);
}

TEST_F(ItemTest, ACloneCarriesEveryFieldAndItsOwnListsOfTheSameAttachments)
{
    DatWriter dat;
    patterned(dat, 4, 2).flag(Stackable);
    dat.addEffect();
    loadThings(dat);
    const ItemPtr item = Item::create(100);
    item->setPosition(Position(65535, 64 + 3, 4));
    item->setCount(30);
    item->setTier(7);
    item->setCharges(12);
    item->setDurationTime(3600);
    item->setTooltip("a pouch of coins");
    item->setMarked("red");
    item->setStackPos(2);
    item->setColor(Color(10, 20, 30, 40));
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
    // A hiding effect makes the list visible from outside: isOwnerHidden tells whether an item
    // still holds it.
    effect->setHideOwner(true);
    item->attachEffect(effect);

    const ItemPtr clone = item->clone();
    ASSERT_NE(clone, item);
    EXPECT_EQ(clone->getId(), 100u);
    EXPECT_EQ(clone->getPosition(), item->getPosition());
    EXPECT_EQ(clone->getCountOrSubType(), 30);
    // The count of 30 falls in the 25 to 49 range, which is column 2 of the second row.
    EXPECT_EQ(patterns(clone), std::make_pair(2, 1));
    EXPECT_EQ(clone->getTier(), 7);
    EXPECT_EQ(clone->getCharges(), 12u);
    EXPECT_EQ(clone->getDurationTime(), 3600u);
    EXPECT_EQ(clone->getTooltip(), "a pouch of coins");
    EXPECT_TRUE(clone->isMarked());
    EXPECT_EQ(clone->getStoredStackPos(), 2);
    EXPECT_EQ(clone->getColor(), item->getColor());
    ASSERT_EQ(clone->getAttachedEffects().size(), 1u);
    // The effect is shared by both items, not duplicated; only the list that holds it is copied.
    EXPECT_EQ(clone->getAttachedEffects()[0], effect);
    EXPECT_TRUE(clone->isOwnerHidden());

    // Its list is its own.
    EXPECT_TRUE(clone->detachEffect(effect));
    EXPECT_FALSE(clone->isOwnerHidden());
    EXPECT_EQ(item->getAttachedEffects().size(), 1u);
    EXPECT_TRUE(item->isOwnerHidden());
    pump();
}

} // namespace
