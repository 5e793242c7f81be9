// Effects, missiles and animated texts the server announces, and the
// decorations of creatures: attached effects, shaders and the typing flag.
#include "ProtocolTestSupport.h"

#include "app/GraphicalApplication.h"
#include "assets/GameConfig.h"
#include "game/AnimatedText.h"
#include "game/AttachedEffect.h"
#include "game/AttachedEffectManager.h"
#include "game/Effect.h"
#include "game/Item.h"
#include "game/Missile.h"
#include "game/Monster.h"
#include "map/Tile.h"
#include "runtime/EventDispatcher.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

const Position P(100, 100, 7);

class Effects : public WireTest
{
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        use(profile(1098, {35}, 1203));
        recordEvents({"onLoginError"});
        // Every effect placed, none dropped for a busy tile.
        g_app.optimize(false);
        g_app.forceEffectOptimization(false);
    }
    void TearDown() override
    {
        g_app.forceEffectOptimization(true);
        g_attachedEffects.clear();
        WireTest::TearDown();
    }
    static std::vector<uint16_t> effectsAt(const Position& pos)
    {
        std::vector<uint16_t> ids;
        if (const TilePtr& tile = g_map.getTile(pos))
            for (const EffectPtr& effect : tile->getEffects())
                ids.push_back(static_cast<uint16_t>(effect->getId()));
        return ids;
    }

};

} // namespace

TEST_F(Effects, EffectRecordsPlaceEffectsAndMissilesAndTheOldFormShiftsOldIds)
{
    g_map.addThing(Item::create(FakeGameTypes::Ground), P);
    LogCapture log;
    // An empty list places nothing.
    EXPECT_EQ(parse(protocol, out().opcode(0x83).position({100, 100, 7}).u8(0).take() + sentinel()), 0);
    EXPECT_TRUE(effectsAt(P).empty());

    // Every record type; type 9 has no fields; an invalid effect id and an
    // invalid missile id are logged and the list goes on.
    GameMessageBuilder list = out();
    list.opcode(0x83).position({100, 100, 7});
    list.u8(1).u8(5).u8(2).u8(5).u8(6).u8(1).u16(2).u8(7).u8(1).u8(2).u16(3);
    list.u8(3).u8(2).u8(9).u8(3).u8(200).u8(4).u8(250).u8(0).u8(0);
    list.u8(4).u8(1).u8(uint8_t(-2)).u8(3).u8(5).u8(2).u8(uint8_t(-2)).u8(3).u8(3).u8(4).u8(0);
    EXPECT_EQ(parse(protocol, list.take() + sentinel()), 0);
    EXPECT_EQ(effectsAt(P), (std::vector<uint16_t>{2, 4}));
    EXPECT_TRUE(log.contains("invalid effect id 200"));
    EXPECT_TRUE(log.contains("invalid missile id 250"));
    const std::vector<MissilePtr>& missiles = g_map.getFloorMissiles(7);
    ASSERT_EQ(missiles.size(), 2u);
    const int tile = g_gameConfig.getSpriteSize();
    // Type 4 flies from P to (98, 103, 7), type 5 back.
    EXPECT_EQ(missiles[0]->getPosition(), P);
    EXPECT_EQ(missiles[0]->getDelta(), Point(-2 * tile, 3 * tile));
    EXPECT_EQ(missiles[1]->getPosition(), Position(98, 103, 7));
    EXPECT_EQ(missiles[1]->getDelta(), Point(2 * tile, -3 * tile));

    // The old form at 740: wire id 5 is effect 6.
    use(profile(740, {}));
    g_map.addThing(Item::create(FakeGameTypes::Ground), P);
    EXPECT_EQ(parse(protocol, out().opcode(0x83).position({100, 100, 7}).u8(5).take() + sentinel()), 0);
    EXPECT_EQ(effectsAt(P).back(), 6);

    // The distance missile, and an animated text before 1320.
    EXPECT_EQ(parse(protocol, out().opcode(0x85).position({100, 100, 7}).position({101, 100, 7}).u8(1)
                                  .opcode(0x84).position({100, 100, 7}).u8(180).string("12").take() + sentinel()),
              0);
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 3u);
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getText(), "12");
}

