#include "game/Container.h"
#include "game/Item.h"
#include "game/GameStateTest.h"

namespace {

using testsupport::DatWriter;

class ThingTest : public gametest::GameStateTest
{};

// Raw attribute codes of a file written for client version 1098.
constexpr uint8_t Ground = 0;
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
    item->setPosition(Position(65535, 64, 7));
    EXPECT_EQ(item->getStackPos(), 7);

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
    for (const Case& c : { Case{ 3000, 0.6f }, Case{ 3500, 0.1f }, Case{ 3250, 0.35f }, Case{ 4750, 0.35f } }) {
        clock.setMillis(c.millis);
        EXPECT_NEAR(item->getMarkedColor().aF(), c.alpha, 1e-4) << c.millis;
    }
    item->setMarked("white");
    EXPECT_FALSE(item->isMarked());
    EXPECT_EQ(item->getMarkedColor(), Color::white);
}

} // namespace
