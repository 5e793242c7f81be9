// The dispatcher: one table over every opcode, the choices it makes by
// version and feature, the messages it reads and drops itself, the script
// hook, the game-start rule and the failure path with its "packet.log" line.
#include "ProtocolTestSupport.h"

#include <fstream>
#include <map>
#include <set>

using namespace protocoltest;
using namespace testsupport;

namespace {

// The values no server message has.
const std::set<int> unknownOpcodes = [] {
    std::set<int> s;
    for (int op = 0x00; op <= 0x09; ++op)
        s.insert(op);
    for (int op : {0x0C, 0x0D, 0x0E, 0x10, 0x12, 0x13, 0x1B, 0x1C, 0x5F, 0x60, 0x74, 0x77, 0x80, 0x81, 0x88, 0x8A,
                   0x99, 0x9A, 0xBC, 0xC1, 0xC2, 0xC4, 0xC5, 0xC9, 0xCA, 0xCB, 0xD0, 0xDB, 0xE3, 0xF7, 0xFF})
        s.insert(op);
    for (auto [first, last] : std::vector<std::pair<int, int>>{{0x20, 0x27}, {0x2C, 0x31}, {0x39, 0x42}, {0x44, 0x4A},
                                                               {0x4C, 0x5C}})
        for (int op = first; op <= last; ++op)
            s.insert(op);
    return s;
}();

std::string repeat(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

class Dispatcher : public ProtocolTest
{
protected:
    void SetUp() override
    {
        ProtocolTest::SetUp();
        useProfile(profile(1098, {}));
        recordEvents({"onLoginError", "onPing"});
        protocol = std::make_shared<ProtocolGame>();
        setGlobalObject(protocol);
    }
    void TearDown() override
    {
        g_game.processDisconnect();
        g_game.resetGameStates();
        protocol.reset();
        ProtocolTest::TearDown();
    }

    // A trailing message whose event proves the one before it ended exactly.
    static std::string sentinel() { return bytes({0x14, 3, 0, 'e', 'n', 'd'}); }

    ProtocolGamePtr protocol;
};

} // namespace

// Every value of the opcode byte: unknown values fail with the opcode's
// number; every other one is read by its parser (the rows below give each a
// body).
TEST_F(Dispatcher, EveryOpcodeIsLookedUpInTheOneTable)
{
    InTempCwd cwd;
    const std::map<int, std::string> bodies = {
        {0x0F, ""}, {0x11, bytes({1, 0, 'u'})}, {0x14, bytes({1, 0, 'e'})}, {0x15, bytes({1, 0, 'a'})},
        {0x16, bytes({1, 0, 'w', 9})}, {0x18, bytes({3})}, {0x1D, ""}, {0x1E, ""}, {0x1F, bytes({0, 0, 0, 0, 0})},
        {0x32, bytes({7, 0, 0})}, {0x19, bytes({1, 2})}, {0x2A, bytes({1})}, {0x5E, bytes({1, 2})},
        {0x63, bytes({2, 0, 0, 0, 9, 9})}, {0x98, bytes({1, 2, 3, 4, 5})}, {0x9D, bytes({1, 2, 3, 4})},
        {0xA8, bytes({1})}, {0xA9, bytes({1, 2, 0, 0})}, {0xBA, bytes({0, 0, 0})}, {0xBD, bytes({0, 0})},
        {0xC3, bytes({1, 2, 3, 4, 0, 5})}, {0xC6, bytes({0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0})},
        {0xCC, bytes({0, 1, 2, 3, 4})}, {0xCE, bytes({1, 2})}, {0xD9, bytes({1, 2})}, {0xDE, bytes({1})},
        {0xE1, bytes({1, 2, 3, 4, 5})}, {0xED, bytes({1, 0, 0})}, {0xF5, bytes({0, 0})},
        {0x2B, bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, {0x61, std::string(36, '\x01')},
        {0xBB, bytes({0, 1, 0, 0, 0, 0})}, {0xC7, bytes({0, 0})}, {0xE2, std::string(16, '\0')},
        {0xE4, bytes({0, 0, 0})}, {0xE5, bytes({0})}, {0xCD, bytes({0, 0})}, {0xCF, bytes({101, 0, 0, 0})},
        // Session messages and notices at 1098 with no feature.
        {0x0A, bytes({1, 0, 0, 0x10, 50, 0, 1, 0, 0})}, {0x17, bytes({1, 0, 0, 0x10, 50, 0, 1, 0, 0})}, {0x28, ""},
        {0x0B, std::string(20, '\0')}, {0x86, bytes({9, 0, 0, 0, 5})}, {0x87, bytes({0})},
        {0x94, bytes({9, 0, 0, 0, 1, 0})}, {0xB7, std::string(7, '\0')},
        // The map around (100, 100, 7): each area is one empty tile and a
        // skip over the rest (252 tiles a floor, 144 or 112 a slice).
        {0x4B, bytes({100, 0, 100, 0, 7, 6, 0xFB, 0xFF})},
        {0x64, bytes({100, 0, 100, 0, 7}) + repeat(bytes({0xFB, 0xFF}), 8)},
        {0x65, bytes({0x8F, 0xFF})}, {0x66, bytes({0x6F, 0xFF})}, {0x67, bytes({0x8F, 0xFF})},
        {0x68, bytes({0x6F, 0xFF})}, {0x69, bytes({100, 0, 100, 0, 7, 0, 0xFF})},
        {0x6A, bytes({100, 0, 100, 0, 7, 1, 101, 0})}, {0x6B, bytes({0xFF, 0xFF, 9, 0, 0, 0, 101, 0})},
        {0x6C, bytes({0xFF, 0xFF, 9, 0, 0, 0})}, {0x6D, bytes({0xFF, 0xFF, 9, 0, 0, 0, 100, 0, 100, 0, 7})},
        {0xBE, ""}, {0xBF, bytes({0xFB, 0xFF})},
        // Creature state, of a creature the map does not hold.
        {0x8B, bytes({1, 0, 0, 0, 5})}, {0x8C, bytes({1, 0, 0, 0, 50})}, {0x8D, bytes({1, 0, 0, 0, 5, 6})},
        {0x8E, bytes({1, 0, 0, 0, 1, 2, 3, 4, 5})}, {0x8F, bytes({1, 0, 0, 0, 1, 0, 2, 0})},
        {0x90, bytes({1, 0, 0, 0, 1})}, {0x91, bytes({1, 0, 0, 0, 1})}, {0x92, bytes({1, 0, 0, 0, 1})},
        {0x93, bytes({1, 0, 0, 0, 1, 5})}, {0x95, bytes({1, 0, 0, 0, 1})},
        // Player and world state.
        {0x1A, bytes({1})}, {0x33, bytes({18, 14})}, {0x43, bytes({0, 0})}, {0x75, bytes({1})},
        {0x78, bytes({3, 101, 0})}, {0x79, bytes({3})}, {0x82, bytes({5, 6})}, {0x9C, bytes({1, 0})},
        {0xA2, bytes({1})}, {0xA3, ""}, {0xA4, bytes({1, 2, 0, 0, 0})}, {0xA5, bytes({1, 2, 0, 0, 0})},
        {0xA6, bytes({2, 0, 0, 0})}, {0xB5, bytes({1})}, {0xB6, bytes({1, 0})}, {0xB8, bytes({1})},
        {0xD3, bytes({1, 0, 0, 0})}, {0xEE, bytes({1, 1, 2, 3, 4, 5, 6, 7, 8})}, {0xEF, bytes({12, 30})},
        // The local player's state.
        {0x9E, bytes({0})}, {0x9F, bytes({0, 0, 0, 0})}, {0xA0, std::string(21, '\0')}, {0xA1, std::string(14, '\0')},
        {0xA7, bytes({1, 1, 1})},
        // Effects (the old form before protocol 1203), animated text, missile.
        {0x83, bytes({100, 0, 100, 0, 7, 1})}, {0x84, bytes({100, 0, 100, 0, 7, 5, 0, 0})},
        {0x85, bytes({100, 0, 100, 0, 7, 101, 0, 100, 0, 7, 1})},
        // Attached effects, shaders and typing.
        {0x34, bytes({1, 0, 0, 0, 1, 0})}, {0x35, bytes({1, 0, 0, 0, 1, 0})}, {0x36, bytes({1, 0, 0, 0, 0, 0})},
        {0x37, bytes({0, 0})}, {0x38, bytes({1, 0, 0, 0, 1})},
        // Talk (server mode 1 is a spoken mode with a position), channels,
        // texts (server byte 17 carries only its text).
        {0xAA, bytes({0, 0, 1, 100, 0, 100, 0, 7, 0, 0})}, {0xAB, bytes({0})}, {0xAC, bytes({1, 0, 0, 0})},
        {0xAD, bytes({0, 0})}, {0xB2, bytes({1, 0, 0, 0})}, {0xB4, bytes({17, 0, 0})},
        {0xF3, bytes({1, 0, 0, 0, 2})},
        // Prey and market at 1098: an inactive slot, an empty stock, a detail
        // page of 15 empty texts, a browse of no offers.
        {0xE8, bytes({0, 1, 5, 0})}, {0xF6, std::string(8, '\0') + bytes({1, 0, 0})},
        {0xF8, bytes({101, 0}) + std::string(2 * 15 + 2, '\0')}, {0xF9, bytes({5, 0}) + std::string(8, '\0')},
        // The bestiary (no classes, an empty overview, a page of level 1, no
        // charms), a cyclopedia page with an error code, the tracker and the
        // boss slots, the blessing dialog, the stash, quick loot, a store
        // description and the imbuement window and tracker, empty.
        {0xD5, bytes({0, 0})}, {0xD6, bytes({0, 0, 0, 0})}, {0xD7, bytes({1, 0, 0, 0, 1}) + std::string(13, '\0')},
        {0xD8, std::string(8, '\0')}, {0xDA, bytes({1, 1})}, {0xB9, bytes({1, 0})}, {0x62, std::string(28, '\0')},
        {0x9B, std::string(11, '\0')}, {0x29, std::string(4, '\0')}, {0xC0, bytes({0, 0})},
        {0xEA, std::string(6, '\0')}, {0xEB, bytes({101, 0}) + std::string(7, '\0')}, {0x5D, bytes({0})},
        // Containers, trade, notices, store, windows, the outfit window and
        // the VIP list (item 101 has no optional field, 103 is a container).
        {0x6E, bytes({1, 103, 0, 0, 0, 1, 0, 0})}, {0x6F, bytes({1})}, {0x70, bytes({1, 101, 0})},
        {0x71, bytes({1, 0, 101, 0})}, {0x72, bytes({1, 0})}, {0x73, bytes({0, 0})},
        {0x76, bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 101, 0, 0, 0})}, {0x7A, bytes({0, 0})},
        {0x7B, std::string(9, '\0')}, {0x7D, bytes({0, 0, 0})}, {0x7E, bytes({0, 0, 0})},
        {0x7C, ""}, {0x7F, ""}, {0x89, ""}, {0xAE, bytes({1, 0})}, {0xAF, bytes({0, 0})}, {0xB0, bytes({0, 0})},
        {0xB1, ""}, {0xB3, bytes({1, 0})}, {0xDC, bytes({1})}, {0xE0, bytes({1, 0, 0})}, {0xE6, bytes({1, 2, 0})},
        {0xE7, bytes({1, 2, 0})}, {0xE9, bytes({1, 0, 0, 0})}, {0xEC, ""}, {0xF2, bytes({1})},
        {0xFB, bytes({0, 0, 0})}, {0xDF, bytes({0})}, {0xFC, bytes({0, 0, 0, 0})}, {0xFD, std::string(9, '\0')},
        {0xFE, std::string(11, '\0')}, {0x96, bytes({1, 0, 0, 0, 101, 0, 0, 0, 0, 0, 0, 0})},
        {0x97, bytes({0, 0, 0, 0, 0, 0, 0})}, {0xD1, bytes({0, 0, 0, 0, 0, 0})},
        {0xDD, bytes({100, 0, 100, 0, 7, 1, 0, 0})}, {0xF0, bytes({0, 0})}, {0xF1, bytes({1, 0, 0})},
        {0xF4, bytes({0})}, {0xFA, bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0})},
        {0xC8, bytes({1, 0, 0, 0, 0, 1, 2})}, {0xD2, bytes({1, 0, 0, 0, 0, 0, 1})}, {0xD4, bytes({1, 0, 0, 0})},
    };
    LogCapture log;
    for (int op = 0; op <= 0xFF; ++op) {
        SCOPED_TRACE(op);
        log.lines.clear();
        // Each opcode's line is written, however many came before it.
        g_logger.restartRepeatLimit();
        clearEvents();
        // Slices and floor changes without positions start at the centre.
        g_map.setCentralPosition(Position(100, 100, 7));
        const bool fails = unknownOpcodes.count(op) > 0;
        const auto body = bodies.find(op);
        ASSERT_TRUE(fails || body != bodies.end()) << "no body for opcode " << op;
        EXPECT_FALSE(fails && body != bodies.end());
        const std::string message = std::string(1, char(op)) + (fails ? std::string() : body->second) + sentinel();
        EXPECT_EQ(parse(protocol, message), fails ? 6 : 0);
        const std::string unhandled = "unhandled opcode " + std::to_string(op);
        EXPECT_EQ(log.contains(unhandled), fails);
        const std::vector<std::string> seen = events();
        EXPECT_EQ(!seen.empty() && seen.back() == "onLoginError:end", !fails);
    }
    EXPECT_EQ(unknownOpcodes.size(), 89u);
}