TEST_F(Effects, AnAnimatedTextOfAColourThePaletteLacksIsWhite)
{
    struct Case
    {
        uint8_t index;
        Color color;
    };
    for (const Case& c : {Case{180, Color::from8bit(180)}, Case{215, Color::from8bit(215)}, Case{0, Color::white},
                          Case{216, Color::white}, Case{255, Color::white}}) {
        SCOPED_TRACE(int(c.index));
        g_map.cleanTexts();
        EXPECT_EQ(parse(protocol, out().opcode(0x84).position({100, 100, 7}).u8(c.index).string("7").take() + sentinel()), 0);
        g_textDispatcher.poll();
        ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
        EXPECT_EQ(g_map.getAnimatedTexts()[0]->getColor(), c.color);
    }
    g_map.cleanTexts();
}

TEST_F(Effects, TheDroppedCombatStatisticsSkipTheirBytesByVersionAndFeature)
{
    struct Case
    {
        const char* what;
        uint16_t version;
        std::initializer_list<int> features;
        size_t tail;
    };
    for (const Case& c : {Case{"before 1316", 1310, {}, 11}, Case{"1316", 1316, {}, 13},
                          Case{"1316 with 119", 1316, {119}, 15}}) {
        SCOPED_TRACE(c.what);
        use(profile(c.version, c.features));
        // One group of two pairs, then the tail.
        GameMessageBuilder body = out();
        body.opcode(0x86).u8(1).u8(0).u8(2).u8(1).u64(2).u8(3).u64(4).zeros(c.tail);
        EXPECT_EQ(parse(protocol, body.take() + sentinel()), 0);
    }
    // With feature 93 (and 119): the pair list, two lists of (u8, u64), four
    // bytes, two u16, then seven bytes.
    use(profile(1316, {93, 119}));
    GameMessageBuilder body = out();
    body.opcode(0x86).u8(0).u8(1).u8(1).u8(2).u8(1).u8(1).u64(1).u8(0).zeros(4).u16(1).u16(2).zeros(7);
    EXPECT_EQ(parse(protocol, body.take() + sentinel()), 0);
}

TEST_F(Effects, AttachedEffectsShadersAndTypingReachOnlyKnownCreatures)
{
    LogCapture log;
    // Unknown creature: six bytes, one line, the next message parses.
    EXPECT_EQ(parse(protocol, bytes({0x34, 1, 0, 0, 0, 5, 0}) + sentinel()), 0);
    EXPECT_TRUE(log.contains("ProtocolGame::parseAttachedEffect: could not get creature with id 1"));
    EXPECT_EQ(events().back(), "onLoginError:end");

    const auto creature = std::make_shared<Monster>();
    creature->setId(800);
    g_map.addCreature(creature);
    ASSERT_TRUE(g_attachedEffects.registerByThing(5, "spark", 1, ThingCategoryEffect));
    const std::string attach = bytes({0x34, 0x20, 3, 0, 0, 5, 0});
    EXPECT_EQ(parse(protocol, attach + attach), 0);
    ASSERT_EQ(creature->getAttachedEffects().size(), 2u);
    const AttachedEffectPtr second = creature->getAttachedEffects()[1];
    EXPECT_NE(creature->getAttachedEffects()[0], second);
    EXPECT_EQ(parse(protocol, bytes({0x35, 0x20, 3, 0, 0, 5, 0})), 0);
    ASSERT_EQ(creature->getAttachedEffects().size(), 1u);
    EXPECT_EQ(creature->getAttachedEffects()[0], second);

    // An empty shader name clears the creature's shader; the map's shader
    // before any view changes nothing; typing 2 is on.
    EXPECT_EQ(parse(protocol, bytes({0x36, 0x20, 3, 0, 0, 0, 0, 0x37, 3, 0, 'a', 'b', 'c', 0x38, 0x20, 3, 0, 0, 2})),
              0);
    EXPECT_EQ(creature->getShaderId(), 0);
    EXPECT_TRUE(creature->getTyping());
}
