// Window and dialog messages, the extended opcodes, the outfit window and
// the VIP list: the fields of each generation on both sides of its edge,
// what reaches g_game and the scripts, and cut or invalid messages.
#include "ProtocolShownEvents.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// Feeds window, dialog, outfit and VIP messages to the protocol and checks the script events that
// come out, often through tables of profiles whose bodies gain or lose fields. A test picks a
// profile with use(), builds the body with out() for that same profile, and adds the sentinel, so
// that a field read at the wrong width shows up as a missing onLoginError:end. Cut or invalid
// bodies go to expectFails with their opcode. Where an event's text leaves out a needed value, a
// script handler stores it in a global, and recordShownEvents puts the recorder back afterwards.
class Windows : public ShownWireTest
{
protected:
    void SetUp() override
    {
        ShownWireTest::SetUp();
        recordShownEvents({"onEditText", "onEditList", "onAddAutomapFlag", "onRemoveAutomapFlag", "onQuestLog",
                           "onQuestLine", "onItemInfo", "onModalDialog", "onOpenOutfitWindow", "onAddVip",
                           "onVipStateChange", "onVipGroupChange", "onLoginError"});
    }
};

} // namespace

// The item is a bare two-byte id at 1000 but a whole item with feature 101 or at 1010. Both forms
// give 102, since the event passes the id and not the count of 5. The event's last value is the
// string of feature 51, empty without it.
TEST_F(Windows, EditTextReadsATwoByteIdOrAWholeItemAndTheLaterFields)
{
    struct Case
    {
        GameWireProfile profile;
        bool wholeItem;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {profile(1000, {}), false, "onEditText:7,102,300,text,by,"},
        {profile(1000, {101}), true, "onEditText:7,102,300,text,by,"},
        {profile(1010, {}), true, "onEditText:7,102,300,text,by,"},
        {profile(1281, {51}), true, "onEditText:7,102,300,text,by,third"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.clientVersion);
        use(c.profile);
        GameMessageBuilder b = out();
        b.opcode(0x96).u32(7);
        if (c.wholeItem)
            b.item(item(FakeGameTypes::Stackable, 5));
        else
            b.u16(FakeGameTypes::Stackable);
        b.u16(300).string("text").string("by");
        // This byte is not in the event but has to be read, or the string after it would start one
        // byte early.
        if (c.profile.clientVersion > 1280)
            b.u8(1);
        if (c.profile.has(51))
            b.string("third");
        EXPECT_EQ(parsedEvents(b.take() + sentinel()), (std::vector<std::string>{c.expected, "onLoginError:end"}));
    }
    // A whole item of an invalid id stops the message.
    use(profile(1010, {}));
    expectFails(out().opcode(0x96).u32(7).u16(999).u16(1).string("t").string("b").take(), 0x96);
}

