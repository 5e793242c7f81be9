// Window, rule-violation, prey and store notices: the bytes each generation
// reads, the events they raise, and the store's category tree with the
// bound that keeps a hostile tree from exhausting memory.
#include "ProtocolShownEvents.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// Builds server messages byte by byte for a chosen version and feature set, parses them, and
// compares the recorded script events, written as "name:arguments", with an exact list. The
// profile has to be set with use() before out() or category() writes anything, because both follow
// the wire in force. A sentinel message closes the bodies that should parse; its onLoginError:end
// appears as expected only if the message before it was read to its exact last byte.
class Notices : public ShownWireTest
{
protected:
    // The silent cases depend on this list: an expected list without a notice's event proves
    // something only for event names recorded here. A test for a further event has to add its name
    // first.
    void SetUp() override
    {
        ShownWireTest::SetUp();
        allowVersionsUpTo(1340);
        recordShownEvents({"onCloseNpcTrade", "onCloseTrade", "onCloseForgeCloseWindows", "onRuleViolationChannel",
                           "onRuleViolationRemove", "onRuleViolationCancel", "onRuleViolationLock", "onCloseChannel",
                           "onTutorialHint", "onParseStoreError", "onPreyFreeRerolls", "onPreyTimeLeft",
                           "onPreyRerollPrice", "onCloseImbuementWindow", "onParseStoreGetCoin",
                           "onParseStoreGetCategories", "onLoginError"});
    }

    // A category as the wire of the profile writes it.
    void category(GameMessageBuilder& b, const std::string& name, const std::string& parent, uint8_t state = 0,
                  std::initializer_list<const char*> icons = {}) const
    {
        // The fields must keep this order, since nothing on the wire marks them: name,
        // description, state, icon count, icons, parent. An empty parent makes the category
        // top-level.
        b.string(name);
        if (wire.clientVersion < 1291)
            b.string("description");
        // Without feature 74 the state argument is not written at all, and the parsed category
        // then shows state=0.
        if (wire.has(74))
            b.u8(state);
        // The count is a single byte, so a category can carry at most 255 icons here.
        b.u8(static_cast<uint8_t>(icons.size()));
        for (const char* icon : icons)
            b.string(icon);
        b.string(parent);
    }
};

} // namespace

