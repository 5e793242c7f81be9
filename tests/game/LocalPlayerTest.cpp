// The local player: steps walked ahead of the server and how the server's
// moves confirm or correct them, the walk test, auto walking through the
// path search, and the statistics with their events.
#include "game/CreatureTestSupport.h"

#include "game/Game.h"
#include "game/Item.h"

using namespace creaturetest;

namespace {

// A player standing at Origin in a world whose time moves only through advance. Tests predict
// steps with preWalk and play the server with serverMove, and they can answer path searches
// themselves by calling onAutoWalkPath. Game settings such as the step limit and the walk latency
// are global and affect each player made here.
class LocalPlayerTest : public WalkWorld
{
protected:
    void SetUp() override
    {
        WalkWorld::SetUp();
        player = make<LocalPlayer>();
        // A player at zero health is refused every step, so the tests need a living one.
        player->setHealthPercent(100);
        place(player, Origin);
        // Placing a player starts its step time. This wait outlasts the 700 ms step, so each test
        // begins with a player free to walk.
        advance(1000);
    }
    void TearDown() override
    {
        // The player is let go before the world it stands in is torn down.
        player.reset();
        WalkWorld::TearDown();
    }

    // The server moves the player one tile: what the map's removal and
    // addition do for a creature that appears as a walk.
    void serverMove(const Position& to)
    {
        // Read before setPosition, which overwrites it. The server's tile is the right start
        // because getPosition would give the predicted tile while steps are pending.
        const Position from = player->getServerPosition();
        player->setPosition(to);
        player->walk(from, to);
    }

    // Path searches answered by hand: the requests are kept, and the walks
    // the session is asked for.
    struct PathRequest
    {
        Position start, goal;
    };
    void useHandAnsweredSearch()
    {
        // The services belong to the class, not to one player, so they also serve players that a
        // test makes later. The first callback records a search, the second a walk handed to the
        // session, and the third counts the stops.
        LocalPlayer::setAutoWalkServices({
            [this](const LocalPlayerPtr&, const Position& start, const Position& goal) { requests.push_back({ start, goal }); },
            [this](const std::vector<Zan::Direction>& path, const Position& start) { walks.push_back({ path, start }); },
            [this] { ++stops; },
        });
    }

    LocalPlayerPtr player;
    std::vector<PathRequest> requests;
    // Each entry holds the directions to walk and the tile they start from.
    std::vector<std::pair<std::vector<Zan::Direction>, Position>> walks;
    int stops = 0;
};

} // namespace

TEST_F(LocalPlayerTest, TheWalkTestFollowsHealthLockStepTimeAndTheStepsAhead)
{
    // While the last step still runs, another is allowed only if fewer steps are pending than
    // maxSteps: with one pending, a limit of 2 passes and a limit of 1 refuses. Once the 700 ms
    // step time is over, as many as the limit may be pending, so one passes at a limit of 1 and
    // two do not. Auto walking lifts the refusal for a quick step.
    const struct
    {
        const char* what;
        uint8_t maxSteps;
        int preWalks;        // quick pre-walks east made first
        bool autoWalking;
        int waitAfter;       // ms after the last pre-walk
        bool ignoreLock;
        bool locked;
        bool canWalk;
    } cases[] = {
        { "standing", 1, 0, false, 1000, false, false, true },
        { "within the step time", 1, 0, false, 0, false, false, false },
        { "locked", 1, 0, false, 1000, false, true, false },
        { "locked, ignored", 1, 0, false, 1000, true, true, true },
        { "one step ahead allowed: a quick second one is refused", 1, 1, false, 10, false, false, false },
        { "two ahead allowed: a quick second one is taken at once", 2, 1, false, 10, false, false, true },
        { "two ahead allowed: a quick third one is refused", 2, 2, false, 10, false, false, false },
        { "none ahead allowed while one is pending", 0, 1, false, 10, false, false, false },
        { "an auto walk may always step on", 1, 1, true, 10, false, false, true },
        { "one waiting after its step time lets the next start", 1, 1, false, 750, false, false, true },
        { "two waiting are more than one ahead", 1, 2, false, 750, false, false, false },
    };
    useHandAnsweredSearch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LocalPlayerPtr p = make<LocalPlayer>();
        p->setHealthPercent(100);
        // Two tiles south of the fixture's own player, so the steps east do not run into it.
        place(p, Position(100, 102, 7));
        g_game.setWalkMaxSteps(c.maxSteps);
        // No time passes between these steps, so they are all pending from the same instant.
        for (int i = 0; i < c.preWalks; ++i)
            p->preWalk(Zan::East);
        if (c.autoWalking)
            p->autoWalk(Position(104, 102, 7), true);
        // A wait of 0 leaves an unmoved player within the step time that its placing began. 750 ms
        // lies between the end of the 700 ms step and the 800 ms at which an unanswered step is
        // forgotten, so the step is over yet still counted.
        advance(c.waitAfter);
        // Locked after the wait, so that the 500 ms are still running when the walk test is made.
        if (c.locked)
            p->lockWalk(500);
        EXPECT_EQ(p->canWalk(c.ignoreLock), c.canWalk);
        p->stopWalk();
        p->stopAutoWalk();
        // The next case places a new player on this same tile, which must be empty again.
        g_map.removeThing(p);
        advance(1100);
    }
    g_game.setWalkMaxSteps(1);
}

