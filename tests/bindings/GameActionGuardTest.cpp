// The action gate in front of every player action, and the bad-input walk
// over the action functions while online: whatever a script passes, every
// frame the server receives is whole and names a request, and the session
// goes on.
#include "bindings/BadInputWalk.h"
#include "bindings/FrameworkRows.h"
#include "bindings/GameActionTestSupport.h"
#include "support/RawTcpServer.h"

#include <set>

using namespace actiontest;

namespace {

// Every guarded action, with arguments that pass its own checks and the
// features that allow it (12, 40, 50, 52, 58, 75 are on).
const char* const GuardedCalls = R"(
    local at = {x = 101, y = 100, z = 7}
    assert(g_game.walk(1) == false)
    g_game.autoWalk({1}, at) g_game.forceWalk(1) g_game.turn(1) g_game.stop()
    g_game.look(tileItem) g_game.move(tileItem, {x = 102, y = 100, z = 7}, 1) g_game.moveToParentContainer(bagStack, 1)
    g_game.rotate(tileItem) g_game.wrap(tileItem) g_game.use(tileItem) g_game.useWith(tileItem, monster)
    g_game.useInventoryItem(101) g_game.useInventoryItemWith(101, monster)
    assert(g_game.open(tileItem, nil) == -1)
    g_game.openParent(bag) g_game.close(bag) g_game.refreshContainer(bag)
    g_game.attack(monster) g_game.cancelAttack() g_game.follow(monster) g_game.cancelFollow() g_game.cancelAttackAndFollow()
    g_game.setChaseMode(1) g_game.setFightMode(1) g_game.setPVPMode(1) g_game.setSafeFight(false)
    g_game.equipItem(bagStack) g_game.mount(true) g_game.requestItemInfo(bagFluid, 1)
    g_game.talk('hi') g_game.talkChannel(7, 1, 'hi') g_game.talkPrivate(5, 'Al', 'hi') g_game.openPrivateChannel('Al')
    g_game.requestChannels() g_game.joinChannel(1) g_game.leaveChannel(1) g_game.closeNpcChannel()
    g_game.openOwnChannel() g_game.inviteToOwnChannel('Al') g_game.excludeFromOwnChannel('Al')
    g_game.partyInvite(1) g_game.partyJoin(1) g_game.partyRevokeInvitation(1) g_game.partyPassLeadership(1)
    g_game.partyLeave() g_game.partyShareExperience(true) g_game.requestOutfit() g_game.changeOutfit({type = 1})
    g_game.addVip('Al') g_game.removeVip(7) g_game.editVip(8, 'x', 1, true, {}) g_game.editVipGroups(1, 1, 'x')
    g_game.openRuleViolation('Al') g_game.closeRuleViolation('Al') g_game.cancelRuleViolation() g_game.reportBug('x')
    g_game.reportRuleViolation('Al', 1, 1, 'a', 'b', 1, true) g_game.editText(1, 'x') g_game.editList(1, 1, 'x')
    g_game.requestQuestLog() g_game.requestQuestLine(1)
    g_game.inspectNpcTrade(bagStack) g_game.buyItem(bagStack, 1, true, true) g_game.sellItem(bagStack, 1, true)
    g_game.closeNpcTrade() g_game.requestTrade(tileItem, monster) g_game.inspectTrade(true, 1) g_game.acceptTrade()
    g_game.rejectTrade() g_game.answerModalDialog(1, 1, 1) g_game.browseField(at) g_game.seekInContainer(0, 1)
    g_game.buyStoreOffer(1, 1, 'x', 1, 'y') g_game.sendRequestStoreSearch('x', 1, 1) g_game.sendRequestStoreOfferById(1, 1, 1)
    g_game.sendRequestStoreHome() g_game.requestTransactionHistory(1, 1) g_game.requestStoreOffers('a', 'b', 1, 1)
    g_game.openStore(1, 'x') g_game.transferCoins('Al', 1) g_game.openTransactionHistory(1) g_game.browseMarket(1, 1)
    g_game.createMarketOffer(1, 101, 0, 1, 1, 0) g_game.cancelMarketOffer(1, 1) g_game.acceptMarketOffer(1, 1, 1)
    g_game.preyAction(1, 1, 1) g_game.preyRequest() g_game.applyImbuement(1, 1, true) g_game.clearImbuement(1)
    g_game.closeImbuingWindow() g_game.stashWithdraw(101, 1, 1) g_game.requestHighscore(1, 1, 1, 'W', 1, 1, 1, 1)
    g_game.imbuementDurations(true) g_game.requestBless() g_game.sendQuickLoot(1, tileItem)
    g_game.requestQuickLootBlackWhiteList(1, 1, {1}) g_game.openContainerQuickLoot(0, 1, at, 101, 1, true)
    g_game.sendGmTeleport(at) g_game.inspectionNormalObject(at) g_game.inspectionObject(1, 101, 1)
    g_game.requestBestiary() g_game.requestBestiaryOverview('x') g_game.requestBestiarySearch(1) g_game.BuyCharmRune(1, 1, 1)
    g_game.requestCharacterInfo(1, 3, 1, 1) g_game.requestBosstiaryInfo() g_game.requestBossSlootInfo()
    g_game.requestBossSlotAction(1, 1) g_game.sendCyclopediaHouseAuction(1, 1, 1, 1, 'x')
)";

