// The trade and item detail messages: counts and money by generation, the
// items each hands over, and the names that pass through the session's
// capitalisation.
#include "ProtocolShownEvents.h"

#include "game/LocalPlayer.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// Builds trade and item detail messages for a chosen version and feature set, parses them and
// compares the script events that come out. A test calls use() before out(), because the builder
// writes for the profile that use() has set. Most bodies end with sentinel(), whose
// onLoginError:end event shows that the message before it was read to its exact end. Events show
// an item only by its id, so counts are checked through a script handler that replaces the
// recorder.
class Trade : public ShownWireTest
{
protected:
    void SetUp() override
    {
        ShownWireTest::SetUp();
        allowVersionsUpTo(1340);
        recordShownEvents({"onParseItemDetail", "onOpenNpcTrade", "onPlayerGoods", "onOwnTrade", "onCounterTrade",
                           "onLoginError"});
    }
    void TearDown() override
    {
        // One test here opens a session, so it is closed and the game state reset before the base
        // classes clean up the server and the map.
        g_game.processDisconnect();
        g_game.resetGameStates();
        ShownWireTest::TearDown();
    }
};

} // namespace

// The offer count takes one byte at 899 and two at 900. Feature 5 puts a name in front of it, and
// 1281 adds a two-byte value and a string; none of these reach the event.
TEST_F(Trade, NpcOffersCountByGenerationAndKeepAnUnknownItemWithoutAnId)
{
    struct Case
    {
        GameWireProfile profile;
        bool wideCount;
    };
    for (const Case& c : std::vector<Case>{{profile(899, {}), false}, {profile(900, {5}), true},
                                           {profile(1281, {5}), true}}) {
        SCOPED_TRACE(c.profile.clientVersion);
        use(c.profile);
        GameMessageBuilder b = out();
        b.opcode(0x7A);
        if (c.profile.has(5))
            b.string("trader");
        if (c.profile.clientVersion >= 1281)
            b.u16(3).string("currency");
        if (c.wideCount)
            b.u16(2);
        else
            b.u8(2);
        // 4000000000 is above 2147483647, so a signed 32-bit value would come out negative.
        b.u16(FakeGameTypes::Stackable).u8(7).string("coins").u32(1).u32(2).u32(4000000000u);
        // The unknown id 999 keeps its place in the list, and its remaining fields still have to
        // be read for the message to stay aligned.
        b.u16(999).u8(0).string("unknown").u32(0).u32(0).u32(0);
        EXPECT_EQ(parsedEvents(b.take() + sentinel()),
                  (std::vector<std::string>{"onOpenNpcTrade:{{Item:102,coins,1,2,4000000000},{Item:0,unknown,0,0,0}}",
                                            "onLoginError:end"}));
    }
    use(profile(1098, {}));
    run("g_game.onOpenNpcTrade = function(offers) count = offers[1][1]:getCount() end");
    parse(protocol, out().opcode(0x7A).u16(1).u16(FakeGameTypes::Stackable).u8(7).string("c").zeros(12).take());
    EXPECT_EQ(global("count"), "7");
}