TEST_F(LocalPlayerTest, APredictedStepIsOnScreenAtOnceAndTheServerConfirmsOrCorrectsIt)
{
    const Position east = Origin.translatedToDirection(Zan::East);
    // With a limit of 1 the second quick step below would be refused by canWalk.
    g_game.setWalkMaxSteps(2);

    // Animated at once; everything that asks sees the predicted tile.
    player->preWalk(Zan::East);
    EXPECT_TRUE(player->isWalking());
    EXPECT_TRUE(player->isPreWalking());
    // The player already counts as standing on the east tile, so it is drawn one 32 pixel tile
    // back to the west and slides in from there.
    EXPECT_EQ(player->getWalkOffset(), Point(-32, 0));
    EXPECT_EQ(player->getPosition(), east);
    EXPECT_EQ(player->getServerPosition(), Origin);
    advance(10);
    // Only 10 ms of a 700 ms step have passed; the step is allowed by the limit of 2, not by the
    // time.
    ASSERT_TRUE(player->canWalk());
    player->preWalk(Zan::East);
    EXPECT_EQ(player->getPosition(), east.translatedToDirection(Zan::East));
    EXPECT_EQ(player->getServerPosition(), Origin);

    // The server confirms the first: one fewer ahead, no new step.
    const int64_t stepStart = player->getWalkTimerStart();
    // Time has to move here, or a step wrongly restarted by the server's move would show the same
    // start time.
    advance(10);
    serverMove(east);
    EXPECT_TRUE(player->isPreWalking());
    EXPECT_EQ(player->getWalkTimerStart(), stepStart);
    EXPECT_FALSE(player->isServerWalking());
    // The second confirmation uses up the last pending step. The animation keeps its original
    // start, so an answer from the server causes no jump on screen.
    serverMove(east.translatedToDirection(Zan::East));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_EQ(player->getWalkTimerStart(), stepStart);
    player->stopWalk();
    advance(1000);

    // The server moves the player elsewhere: the prediction is dropped and
    // the server's step is animated.
    const Position here = player->getServerPosition();
    player->preWalk(Zan::North);
    advance(10);
    // North was predicted and the server says south. No pending step matches, so the start time,
    // direction and position all come from the server's move.
    serverMove(here.translatedToDirection(Zan::South));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_TRUE(player->isServerWalking());
    EXPECT_EQ(player->getLastStepDirection(), Zan::South);
    EXPECT_EQ(player->getWalkTimerStart(), g_clock.millis());
    EXPECT_EQ(player->getPosition(), here.translatedToDirection(Zan::South));
}