TEST_F(Windows, ListsFlagsQuestsAndItemDescriptionsReachTheScriptsInTheirEntryOrder)
{
    // 1199 is just below the edge at which missions gain an id, so the mission's last value is 0.
    use(profile(1199, {}));
    // The edit list's byte 3 and number 70 reach the script as 70,3. An empty quest log still
    // raises its event, with an empty table.
    const std::string body = out()
                                 .opcode(0x97).u8(3).u32(70).string("list")
                                 // Without feature 38 a flag is always added.
                                 .opcode(0xDD).position({100, 200, 7}).u8(4).string("here")
                                 .opcode(0xF0).u16(2).u16(1).string("first").u8(1).u16(9).string("second").u8(0)
                                 .opcode(0xF0).u16(0)
                                 .opcode(0xF1).u16(5).u8(1).string("mission").string("text")
                                 .opcode(0xF4).u8(2).u16(FakeGameTypes::Stackable).u8(3).string("three")
                                 .u16(FakeGameTypes::Plain).u8(0).string("plain")
                                 .take();
    EXPECT_EQ(parsedEvents(body + sentinel()),
              (std::vector<std::string>{"onEditList:70,3,list", "onAddAutomapFlag:{x=100,y=200,z=7},4,here",
                                        "onQuestLog:{{1,first,true},{9,second,false}}", "onQuestLog:{}",
                                        "onQuestLine:5,{{mission,text,0}}", "onItemInfo:{{Item:102,three},{Item:101,plain}}",
                                        "onLoginError:end"}));

    // Feature 38 adds the remove byte; 1200 the mission id; 104 two-byte counts.
    use(profile(1200, {38, 104}));
    // A last byte of 1 makes the flag message a removal, and 0 an addition.
    const std::string later = out()
                                  .opcode(0xDD).position({1, 2, 3}).u8(1).string("a").u8(1)
                                  .opcode(0xDD).position({1, 2, 3}).u8(1).string("b").u8(0)
                                  .opcode(0xF1).u16(5).u8(2).u16(11).string("m1").string("t1").u16(12).string("m2")
                                  .string("t2")
                                  .opcode(0xF4).u8(1).u16(FakeGameTypes::Stackable).u16(300).string("many")
                                  .take();
    EXPECT_EQ(parsedEvents(later + sentinel()),
              (std::vector<std::string>{"onRemoveAutomapFlag:{x=1,y=2,z=3},1,a", "onAddAutomapFlag:{x=1,y=2,z=3},1,b",
                                        "onQuestLine:5,{{m1,t1,11},{m2,t2,12}}", "onItemInfo:{{Item:102,many}}",
                                        "onLoginError:end"}));
    // Clearing count first means that a handler which is not called leaves nil. 300 needs both
    // bytes: the low one alone would give 300 - 256 = 44.
    run("count = nil g_game.onItemInfo = function(list) count = list[1][1]:getCount() end");
    parse(protocol, out().opcode(0xF4).u8(1).u16(FakeGameTypes::Stackable).u16(300).string("many").take());
    EXPECT_EQ(global("count"), "300");

    // An unknown item id in a description still makes an item, of id 0.
    recordShownEvents({"onItemInfo"});
    EXPECT_EQ(parsedEvents(out().opcode(0xF4).u8(1).u16(999).u16(1).string("?").take()),
              (std::vector<std::string>{"onItemInfo:{{Item:0,?}}"}));

    // Quest lines and quests beyond the bytes.
    expectFails(out().opcode(0xF1).u16(5).u8(3).u16(1).string("m").string("t").take(), 0xF1);
    expectFails(out().opcode(0xF0).u16(2).u16(1).string("q").u8(0).take(), 0xF0);
}

// The bytes 3 and 4 after the choices reach the script as 3,4 at 970 and as 4,3 at 971. Buttons
// and choices are sent as text then id and come out the other way round: "ok", 1 becomes {1,ok}.
TEST_F(Windows, AModalDialogSwapsItsTwoIdsAfter970AndAnOutfitReportRaisesNothing)
{
    for (const int version : {970, 971}) {
        SCOPED_TRACE(version);
        use(profile(static_cast<uint16_t>(version), {}));
        const std::string body = out()
                                     .opcode(0xFA).u32(99).string("title").string("message")
                                     .u8(2).string("ok").u8(1).string("cancel").u8(2)
                                     .u8(1).string("choice").u8(7)
                                     .u8(3).u8(4).u8(1)
                                     .take();
        const std::string ids = version == 970 ? "3,4" : "4,3";
        EXPECT_EQ(parsedEvents(body + sentinel()),
                  (std::vector<std::string>{"onModalDialog:99,title,message,{{1,ok},{2,cancel}}," + ids + ",{{7,choice}},true",
                                            "onLoginError:end"}));
    }

    use(profile(1098, {12, 44}));
    WireOutfit look;
    look.lookType = 3;
    look.mount = 4; // the report's outfit has no mount part
    const std::string report = out().opcode(0xD1).string("report").outfit(look, false).u8(2)
                                   .item(item(FakeGameTypes::Plain)).item(item(FakeGameTypes::Stackable, 2)).take();
    // The report raises no event of its own, so the sentinel's shows that it was read to the end,
    // both items included.
    EXPECT_EQ(parsedEvents(report + sentinel()), (std::vector<std::string>{"onLoginError:end"}));
    // Dialog entries beyond the bytes.
    expectFails(out().opcode(0xFA).u32(1).string("t").string("m").u8(3).string("only").u8(1).take(), 0xFA);
}

