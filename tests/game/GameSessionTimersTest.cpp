// The session's two timers on a clock the test moves, against the fake game
// server: the ping chain and the connection watch.
#include "support/GameSessionTestSupport.h"

#include "game/Container.h"
#include "support/LuaTestSupport.h"
#include "support/ManualClock.h"

using namespace gametest;

namespace {

class SessionTimers : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        recordEvents({"onLoginAdvice"});
        clock.setMillis(1000);
    }

    // Moves the clock in steps of at most one connection check.
    void advance(int64_t millis)
    {
        while (millis > 0) {
            const int64_t step = std::min<int64_t>(millis, 1000);
            clock.advanceMillis(step);
            millis -= step;
            pollRounds(3);
        }
    }

    std::vector<std::string> eventsLike(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& e : events())
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e);
        return out;
    }

    // The answer, then a login advice in the same message: once its event is
    // in, the answer has been handled.
    void answerPing()
    {
        const std::string tag = "answer " + std::to_string(++answers);
        server->send(server->builder().opcode(0x1E).opcode(0x15).string(tag).take());
        ASSERT_TRUE(pollUntilEvent("onLoginAdvice:" + tag));
    }

    int answers = 0;

    testsupport::ManualClock clock;
};

} // namespace

TEST_F(SessionTimers, WithoutThePingFeaturesNothingIsScheduledAndThePingStaysUnknown)
{
    startServer(profile({}));
    ASSERT_TRUE(loginUntilOnline());
    advance(10000);
    EXPECT_EQ(countReceived(0x1D), 0u);
    EXPECT_EQ(g_game.getPing(), -1);
}

TEST_F(SessionTimers, ThePingRunsAsAChainOfOneQuestionAtATime)
{
    startServer(profile({24}));
    ASSERT_TRUE(loginUntilOnline());
    advance(999);
    EXPECT_EQ(countReceived(0x1D), 0u);
    advance(1);
    ASSERT_TRUE(awaitOpcode(0x1D));
    EXPECT_EQ(*server->waitForOpcode(0x1D), bytes({0x1D}));

    // No second question before the answer, even when asked for.
    g_game.ping();
    advance(40);
    EXPECT_EQ(countReceived(0x1D), 1u);
    answerPing();
    EXPECT_EQ(eventsLike("onPingBack"), (std::vector<std::string>{"onPingBack:40"}));
    EXPECT_EQ(g_game.getPing(), 40);

    // The next question a ping delay after the answer; an equal answer is no
    // news.
    advance(999);
    EXPECT_EQ(countReceived(0x1D), 1u);
    advance(1);
    ASSERT_TRUE(pollUntil([&] { return countReceived(0x1D) == 2; }));
    advance(40);
    answerPing();
    EXPECT_EQ(eventsLike("onPingBack"), (std::vector<std::string>{"onPingBack:40"}));
    advance(999);

    // The delay the scripts set counts from the next answer on.
    g_game.setPingDelay(70000);
    EXPECT_EQ(g_game.getPingDelay(), 4464);
    advance(1);
    ASSERT_TRUE(pollUntil([&] { return countReceived(0x1D) == 3; }));
    advance(100);
    answerPing();
    EXPECT_EQ(g_game.getPing(), 100);
    advance(4463);
    EXPECT_EQ(countReceived(0x1D), 3u);
    advance(1);
    EXPECT_TRUE(pollUntil([&] { return countReceived(0x1D) == 4; }));
}

