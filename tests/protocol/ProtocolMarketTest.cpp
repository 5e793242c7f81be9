// The market messages: the stock of both enter layouts, the detail page's
// texts by version and feature with its statistics at the injected clock's
// time, and the browse answer's offers by what was browsed, with a count
// that claims more offers than the message holds.
#include "ProtocolTestSupport.h"
#include "ShownEvents.h"

#include "game/LocalPlayer.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// 2023-11-15 23:13:20 UTC: the statistics carry the start of the day
// before, 2023-11-14 00:00 UTC.
constexpr int64_t Now = 1700090000;
constexpr int64_t Yesterday = 1699920000;

class Market : public WireTest
{
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        classifyItem(Classified);
        ProtocolGame::setMarketClock([] { return Now; });
        ASSERT_TRUE(run(shownEventsLua)) << lastError;
        for (const char* name : {"onMarketEnter", "onMarketDetail", "onMarketReadOffer", "onMarketBrowse"})
            ASSERT_TRUE(run(showHandler(name))) << lastError;
        recordEvents({"onLoginError"});
    }
    void TearDown() override
    {
        ProtocolGame::setMarketClock(nullptr);
        WireTest::TearDown();
    }

    // Parses the message and the sentinel after it: the events before the
    // sentinel's.
    std::vector<std::string> eventsOf(const std::string& body)
    {
        clearEvents();
        EXPECT_EQ(parse(protocol, body + sentinel()), 0);
        std::vector<std::string> got = events();
        EXPECT_FALSE(got.empty());
        if (!got.empty()) {
            EXPECT_EQ(got.back(), "onLoginError:end");
            got.pop_back();
        }
        return got;
    }
};

} // namespace

TEST_F(Market, EnterReadsTheStockOfItsLayoutWithTheVocationWhereItHasOne)
{
    // From 1281: tiers after classified ids, and -1 for the balance and the
    // vocation.
    use(profile(1281, {}));
    EXPECT_EQ(eventsOf(out().opcode(0xF6).u8(4).u16(2).u16(Plain).u16(5).u16(Classified).u8(3).u16(7).take()),
              std::vector<std::string>{"onMarketEnter:{{101 5 0} {112 7 3}},4,-1,-1"});

    // Below 1281: no tier; the balance's width changes at 981 and the
    // vocation byte is read only below 950.
    struct Case
    {
        uint16_t version;
        bool wideBalance, vocationByte;
    };
    for (const Case& c : {Case{949, false, true}, Case{950, false, false}, Case{980, false, false},
                          Case{981, true, false}, Case{1280, true, false}}) {
        SCOPED_TRACE(c.version);
        use(profile(c.version, {}));
        GameMessageBuilder b = out();
        b.opcode(0xF6);
        if (c.wideBalance)
            b.u64(5000000000ull);
        else
            b.u32(70000);
        if (c.vocationByte)
            b.u8(4);
        b.u8(2).u16(1).u16(Classified).u16(9);
        // No local player: vocation 0 where the message has none.
        EXPECT_EQ(eventsOf(b.take()), std::vector<std::string>{std::string("onMarketEnter:{{112 9}},2,") +
                                                                (c.wideBalance ? "5000000000" : "70000") + "," +
                                                                (c.vocationByte ? "4" : "0")});
    }
}

TEST_F(Market, OldEnterTakesTheLocalPlayersVocation)
{
    const ProtocolGamePtr session = startSession(profile(1100, {}));
    ASSERT_TRUE(session);
    ASSERT_TRUE(g_game.getLocalPlayer());
    g_game.getLocalPlayer()->setVocation(3);
    clearEvents();
    EXPECT_EQ(parse(session, out().opcode(0xF6).u64(12).u8(1).u16(0).take() + sentinel()), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"onMarketEnter:{},1,12,3", "onLoginError:end"}));
}