TEST_F(Windows, ExtendedOpcodesEnableTheWriterCallTheProtocolsOwnHandlerAndAnswerPings)
{
    use(profile(1098, {}));
    setGlobalObject(protocol);
    // The handler sits on the protocol object, which is why that was made a global; a call to the
    // g_game one would record 'wrong table'. The brackets make an empty buffer visible as [].
    ASSERT_TRUE(run("function protocol.onExtendedOpcode(p, opcode, buffer)\n"
                    "  record('onExtendedOpcode', p == protocol, opcode, '[' .. buffer .. ']')\n"
                    "end\n"
                    "g_game.onExtendedOpcode = function() record('wrong table') end"));
    EXPECT_FALSE(protocol->isExtendedOpcodesEnabled());
    LogCapture log;
    // Of the opcodes 1, 0 and 2 in this body only 1 reaches the handler; the buffers "dropped" and
    // "ping" raise no event.
    EXPECT_EQ(parsedEvents(out().opcode(0x32).u8(1).string("").opcode(0x32).u8(0).string("dropped")
                               .opcode(0x32).u8(2).string("ping").take() + sentinel()),
              (std::vector<std::string>{"onExtendedOpcode:true,1,[]", "onLoginError:end"}));
    EXPECT_TRUE(protocol->isExtendedOpcodesEnabled());
    // Opcode 2 is the ping answer, here to a ping never sent.
    EXPECT_TRUE(log.contains("got an invalid ping from server"));
}

// Each body is the current outfit followed by what the case's function writes. The event ends with
// five lists, the familiars and the four of feature 118, which are empty when the profile lacks
// them.
TEST_F(Windows, TheOutfitWindowReadsEachGenerationsListsAndRangesEndAtTheirLastValue)
{
    struct Case
    {
        const char* name;
        GameWireProfile profile;
        std::function<void(GameMessageBuilder&)> lists;
        std::string expected;
    };
    WireOutfit current;
    current.lookType = 2;
    const auto range = [](int first, int last) {
        // The bounds are captured by value because this function runs after range() has returned.
        // Both ends count: 128 to 131 gives four outfits, 10 to 9 none.
        return [first, last](GameMessageBuilder& b) { b.u8(uint8_t(first)).u8(uint8_t(last)); };
    };
    const std::string empty = "{},{},{},{},{}";
    const std::vector<Case> cases = {
        {"range", profile(1098, {}), range(128, 131),
         "onOpenOutfitWindow:Creature:0,{{128,,0,0},{129,,0,0},{130,,0,0},{131,,0,0}},nil,{}," + empty},
        {"empty range", profile(1098, {}), range(10, 9), "onOpenOutfitWindow:Creature:0,{},nil,{}," + empty},
        {"named with mounts", profile(1098, {49, 12, 42}),
         [](GameMessageBuilder& b) { b.u8(1).u16(3).string("knight").u8(2).u8(1).u16(5).string("horse"); },
         "onOpenOutfitWindow:Creature:0,{{3,knight,2,0}},Creature:0,{{5,horse,0}}," + empty},
        {"1300 modes", profile(1300, {49, 12, 42}),
         [](GameMessageBuilder& b) {
             b.u8(0).u8(0).u8(0).u8(0).u16(0); // no mount: its colours, then a u16
             // The second byte after an outfit's name says whether a u32 follows: 1 for "a" brings
             // the 9, 0 for "b" brings nothing. The byte reaches the event, the 9 does not.
             b.u16(2).u16(3).string("a").u8(1).u8(1).u32(9).u16(4).string("b").u8(0).u8(0);
             b.u16(1).u16(5).string("m").u8(1).u32(9);
             b.u8(0).u8(0).u8(0);
         },
         "onOpenOutfitWindow:Creature:0,{{3,a,1,1},{4,b,0,0}},Creature:0,{{5,m,1}}," + empty},
        {"familiars and the lists of 118", profile(1332, {49, 42, 118, 123}),
         [](GameMessageBuilder& b) {
             b.u8(0).u8(0).u8(0).u8(0).u16(0);
             b.u16(0);
             // The byte after a familiar's name works the same way, but neither it nor the u32 is
             // handed on.
             b.u16(2).u16(8).string("cat").u8(1).u32(1).u16(9).string("dog").u8(0);
             b.u8(0).u8(0).u8(0);
             // Each of the four lists has a one-byte count. Filling the first and the last shows
             // that they keep their order.
             b.u8(1).u16(1).string("w").u8(0).u8(0).u8(1).u16(4).string("s");
         },
         "onOpenOutfitWindow:Creature:0,{},nil,{},{{8,cat},{9,dog}},{{1,w}},{},{},{{4,s}}"},
        {"118 with four empty lists", profile(1098, {118, 42}),
         [](GameMessageBuilder& b) { b.u16(1).u16(1).u8(0).u8(0).u8(0).u8(0); },
         "onOpenOutfitWindow:Creature:0,{{1,,0,0}},nil,{}," + empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.profile);
        GameMessageBuilder b = out();
        b.opcode(0xC8).outfit(current);
        c.lists(b);
        EXPECT_EQ(parsedEvents(b.take() + sentinel()), (std::vector<std::string>{c.expected, "onLoginError:end"}));
    }

    // At 1281 a mounted outfit carries the colours itself: a mount of 0 and
    // of 5 make messages of one length.
    use(profile(1281, {12, 42}));
    WireOutfit mounted = current;
    // The mount makes this outfit four bytes longer, which zeros(4) evens out in the unmounted
    // body.
    mounted.mount = 5;
    // Then the range 0 to 0 and no mounts.
    const std::string unmounted = out().opcode(0xC8).outfit(current).zeros(4).u16(0).u16(0).u16(0).u16(0).zeros(3).take();
    const std::string withMount = out().opcode(0xC8).outfit(mounted).u16(0).u16(0).u16(0).u16(0).zeros(3).take();
    EXPECT_EQ(unmounted.size(), withMount.size());
    for (const std::string& body : {unmounted, withMount}) {
        ASSERT_EQ(parsedEvents(body + sentinel()).size(), 2u);
    }

    // The widest range, read in two bytes each, ends at 65535.
    use(profile(1098, {42}));
    // 0 to 65535 makes 65536 outfits. A two-byte loop counter would wrap from 65535 to 0 and never
    // pass the end.
    run("g_game.onOpenOutfitWindow = function(c, outfits) count, last = #outfits, outfits[#outfits][1] end");
    EXPECT_EQ(parse(protocol, out().opcode(0xC8).outfit(current).u16(0).u16(65535).take() + sentinel()), 0);
    EXPECT_EQ(global("count"), "65536");
    EXPECT_EQ(global("last"), "65535");

    // A list cut short opens no window.
    recordShownEvents({"onOpenOutfitWindow"});
    use(profile(1098, {49}));
    // Three named outfits are announced and one is present.
    expectFails(out().opcode(0xC8).outfit(current).u8(3).u16(1).string("a").u8(0).take(), 0xC8);
}

