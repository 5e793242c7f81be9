// The blessing dialog, the supply stash, the quick-loot containers and store
// offer descriptions: bytes in, the scripts' values out, each message ending
// exactly where its fields do.
#include "RecordWireTest.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// Sends the blessing dialog, supply stash, quick-loot and store description messages to the
// protocol and compares the dumped callback arguments with expected text. The fixture starts each
// test at profile 1332 and records the four callbacks; the quick-loot test switches versions
// itself. Most tests go through eventsOf(), while the cut dialog is parsed directly because it
// must fail.
class WindowContents : public RecordWireTest
{
protected:
    void SetUp() override
    {
        RecordWireTest::SetUp();
        use(profile(1332, {}));
        recordDumps({"onUpdateBlessDialog", "onSupplyStashEnter", "onQuickLootContainers",
                     "onParseStoreOfferDescriptions"});
    }
};

} // namespace

TEST_F(WindowContents, TheBlessingDialogHandsOverItsEntriesValuesAndLogs)
{
    // The nine values after the entries, 1 to 9 in wire order.
    const auto values = [](GameMessageBuilder& b) {
        for (uint8_t value = 1; value <= 9; ++value)
            b.u8(value);
    };
    // The dump lists keys alphabetically, not in wire order, so the nine values are split around
    // "logs". On the wire 1 is premium and 9 is aol, which the dump puts first.
    const std::string shownValues = "equipPveLoss=7,equipPvpLoss=6,";
    const std::string shownRest = "premium=1,promotion=2,pveExpLoss=5,pvpMaxXpLoss=4,pvpMinXpLoss=3,skull=8,";

    // No entry and no log: eleven bytes after the opcode, and empty lists.
    GameMessageBuilder m = out();
    m.opcode(0x9B).u8(0);
    values(m);
    m.u8(0);
    std::string empty = m.take();
    // The opcode, then an entry count, nine values and a log count: 1 + 1 + 9 + 1 bytes.
    EXPECT_EQ(empty.size(), 1u + 11u);
    // take() has emptied the builder, so the bytes are put back for eventsOf() to parse.
    m.raw(empty);
    EXPECT_EQ(eventsOf(m), (std::vector<std::string>{"onUpdateBlessDialog:{aol=9,blesses={}," + shownValues +
                                                   "logs={}," + shownRest + "totalBless=0}"}));

    // An entry is a u16 mask, a u8 count and a u8 store value. 0x0101 is expected as 257, and the
    // entry count 2 comes back as totalBless.
    m.opcode(0x9B).u8(2).u16(0x0101).u8(1).u8(0).u16(0xFFFF).u8(3).u8(1);
    values(m);
    m.u8(2).u32(1700000000).u8(2).string("Bought a blessing.").u32(1700000100).u8(0).string("");
    EXPECT_EQ(eventsOf(m),
              (std::vector<std::string>{
                  "onUpdateBlessDialog:{aol=9,blesses={{blessBitwise=257,playerBlessCount=1,store=0},"
                  "{blessBitwise=65535,playerBlessCount=3,store=1}}," + shownValues +
                  "logs={{colorMessage=2,historyMessage=\"Bought a blessing.\",timestamp=1700000000},"
                  "{colorMessage=0,historyMessage=\"\",timestamp=1700000100}}," + shownRest + "totalBless=2}"}));
}

TEST_F(WindowContents, ABlessingDialogCutShortRaisesNothing)
{
    // More entries claimed than the message holds: the reading ends at its
    // end with the error, and the dialog is not raised.
    InTempCwd cwd;
    LogCapture log;
    GameMessageBuilder m = out();
    // 255 entries of four bytes would need 1020 bytes and one is written, so the reading runs on
    // through the sentinel to the end of the data.
    m.opcode(0x9B).u8(255).u16(1).u8(1).u8(1);
    clearEvents();
    parse(protocol, m.take() + sentinel());
    EXPECT_TRUE(log.contains("InputMessage eof reached"));
    EXPECT_TRUE(std::filesystem::exists(cwd.file("packet.log")));
    EXPECT_EQ(events(), std::vector<std::string>{});
}

// The u16 after the entries never reaches the script. In the first message it is 0xAAAA: left
// unread, its first byte would be taken for the next opcode and the second stash would not arrive.
TEST_F(WindowContents, SupplyStashAlwaysReadsItsTrailingField)
{
    GameMessageBuilder m = out();
    m.opcode(0x29).u16(0).u16(0xAAAA);
    m.opcode(0x29).u16(2).u16(100).u32(0xFFFFFFFF).u16(101).u32(3).u16(0);
    EXPECT_EQ(eventsOf(m), (std::vector<std::string>{"onSupplyStashEnter:{}",
                                                   "onSupplyStashEnter:{{100,4294967295},{101,3}}"}));
}

// From 1332 each entry has a second u16; at 1331 the script still gets three values, the last
// being 0. The leading byte is a flag, for which 2 counts as true.
TEST_F(WindowContents, QuickLootReadsTheSecondContainerFrom1332)
{
    for (const int version : {1331, 1332}) {
        SCOPED_TRACE(version);
        use(profile(uint16_t(version), {}));
        GameMessageBuilder m = out();
        m.opcode(0xC0).u8(2).u8(2).u8(1).u16(10);
        if (version >= 1332)
            m.u16(11);
        m.u8(4).u16(20);
        if (version >= 1332)
            m.u16(21);
        const std::string second = version >= 1332 ? "11" : "0", fourth = version >= 1332 ? "21" : "0";
        EXPECT_EQ(eventsOf(m), (std::vector<std::string>{"onQuickLootContainers:true;{{1,10," + second + "},{4,20," +
                                                           fourth + "}}"}));
    }
    GameMessageBuilder none = out();
    none.opcode(0xC0).u8(0).u8(0);
    EXPECT_EQ(eventsOf(none), (std::vector<std::string>{"onQuickLootContainers:false;{}"}));
}

// Two messages run back to back: an id of 0xFFFFFFFF stays unsigned, and an empty text is still
// handed over.
TEST_F(WindowContents, StoreOfferDescriptionPassesItsIdAndText)
{
    GameMessageBuilder m = out();
    m.opcode(0xEA).u32(0xFFFFFFFF).string("A fine offer.").opcode(0xEA).u32(7).string("");
    EXPECT_EQ(eventsOf(m), (std::vector<std::string>{"onParseStoreOfferDescriptions:4294967295;\"A fine offer.\"",
                                                   "onParseStoreOfferDescriptions:7;\"\""}));
}
