// The local player's own auto walk goes through the map and the session: a
// walk to a tile searches the map the server described, walks the path it
// found through the session and stops it through the session; a goal the
// search cannot reach fails on the player.
#include "support/GameSessionTestSupport.h"

#include "game/Client.h"
#include "game/LocalPlayer.h"
#include "map/Map.h"
#include "map/Tile.h"

using namespace gametest;

namespace {

class ClientAutoWalk : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // The client's start makes the thing types anew: the server's are
        // loaded again after it.
        g_client.init();
        LocalPlayer::setAutoWalkServices(LocalPlayer::AutoWalkServices::mapAndSession());
        ASSERT_TRUE(load(FakeGameTypes::dat()));
        ASSERT_TRUE(run("function watchFailures(player)\n"
                        "  player.onAutoWalkFail = function(self, status) record('onAutoWalkFail', status) end\n"
                        "end"))
            << lastError;
    }

    // Online on the default answer's world: ground on every tile of floor 7
    // around the player at 100 100 7.
    LocalPlayerPtr goOnline()
    {
        startServer(profile({}), [](FakeGameServer& s, const FakeLogin& login) { s.answerLogin(login); });
        EXPECT_TRUE(loginUntilOnline());
        const LocalPlayerPtr player = g_game.getLocalPlayer();
        EXPECT_TRUE(player);
        EXPECT_TRUE(pollUntil([] {
            const TilePtr tile = g_map.getTile(Position(103, 100, 7));
            return tile && tile->isWalkable();
        }));
        return player;
    }
};

} // namespace

TEST_F(ClientAutoWalk, AWalkToATileFollowsTheMapsPathThroughTheSession)
{
    const LocalPlayerPtr player = goOnline();
    ASSERT_TRUE(player);
    ASSERT_EQ(player->getPosition(), Position(100, 100, 7));
    const size_t before = receivedCount();

    ASSERT_TRUE(player->autoWalk(Position(103, 100, 7), false));
    // Three steps east, found on a worker and answered on this thread.
    const auto walk = awaitOpcode(0x64, before);
    ASSERT_TRUE(walk);
    EXPECT_EQ(*walk, bytes({0x64, 3, 1, 1, 1}));
    EXPECT_TRUE(player->isAutoWalking());

    // A step the server cancels stops the player through the session (and
    // the walk is tried again).
    const size_t walked = receivedCount();
    player->cancelWalk(Zan::East);
    const auto stop = awaitOpcode(0x69, walked);
    ASSERT_TRUE(stop);
    EXPECT_EQ(*stop, bytes({0x69}));
    player->stopAutoWalk();
}

TEST_F(ClientAutoWalk, AGoalOnAnotherFloorFailsOnThePlayerAndNothingIsSent)
{
    const LocalPlayerPtr player = goOnline();
    ASSERT_TRUE(player);
    ASSERT_TRUE(run("watchFailures(g_game.getLocalPlayer())")) << lastError;
    clearEvents();
    const size_t before = receivedCount();

    // Floor 8 was never described: another floor than the start's, which
    // the search over the start's floor finds no route to.
    player->autoWalk(Position(100, 100, 8), false);
    ASSERT_TRUE(pollUntilEvent("onAutoWalkFail:4")) << ::testing::PrintToString(events());
    EXPECT_FALSE(player->isAutoWalking());

    for (size_t i = before; i < server->received().size(); ++i)
        EXPECT_NE(static_cast<uint8_t>(server->received()[i][0]), 0x64);
}

TEST_F(ClientAutoWalk, AStepPredictedAheadOfTheServerIsMovedByTheServersConfirmation)
{
    const LocalPlayerPtr player = goOnline();
    ASSERT_TRUE(player);
    testsupport::LogCapture log;

    // The step is on screen before the server hears of it: the player asks
    // its position and answers with the tile it walks to.
    player->preWalk(Zan::East);
    ASSERT_EQ(player->getPosition(), Position(101, 100, 7));
    ASSERT_EQ(g_map.getTile(Position(100, 100, 7))->getThingStackPos(player), 1);

    // The server confirms it by moving the player from where it stands.
    server->send(server->builder().opcode(0x6D).position({100, 100, 7}).u8(1).position({101, 100, 7}).take());
    ASSERT_TRUE(pollUntil([&] { return player->getServerPosition() == Position(101, 100, 7); }))
        << ::testing::PrintToString(log.lines);

    EXPECT_NE(g_map.getTile(Position(101, 100, 7))->getThingStackPos(player), -1);
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7))->getThingStackPos(player), -1);
    EXPECT_TRUE(player->getPreWalks().empty());
    EXPECT_FALSE(log.contains("unable to remove creature")) << ::testing::PrintToString(log.lines);
}
