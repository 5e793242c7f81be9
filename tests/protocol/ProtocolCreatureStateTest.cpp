// The creature state messages: each consumes the same bytes for a known and
// an unknown creature, applies its change only to a known one, and raises a
// creature's event only when the value changed.
#include "ProtocolTestSupport.h"

#include "game/Creature.h"
#include "game/Monster.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// Sends creature state messages for a creature on the map and for an id that is not there, then
// checks the events, the log and the creature's own getters. The fixture puts one Monster on g_map
// under KnownId and shares it with Lua, where its handlers record each skull, shield and type
// change. Tests append the sentinel to show that a message was read to its end. The creature is
// one object for the whole test, so its values carry over from message to message and across
// use().
constexpr uint32_t KnownId = 700;
// Nothing is added to g_map under this id, so each message that names it takes the path for an
// unknown creature.
constexpr uint32_t UnknownId = 701;

class CreatureState : public WireTest
{
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        use(profile(1098, {}));
        recordEvents({"onLoginError"});
        creature = std::make_shared<Monster>();
        creature->setId(KnownId);
        // A known starting value: the types sent later, 2 and 3, both differ from 0 and so count
        // as changes.
        creature->setType(0);
        g_map.addCreature(creature);
        setGlobalObject(creature, "creature");
        // Each handler records the value passed to it, then skull, shield and type as read back
        // from the creature, which shows whether the new value was stored before the event.
        ASSERT_TRUE(run("for _, name in ipairs({'onSkullChange', 'onShieldChange', 'onTypeChange'}) do\n"
                        "  creature[name] = function(self, value)\n"
                        "    record(name, value, self:getSkull(), self:getShield(), self:getType())\n"
                        "  end\n"
                        "end"));
    }
    void TearDown() override
    {
        // Lets go of the fixture's reference before the base class tears its own state down.
        creature.reset();
        WireTest::TearDown();
    }

    // Puts the same object back after a profile change, so values set earlier survive; the speed
    // test needs its base speed of 150 to last from 1058 to 1059. SetUp calls this before the
    // creature exists, hence the null check.
    void use(const GameWireProfile& p)
    {
        WireTest::use(p);
        // A new generation ends the session, which forgets the creatures.
        if (creature)
            g_map.addCreature(creature);
    }

    CreaturePtr creature;
};

} // namespace

TEST_F(CreatureState, EveryMessageConsumesTheSameBytesForAKnownAndAnUnknownCreature)
{
    struct Case
    {
        uint8_t opcode;
        const char* handler;
        std::function<void(GameMessageBuilder&)> fields;
        size_t size; // after the opcode and the id
    };
    // The outfit case's lambda holds this by reference, so it must live as long as the cases.
    WireOutfit outfit;
    outfit.lookType = 3;
    // The first byte of parseCreatureData decides what follows: nothing after 5, one byte after
    // 11, and after 14 a count and that many four-byte entries, here 2 * 4 = 8.
    const std::vector<Case> cases = {
        {0x8B, "parseCreatureData", [](GameMessageBuilder& b) { b.u8(5); }, 1},
        {0x8B, "parseCreatureData", [](GameMessageBuilder& b) { b.u8(11).u8(1); }, 2},
        {0x8B, "parseCreatureData", [](GameMessageBuilder& b) { b.u8(14).u8(2).u8(1).u8(2).u16(3).u8(4).u8(5).u16(6); },
         1 + 1 + 8},
        {0x8C, "parseCreatureHealth", [](GameMessageBuilder& b) { b.u8(40); }, 1},
        {0x8D, "parseCreatureLight", [](GameMessageBuilder& b) { b.u8(6).u8(200); }, 2},
        {0x8E, "parseCreatureOutfit", [&outfit](GameMessageBuilder& b) { b.outfit(outfit); }, 5},
        {0x8F, "parseCreatureSpeed", [](GameMessageBuilder& b) { b.u16(100).u16(300); }, 4},
        {0x90, "parseCreatureSkulls", [](GameMessageBuilder& b) { b.u8(3); }, 1},
        {0x91, "parseCreatureShields", [](GameMessageBuilder& b) { b.u8(2); }, 1},
        {0x92, "parseCreatureUnpass", [](GameMessageBuilder& b) { b.u8(0); }, 1},
        {0x93, "parseCreaturesMark", [](GameMessageBuilder& b) { b.u8(1).u8(9); }, 2},
        {0x95, "parseCreatureType", [](GameMessageBuilder& b) { b.u8(2); }, 1},
    };
    LogCapture log;
    for (const Case& c : cases) {
        for (const uint32_t id : {KnownId, UnknownId}) {
            SCOPED_TRACE(std::string(c.handler) + (id == KnownId ? " known" : " unknown"));
            // Dropped between rounds, or a line logged for an earlier unknown creature could be
            // found again.
            log.lines.clear();
            clearEvents();
            GameMessageBuilder body = out();
            body.opcode(c.opcode).u32(id);
            c.fields(body);
            EXPECT_EQ(body.size(), 1 + 4 + c.size);
            EXPECT_EQ(parse(protocol, body.take() + sentinel()), 0);
            // The known creature may raise its own events first, so only the last one is compared.
            EXPECT_EQ(events().back(), "onLoginError:end");
            const std::string line =
                "ProtocolGame::" + std::string(c.handler) + ": could not get creature with id " + std::to_string(id);
            // Checks both directions: the line must be there for the unknown id and must not be
            // there for the known one.
            EXPECT_EQ(log.contains(line), id == UnknownId);
        }
    }
    // The known creature took every change.
    EXPECT_EQ(creature->getHealthPercent(), 40);
    EXPECT_EQ(creature->getOwnLight(), (Light{6, 200}));
    EXPECT_EQ(creature->getOutfit().getId(), 3);
    EXPECT_EQ(creature->getSpeed(), 300);
    // The speed message carries the base speed first: 100, then 300 as the speed.
    EXPECT_EQ(creature->getBaseSpeed(), 100);
    EXPECT_EQ(creature->getSkull(), 3);
    EXPECT_EQ(creature->getShield(), 2);
    EXPECT_TRUE(creature->isPassable());
    EXPECT_TRUE(creature->isTimedSquareVisible());
    EXPECT_EQ(creature->getType(), 2);
}