// At 1332 the message carries no money, and with no balance received it comes out as 0. Feature 39
// widens an amount to two bytes, hence 300, which one byte cannot hold.
TEST_F(Trade, PlayerGoodsReadTheMoneyAndCountOfEachGeneration)
{
    struct Case
    {
        GameWireProfile profile;
        std::function<void(GameMessageBuilder&)> money;
        std::string expectedMoney;
    };
    const std::vector<Case> cases = {
        {profile(972, {}), [](GameMessageBuilder& b) { b.u32(4000000000u); }, "4000000000"},
        {profile(973, {}), [](GameMessageBuilder& b) { b.u64(5000000000ull); }, "5000000000"},
        {profile(1332, {39}), [](GameMessageBuilder&) {}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.clientVersion);
        use(c.profile);
        GameMessageBuilder b = out();
        b.opcode(0x7B);
        c.money(b);
        b.u8(2).u16(FakeGameTypes::Plain);
        if (c.profile.has(39))
            b.u16(300);
        else
            b.u8(30);
        b.u16(999);
        if (c.profile.has(39))
            b.u16(1);
        else
            b.u8(1);
        const std::string amount = c.profile.has(39) ? "300" : "30";
        EXPECT_EQ(parsedEvents(b.take() + sentinel()),
                  (std::vector<std::string>{"onPlayerGoods:" + c.expectedMoney + ",{{Item:101," + amount + "},{Item:0,1}}",
                                            "onLoginError:end"}));
    }

    // From 1281 the money is the player's bank and inventory balances; from
    // 1334 the count has two bytes.
    use(profile(1334, {}));
    // The balances need a local player, so the session's protocol takes the place of the one use()
    // made.
    protocol = startSession(wire);
    ASSERT_TRUE(g_game.getLocalPlayer());
    // goods[300][2] is the amount of the last entry, where i is 299 and 299 % 200 is 99.
    run("g_game.onPlayerGoods = function(money, goods) record('goods', money, #goods, goods[300][2]) end");
    GameMessageBuilder b = out();
    // Types 0 and 1 add up to 1000 + 234 = 1234, and the 100000 of type 2 stays out. The balances
    // come before the goods, whose event reports the sum.
    b.opcode(0xEE).u8(0).u64(1000).opcode(0xEE).u8(1).u64(234).opcode(0xEE).u8(2).u64(100000);
    b.opcode(0x7B).u16(300);
    for (int i = 0; i < 300; ++i)
        b.u16(FakeGameTypes::Plain).u8(static_cast<uint8_t>(i % 200));
    EXPECT_EQ(parsedEvents(b.take() + sentinel()), (std::vector<std::string>{"goods:1234,300,99", "onLoginError:end"}));
}

TEST_F(Trade, TradeSidesNameTheirOwnerAndItemDetailsHandTheItemsId)
{
    use(profile(1098, {22}));
    // Feature 22 capitalises the traders' names. The fields in front of a detail's item, such as
    // "dropped", are read but not handed on.
    const std::string body = out()
                                 .opcode(0x7D).string("first trader").u8(2).item(item(FakeGameTypes::Plain))
                                 .item(item(FakeGameTypes::Stackable, 4))
                                 .opcode(0x7E).string("other").u8(0)
                                 .opcode(0x76).u8(1).u8(2).u32(3).u8(4).string("dropped").item(item(FakeGameTypes::Plain))
                                 .u8(5).u8(0)
                                 .opcode(0x76).u8(1).u8(2).u32(3).u8(4).string("").item(item(FakeGameTypes::Stackable, 2))
                                 .u8(5).u8(2).string("Weight").string("1 oz").string("Level").string("8")
                                 .take();
    EXPECT_EQ(parsedEvents(body + sentinel()),
              (std::vector<std::string>{"onOwnTrade:First Trader,{Item:101,Item:102}", "onCounterTrade:Other,{}",
                                        "onParseItemDetail:101,{}",
                                        "onParseItemDetail:102,{{Weight,1 oz},{Level,8}}", "onLoginError:end"}));
    use(profile(1098, {}));
    EXPECT_EQ(parsedEvents(out().opcode(0x7E).string("other side").u8(0).take()),
              (std::vector<std::string>{"onCounterTrade:other side,{}"}));

    // Invalid items end the message; counts beyond the bytes too.
    expectFails(out().opcode(0x7D).string("a").u8(1).u16(999).take() + sentinel(), 0x7D);
    expectFails(out().opcode(0x76).u8(1).u8(2).u32(3).u8(4).string("").u16(999).u8(0).u8(0).take(), 0x76);
    expectFails(out().opcode(0x76).u8(1).u8(2).u32(3).u8(4).string("").item(item(FakeGameTypes::Plain)).u8(5).u8(2)
                    .string("a").string("b").take(), 0x76);
    // Five offers, and below four goods, are announced with one entry present.
    expectFails(out().opcode(0x7A).u16(5).u16(FakeGameTypes::Plain).u8(0).string("x").zeros(12).take(), 0x7A);
    expectFails(out().opcode(0x7B).u64(1).u8(4).u16(FakeGameTypes::Plain).u8(1).take(), 0x7B);
}
