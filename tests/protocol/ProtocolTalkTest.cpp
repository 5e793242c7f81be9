// Message modes by protocol version, and the talk, channel and text messages
// that carry them: the fields each mode adds, the animated numbers of the
// text messages, and the modes that end a message.
#include "ProtocolTestSupport.h"

#include "game/AnimatedText.h"
#include "game/MessageModes.h"
#include "runtime/EventDispatcher.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

class Talk : public WireTest
{
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        use(profile(1098, {35}));
        recordEvents({"onTextMessage", "onOpenPrivateChannel", "onOpenChannel", "onChannelEvent", "onLoginError"});
        ASSERT_TRUE(run("g_game.onTalk = function(name, level, mode, text, channel, pos)\n"
                        "  record('onTalk', name, level, mode, text, channel, pos and (pos.x .. ' ' .. pos.y) or 'nil')\n"
                        "end\n"
                        "g_game.onChannelList = function(list)\n"
                        "  local parts = {}\n"
                        "  for _, c in ipairs(list) do parts[#parts + 1] = c[1] .. '=' .. c[2] end\n"
                        "  record('onChannelList', #list, table.concat(parts, ';'))\n"
                        "end"));
    }

};

} // namespace

TEST(MessageModes, EachProtocolVersionBandMapsClientModesToItsServerBytes)
{
    // Before any version every translation gives 255.
    buildMessageModesMap(0);
    for (int mode = 0; mode < 256; ++mode) {
        EXPECT_EQ(translateMessageModeToServer(uint8_t(mode)), 255);
        EXPECT_EQ(translateMessageModeFromServer(uint8_t(mode)), 255);
    }

    struct Case
    {
        int version;
        int mode;   // client mode to the server, or -1
        int server; // its server byte; or, with mode -1, a server byte...
        int back;   // ...and the client mode it comes back as
    };
    const std::vector<Case> cases = {
        // Band edges: the same client mode on both sides of each.
        {739, 1, 255, 0}, {740, 8, 12, 0}, {839, 8, 12, 0}, {840, 8, 15, 0}, {860, 8, 15, 0}, {861, 8, 12, 0},
        {899, 16, 17, 0}, {900, 16, 16, 0}, {1035, 11, 11, 0}, {1036, 11, 12, 0}, {1040, 38, 39, 0},
        {1041, 38, 49, 0}, {1054, 41, 255, 0}, {1055, 41, 43, 0},
        // Modes inside the bands, both ways, and modes a band does not carry.
        {1097, 41, 43, 0}, {1097, 50, 20, 0}, {1097, 56, 52, 0}, {1097, -1, 20, 50}, {1097, -1, 10, 51},
        {1097, -1, 11, 10}, {1037, -1, 11, 255}, {800, -1, 4, 4}, {800, -1, 11, 15}, {800, 6, 255, 0},
        {1045, 38, 49, 0}, {1045, -1, 39, 255},
        // Modes past the enumeration.
        {800, 57, 255, 0}, {1097, 57, 255, 0}, {1097, 200, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + ": " + std::to_string(c.mode) + " " + std::to_string(c.server));
        buildMessageModesMap(c.version);
        if (c.mode >= 0)
            EXPECT_EQ(translateMessageModeToServer(uint8_t(c.mode)), c.server);
        else
            EXPECT_EQ(translateMessageModeFromServer(uint8_t(c.server)), c.back);
    }
    buildMessageModesMap(0);
}

TEST_F(Talk, TalkReadsTheFieldsOfItsModeAndAnUnknownModeEndsTheMessage)
{
    use(profile(1300, {35, 45, 46}));
    // Statement 5 skips a byte before the level; 0 none. Server byte 1 is
    // mode 1 (a position).
    EXPECT_EQ(parse(protocol, out().opcode(0xAA).u32(5).string("ann").u8(9).u16(30).u8(1).position({7, 8, 7})
                                  .string("hi").opcode(0xAA).u32(0).string("bob").u16(31).u8(1).position({9, 9, 7})
                                  .string("yo").take() + sentinel()),
              0);
    EXPECT_EQ(events(), (std::vector<std::string>{"onTalk:ann,30,1,hi,0,7 8", "onTalk:bob,31,1,yo,0,9 9",
                                                  "onLoginError:end"}));

    use(profile(1098, {35}));
    clearEvents();
    // Mode 47, where this generation gives it a server byte, consumes four
    // bytes and passes channel 0 and no position.
    const uint8_t mode47 = translateMessageModeToServer(47);
    const uint8_t mode4 = translateMessageModeToServer(4);
    const uint8_t mode7 = translateMessageModeToServer(7);
    ASSERT_NE(mode4, 255);
    GameMessageBuilder talk = out();
    if (mode47 != 255)
        talk.opcode(0xAA).string("x").u8(mode47).u32(1).string("a");
    talk.opcode(0xAA).string("y").u8(mode4).string("b").opcode(0xAA).string("z").u8(mode7).u16(6).string("c");
    EXPECT_EQ(parse(protocol, talk.take() + sentinel()), 0);
    std::vector<std::string> expected;
    if (mode47 != 255)
        expected.push_back("onTalk:x,0,47,a,0,nil");
    expected.insert(expected.end(), {"onTalk:y,0,4,b,0,nil", "onTalk:z,0,7,c,6,nil", "onLoginError:end"});
    EXPECT_EQ(events(), expected);

    // An unknown mode stops the message before any field of it is read.
    InTempCwd cwd;
    LogCapture log;
    clearEvents();
    EXPECT_EQ(parse(protocol, out().opcode(0xAA).string("w").u8(0).string("never").take() + sentinel()), 7 + 6);
    EXPECT_TRUE(log.contains("ProtocolGame::parseTalk: unknown message mode 0"));
    EXPECT_TRUE(events().empty());
}