TEST_F(Windows, VipEntriesAndGroupsReadTheFieldsTheirFeaturesAdd)
{
    use(profile(1098, {22}));
    // This entry ends after the state byte, so the event's later values come out as empty, 0,
    // false and {}.
    EXPECT_EQ(parsedEvents(out().opcode(0xD2).u32(10).string("old friend").u8(1).take() + sentinel()),
              (std::vector<std::string>{"onAddVip:10,Old Friend,1,,0,false,{}", "onLoginError:end"}));
    EXPECT_EQ(g_game.getVips().count(10), 1u);
    // Under this profile 0xD4 carries just an id, and its event reports state 0.
    EXPECT_EQ(parsedEvents(out().opcode(0xD4).u32(10).take() + sentinel()),
              (std::vector<std::string>{"onVipStateChange:10,0,{}", "onLoginError:end"}));

    use(profile(1281, {52, 96}));
    // An entry now brings a note, a number, a flag, the state and a counted list of groups; the
    // event moves the state, 2 for id 11, up to third place. 0xD4 now carries the groups, and the
    // single byte after them, 9, becomes the event's last value.
    EXPECT_EQ(parsedEvents(out().opcode(0xD2).u32(11).string("b").string("note").u32(3).u8(1).u8(2).u8(2).u8(4).u8(6)
                               .opcode(0xD2).u32(12).string("c").string("").u32(0).u8(0).u8(0).u8(0)
                               .opcode(0xD4).u8(2).u8(4).string("friends").u8(1).u8(6).string("guild").u8(0).u8(9)
                               .take() + sentinel()),
              (std::vector<std::string>{"onAddVip:11,b,2,note,3,true,{4,6}", "onAddVip:12,c,0,,0,false,{}",
                                        "onVipGroupChange:{{4,friends,true},{6,guild,false}},9", "onLoginError:end"}));
    // Groups beyond the bytes.
    expectFails(out().opcode(0xD4).u8(3).u8(1).string("a").u8(0).take(), 0xD4);
}