TEST_F(Market, DetailReadsTheTextsOfItsVersionAndFeatureAndStampsTheStatistics)
{
    struct Case
    {
        uint16_t version;
        bool sixteenth; // feature 110
        int texts;      // strings on the wire
        int last;       // the highest index
    };
    for (const Case& c : {Case{1099, true, 15, 15}, Case{1100, true, 17, 17}, Case{1100, false, 16, 17},
                          Case{1269, true, 17, 17}, Case{1270, true, 22, 22}, Case{1282, false, 22, 23},
                          Case{1282, true, 23, 23}}) {
        SCOPED_TRACE(std::to_string(c.version) + (c.sixteenth ? " with 110" : ""));
        use(c.sixteenth ? profile(c.version, {110}) : profile(c.version, {}));
        GameMessageBuilder b = out();
        b.opcode(0xF8).u16(Plain);
        // (The recorder shows keys only where the table is no sequence.)
        const bool keyed = !c.sixteenth && c.last >= 16;
        std::string expected = "onMarketDetail:101,{";
        int written = 0;
        for (int i = 1; i <= c.last; ++i) {
            if (i == 16 && !c.sixteenth)
                continue;
            ++written;
            b.string("t" + std::to_string(i));
            expected += (written > 1 ? " " : "") + (keyed ? std::to_string(i) + "=" : "") + "t" + std::to_string(i);
        }
        ASSERT_EQ(written, c.texts) << "(the case itself)";
        const bool wide = c.version >= 1281;
        b.u8(1).u32(3);
        for (const uint64_t v : {10ull, 20ull, 30ull})
            wide ? b.u64(v) : b.u32(uint32_t(v));
        b.u8(0);
        expected += "},{{" + std::to_string(Yesterday) + " 0 3 10 20 30}},{}";
        EXPECT_EQ(eventsOf(b.take()), std::vector<std::string>{expected});
    }
}

TEST_F(Market, DetailLeavesEmptyTextsOutAndReadsATierAfter1280)
{
    use(profile(1281, {}));
    GameMessageBuilder b = out();
    b.opcode(0xF8).u16(Classified).u8(2);
    // Index 16 is not on the wire without feature 110.
    for (int i = 1; i <= 22; ++i)
        if (i != 16)
            b.string(i == 6 ? "six" : "");
    b.u8(0).u8(2).u32(1).u64(1ull << 40).u64(2).u64(3).u32(4).u64(5).u64(6).u64(7);
    EXPECT_EQ(eventsOf(b.take()),
              std::vector<std::string>{"onMarketDetail:112,{6=six},{},{{" + std::to_string(Yesterday) +
                                       " 1 1 1099511627776 2 3} {" + std::to_string(Yesterday) + " 1 4 5 6 7}}"});

    // At 1280 the same id has no tier.
    use(profile(1280, {}));
    GameMessageBuilder old = out();
    old.opcode(0xF8).u16(Classified);
    for (int i = 1; i <= 22; ++i)
        if (i != 16)
            old.string(i == 1 ? "one" : "");
    EXPECT_EQ(eventsOf(old.u8(0).u8(0).take()), std::vector<std::string>{"onMarketDetail:112,{one},{},{}"});
}