// Switched on around the batch so that a disabled feature cannot be the reason for a call sending
// nothing; what holds the calls back must then be the state the test has set up.
const std::vector<int> AllowingFeatures = {12, 40, 50, 52, 58, 75};

// Runs one batch of script calls under different session states: logging in, dead, offline, and
// online without a connection. The helper checks local state and events. Tests with a server to
// ask check the traffic themselves afterwards.
class ActionGuard : public ActionTest
{
protected:
    // The guarded calls change nothing: no event, and the VIP entries stay.
    void expectGuardedCallsDoNothing()
    {
        setFeatures(AllowingFeatures, true);
        // Drops what was recorded before the batch, so the empty list expected below speaks for
        // these calls alone.
        clearEvents();
        EXPECT_TRUE(run(GuardedCalls)) << lastError;
        EXPECT_EQ(events(), std::vector<std::string>{});
        // The batch calls removeVip(7) and editVip(8, 'x', ...). A gate that held back the message
        // but let the local list change would show here, although the server saw nothing.
        EXPECT_EQ(g_game.getVips().count(7), 1u);
        EXPECT_EQ(std::get<2>(g_game.getVips().at(8)), "");
        EXPECT_FALSE(g_game.getAttackingCreature());
        EXPECT_EQ(g_game.getFightMode(), Zan::FightBalanced);
        // The helper can run twice in one test, and the calls made after it must not depend on
        // these features.
        setFeatures(AllowingFeatures, false);
    }
};

} // namespace

TEST_F(ActionGuard, WhileLoggingInOnlyTheUnguardedRequestsAreSent)
{
    // A server that reads the login and answers nothing.
    startServer(gametest::profile({}), [](FakeGameServer&, const FakeLogin&) {});
    // goOnline is not used here because it waits until the session is online; this test needs the
    // login to stay pending.
    login();
    // Both waits come before the batch: the server must have the login and the connection must be
    // up. Otherwise silence could come from a missing connection instead of from the pending
    // login.
    ASSERT_TRUE(pollUntil([this] { return server->waitForLogin(std::chrono::milliseconds(0)).has_value(); }));
    ASSERT_TRUE(pollUntil([] { return ProtocolGame::ofSession() && ProtocolGame::ofSession()->isConnected(); }));
    ASSERT_TRUE(g_game.isLogging());
    // goOnline would have built the world. Without it the script globals such as tileItem and
    // monster have to be set here.
    makeWorld();
    expectGuardedCallsDoNothing();
    // The helper sends its ping straight through the protocol, past the action functions, and
    // returns the bodies that came before it. An empty list from index 0 means the ping was the
    // first body received.
    EXPECT_EQ(receivedUntilSentinel(0), std::vector<std::string>{});

    EXPECT_TRUE(run("g_game.debugReport('a', 'b', 'c', 'd') g_game.sendStatusTrackerBestiary(1, true)"
                    " g_game.leaveMarket()"))
        << lastError;
    std::vector<std::string> sent;
    // Index 0 holds the ping of the previous check, so reading starts at 1; starting at 0 would
    // stop at that old ping and return nothing.
    for (const std::string& body : receivedUntilSentinel(1))
        sent.push_back(toHex(body));
    // Each text is a two-byte length, low byte first, then its characters: 'a' is 0100 61. In the
    // second body 0100 is the number 1 and 01 is true. Passing through hex and toHex gives the
    // expected bytes the same spacing as the received ones.
    EXPECT_EQ(sent, (std::vector<std::string>{toHex(hex("E8 0100 61 0100 62 0100 63 0100 64")), toHex(hex("2A 0100 01")),
                                              "F4"}));
    EXPECT_EQ(events(), std::vector<std::string>{"onMarketLeave"});
}