// Each message is sent twice. The second brings the value already stored, so three events are
// expected from six messages.
TEST_F(CreatureState, SkullShieldAndTypeRaiseOneEventAfterTheStoreAndNoneWhenRepeated)
{
    // BC 02 00 00 is KnownId with its low byte first: 0x02BC = 700.
    const std::string messages = bytes({0x90, 0xBC, 2, 0, 0, 4, 0x90, 0xBC, 2, 0, 0, 4, 0x91, 0xBC, 2, 0, 0, 1,
                                        0x91, 0xBC, 2, 0, 0, 1, 0x95, 0xBC, 2, 0, 0, 3, 0x95, 0xBC, 2, 0, 0, 3});
    EXPECT_EQ(parse(protocol, messages), 0);
    // The handler sees the new value stored.
    EXPECT_EQ(events(), (std::vector<std::string>{"onSkullChange:4,4,0,0", "onShieldChange:1,4,1,0",
                                                  "onTypeChange:3,4,1,3"}));
}

// At 1058 the message has one u16, the speed. From 1059 the base speed comes before it, and a base
// of 0 keeps the stored 150.
TEST_F(CreatureState, SpeedCarriesABaseSpeedFrom1059AndZeroLeavesItAlone)
{
    creature->setBaseSpeed(150);
    use(profile(1058, {}));
    EXPECT_EQ(parse(protocol, out().opcode(0x8F).u32(KnownId).u16(222).take() + sentinel()), 0);
    EXPECT_EQ(creature->getSpeed(), 222);
    EXPECT_EQ(creature->getBaseSpeed(), 150);

    use(profile(1059, {}));
    EXPECT_EQ(parse(protocol, out().opcode(0x8F).u32(KnownId).u16(0).u16(333).take() + sentinel()), 0);
    EXPECT_EQ(creature->getSpeed(), 333);
    EXPECT_EQ(creature->getBaseSpeed(), 150);
}

TEST_F(CreatureState, ATimedMarkOfAColourThePaletteLacksIsWhite)
{
    struct Case
    {
        uint8_t mark;
        Color color;
    };
    // 215 is the highest mark here that keeps its own colour; 216 and 254 turn white. Mark 0 is
    // shown as colour 1.
    for (const Case& c : {Case{0, Color::from8bit(1)}, Case{215, Color::from8bit(215)}, Case{216, Color::white},
                          Case{254, Color::white}}) {
        SCOPED_TRACE(int(c.mark));
        EXPECT_EQ(parse(protocol, out().opcode(0x93).u32(KnownId).u8(1).u8(c.mark).take() + sentinel()), 0);
        EXPECT_TRUE(creature->isTimedSquareVisible());
        EXPECT_EQ(creature->getTimedSquareColor(), c.color);
    }
}

// Before 1076 the message has a single byte, the colour, and starts a timed square. From 1076 a
// kind byte comes first: 1 is timed, 0 permanent.
TEST_F(CreatureState, MarksAreTimedBefore1076AndPermanentSquaresShowOrHideFrom1076)
{
    use(profile(1075, {}));
    EXPECT_EQ(parse(protocol, out().opcode(0x93).u32(KnownId).u8(0).take() + sentinel()), 0);
    EXPECT_TRUE(creature->isTimedSquareVisible());
    EXPECT_EQ(creature->getTimedSquareColor(), Color::from8bit(1));
    EXPECT_FALSE(creature->isStaticSquareVisible());

    use(profile(1076, {}));
    EXPECT_EQ(parse(protocol, out().opcode(0x93).u32(KnownId).u8(0).u8(0).take() + sentinel()), 0);
    EXPECT_TRUE(creature->isStaticSquareVisible());
    EXPECT_EQ(creature->getStaticSquareColor(), Color::from8bit(1));
    // For a permanent square the mark 255 hides it instead of naming a colour.
    EXPECT_EQ(parse(protocol, out().opcode(0x93).u32(KnownId).u8(0).u8(255).take() + sentinel()), 0);
    EXPECT_FALSE(creature->isStaticSquareVisible());
}
