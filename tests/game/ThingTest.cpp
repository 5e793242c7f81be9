/*
 * Checks what items answer about themselves: stack priority and position, the blinking mark,
 * changes of position, the draw scale and the shader. Each test first writes its own item types
 * and loads them, since an item is made from an id that must be known by then. The ids run from
 * 100 in the order the types are added. The clock is set by hand, so values that change with time
 * can be compared with exact numbers.
 */
#include <limits>

#include "game/Container.h"
#include "game/Item.h"
#include "game/GameStateTest.h"

namespace {

using testsupport::DatWriter;

class ThingTest : public gametest::GameStateTest
{};

// Raw attribute codes of a file written for client version 1098.
constexpr uint8_t Ground = 0;
// These codes hold for the file version above only; the client version that a test sets later does
// not change how the types were read.
constexpr uint8_t Splash = 11;
constexpr uint8_t OnTop = 3;

TEST_F(ThingTest, StackPriorityFollowsTheTypeAndTheClientVersion)
{
    DatWriter dat;
    dat.addItem().withU16(Ground, 100);   // 100
    dat.addItem().flag(Splash);           // 101
    dat.addItem().flag(OnTop);            // 102
    dat.addItem();                        // 103
    loadThings(dat);

    struct Case
    {
        uint16_t id;
        uint16_t clientVersion;
        int priority;
    };
    // The splash is the case that depends on the version: at 800 it sorts with the ground at 0, at
    // 810 with common items at 5. The types are loaded once, so the version must be looked at when
    // the priority is asked for.
    for (const Case& c : { Case{ 100, 1098, 0 }, Case{ 101, 800, 0 }, Case{ 101, 810, 5 }, Case{ 102, 1098, 3 }, Case{ 103, 1098, 5 } }) {
        g_game.setClientVersion(c.clientVersion);
        EXPECT_EQ(Item::create(c.id)->getStackPriority(), c.priority) << c.id << " at " << c.clientVersion;
    }
}

TEST_F(ThingTest, AnItemInAContainerSlotAnswersItsSlotAndAMapThingWithoutOneLogs)
{
    DatWriter dat;
    dat.addItem();
    loadThings(dat);
    const ItemPtr item = Item::create(100);
    // An x of 65535 marks a place outside the map, here a container, and z then holds the slot: 7
    // is the answer.
    item->setPosition(Position(65535, 64, 7));
    EXPECT_EQ(item->getStackPos(), 7);

    // The same z of 7 is now a floor. The item was never put on a tile there, so no stack position
    // can be found.
    item->setPosition(Position(100, 100, 7));
    const luatest::LogCapture log;
    EXPECT_EQ(item->getStackPos(), -1);
    EXPECT_EQ(log.matching("got a thing with invalid stackpos").size(), 1u);
}

TEST_F(ThingTest, AMarkedColourBlinksOnceASecond)
{
    DatWriter dat;
    dat.addItem();
    loadThings(dat);
    const ItemPtr item = Item::create(100);
    item->setMarked("red");
    ASSERT_TRUE(item->isMarked());
    struct Case
    {
        int64_t millis;
        float alpha;
    };
    // The alpha is 0.1 plus the distance from the middle of the second: at 3250 that is 0.1 + |500
    // - 250| / 1000 = 0.35, and 4750 gives the same on the way up.
    for (const Case& c : { Case{ 3000, 0.6f }, Case{ 3500, 0.1f }, Case{ 3250, 0.35f }, Case{ 4750, 0.35f } }) {
        clock.setMillis(c.millis);
        EXPECT_NEAR(item->getMarkedColor().aF(), c.alpha, 1e-4) << c.millis;
    }
    // White serves as "no mark", so setting it ends the blinking.
    item->setMarked("white");
    EXPECT_FALSE(item->isMarked());
    EXPECT_EQ(item->getMarkedColor(), Color::white);
}

} // namespace

namespace {

// Counts the position changes an item sees through its patterns' refresh.
class WatchedItem : public Item
{
public:
    void onPositionChange(const Position& newPos, const Position& oldPos) override
    {
        ++changes;
        // Passed on to the base class, so the counted item behaves as any other.
        Item::onPositionChange(newPos, oldPos);
    }
    int changes = 0;
};

TEST_F(ThingTest, APositionThatDoesNotChangeRaisesNoChange)
{
    DatWriter dat;
    dat.addItem();
    loadThings(dat);
    // Made directly, because Item::create would give a plain Item without the counter; the id then
    // has to be set by hand.
    const auto item = std::make_shared<WatchedItem>();
    item->setId(100);
    item->setPosition(Position(100, 100, 7));
    // Another stack position on the same tile is not a change of position, so the count stays at
    // 1.
    item->setPosition(Position(100, 100, 7), 3);
    EXPECT_EQ(item->changes, 1);
    item->setPosition(Position(100, 100, 6));
    EXPECT_EQ(item->changes, 2);
}

TEST_F(ThingTest, TheDrawScaleGrowsToItsTargetOverItsDuration)
{
    DatWriter dat;
    dat.addItem();
    loadThings(dat);
    struct Case
    {
        float scale;
        uint16_t duration;
        int64_t after;
        float expected;
    };
    // Growth is linear: 2.0 over 1000 ms stands at 1.0 after 500 and stays at 2.0 after the end. A
    // duration of 0, or a target of 1.0, applies at once. The scale is kept in whole percent, cut
    // off and not rounded, so 0.999 becomes 99 percent. The largest int has its low 16 bits all
    // set, 65535 percent, or 655.35; the smallest has them all clear, which gives 0.
    for (const Case& c : { Case{ 2.0f, 1000, 0, 0.0f }, Case{ 2.0f, 1000, 500, 1.0f }, Case{ 2.0f, 1000, 1000, 2.0f },
                           Case{ 2.0f, 1000, 4000, 2.0f }, Case{ 2.0f, 0, 0, 2.0f }, Case{ 1.5f, 0, 0, 1.5f }, Case{ 1.0f, 5000, 0, 1.0f },
                           Case{ 0.999f, 0, 0, 0.99f },
                           // A script's NaN draws nothing; a scale beyond the int range saturates
                           // before the percent keeps its low 16 bits.
                           Case{ std::numeric_limits<float>::quiet_NaN(), 0, 0, 0.0f }, Case{ 1e20f, 0, 0, 655.35f },
                           Case{ -1e20f, 0, 0, 0.0f } }) {
        const ItemPtr item = Item::create(100);
        EXPECT_FLOAT_EQ(item->getScaleFactor(), 1.0f);
        item->setScaleFactor(c.scale, c.duration);
        clock.advanceMillis(c.after);
        EXPECT_NEAR(item->getScaleFactor(), c.expected, 1e-5) << c.scale << " over " << c.duration << " after " << c.after;
    }
}

TEST_F(ThingTest, AnUnknownOrEmptyShaderNameClearsTheShader)
{
    DatWriter dat;
    dat.addItem();
    loadThings(dat);
    const ItemPtr item = Item::create(100);
    // Id 0 means no shader, as the manager numbers its programs from 1.
    for (const char* name : { "", "no such shader" }) {
        item->setShader(name);
        EXPECT_EQ(item->getShaderId(), 0) << name;
    }
}

} // namespace