TEST_F(ActionGuard, ADeadPlayerSendsNothing)
{
    goOnline(1098);
    g_game.setDead(true);
    expectGuardedCallsDoNothing();
    EXPECT_EQ(receivedUntilSentinel(receivedCount()), std::vector<std::string>{});
    // g_game is a global shared with other tests, so the flag is put back.
    g_game.setDead(false);
}

TEST_F(ActionGuard, WithoutAProtocolOrAConnectionNothingHappens)
{
    // Offline: no protocol at all.
    g_game.setProtocolVersion(1098);
    // No login supplies the versions here, so they are set by hand to the number the other tests
    // pass to goOnline.
    g_game.setClientVersion(1098);
    makeWorld();
    // With no session there is no traffic to read, so this case rests on the helper's checks of
    // events and local state.
    expectGuardedCallsDoNothing();
    // These requests pass the gate, so they must cope with a missing protocol themselves: the
    // script has to finish without an error, and leaveMarket still raises its event.
    EXPECT_TRUE(run("g_game.debugReport('a', 'b', 'c', 'd') g_game.sendStatusTrackerBestiary(1, true)"
                    " g_game.leaveMarket()"))
        << lastError;
    EXPECT_EQ(events(), std::vector<std::string>{"onMarketLeave"});

    // Online, its connection not up yet.
    testsupport::RawTcpServer silent([](testsupport::RawConnection& peer) { peer.readToEnd(); });
    g_game.loginWorld("account", "secret", "World", "127.0.0.1", static_cast<uint16_t>(silent.port()), "Player", "", "",
                      "");
    // Checked right after loginWorld with no polling in between; a poll here could let the
    // connection come up and spoil the case.
    ASSERT_FALSE(ProtocolGame::ofSession()->isConnected());
    // The peer reads and never answers, so the game start is called directly to reach the online
    // state.
    g_game.processGameStart();
    ASSERT_TRUE(g_game.isOnline());
    // Sets the globals again after loginWorld, so that player and the containers are those of the
    // current session.
    makeWorld();
    expectGuardedCallsDoNothing();
    g_game.processDisconnect();
}

TEST_F(ActionGuard, BadArgumentsRaiseTheCastErrorAndSendNothing)
{
    goOnline(1098);
    // Taken before the first bad call, so that anything a failing call sends is counted at the
    // end.
    const size_t from = receivedCount();
    for (const char* call : {"g_game.move(tileItem, nil, 1)", "g_game.move(tileItem, 5, 1)",
                             "g_game.browseField(nil)", "g_game.sendGmTeleport('here')", "g_game.use('item')",
                             "g_game.useWith('item', monster)", "g_game.equipItem(42)",
                             "g_game.autoWalk(nil, {x = 1, y = 1, z = 7})", "g_game.changeOutfit(nil)",
                             "g_game.editVip(8, 'x', 1, true, 5)"}) {
        SCOPED_TRACE(call);
        EXPECT_FALSE(run(call));
        // A false result alone could also come from a mistake in the script; this text shows that
        // the error came out of the C++ call.
        EXPECT_NE(lastError.find("C++ call failed"), std::string::npos) << lastError;
    }
    // Texts and lists that do not fit one message end as errors of the
    // writer; nothing goes out and the session goes on.
    for (const char* call : {"g_game.editText(1, string.rep('x', 70000))",
                             "local ids = {} for i = 1, 40000 do ids[i] = i end"
                             " g_game.requestQuickLootBlackWhiteList(1, 40000, ids)",
                             "g_game.debugReport(string.rep('x', 30000), string.rep('x', 30000), string.rep('x', 30000), '')"}) {
        // A two-byte length ends at 65535, so the text of 70000 cannot be written. The three texts
        // of 30000 each fit such a length, but together they make 90000 bytes.
        SCOPED_TRACE(call);
        EXPECT_FALSE(run(call));
        EXPECT_NE(lastError.find("C++ call failed"), std::string::npos) << lastError;
    }
    // Counts out of every range have defined results.
    EXPECT_TRUE(run("g_game.move(tileItem, {x = 102, y = 100, z = 7}, 0/0)"
                    " g_game.move(tileItem, {x = 102, y = 100, z = 7}, 1e300)"))
        << lastError;
    const std::vector<std::string> sent = receivedUntilSentinel(from);
    // 0/0 is not a number and 1e300 is far beyond any integer type, yet both moves are sent.
    // Exactly two bodies since the start also proves that the failed calls sent nothing, not even
    // a partial message.
    ASSERT_EQ(sent.size(), 2u);
    for (const std::string& body : sent)
        EXPECT_EQ(static_cast<uint8_t>(body[0]), 0x78);
    EXPECT_TRUE(g_game.isOnline());
}

