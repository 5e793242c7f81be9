// The supply stash, the quick-loot containers and store offer descriptions:
// bytes in, the scripts' values out, each message ending exactly where its
// fields do.
#include "RecordWireTest.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

class WindowContents : public RecordWireTest
{
protected:
    void SetUp() override
    {
        RecordWireTest::SetUp();
        use(profile(1332, {}));
        recordDumps({"onSupplyStashEnter", "onQuickLootContainers", "onParseStoreOfferDescriptions"});
    }
};

} // namespace

TEST_F(WindowContents, SupplyStashAlwaysReadsItsTrailingField)
{
    GameMessageBuilder m = out();
    m.opcode(0x29).u16(0).u16(0xAAAA);
    m.opcode(0x29).u16(2).u16(100).u32(0xFFFFFFFF).u16(101).u32(3).u16(0);
    EXPECT_EQ(eventsOf(m), (std::vector<std::string>{"onSupplyStashEnter:{}",
                                                   "onSupplyStashEnter:{{100,4294967295},{101,3}}"}));
}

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

TEST_F(WindowContents, StoreOfferDescriptionPassesItsIdAndText)
{
    GameMessageBuilder m = out();
    m.opcode(0xEA).u32(0xFFFFFFFF).string("A fine offer.").opcode(0xEA).u32(7).string("");
    EXPECT_EQ(eventsOf(m), (std::vector<std::string>{"onParseStoreOfferDescriptions:4294967295;\"A fine offer.\"",
                                                   "onParseStoreOfferDescriptions:7;\"\""}));
}
