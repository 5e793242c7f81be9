// The highscores page: its error byte, the first list with its dropped
// first pair for every count (0 included), the second list, and entries
// with 64-bit values beyond 32 bits.
#include "ProtocolTestSupport.h"
#include "ShownEvents.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

class Highscores : public WireTest
{
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        use(profile(1310, {}));
        ASSERT_TRUE(run(shownEventsLua)) << lastError;
        ASSERT_TRUE(run(showHandler("onProcessHighscores"))) << lastError;
        recordEvents({"onLoginError"});
    }
};

struct Entry
{
    uint32_t e1;
    const char *e2, *e3;
    uint8_t e4;
    const char* e5;
    uint16_t e6;
    uint8_t e7;
    uint64_t e8;
};

// A page whose first list has the count n and pairs (i, "wN") for every i
// from 0 to max(n, 1) - 1 (the first of them dropped).
std::string page(GameMessageBuilder out, uint8_t n, const std::vector<Entry>& entries)
{
    out.opcode(0xB1).u8(0).u8(9).string("s1").string("s2").u8(1).u8(2).u8(n);
    for (int i = 0; i < std::max<int>(n, 1); ++i)
        out.u32(uint32_t(i)).string("w" + std::to_string(i));
    out.u32(77).u8(2).u8(5).string("c5").u8(6).string("c6").u8(0).u16(3).u16(40);
    out.u8(uint8_t(entries.size()));
    for (const Entry& e : entries)
        out.u32(e.e1).string(e.e2).string(e.e3).u8(e.e4).string(e.e5).u16(e.e6).u8(e.e7).u64(e.e8);
    return out.u8(1).u8(2).u8(3).u32(123456).take();
}

} // namespace

TEST_F(Highscores, ThePageArrivesWithItsListsAndEntries)
{
    const Entry big{1, "ann", "knight", 4, "World", 300, 1, (1ull << 40) + 3};
    const Entry small{2, "bob", "", 0, "Other", 1, 0, 5};
    struct Case
    {
        uint8_t n;
        std::vector<Entry> entries;
        std::string firstList, entryList;
    };
    // A count of 0 reads its one dropped pair like a count of 1, and the
    // list stays empty instead of 255 pairs.
    const std::vector<Case> cases = {
        {0, {}, "{}", "{}"},
        {1, {small}, "{}", "{{2 bob  0 Other 1 0 5}}"},
        {3, {big, small}, "{{1 w1} {2 w2}}", "{{1 ann knight 4 World 300 1 1099511627779} {2 bob  0 Other 1 0 5}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.n));
        clearEvents();
        EXPECT_EQ(parse(protocol, page(out(), c.n, c.entries) + sentinel()), 0);
        EXPECT_EQ(events(), (std::vector<std::string>{"onProcessHighscores:s1,s2,1,2," + c.firstList +
                                                          ",{{5 c5} {6 c6}},3,40," + c.entryList + ",123456",
                                                      "onLoginError:end"}));
    }
}

TEST_F(Highscores, AnErrorCodeIsOneByteAndAShortPageRaisesNothing)
{
    EXPECT_EQ(parse(protocol, bytes({0xB1, 1}) + sentinel()), 0);
    EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:end"});

    InTempCwd cwd;
    LogCapture log;
    clearEvents();
    const std::string whole = page(out(), 2, {});
    // (The last field's read fails with its three bytes unread.)
    EXPECT_EQ(parse(protocol, whole.substr(0, whole.size() - 1)), 3);
    EXPECT_TRUE(log.contains("InputMessage eof reached"));
    EXPECT_TRUE(events().empty());
}