TEST_F(ActionGuard, TheBadInputWalkOverEveryActionOnlineLeavesWholeFramesAndTheSessionOn)
{
    goOnline(1098);
    const bindingstest::FrameworkRows list = bindingstest::FrameworkRows::load("client_rows.txt");
    ASSERT_TRUE(run(bindingstest::WalkScript)) << lastError;
    // Must follow goOnline, which sets these globals, and the walk script, which defines
    // addObjectArguments. The keys are class names, each with a live object for the walk to pass.
    ASSERT_TRUE(run("objects = { Item = tileItem, Creature = monster, Container = bag, LocalPlayer = player }"
                    " addObjectArguments()"))
        << lastError;
    const std::set<std::string> groups = {"game-movement", "game-social", "game-requests"};
    int walked = 0;
    for (const auto& row : list.rows) {
        if (!groups.count(row.group))
            continue;
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(list.isOn(row));
        ASSERT_TRUE(run("walk('" + row.table + "', '" + row.name + "')")) << lastError;
        // A value left on the Lua stack is reported under the row that left it, before later rows
        // pile up more.
        EXPECT_EQ(lua_gettop(L), 0);
        // Gives the session a turn after each row, so that a row which ends it is the one named in
        // the trace.
        pollRounds(1);
        ASSERT_TRUE(g_game.isOnline());
        ++walked;
    }
    // Guards against a walk that passes because a group was renamed or its rows were not loaded.
    // Adding or removing a row in these groups means changing this sum.
    EXPECT_EQ(walked, 37 + 33 + 50);
    // The walk collects its failures in a table; joining them shows the whole list in one message.
    ASSERT_TRUE(run("failureText = table.concat(failures, '\\n')")) << lastError;
    EXPECT_EQ(global("failureText"), "");

    const std::set<int> requestOpcodes = {
        0x1D, 0x28, 0x2A, 0x32, 0x60, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6F, 0x70, 0x71,
        0x72, 0x73, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x82, 0x83, 0x84, 0x85, 0x87, 0x88,
        0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8F, 0x90, 0x91, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0xA0,
        0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xBE, 0xCA,
        0xCB, 0xCC, 0xCD, 0xCF, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xDC, 0xDD, 0xDE, 0xDF, 0xE1, 0xE2, 0xE3, 0xE4,
        0xE5, 0xE6, 0xE7, 0xE8, 0xEB, 0xED, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB,
        0xFC, 0xFD, 0xFE};
    // Called for its wait, not its result: the bodies are read from the server afterwards, the
    // ping included, which is why 0x1D must be in the set.
    receivedUntilSentinel(0);
    const std::vector<std::string> bodies = server->received();
    // The login is not among the bodies, which accounts for the one extra raw frame; a larger
    // difference means a frame that gave no body.
    EXPECT_EQ(server->rawFrames().size(), bodies.size() + 1) << "a frame the server could not read";
    for (const std::string& body : bodies) {
        ASSERT_FALSE(body.empty());
        // The cast matters for opcodes from 0x80 up: where char is signed, 0xA0 would read as -96
        // and match no entry.
        EXPECT_TRUE(requestOpcodes.count(static_cast<uint8_t>(body[0]))) << toHex(body.substr(0, 8));
    }
    EXPECT_TRUE(g_game.isOnline());
}