TEST_F(Market, BrowseReadsTheOfferFieldsOfWhatWasBrowsed)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        std::function<void(GameMessageBuilder&)> browse;
        uint16_t r;
        uint16_t itemId; // of every offer; 0: each offer names its own
        bool state, text;
    };
    const std::vector<Case> cases = {
        // One item (kind 3 and its tier): no item id in the offers.
        {"item 1281", 1281, [](GameMessageBuilder& b) { b.u8(3).u16(Classified).u8(1); }, Classified, Classified,
         false, true},
        // Own offers: an item id with its tier, and a state.
        {"own offers 1281", 1281, [](GameMessageBuilder& b) { b.u8(1); }, 1, 0, true, false},
        // Own history: neither state nor text.
        {"own history 1281", 1281, [](GameMessageBuilder& b) { b.u8(2); }, 2, 0, false, false},
        // Below 1281: a u16 browse value, 32-bit prices, no tiers.
        {"item 1280", 1280, [](GameMessageBuilder& b) { b.u16(Plain); }, Plain, Plain, false, true},
        {"own offers 1280", 1280, [](GameMessageBuilder& b) { b.u16(65535); }, 65535, 0, true, false},
        {"own history 1280", 1280, [](GameMessageBuilder& b) { b.u16(65534); }, 65534, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(profile(c.version, {}));
        GameMessageBuilder b = out();
        b.opcode(0xF9);
        c.browse(b);
        // One offer of action 0 (Plain, if the offer names one), two of
        // action 1 (Classified, then Plain).
        const std::vector<std::pair<uint8_t, uint16_t>> offers = {{0, Plain}, {1, Classified}, {1, Plain}};
        std::vector<std::string> expected;
        std::string list = "onMarketBrowse:{", texts = "{";
        b.u32(1);
        for (size_t i = 0; i < offers.size(); ++i) {
            if (i == 1)
                b.u32(2);
            const auto [action, named] = offers[i];
            const uint16_t id = c.itemId ? c.itemId : named;
            const uint64_t price = 1000 + i;
            const bool newer = c.version >= 1281;
            b.u32(uint32_t(50 + i)).u16(uint16_t(i));
            if (!c.itemId) {
                b.u16(named);
                if (newer && named == Classified)
                    b.u8(2);
            }
            b.u16(6);
            if (newer)
                b.u64(price);
            else
                b.u32(uint32_t(price));
            if (c.state)
                b.u8(1);
            else if (c.text)
                b.string("who");
            const std::string text = c.text ? "who" : "";
            const std::string state = c.state ? "1" : "0";
            const std::string numbers[] = {std::to_string(action), "6", std::to_string(i), std::to_string(id)};
            expected.push_back("onMarketReadOffer:" + numbers[0] + "," + numbers[1] + "," + numbers[2] + "," +
                               numbers[3] + "," + text + "," + std::to_string(price) + "," + state + "," +
                               std::to_string(50 + i) + "," + std::to_string(c.r));
            list += std::string(i ? " " : "") + "{" + numbers[0] + " 6 " + numbers[2] + " " + numbers[3] + " " +
                    std::to_string(price) + " " + state + " " + std::to_string(50 + i) + " " + std::to_string(c.r) +
                    "}";
            texts += std::string(i ? " " : "") + text;
        }
        expected.push_back(list + "}," + texts + "}");
        EXPECT_EQ(eventsOf(b.take()), expected);
    }
}

TEST_F(Market, BrowseBuildsItsListForItsOwnHandlerAndAHugeCountEndsAtTheMessagesEnd)
{
    use(profile(1281, {}));
    const auto browse = [&](uint32_t firstCount, int offers) {
        GameMessageBuilder b = out();
        b.opcode(0xF9).u8(3).u16(Plain).u32(firstCount);
        for (int i = 0; i < offers; ++i)
            b.u32(7).u16(uint16_t(i)).u16(1).u64(uint64_t(1) << 60).string("");
        return b;
    };

    // Without a reader of offers the list still reaches "onMarketBrowse";
    // 2^60 arrives as the nearest double, exactly 2^60.
    ASSERT_TRUE(run("g_game.onMarketReadOffer = nil"));
    EXPECT_EQ(eventsOf(browse(1, 1).u32(0).take()),
              std::vector<std::string>{"onMarketBrowse:{{0 1 0 101 1152921504606846976 0 7 101}},{}"});

    // A count of four billion: the offers that are there raise theirs, then
    // the message ends with the error line and "packet.log", and the list
    // is never raised.
    ASSERT_TRUE(run(showHandler("onMarketReadOffer")));
    InTempCwd cwd;
    LogCapture log;
    clearEvents();
    EXPECT_EQ(parse(protocol, browse(0xFFFFFFFFu, 2).take()), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"onMarketReadOffer:0,1,0,101,,1152921504606846976,0,7,101",
                                                  "onMarketReadOffer:0,1,1,101,,1152921504606846976,0,7,101"}));
    EXPECT_TRUE(log.contains("InputMessage eof reached"));
    EXPECT_TRUE(std::filesystem::exists(cwd.file("packet.log")));

    // With no handler at all the same offers are read to the message's end.
    ASSERT_TRUE(run("g_game.onMarketReadOffer = nil g_game.onMarketBrowse = nil"));
    EXPECT_EQ(eventsOf(browse(2, 2).u32(0).take()), std::vector<std::string>{});
}