TEST_F(LocalPlayerTest, WithoutAnAnswerThePredictionIsForgottenAfterTheStepAndALittleMore)
{
    // The wait is the step duration plus 100 ms, capped at 1000 ms. Speed 220 gives 700 + 100 =
    // 800; speed 100 gives 1500 + 100 = 1600, which the cap cuts to 1000.
    const struct
    {
        const char* what;
        uint16_t speed;
        int forgottenAfter;
    } cases[] = {
        // No ping measured yet: a 700 ms step and 100 ms more.
        { "a quick step", 220, 800 },
        // A 1500 ms step waits no more than a second.
        { "a slow step", 100, 1000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // -1 stands for no ping measured, and the expected waits hold only in that state.
        ASSERT_EQ(g_game.getPing(), -1);
        // A recognisable value: it must stay until the prediction is forgotten and then drop to 0.
        g_game.setWalkLatency(40);
        player->setSpeed(c.speed);
        player->preWalk(Zan::West);
        // One millisecond short of the limit, so the two checks pin the exact moment.
        advance(c.forgottenAfter - 1);
        EXPECT_TRUE(player->isPreWalking());
        EXPECT_EQ(g_game.getWalkLatency(), 40);
        advance(1);
        EXPECT_FALSE(player->isPreWalking());
        EXPECT_EQ(player->getPosition(), player->getServerPosition());
        EXPECT_EQ(g_game.getWalkLatency(), 0);
        // The slow step lasts 1500 ms and is still being animated when its prediction is dropped
        // at 1000.
        player->stopWalk();
        advance(1000);
    }
}

TEST_F(LocalPlayerTest, PathSearchResultsStartTheWalkCutItOrFail)
{
    useHandAnsweredSearch();
    listen(player, { "onAutoWalkFail" });

    // Already there: nothing to search.
    EXPECT_TRUE(player->autoWalk(Origin));
    // Asking for the tile the player stands on reports success without a search and without
    // entering the auto walking state.
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(player->isAutoWalking());

    const Position goal(104, 100, 7);
    // Status 0 means that a path was found, yet an empty path still counts as a failure and
    // reports that same 0. Other statuses are passed on to the event unchanged.
    const struct
    {
        const char* what;
        uint8_t status;
        size_t pathLength;
        size_t walked;
        Events events;
    } cases[] = {
        { "a found path is walked", 0, 4, 4, {} },
        { "a long path is cut", 0, 300, LocalPlayer::MaxAutoWalkSteps, {} },
        { "an empty path fails", 0, 0, 0, { "onAutoWalkFail(0)" } },
        { "a failed search fails at once", 2, 0, 0, { "onAutoWalkFail(2)" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        walks.clear();
        requests.clear();
        EXPECT_TRUE(player->autoWalk(goal));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].start, Origin);
        EXPECT_EQ(requests[0].goal, goal);
        // An answer for another destination is not this walk's.
        player->onAutoWalkPath(0, std::vector<Zan::Direction>(3, Zan::East), Origin, Position(90, 90, 7));
        // The goal handed back with an answer is compared with the current one, so a late answer
        // to an earlier search cannot start a walk.
        EXPECT_TRUE(walks.empty());

        player->onAutoWalkPath(c.status, std::vector<Zan::Direction>(c.pathLength, Zan::East), Origin, goal);
        EXPECT_EQ(takeEvents(), c.events);
        if (c.walked > 0) {
            ASSERT_EQ(walks.size(), 1u);
            EXPECT_EQ(walks[0].first.size(), c.walked);
            EXPECT_EQ(walks[0].second, Origin);
            EXPECT_TRUE(player->isAutoWalking());
        } else {
            EXPECT_TRUE(walks.empty());
            EXPECT_FALSE(player->isAutoWalking());
        }
        // Nothing is retried later.
        advance(1000);
        // A search that fails before any step was cancelled is final. Retrying belongs to walks
        // that were already interrupted.
        EXPECT_EQ(requests.size(), 1u);
        // Clears the walk so that the next case starts a search of its own.
        player->stopAutoWalk();
    }
}

TEST_F(LocalPlayerTest, SightReachesOneTileShortOfTheAwareRangeOnTheRealFloor)
{
    // The table below is worked out from these two ranges and has to change with them.
    ASSERT_EQ(g_map.getAwareRange().left, 8);
    ASSERT_EQ(g_map.getAwareRange().top, 6);
    // Sight ends one tile inside the range: 8 - 1 = 7 tiles sideways and 6 - 1 = 5 up or down. So
    // 107 and 93 are seen from x 100 but 108 is not, and 105 and 95 from y 100 but 106 and 94 are
    // not.
    const struct
    {
        Position pos;
        bool seen;
    } cases[] = {
        { Origin, true },
        { Position(107, 105, 7), true },
        { Position(93, 95, 7), true },
        { Position(108, 100, 7), false },
        { Position(100, 106, 7), false },
        { Position(100, 94, 7), false },
        { Position(100, 100, 6), false },
    };
    // A predicted step does not move the eyes.
    player->preWalk(Zan::East);
    // Measured from the predicted tile at x 101, 108 would be 7 away and seen, and 93 would be 8
    // away and hidden. Both expectations hold only from the server's tile.
    for (const auto& c : cases)
        EXPECT_EQ(player->hasSight(c.pos), c.seen) << c.pos.x << "," << c.pos.y << "," << int(c.pos.z);
}

TEST_F(LocalPlayerTest, APredictionIntoSomeonesTileIsCancelledAndLocksWalkingBriefly)
{
    const Position east = Origin.translatedToDirection(Zan::East);
    const CreaturePtr blocker = make<Monster>();
    place(blocker, east);
    listen(player, { "onCancelWalk", "onWalkFinish" });
    player->preWalk(Zan::East);
    // The refusal happens inside preWalk itself, without waiting for the server. The step is ended
    // first and the cancel reported after it, and scripts see them in that order.
    EXPECT_EQ(takeEvents(), (Events{ "onWalkFinish()", "onCancelWalk(8)" }));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_FALSE(player->isWalking());
    EXPECT_EQ(player->getPosition(), Origin);
    // The turn towards the blocked tile stays even though the step is taken back.
    EXPECT_EQ(player->getDirection(), Zan::East);
    EXPECT_TRUE(player->isWalkLocked());
    advance(250);
    EXPECT_FALSE(player->isWalkLocked());
}

TEST_F(LocalPlayerTest, UnderTheCameraPredictedStepsLastAtLeastTheWalkLatency)
{
    g_game.enableFeature(Zan::GameLatencyAdaptiveCamera);
    g_game.setWalkMaxSteps(2);
    player->setCameraFollowing(true);
    g_game.setWalkLatency(933);
    // The latency already exceeds 700 ms, but it counts only for predicted steps and none has been
    // made yet.
    EXPECT_EQ(player->getStepDuration(), 700);
    player->preWalk(Zan::East);
    // Rounded up to ten milliseconds, and kept while the step lasts.
    EXPECT_EQ(player->getStepDuration(), 940);
    g_game.setWalkLatency(1203);
    // The duration was fixed when the step began. Following the new latency now would change the
    // speed halfway through the step.
    EXPECT_EQ(player->getStepDuration(), 940);
    // The next predicted step takes the latency anew.
    advance(940);
    player->preWalk(Zan::East);
    // 1203 rounded up to the next ten.
    EXPECT_EQ(player->getStepDuration(), 1210);

    // Confirmed steps, or a camera elsewhere, leave the plain duration.
    serverMove(Origin.translatedToDirection(Zan::East));
    player->setCameraFollowing(false);
    // One step is still pending here, so it is the camera that brings the duration back to 700.
    EXPECT_EQ(player->getStepDuration(), 700);
    player->setCameraFollowing(true);
    serverMove(Origin.translatedToDirection(Zan::East).translatedToDirection(Zan::East));
    EXPECT_FALSE(player->isPreWalking());
    // The camera follows again, but the last pending step is now confirmed, and a confirmed step
    // takes the plain duration.
    EXPECT_EQ(player->getStepDuration(), 700);
    g_game.disableFeature(Zan::GameLatencyAdaptiveCamera);
    player->setCameraFollowing(false);
}

TEST_F(LocalPlayerTest, ADeadPlayerCannotWalkEvenIgnoringTheLock)
{
    advance(1000);
    // Shows that nothing else holds the player back, so the refusal below comes from its health.
    EXPECT_TRUE(player->canWalk(true));
    player->setHealthPercent(0);
    EXPECT_FALSE(player->canWalk(true));
}

TEST_F(LocalPlayerTest, TheWalkLockOnlyEverMovesLater)
{
    player->lockWalk(500);
    // This lock would end at 100 ms, before the one already set, and so it must not shorten it:
    // the player stays locked through 499 ms and is free at 500.
    player->lockWalk(100);
    advance(499);
    EXPECT_TRUE(player->isWalkLocked());
    advance(1);
    EXPECT_FALSE(player->isWalkLocked());
    player->lockWalk(500);
    player->unlockWalk();
    EXPECT_FALSE(player->isWalkLocked());
    // A lock of no length ends at the moment it is set.
    player->lockWalk(0);
    EXPECT_FALSE(player->isWalkLocked());
}

TEST_F(LocalPlayerTest, HasteLetsTheNextStepStartAtOnce)
{
    player->preWalk(Zan::East);
    serverMove(Origin.translatedToDirection(Zan::East));
    advance(50);
    // The step is confirmed and nothing is pending, so only the remaining step time, 650 of 700
    // ms, stands in the way.
    EXPECT_FALSE(player->canWalk());
    // Gaining this state lifts the wait for the running step; the clock does not move between the
    // two checks.
    player->setStates(0x20);
    EXPECT_TRUE(player->canWalk());
}

TEST_F(LocalPlayerTest, WithoutAPathSearchAnAutoWalkFails)
{
    // Empty services leave the player with nothing to search with.
    LocalPlayer::setAutoWalkServices({});
    listen(player, { "onAutoWalkFail" });
    // The call still returns true. The failure is reported only through the event, raised before
    // the call returns.
    EXPECT_TRUE(player->autoWalk(Position(104, 100, 7)));
    EXPECT_EQ(takeEvents(), (Events{ "onAutoWalkFail(4)" }));
    EXPECT_FALSE(player->isAutoWalking());
}

TEST_F(LocalPlayerTest, ACancelledAutoWalkStepRetriesTwoHundredMillisecondsApart)
{
    useHandAnsweredSearch();
    listen(player, { "onCancelWalk" });
    const Position goal(105, 100, 7);
    player->autoWalk(goal);
    ASSERT_EQ(requests.size(), 1u);
    // Four cancelled steps in a row are each followed by a new search for the same goal, and the
    // fifth is not.
    for (int retry = 1; retry <= 4; ++retry) {
        SCOPED_TRACE(retry);
        player->cancelWalk(Zan::North);
        // Each cancel also stops the walk in the session, so that no leftover steps run on while
        // the retry waits.
        EXPECT_EQ(stops, retry);
        EXPECT_TRUE(takeEvents().empty());
        advance(199);
        EXPECT_EQ(requests.size(), size_t(retry));
        advance(1);
        ASSERT_EQ(requests.size(), size_t(retry + 1));
        EXPECT_EQ(requests.back().goal, goal);
        // A failed search after a retry tries again after a growing delay.
        if (retry == 1) {
            // Unlike a first search that fails, one that fails during retries is tried again and
            // raises no event. Here the new request comes after 300 ms.
            player->onAutoWalkPath(3, {}, Origin, goal);
            advance(299);
            EXPECT_EQ(requests.size(), 2u);
            advance(1);
            ASSERT_EQ(requests.size(), 3u);
            // Drops the extra request, so that the count stays at retry + 1 and the checks of the
            // next round still fit.
            requests.pop_back();
        }
    }
    // The fifth cancel gives up and tells the scripts.
    player->cancelWalk(Zan::North);
    // Giving up does what a refused manual step does: the player turns to the given direction and
    // walking is locked.
    EXPECT_EQ(takeEvents(), (Events{ "onCancelWalk(0)" }));
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(player->getDirection(), Zan::North);
    EXPECT_TRUE(player->isWalkLocked());
}

TEST_F(LocalPlayerTest, ArrivingAtTheAutoWalkDestinationEndsTheAutoWalk)
{
    useHandAnsweredSearch();
    const Position east = Origin.translatedToDirection(Zan::East);
    player->autoWalk(east);
    // The state begins with the request; no path has been answered yet. Reaching the goal ends it,
    // whichever way the player got there.
    EXPECT_TRUE(player->isAutoWalking());
    serverMove(east);
    EXPECT_FALSE(player->isAutoWalking());
}

TEST_F(LocalPlayerTest, StatisticsFireTheirEventsOnlyWhenTheyChange)
{
    listen(player, { "onStatesChange", "onSkillChange", "onBaseSkillChange", "onHealthChange", "onFreeCapacityChange",
                     "onTotalCapacityChange", "onExperienceChange", "onLevelChange", "onManaChange", "onMagicLevelChange",
                     "onBaseMagicLevelChange", "onSoulChange", "onStaminaChange", "onInventoryChange" });
    // The second round sets the same values again and must add no events, so the list below holds
    // one entry for each setter.
    for (int twice = 0; twice < 2; ++twice) {
        player->setStates(4);
        player->setSkill(Zan::Skill(2), 10, 50);
        player->setBaseSkill(Zan::Skill(2), 9);
        player->setHealth(150, 200);
        player->setFreeCapacity(300);
        player->setTotalCapacity(400);
        player->setExperience(5000000000ull);
        player->setLevel(20, 33);
        player->setMana(50, 100);
        player->setMagicLevel(5, 60);
        player->setBaseMagicLevel(4);
        player->setSoul(100);
        player->setStamina(2520);
    }
    // Each event carries the new values first and then the old ones, which are 0 for a fresh
    // player. The experience does not fit in 32 bits and has to reach the scripts whole.
    EXPECT_EQ(takeEvents(), (Events{
                                "onStatesChange(4,0)",
                                "onSkillChange(2,10,50,0,0)",
                                "onBaseSkillChange(2,9,0)",
                                "onHealthChange(150,200,0,0)",
                                "onFreeCapacityChange(300,0)",
                                "onTotalCapacityChange(400,0)",
                                "onExperienceChange(5000000000,0)",
                                "onLevelChange(20,33,0,0)",
                                "onManaChange(50,100,0,0)",
                                "onMagicLevelChange(5,60,0,0)",
                                "onBaseMagicLevelChange(4,0)",
                                "onSoulChange(100,0)",
                                "onStaminaChange(2520,0)",
                            }));
    EXPECT_EQ(player->getSkillLevel(Zan::Skill(2)), 10);
    EXPECT_EQ(player->getSkillBaseLevel(Zan::Skill(2)), 9);
    EXPECT_EQ(player->getSkillLevelPercent(Zan::Skill(2)), 50);
    EXPECT_EQ(player->getExperience(), 5000000000ull);

    const ItemPtr item = Item::create(types::Ground150);
    player->setInventoryItem(Zan::InventorySlot(3), item);
    player->setInventoryItem(Zan::InventorySlot(3), item);
    // Putting the same item in its slot again is no change, so two calls give one event.
    EXPECT_EQ(takeEvents().size(), 1u);
    EXPECT_EQ(player->getInventoryItem(Zan::InventorySlot(3)), item);
}

TEST_F(LocalPlayerTest, IndexesPastTheTablesAreRefusedByTheSettersAndReadAsNothing)
{
    // Has to exist before the setters run in order to catch their messages.
    luatest::LogCapture log;
    player->setSkill(Zan::Skill(17), 1, 1);
    player->setBaseSkill(Zan::Skill(200), 1);
    player->setInventoryItem(Zan::InventorySlot(16), Item::create(types::Ground150));
    EXPECT_EQ(log.matching("invalid skill").size(), 2u);
    EXPECT_EQ(log.matching("invalid slot").size(), 1u);
    // 17 was refused above and must have stored nothing; the larger values show that the getters
    // check the index themselves and do not read past the tables.
    for (int skill : { 17, 100, 255 }) {
        EXPECT_EQ(player->getSkillLevel(Zan::Skill(skill)), 0);
        EXPECT_EQ(player->getSkillBaseLevel(Zan::Skill(skill)), 0);
        EXPECT_EQ(player->getSkillLevelPercent(Zan::Skill(skill)), 0);
    }
    for (int slot : { 16, 200, 255 })
        EXPECT_EQ(player->getInventoryItem(Zan::InventorySlot(slot)), nullptr);
}

TEST_F(LocalPlayerTest, ResourceBalancesRaiseTheSessionsEventAndMoneyAddsTheFirstTwo)
{
    // Replaces the g_game table of the scripts with a stub that records the event; the C++ object
    // of that name is not touched.
    ASSERT_TRUE(run("g_game = { onResourcesBalanceChange = function(...) record('balance', ...) end }"));
    // A balance never set reads as 0, so setting it to 0 changes nothing and raises no event.
    player->setResourceBalance(Zan::ResourceTypes_t(5), 0);
    player->setResourceBalance(Zan::ResourceTypes_t(0), 100);
    player->setResourceBalance(Zan::ResourceTypes_t(1), 50);
    player->setResourceBalance(Zan::ResourceTypes_t(1), 50);
    player->setResourceBalance(Zan::ResourceTypes_t(2), 7);
    // The arguments are the new balance, the old one and the type. The repeated 50 is missing
    // because it changed nothing.
    EXPECT_EQ(takeEvents(), (Events{ "balance(100,0,0)", "balance(50,0,1)", "balance(7,0,2)" }));
    // 100 of type 0 and 50 of type 1; the 7 of type 2 is not counted as money.
    EXPECT_EQ(player->getTotalMoney(), 150u);
    EXPECT_EQ(player->getResourceBalance(Zan::ResourceTypes_t(9)), 0u);
    // Removes the stub so that it does not stay behind in the script state.
    run("g_game = nil");
}

TEST_F(LocalPlayerTest, DyingEndsAPredictedStepAndLocksWalking)
{
    player->preWalk(Zan::East);
    ASSERT_TRUE(player->isWalking());
    // Death is given both as a percentage and as health points. The step must then end at once,
    // without an answer from the server.
    player->setHealthPercent(0);
    player->setHealth(0, 100);
    EXPECT_FALSE(player->isWalking());
    EXPECT_TRUE(player->isWalkLocked());
}