TEST_F(Notices, EachNoticeReadsItsGenerationsBytesAndRaisesItsEvent)
{
    struct Case
    {
        const char* name;
        GameWireProfile profile;
        std::string body;
        std::vector<std::string> expected;
    };
    // Takes the profile as an argument because all the bodies are built before the loop puts any
    // profile in force.
    const auto b = [this](const GameWireProfile& p) { return GameMessageBuilder(p, FakeGameTypes::wireTypes()); };
    const GameWireProfile p1199 = profile(1199, {});
    // The third argument is the protocol version: 1229 here and 1230 below put the two reroll
    // price cases on either side of that boundary.
    const GameWireProfile p1200 = profile(1200, {}, 1229);
    const GameWireProfile p1291 = profile(1291, {97}, 1230);
    const GameWireProfile p1310 = profile(1310, {92});
    // Values that are read but not passed on show up only through the sentinel. The coin balance
    // 40, 50, 60 raises just 40,50, yet a parser that skipped the 60 would leave four bytes in
    // front of the sentinel. The 4000000000 lies above the signed 32-bit maximum, so a signed read
    // would show as a negative number.
    const std::vector<Case> cases = {
        {"closings", p1199,
         b(p1199).opcode(0x7C).opcode(0x7F).opcode(0x89).opcode(0xEC).opcode(0xB1).opcode(0xB3).u16(9).opcode(0xDC).u8(3)
             .take(),
         {"onCloseNpcTrade", "onCloseTrade", "onCloseForgeCloseWindows", "onCloseImbuementWindow",
          "onRuleViolationLock", "onCloseChannel:9", "onTutorialHint:3"}},
        {"rule violations before 1200", p1199,
         b(p1199).opcode(0xAE).u16(4).opcode(0xAF).string("gone").opcode(0xB0).string("cancelled").take(),
         {"onRuleViolationChannel:4", "onRuleViolationRemove:gone", "onRuleViolationCancel:cancelled"}},
        {"a removal at 1200 is 16 dropped bytes", p1200, b(p1200).opcode(0xAF).u64(1).u64(2).take(), {}},
        {"prey without wildcards, reroll price below protocol 1230", p1200,
         b(p1200).opcode(0xE6).u8(1).u16(500).opcode(0xE7).u8(2).u16(60).opcode(0xE9).u32(1000).take(),
         {"onPreyFreeRerolls:1,500", "onPreyTimeLeft:2,60", "onPreyRerollPrice:1000,0,0"}},
        {"prey with wildcards and protocol 1230", p1291,
         b(p1291).opcode(0xE6).u32(7).opcode(0xE9).u32(1000).u8(3).u8(4).u32(5).u32(6).u8(7).u8(8).take(),
         {"onPreyRerollPrice:1000,3,4"}},
        {"store error takes the message first", p1199, b(p1199).opcode(0xE0).u8(2).string("no coins").take(),
         {"onParseStoreError:no coins,2"}},
        {"coin balance before 1291 is one byte", p1199, b(p1199).opcode(0xF2).u8(1).take(), {}},
        {"coin balance without an update", p1291, b(p1291).opcode(0xF2).u8(0).take(), {}},
        {"coin balance", p1291, b(p1291).opcode(0xF2).u8(1).u8(0).u8(0).u32(40).u32(50).u32(60).take(),
         {"onParseStoreGetCoin:40,50"}},
        {"coin balance with its fourth value", p1310,
         b(p1310).opcode(0xF2).u8(1).u8(0).u8(0).u32(4000000000u).u32(5).u32(6).u32(7).take(),
         {"onParseStoreGetCoin:4000000000,5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile);
        // Copied because the case is const and the sentinel's event has to be added at the end.
        std::vector<std::string> expected = c.expected;
        expected.push_back("onLoginError:end");
        EXPECT_EQ(parsedEvents(c.body + sentinel()), expected);
    }
    // From 1310 0xB1 is the highscores page, which an empty body cuts short.
    use(profile(1310, {}));
    // In the first case above the same opcode, with no body, raises onRuleViolationLock.
    expectFails(out().opcode(0xB1).take(), 0xB1);
}

TEST_F(Notices, TheCategoryTreeListsEachTopLevelCategoryWithItsChildrenAndDropsOrphans)
{
    use(profile(1291, {74}));
    GameMessageBuilder b = out();
    b.opcode(0xFB).u16(5);
    category(b, "A", "", 1, {"a.png"});
    category(b, "B", "A", 2, {"b.png", "b2.png"});
    // No category is named X, so C appears nowhere in the expected list.
    category(b, "C", "X");
    // Differs from A only in case and must stay childless, which shows that parents are matched by
    // exact name.
    category(b, "a", "");
    // Arrives after "a" but is still listed among A's children, right behind B.
    category(b, "D", "A");
    EXPECT_EQ(parsedEvents(b.take() + sentinel()),
              (std::vector<std::string>{
                  "onParseStoreGetCategories:{"
                  "{icons={a.png},name=A,state=1,subCategories={"
                  "{icons={b.png,b2.png},name=B,parent=A,state=2,subCategories={}},"
                  "{icons={},name=D,parent=A,state=0,subCategories={}}}},"
                  "{icons={b.png,b2.png},name=B,parent=A,state=2,subCategories={}},"
                  "{icons={},name=D,parent=A,state=0,subCategories={}},"
                  "{icons={},name=a,state=0,subCategories={}}}",
                  "onLoginError:end"}));

    // Two top-level categories of one name both get its children; before
    // 1291 each carries a description, up to 1100 the coin balance comes
    // first, from 1332 two bytes follow.
    for (const int version : {1100, 1332}) {
        SCOPED_TRACE(version);
        use(profile(static_cast<uint16_t>(version), {}));
        b = out();
        b.opcode(0xFB);
        // One byte is enough, as the balance has no further fields before 1291.
        if (version <= 1100)
            b.u8(0);
        b.u16(3);
        category(b, "T", "");
        category(b, "T", "");
        category(b, "K", "T");
        if (version >= 1332)
            b.u8(1).u8(2);
        const std::string k = "{icons={},name=K,parent=T,state=0,subCategories={}}";
        const std::string t = "{icons={},name=T,state=0,subCategories={" + k + "}}";
        // Three categories sent become four listed, T, K, T, K, with K also nested inside each T.
        EXPECT_EQ(parsedEvents(b.take() + sentinel()),
                  (std::vector<std::string>{"onParseStoreGetCategories:{" + t + "," + k + "," + t + "," + k + "}",
                                            "onLoginError:end"}));
    }

    // A category list cut short raises nothing.
    use(profile(1291, {}));
    b = out();
    // Announces three categories while only one follows, so reading the second runs out of bytes.
    b.opcode(0xFB).u16(3);
    category(b, "A", "");
    expectFails(b.take(), 0xFB);
}

TEST_F(Notices, AHostileTreeOfOneNameEndsWithALogLineInsteadOfSixteenMillionEntries)
{
    use(profile(1291, {}));
    GameMessageBuilder b = out();
    // Half the categories are top-level and share one name, and the other half name it as their
    // parent, so each of the 4000 parents would receive all 4000 children.
    b.opcode(0xFB).u16(8000);
    for (int i = 0; i < 4000; ++i)
        category(b, "A", "");
    for (int i = 0; i < 4000; ++i)
        category(b, "B", "A");
    // Has to exist before the parse to catch the line it logs.
    LogCapture log;
    // The sentinel still arrives: the message is read to its end and only its list is dropped,
    // unlike the cut list above, which fails.
    EXPECT_EQ(parsedEvents(b.take() + sentinel()), (std::vector<std::string>{"onLoginError:end"}));
    // Each parent counts once, plus its children twice, nested and listed after it: 4000 * (1 + 2
    // * 4000) = 32004000.
    EXPECT_TRUE(log.contains("ProtocolGame::parseStoreCategories: the category tree of 8000 categories would list "
                             "32004000 entries"));
}
