// The session messages and the player's notices: the login answer's fields
// by generation, death, the game-master actions, trappers, helpers and the
// unjustified points, and the ping's answer over a real session.
#include "ProtocolTestSupport.h"

#include "game/Creature.h"
#include "game/LocalPlayer.h"
#include "runtime/EventDispatcher.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

class SessionMessages : public ProtocolTest
{
protected:
    void SetUp() override
    {
        ProtocolTest::SetUp();
        recordEvents({"onLogin", "onStoreInit", "onDeath", "onPlayerHelpersUpdate", "onLoginError"});
        ASSERT_TRUE(run("g_game.onGMActions = function(list) record('onGMActions', #list, list[1], list[#list]) end\n"
                        "g_game.onUnjustifiedPointsChange = function(p)\n"
                        "  record('onUnjustifiedPointsChange', p.killsDay, p.killsMonthRemaining, p.skullTime)\n"
                        "end"));
    }
    void TearDown() override
    {
        g_game.resetGameStates();
        g_game.setSpeedFormula({});
        ProtocolTest::TearDown();
    }

    // A trailing message whose event proves the one before it ended exactly.
    static std::string sentinel() { return bytes({0x14, 3, 0, 'e', 'n', 'd'}); }
};

} // namespace

// The login answer's size by generation, after its opcode.
TEST_F(SessionMessages, TheLoginAnswerReadsTheFieldsItsGenerationCarries)
{
    struct Case
    {
        const char* what;
        GameWireProfile profile;
        int size;
        bool canReportBugs;
    };
    const std::vector<Case> cases = {
        {"no bug-report byte", profile(1053, {111}), 6, false},
        {"with the bug-report byte", profile(1053, {}), 7, true},
        {"1054 and 1058 add a byte each", profile(1058, {}), 9, true},
        {"speed formula and store", profile(1098, {36, 73}), 9 + 15 + 9, true},
        {"1281 with the extra byte", profile(1281, {92, 111}), 6 + 2 + 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProtocolGamePtr protocol = startSession(c.profile);
        clearEvents();
        const std::string body = builder(c.profile).loginSuccess(0x10000001, 75, true).take();
        EXPECT_EQ(static_cast<int>(body.size()) - 1, c.size);
        EXPECT_EQ(parse(protocol, body + sentinel()), 0);
        EXPECT_EQ(g_game.getLocalPlayer()->getId(), 0x10000001u);
        EXPECT_EQ(g_game.getServerBeat(), 75);
        EXPECT_EQ(g_game.canReportBugs(), c.canReportBugs);
        std::vector<std::string> expected;
        if (c.profile.has(73))
            expected.push_back("onStoreInit:store,25");
        expected.push_back("onLogin");
        expected.push_back("onLoginError:end");
        EXPECT_EQ(events(), expected);
        if (c.profile.has(36)) {
            EXPECT_DOUBLE_EQ(g_game.getSpeedFormula().first, 857.36);
            EXPECT_DOUBLE_EQ(g_game.getSpeedFormula().second, 261.29);
            EXPECT_DOUBLE_EQ(g_game.getSpeedFormula().third, -4795.01);
        }
        g_game.processDisconnect();
    }
}

TEST_F(SessionMessages, DeathReadsItsKindAndAmountByFeature)
{
    struct Case
    {
        GameWireProfile profile;
        std::string body;
        const char* event;
    };
    const std::vector<Case> cases = {
        {profile(1098, {}), "", "onDeath:0,100"},
        {profile(1098, {4}), bytes({40}), "onDeath:0,40"},
        {profile(1098, {4, 70}), bytes({1}), "onDeath:1,100"},
        {profile(1098, {4, 70}), bytes({0, 40}), "onDeath:0,40"},
        {profile(1281, {4, 70}), bytes({0, 40, 9}), "onDeath:0,40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        const ProtocolGamePtr protocol = startSession(c.profile);
        clearEvents();
        EXPECT_EQ(parse(protocol, "\x28" + c.body + sentinel()), 0);
        EXPECT_TRUE(g_game.isDead());
        EXPECT_EQ(events(), (std::vector<std::string>{c.event, "onLoginError:end"}));
        g_game.processDisconnect();
    }
}

TEST_F(SessionMessages, NoticesReadTheirListsWhetherOrNotTheirCreaturesAreKnown)
{
    LogCapture log;
    const auto protocol = std::make_shared<ProtocolGame>();
    for (const auto& [version, count] : {std::pair{760, 32}, std::pair{845, 23}, std::pair{850, 20}}) {
        SCOPED_TRACE(version);
        useProfile(profile(static_cast<uint16_t>(version), {}));
        clearEvents();
        std::string flags(static_cast<size_t>(count), '\0');
        flags.front() = 3;
        flags.back() = 9;
        EXPECT_EQ(parse(protocol, "\x0B" + flags + sentinel()), 0);
        EXPECT_EQ(g_game.getGMActions().size(), static_cast<size_t>(count));
        EXPECT_EQ(events(), (std::vector<std::string>{"onGMActions:" + std::to_string(count) + ",3,9",
                                                      "onLoginError:end"}));
    }

    // Nine trappers: too many, logged once, and all nine ids read.
    useProfile(profile(1098, {}));
    clearEvents();
    GameMessageBuilder trappers = builder(profile(1098, {}));
    trappers.opcode(0x87).u8(9);
    for (uint32_t id = 1; id <= 9; ++id)
        trappers.u32(id);
    EXPECT_EQ(parse(protocol, trappers.take() + sentinel()), 0);
    g_dispatcher.poll(); // the captured lines arrive on the next pass
    int tooMany = 0, missing = 0;
    for (const std::string& line : log.lines) {
        tooMany += line.find("too many trappers") != std::string::npos;
        missing += line.find("parseTrappers: could not get creature with id") != std::string::npos;
    }
    EXPECT_EQ(tooMany, 1);
    // One line from one place for each id: the logger writes the first few
    // of a second.
    EXPECT_EQ(missing, LogRepeatLimit::LinesPerPlace);

    // Helpers and a mark of a creature the map does not hold: logged.
    clearEvents();
    EXPECT_EQ(parse(protocol, bytes({0x94, 7, 0, 0, 0, 2, 0, 0x86, 7, 0, 0, 0, 5}) + sentinel()), 0);
    EXPECT_TRUE(log.contains("ProtocolGame::parsePlayerHelpers: could not get creature with id 7"));
    EXPECT_TRUE(log.contains("ProtocolGame::parseCreatureMark: could not get creature with id 7"));
    EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:end"});
}

// Over a real session: the unjustified points apply only online with their
// feature and only when they change; the ping is answered with 0x1E.
TEST_F(SessionMessages, UnjustifiedPointsApplyOnlineWhenTheyChangeAndThePingIsAnswered)
{
    const ProtocolGamePtr protocol = startSession(profile(1098, {68}));
    const std::string points = bytes({0xB7, 1, 2, 3, 4, 5, 6, 7});
    // Offline: dropped.
    EXPECT_EQ(parse(protocol, points), 0);
    EXPECT_EQ(g_game.getUnjustifiedPoints().killsDay, 0);

    ASSERT_TRUE(testsupport::pollNetworkUntil([&] { return protocol->isConnected(); }));
    ASSERT_TRUE(sessionServer->waitForLogin());
    EXPECT_EQ(parse(protocol, bytes({0x0F})), 0);
    ASSERT_TRUE(g_game.isOnline());
    clearEvents();
    EXPECT_EQ(parse(protocol, points + points), 0);
    EXPECT_EQ(g_game.getUnjustifiedPoints().skullTime, 7);
    EXPECT_EQ(events(), std::vector<std::string>{"onUnjustifiedPointsChange:1,6,7"});

    // Without the feature nothing is stored.
    g_game.disableFeature(Zan::GameUnjustifiedPoints);
    EXPECT_EQ(parse(protocol, bytes({0xB7, 9, 9, 9, 9, 9, 9, 9})), 0);
    EXPECT_EQ(g_game.getUnjustifiedPoints().killsDay, 1);

    // The ping (0x1E without the client-ping feature) is answered with 0x1E.
    const size_t before = sessionServer->received().size();
    EXPECT_EQ(parse(protocol, bytes({0x1E})), 0);
    std::optional<std::string> answer;
    ASSERT_TRUE(testsupport::pollNetworkUntil([&] {
        return (answer = sessionServer->waitForOpcode(0x1E, before, std::chrono::milliseconds(0))).has_value();
    }));
    EXPECT_EQ(*answer, "\x1E");
}
