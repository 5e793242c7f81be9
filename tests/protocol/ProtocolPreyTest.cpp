// The prey slot message: each state's fields and event, the trailer's two
// forms on both sides of 1150, the silent unknown state and a short message.
#include "ProtocolTestSupport.h"
#include "ShownEvents.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// Builds prey slot messages byte by byte and checks which script event each one raises and with
// what arguments. SetUp installs a showing handler for the prey events and records onLoginError,
// the event of the sentinel message, so a list ending in onLoginError:end shows that the parser
// stopped exactly where the slot ended. A test must pick its profile with use() before building,
// because trailer() takes the version from wire. The second test relies on the 1150 profile that
// SetUp leaves in place.
class Prey : public WireTest
{
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        use(profile(1150, {42, 44}));
        ASSERT_TRUE(run(shownEventsLua)) << lastError;
        for (const char* name : {"onPreyLocked", "onPreyInactive", "onPreyActive", "onPreySelection",
                                 "onPreySelectionChangeMonster", "onPreyListSelection", "onPreyWildcardSelection"})
            ASSERT_TRUE(run(showHandler(name))) << lastError;
        recordEvents({"onLoginError"});
    }

    // The trailer of the profile's generation.
    GameMessageBuilder& trailer(GameMessageBuilder& out, uint32_t time, uint8_t count) const
    {
        if (wire.clientVersion >= 1150)
            return out.u32(time).u8(count);
        // Below 1150 the count is not sent at all, so the same call with 300 and 5 writes two
        // bytes here instead of five, and the event shows 300,0.
        return out.u16(uint16_t(time));
    }
};

WireOutfit wolfLook()
{
    WireOutfit look;
    look.lookType = 7;
    // The four colours differ, so a parser that swaps two of them changes the shown table.
    look.head = 1;
    look.body = 2;
    look.legs = 3;
    look.feet = 4;
    look.addons = 1;
    return look;
}

} // namespace

TEST_F(Prey, EachStateReadsItsFieldsAndTrailerAndRaisesItsEvent)
{
    const std::string wolf = "{addons=1 auxType=0 body=2 feet=4 head=1 legs=3 type=7}";
    struct Case
    {
        const char* name;
        uint16_t version;
        std::function<void(GameMessageBuilder&)> body; // after slot and state
        uint8_t state;
        // Zero skips the size check. Otherwise it counts slot, state, body and trailer: the locked
        // case is 1 + 1 + 1 + 5 = 8.
        size_t bytes; // after the opcode
        std::string event;
    };
    const auto none = [](GameMessageBuilder&) {};
    // The expected text follows the handler's argument order, not the wire: in the monster change,
    // 3, 700 and 4 are sent before the list but shown after it.
    const std::vector<Case> cases = {
        {"inactive 1149", 1149, none, 1, 4, "onPreyInactive:2,300,0"},
        {"inactive 1150", 1150, none, 1, 7, "onPreyInactive:2,300,5"},
        {"locked", 1150, [](GameMessageBuilder& b) { b.u8(9); }, 0, 8, "onPreyLocked:2,9,300,5"},
        {"active", 1150,
         [](GameMessageBuilder& b) { b.string("wolf").outfit(wolfLook()).u8(1).u16(500).u8(2).u16(600); }, 2, 0,
         "onPreyActive:2,wolf," + wolf + ",1,500,2,600,300,5"},
        {"selection of none", 1150, [](GameMessageBuilder& b) { b.u8(0); }, 3, 8,
         "onPreySelection:2,{},{},300,5"},
        {"selection", 1149,
         [](GameMessageBuilder& b) { b.u8(2).string("wolf").outfit(wolfLook()).string("bear").outfit(wolfLook()); },
         3, 0, "onPreySelection:2,{wolf bear},{" + wolf + " " + wolf + "},300,0"},
        {"change monster", 1150,
         [](GameMessageBuilder& b) { b.u8(3).u16(700).u8(4).u8(1).string("bat").outfit(wolfLook()); }, 4, 0,
         "onPreySelectionChangeMonster:2,{bat},{" + wolf + "},3,700,4,300,5"},
        {"list selection", 1150, [](GameMessageBuilder& b) { b.u16(3).u16(10).u16(20).u16(65535); }, 5, 15,
         "onPreyListSelection:2,{10 20 65535},300,5"},
        {"empty list selection", 1149, [](GameMessageBuilder& b) { b.u16(0); }, 5, 6,
         "onPreyListSelection:2,{},300,0"},
        // Its first four bytes are dropped, whatever they hold.
        {"wildcard selection", 1150, [](GameMessageBuilder& b) { b.u8(0xFF).u16(0xFFFF).u8(0xFF).u16(1).u16(42); },
         6, 15, "onPreyWildcardSelection:2,{42},300,5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(profile(c.version, {42, 44}));
        clearEvents();
        GameMessageBuilder b = out();
        b.u8(2).u8(c.state);
        c.body(b);
        trailer(b, 300, 5);
        const std::string body = b.take();
        if (c.bytes != 0) {
            EXPECT_EQ(body.size(), c.bytes);
        }
        EXPECT_EQ(parse(protocol, "\xE8" + body + sentinel()), 0);
        EXPECT_EQ(events(), (std::vector<std::string>{c.event, "onLoginError:end"}));
    }
}

TEST_F(Prey, AnUnknownStateIsTwoBytesAndSilentAndAShortSlotRaisesNothing)
{
    // No trailer follows the state here: a parser that read one would eat into the sentinel, and
    // its event would be lost.
    for (const uint8_t state : {7, 200}) {
        clearEvents();
        EXPECT_EQ(parse(protocol, bytes({0xE8, 1, state}) + sentinel()), 0);
        EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:end"});
    }

    // An active slot cut inside its trailer: the message ends with the error
    // line, nothing raised.
    InTempCwd cwd;
    LogCapture log;
    clearEvents();
    // At 1150 the trailer takes five bytes and only the four of the time are here. No sentinel is
    // appended, since its opcode would be taken for the missing count.
    const std::string cut = out().u8(0xE8).u8(1).u8(2).string("wolf").outfit(wolfLook()).u8(1).u16(2).u8(3).u16(4)
                                .u32(300).take();
    EXPECT_EQ(parse(protocol, cut), 0);
    EXPECT_TRUE(log.contains("InputMessage eof reached"));
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(std::filesystem::exists(cwd.file("packet.log")));
}