TEST_F(Talk, TalkInModeFortySevenSkipsFourBytesWhereTheVersionHasIt)
{
    use(profile(800, {35}));
    const uint8_t mode47 = translateMessageModeToServer(47);
    ASSERT_NE(mode47, 255);
    EXPECT_EQ(parse(protocol, out().opcode(0xAA).string("x").u8(mode47).u32(1).string("a").take() + sentinel()), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"onTalk:x,0,47,a,0,nil", "onLoginError:end"}));
}

TEST_F(Talk, TextMessagesRaiseTheirNumbersOverTheMapAndAlwaysTheirText)
{
    const Position pos(100, 100, 7);
    const uint8_t mode21 = translateMessageModeToServer(21);
    // Values 0 and 30: one text, "30" in the second colour.
    EXPECT_EQ(parse(protocol, out().opcode(0xB4).u8(mode21).position({100, 100, 7}).u32(0).u8(10).u32(30).u8(20)
                                  .string("hit").take() + sentinel()),
              0);
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getText(), "30");
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getColor(), Color::from8bit(20));
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getPosition(), pos);
    EXPECT_EQ(events(), (std::vector<std::string>{"onTextMessage:21,hit", "onLoginError:end"}));

    // Mode 24: a four-byte value at 1331, eight at 1332.
    for (const auto& [version, wide] : {std::pair{1331, false}, std::pair{1332, true}}) {
        SCOPED_TRACE(version);
        use(profile(static_cast<uint16_t>(version), {35}));
        GameMessageBuilder text = out();
        text.opcode(0xB4).u8(translateMessageModeToServer(24)).position({100, 100, 7});
        if (wide)
            text.u64(5000000000ull);
        else
            text.u32(7);
        EXPECT_EQ(parse(protocol, text.u8(5).string("xp").take() + sentinel()), 0);
    }

    // A mode without fields of its own reads one string; a server byte of no
    // mode ends the message.
    use(profile(1098, {35}));
    clearEvents();
    InTempCwd cwd;
    EXPECT_EQ(parse(protocol, out().opcode(0xB4).u8(translateMessageModeToServer(17)).string("plain").opcode(0xB4)
                                  .u8(255).string("never").take()),
              7);
    EXPECT_EQ(events(), std::vector<std::string>{"onTextMessage:17,plain"});
}

TEST_F(Talk, ChannelsArriveAsListsAndPrivateNamesAreCapitalisedWithTheFeature)
{
    use(profile(1098, {11, 22, 35}));
    EXPECT_EQ(parse(protocol, out().opcode(0xAB).u8(2).u16(1).string("").u16(7).string("trade")
                                  .opcode(0xAC).u16(7).string("trade").u16(1).string("a").u16(0)
                                  .opcode(0xAD).string("ab cd").opcode(0xF3).u16(7).string("trade").u8(2).take() +
                                  sentinel()),
              0);
    EXPECT_EQ(events(), (std::vector<std::string>{"onChannelList:2,1=;7=trade", "onOpenChannel:7,trade",
                                                  "onOpenPrivateChannel:Ab Cd", "onChannelEvent:7,trade,2",
                                                  "onLoginError:end"}));
    // An empty list is a table, and a count beyond the bytes left ends the
    // message.
    clearEvents();
    InTempCwd cwd;
    EXPECT_EQ(parse(protocol, bytes({0xAB, 0, 0xAB, 200, 1, 0})), 2);
    EXPECT_EQ(events(), std::vector<std::string>{"onChannelList:0,"});

    use(profile(1098, {35}));
    clearEvents();
    EXPECT_EQ(parse(protocol, out().opcode(0xAD).string("ab cd").take()), 0);
    EXPECT_EQ(events(), std::vector<std::string>{"onOpenPrivateChannel:ab cd"});
}