TEST_F(SessionTimers, AnAnswerToNoPingIsLoggedAndTheChainGoesOn)
{
    startServer(profile({24}));
    ASSERT_TRUE(loginUntilOnline());
    {
        luatest::LogCapture log;
        // Before any question: not counted.
        answerPing();
        EXPECT_EQ(log.matching("got an invalid ping from server").size(), 1u);
    }
    EXPECT_EQ(g_game.getPing(), -1);
    advance(1000);
    ASSERT_TRUE(awaitOpcode(0x1D));
    advance(25);
    answerPing();
    EXPECT_EQ(g_game.getPing(), 25);
    {
        // A second answer to the same question: logged, not counted.
        luatest::LogCapture log;
        answerPing();
        EXPECT_EQ(log.matching("got an invalid ping from server").size(), 1u);
    }
    EXPECT_EQ(g_game.getPing(), 25);
    advance(1000);
    EXPECT_TRUE(pollUntil([&] { return countReceived(0x1D) == 2; })) << "the next question still goes out";

    // Answers nobody asked for, the last one 600 ms into the delay, move
    // the question to a delay after the last of them.
    advance(25);
    answerPing();
    advance(600);
    for (int i = 0; i < 3; ++i)
        answerPing();
    advance(999);
    EXPECT_EQ(countReceived(0x1D), 2u);
    advance(1);
    EXPECT_TRUE(pollUntil([&] { return countReceived(0x1D) == 3; })) << "the question a delay after the last answer";
}

TEST_F(SessionTimers, WithTheExtendedPingTheQuestionIsExtendedOpcodeTwo)
{
    startServer(profile({24, 25}));
    ASSERT_TRUE(loginUntilOnline());
    // The server enables extended opcodes on this connection.
    server->send(server->builder().opcode(0x32).u8(0).string("").take());
    ASSERT_TRUE(pollUntil([] { return ProtocolGame::ofSession()->isExtendedOpcodesEnabled(); }));
    advance(1000);
    const auto question = awaitOpcode(0x32);
    ASSERT_TRUE(question);
    EXPECT_EQ(*question, bytes({0x32, 0x02, 0x00, 0x00}));
    EXPECT_EQ(countReceived(0x1D), 0u);
}

TEST_F(SessionTimers, FiveSecondsOfSilenceRaiseTheWarningOnceAndTheNextDataTakesItBack)
{
    startServer(profile({}));
    ASSERT_TRUE(loginUntilOnline());
    advance(4000);
    EXPECT_TRUE(eventsLike("onConnectionFailing").empty());
    EXPECT_TRUE(g_game.isConnectionOk());
    advance(1000);
    EXPECT_EQ(eventsLike("onConnectionFailing"), (std::vector<std::string>{"onConnectionFailing:true"}));
    EXPECT_FALSE(g_game.isConnectionOk());
    advance(3000);
    EXPECT_EQ(eventsLike("onConnectionFailing").size(), 1u);

    server->send(server->builder().opcode(0x15).string("still here").take());
    ASSERT_TRUE(pollUntil([] { return g_game.isConnectionOk(); }));
    advance(1000);
    EXPECT_EQ(eventsLike("onConnectionFailing"),
              (std::vector<std::string>{"onConnectionFailing:true", "onConnectionFailing:false"}));
}

TEST_F(SessionTimers, TheEndOfAFailingSessionTakesTheWarningBackAfterTheGameEnd)
{
    // The read's time limit runs on real time, the session's clock is the
    // test's.
    Connection::setTimeLimit(std::chrono::milliseconds(2000));
    startServer(profile({}));
    ASSERT_TRUE(loginUntilOnline());
    ASSERT_TRUE(run("function Container.onClose(c) record('onClose', c.tag) end")) << lastError;
    for (uint8_t id : {6, 1}) {
        g_game.processOpenContainer(id, nullptr, "bag", 8, false, {}, true, false, 0, 0);
        g_game.getContainer(id)->storeLuaField("tag", id);
    }
    advance(5000);
    ASSERT_EQ(eventsLike("onConnectionFailing"), (std::vector<std::string>{"onConnectionFailing:true"}));
    clearEvents();
    ASSERT_TRUE(pollUntil([] { return !g_game.isOnline(); }));
    const std::vector<std::string> seen = events();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].rfind("onConnectionError:", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1], "onGameEnd");
    EXPECT_EQ(seen[2], "onConnectionFailing:false");
    EXPECT_EQ(seen[3], "onClose:1");
    EXPECT_EQ(seen[4], "onClose:6");
    // The watch has stopped with the session.
    advance(5000);
    EXPECT_EQ(events().size(), 5u);
}