TEST_F(Dispatcher, ThePingAndItsAnswerTradeOpcodesWithTheClientPingFeature)
{
    LogCapture log;
    struct Case
    {
        int opcode;
        bool clientPing;
        bool isPing;
    };
    for (const Case& c : {Case{0x1D, true, true}, Case{0x1E, true, false}, Case{0x1D, false, false},
                          Case{0x1E, false, true}}) {
        SCOPED_TRACE(c.opcode);
        g_game.setFeature(Zan::GameClientPing, c.clientPing);
        clearEvents();
        log.lines.clear();
        EXPECT_EQ(parse(protocol, std::string(1, char(c.opcode))), 0);
        // A ping raises "onPing"; an answer nobody asked for is logged.
        EXPECT_EQ(events(), c.isPing ? std::vector<std::string>{"onPing"} : std::vector<std::string>{});
        EXPECT_EQ(log.contains("got an invalid ping from server"), !c.isPing);
        g_game.resetGameStates();
    }
}

TEST_F(Dispatcher, DroppedMessagesConsumeTheirFieldsByVersionAndKind)
{
    struct Case
    {
        const char* what;
        GameWireProfile generation;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"0x2A before protocol 1220", profile(1219, {}), bytes({0x2A, 1})},
        {"0x2A from protocol 1220", profile(1220, {}), bytes({0x2A, 1, 2})},
        {"0x5E kind 0", profile(1098, {}), bytes({0x5E, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"0x5E kind 1", profile(1098, {}), bytes({0x5E, 1, 1, 7, 8})},
        {"0x5E kind 2", profile(1098, {}), bytes({0x5E, 1, 2})},
        {"0x85 with missile types, kind 2", profile(1098, {95}), bytes({0x85, 2, 9, 9})},
        {"0x85 with missile types, kind 3", profile(1098, {95}), bytes({0x85, 3})},
        {"0xBA records", profile(1098, {}),
         bytes({0xBA, 2, 0, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
        {"0xBD records", profile(1098, {}), bytes({0xBD, 1, 0, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"0xC3 kind 1", profile(1098, {}), bytes({0xC3, 1, 2, 3, 4, 1, 5, 6})},
        {"0xC6 list", profile(1098, {}),
         bytes({0xC6, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1, 2, 2, 2, 2})},
        {"0xCC kind 1", profile(1098, {}), bytes({0xCC, 1, 1, 2, 3, 4, 5})},
        {"0xCC kind 2", profile(1098, {}), bytes({0xCC, 2, 1, 2, 3, 4, 5, 2, 0, 'h', 'i'})},
        {"0xF5 records", profile(1098, {}), bytes({0xF5, 1, 0, 1, 2, 3, 4, 5})},
        {"0xBB kind 4", profile(1098, {}), bytes({0xBB, 0, 4, 1, 1, 2, 3, 3, 4, 4, 5, 9, 9, 9, 9})},
        {"0xBB kind 5 one byte shorter", profile(1098, {}), bytes({0xBB, 0, 5, 1, 1, 2, 3, 3, 4, 4, 9, 9, 9, 9})},
        {"0xBB kind 6", profile(1098, {}), bytes({0xBB, 0, 6, 9, 9, 9, 9})},
        {"0xBB kind 2", profile(1098, {}), bytes({0xBB, 0, 2, 1, 0, 5, 5, 5, 9, 9, 9, 9})},
        {"0x2B with records and names", profile(1098, {}),
         bytes({0x2B, 1, 2, 3, 4, 1, 2, 3, 4, 9, 1, 1, 1, 1, 1, 7, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3,
                3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 1, 1, 1, 2, 3, 4, 1, 0, 'n'})},
        {"0xC7 type 0 with an empty text", profile(1098, {}), bytes({0xC7, 1, 0, 1, 2, 3, 4, 5, 0, 0, 0, 1, 1})},
        {"0xC7 type 0 with text and flag", profile(1098, {}),
         bytes({0xC7, 1, 0, 1, 2, 3, 4, 5, 0, 1, 0, 't', 1, 1, 1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2,
                2})},
        {"0xC7 type 3 with both flags", profile(1098, {}),
         bytes({0xC7, 1, 0, 1, 2, 3, 4, 5, 3, 0, 0, 1, 2, 3, 4, 1, 5, 6, 1, 2, 3, 4, 0, 0, 7, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                8, 9, 5})},
        {"0xC7 type 4 without flag", profile(1098, {}), bytes({0xC7, 1, 0, 1, 2, 3, 4, 5, 4, 0, 0, 1, 2, 3, 4, 0, 1, 2,
                                                               3, 4})},
        {"0xE2 with a name", profile(1098, {}), bytes({0xE2, 1, 1, 2, 3, 4, 5, 1, 1, 0, 'x', 1, 7, 7, 8, 8})},
        {"0xE4 records", profile(1098, {}),
         bytes({0xE4, 1, 1, 5, 1, 1, 0, 1, 0, 'a', 1, 2, 3, 4, 2, 3, 1, 1, 0, 0, 0, 9, 2, 7, 3, 5, 5, 1, 0, 0, 3, 8})},
        {"0xE5 records", profile(1098, {}), bytes({0xE5, 1, 1, 2, 3, 4, 5, 1, 0, 'z', 6, 7})},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useProfile(c.generation);
        clearEvents();
        log.lines.clear();
        EXPECT_EQ(parse(protocol, c.message + sentinel()), 0);
        EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:end"});
        EXPECT_FALSE(log.contains("parse message exception"));
    }

    // A count beyond the bytes left ends the message: the skip is checked
    // and takes all 32 bits of 0x63's count.
    InTempCwd cwd;
    clearEvents();
    EXPECT_EQ(parse(protocol, bytes({0x63, 0x70, 0x11, 0x01, 0x00}) + sentinel()), 6);
    EXPECT_TRUE(log.contains("InputMessage eof reached"));
    EXPECT_EQ(parse(protocol, bytes({0x63, 0x02, 0x00, 0x01, 0x00, 9, 9}) + sentinel()), 8);
    EXPECT_EQ(events(), std::vector<std::string>{});
}

TEST_F(Dispatcher, TheOpcodeHookConsumesWhenItsLastResultIsTrueAndOtherwiseTheParserReadsAgain)
{
    ASSERT_TRUE(run("seen = {}\n"
                    "function protocol:onOpcode(opcode, msg)\n"
                    "  seen[#seen + 1] = opcode\n"
                    "  if opcode == 0x19 then msg:getU8() msg:getU8() return consume end\n"
                    "end"));
    for (const auto& [consume, expectSentinel] : std::vector<std::pair<std::string, bool>>{
             {"true", true}, {"false", true}, {"nil", true}, {"1", true}}) {
        SCOPED_TRACE(consume);
        ASSERT_TRUE(run("consume = " + consume + " seen = {}"));
        clearEvents();
        EXPECT_EQ(parse(protocol, bytes({0x19, 1, 2}) + sentinel()), 0);
        EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:end"});
    }

    // Consumed: the parser of 0x19 would have needed two bytes more; the
    // hook took them, so the sentinel follows at once.
    ASSERT_TRUE(run("function protocol:onOpcode(opcode, msg)\n"
                    "  if opcode == 0x19 then msg:getU8() msg:getU8() return false, true end\n"
                    "end"));
    clearEvents();
    EXPECT_EQ(parse(protocol, bytes({0x19, 1, 2}) + sentinel()), 0);
    EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:end"});

    // Not consumed: the parser reads the bytes the hook read, again; a
    // message of 0x19 with only the hook's bytes then reads past its end.
    ASSERT_TRUE(run("function protocol:onOpcode(opcode, msg)\n"
                    "  if opcode == 0x63 then msg:getU8() return true end\n"
                    "end"));
    clearEvents();
    EXPECT_EQ(parse(protocol, bytes({0x63, 0x00}) + sentinel()), 0);
    EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:end"});
    ASSERT_TRUE(run("function protocol:onOpcode(opcode, msg)\n"
                    "  if opcode == 0x63 then msg:getU8() return false end\n"
                    "end"));
    clearEvents();
    InTempCwd cwd;
    EXPECT_GT(parse(protocol, bytes({0x63, 0x00}) + sentinel()), 0);
    EXPECT_EQ(events(), std::vector<std::string>{});
}

TEST_F(Dispatcher, TheFirstOpcodeAboveFiftyStartsTheGameOnceUnlessThePendingGameFeatureIsOn)
{
    InTempCwd cwd;
    recordEvents({"onGameStart", "onEnterGame"});
    // 0x32 (an extended opcode) does not start it; 0x33 does, even though
    // its parser is not built yet.
    EXPECT_EQ(parse(protocol, bytes({0x32, 0, 0, 0})), 0);
    EXPECT_EQ(events(), std::vector<std::string>{});
    EXPECT_FALSE(protocol->isGameInitialized());
    parse(protocol, bytes({0x33}));
    EXPECT_EQ(events(), std::vector<std::string>{"onGameStart"});
    EXPECT_TRUE(protocol->isGameInitialized());
    parse(protocol, bytes({0x63, 0, 0, 0, 0}));
    EXPECT_EQ(events(), std::vector<std::string>{"onGameStart"});

    // A hook that consumes the opcode still starts the game; the enter-game
    // message afterwards does not start it again.
    g_game.processDisconnect();
    clearEvents();
    auto second = std::make_shared<ProtocolGame>();
    setGlobalObject(second, "second");
    ASSERT_TRUE(run("function second:onOpcode() return true end"));
    parse(second, bytes({0x99}));
    EXPECT_EQ(events(), std::vector<std::string>{"onGameStart"});
    ASSERT_TRUE(run("second.onOpcode = nil"));
    parse(second, bytes({0x0F}));
    EXPECT_EQ(events(), (std::vector<std::string>{"onGameStart", "onEnterGame"}));

    // With the pending-game feature only the enter-game message starts it.
    g_game.processDisconnect();
    clearEvents();
    g_game.enableFeature(Zan::GameLoginPending);
    auto third = std::make_shared<ProtocolGame>();
    parse(third, bytes({0x63, 0, 0, 0, 0, 0x0F, 0x0F}));
    EXPECT_EQ(events(), (std::vector<std::string>{"onEnterGame", "onGameStart", "onEnterGame"}));
}

TEST_F(Dispatcher, AFailedMessageLogsOneLineAndOnePacketLogLineKeepsEarlierEffectsAndTheNextMessageParses)
{
    InTempCwd cwd;
    LogCapture log;
    struct Case
    {
        const char* what;
        std::string message;
        std::string line;
        std::string packetLine;
    };
    const std::vector<Case> cases = {
        {"0xFF after a ping", bytes({0x1E, 0xFF, 1, 2}),
         "ProtocolGame parse message exception (4 bytes, 2 unread, last opcode is 0xff (255), prev opcode is 0x1e "
         "(30)): unhandled opcode 255\nPacket has been saved to packet.log, you can use it to find what was wrong. "
         "(Protocol: 1098)",
         "ProtocolGame parse message exception (4 bytes, 2 unread, last opcode is 0xff (255), prev opcode is 0x1e (30), "
         "proto: 1098): unhandled opcode 255"},
        {"a text cut short", bytes({0x1E, 0x14, 5, 0, 'a'}),
         "ProtocolGame parse message exception (5 bytes, 1 unread, last opcode is 0x14 (20), prev opcode is 0x1e "
         "(30)): InputMessage eof reached\nPacket has been saved to packet.log, you can use it to find what was wrong. "
         "(Protocol: 1098)",
         "ProtocolGame parse message exception (5 bytes, 1 unread, last opcode is 0x14 (20), prev opcode is 0x1e (30), "
         "proto: 1098): InputMessage eof reached"},
        // A run of skipped values ends where its reads would: six of the
        // eighteen uint16 of 0x61 fit, the seventh's one byte stays unread.
        {"a run of skipped values cut short", bytes({0x1E, 0x61}) + std::string(13, '\x07'),
         "ProtocolGame parse message exception (15 bytes, 1 unread, last opcode is 0x61 (97), prev opcode is 0x1e "
         "(30)): InputMessage eof reached\nPacket has been saved to packet.log, you can use it to find what was wrong. "
         "(Protocol: 1098)",
         "ProtocolGame parse message exception (15 bytes, 1 unread, last opcode is 0x61 (97), prev opcode is 0x1e (30), "
         "proto: 1098): InputMessage eof reached"},
        // A run of records the same: the second of two (uint32, uint64)
        // records of 0xBD has its uint32, and its uint64 lacks a byte.
        {"a run of skipped records cut short", bytes({0x1E, 0xBD, 2, 0}) + std::string(19, '\x07'),
         "ProtocolGame parse message exception (23 bytes, 3 unread, last opcode is 0xbd (189), prev opcode is 0x1e "
         "(30)): InputMessage eof reached\nPacket has been saved to packet.log, you can use it to find what was wrong. "
         "(Protocol: 1098)",
         "ProtocolGame parse message exception (23 bytes, 3 unread, last opcode is 0xbd (189), prev opcode is 0x1e (30), "
         "proto: 1098): InputMessage eof reached"},
        {"0x0C first", bytes({0x0C}),
         "ProtocolGame parse message exception (1 bytes, 0 unread, last opcode is 0x0c (12), prev opcode is 0xffffffff "
         "(-1)): unhandled opcode 12\nPacket has been saved to packet.log, you can use it to find what was wrong. "
         "(Protocol: 1098)",
         "ProtocolGame parse message exception (1 bytes, 0 unread, last opcode is 0x0c (12), prev opcode is 0xffffffff "
         "(-1), proto: 1098): unhandled opcode 12"},
    };
    std::vector<std::string> packetLines;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearEvents();
        log.lines.clear();
        parse(protocol, c.message);
        EXPECT_TRUE(log.contains(c.line));
        packetLines.push_back(c.packetLine);
        // The ping before the failure kept its effect.
        if (c.message[0] == 0x1E) {
            EXPECT_EQ(events(), std::vector<std::string>{"onPing"});
        }
        clearEvents();
        EXPECT_EQ(parse(protocol, sentinel()), 0);
        EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:end"});
    }
    std::ifstream file(cwd.file("packet.log"));
    std::vector<std::string> written;
    for (std::string line; std::getline(file, line);)
        written.push_back(line);
    EXPECT_EQ(written, packetLines);

    // An empty message does nothing.
    log.lines.clear();
    EXPECT_EQ(parse(protocol, ""), 0);
    EXPECT_FALSE(log.contains("exception"));
}

TEST_F(Dispatcher, ScriptErrorsInTheHookOrInAnEventHandlerCountAsNoResult)
{
    InTempCwd cwd;
    LogCapture log;
    ASSERT_TRUE(run("function protocol:onOpcode(opcode) error('hook failed') end"));
    EXPECT_EQ(parse(protocol, sentinel()), 0);
    EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:end"});
    EXPECT_TRUE(log.contains("hook failed"));

    // A handler of a game event that fails is logged by the Lua layer; the
    // message goes on.
    ASSERT_TRUE(run("protocol.onOpcode = nil\n"
                    "g_game.onLoginError = function() error('handler failed') end"));
    clearEvents();
    EXPECT_EQ(parse(protocol, sentinel() + bytes({0x15, 1, 0, 'x'})), 0);
    EXPECT_TRUE(log.contains("handler failed"));
    EXPECT_FALSE(log.contains("parse message exception"));
}
