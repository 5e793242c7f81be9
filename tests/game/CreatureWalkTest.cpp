// Creature steps over the map's tiles with the real dispatcher and a clock
// driven by hand: step durations, the pixel offset, the walking tile, the
// feet, the standing pose, jumps, walking in place, and the order in which
// moves reach the scripts.
#include "game/CreatureTestSupport.h"

#include <algorithm>
#include <set>

#include "game/Game.h"
#include "game/Item.h"

using namespace creaturetest;

namespace {

// Side of a tile in pixels. A straight step slides this far, so offsets start at S and walked
// pixels end at S.
constexpr int S = 32;

Position step(const Position& pos, Zan::Direction direction) { return pos.translatedToDirection(direction); }

class CreatureWalk : public WalkWorld
{
protected:
    // The beat and the formula switch live in globals that outlast a test, so both go back to the
    // values the other tests count on before the base class tears down.
    void TearDown() override
    {
        setForcedFormula(true);
        g_game.setServerBeat(50);
        WalkWorld::TearDown();
    }

    // The switch is read from the setup file, so changing it means writing the file and loading it
    // again. A failed ASSERT here only leaves this helper, not the test that called it.
    void setForcedFormula(bool forced)
    {
        write("data/setup.zaml", std::string("game\n  creature\n    force-new-walking-formula: ") + (forced ? "true" : "false") + "\n");
        g_gameConfig.init();
        ASSERT_EQ(g_gameConfig.isForcingNewWalkingFormula(), forced);
    }
};

} // namespace

// The calculated speed is worked out when a speed is set, not when the coefficients are. Until
// then it is 0, and dividing by it must be avoided, so the plain speed serves: 150000 / 220 = 681,
// rounded up to 700.
TEST_F(CreatureWalk, AStepSpeedOfZeroFallsBackToTheCreatureSpeed)
{
    // Coefficients that arrive after the speed leave no formula speed yet.
    const CreaturePtr creature = make();
    place(creature, Origin);
    g_game.enableFeature(Zan::GameSpeedFormula);
    g_game.setSpeedFormula({ 100, 10, -300 });
    ASSERT_EQ(creature->getCalculatedStepSpeed(), 0);
    EXPECT_EQ(creature->getStepDuration(true, Zan::East), 700);

    // Once a speed comes, the formula's speed sets the pace: 150000 / 244.
    creature->setSpeed(221);
    // The detour through 221 makes this a real change of speed. The formula then gives 244, and
    // 150000 / 244 = 614 goes up to the next beat, 650.
    creature->setSpeed(220);
    EXPECT_EQ(creature->getCalculatedStepSpeed(), 244);
    EXPECT_EQ(creature->getStepDuration(true, Zan::East), 650);
}

// Each row sets version, beat and switch, then reads the straight duration, the ticks per pixel
// and the diagonal duration of one step. The duration is ground speed * 1000 / creature speed,
// rounded up to a whole beat where rounding applies. The beat of 40 gives 18 * 40 = 720, and the
// ground of 100 gives 454, then 500, and 500 / 32 = 15 ticks a pixel.
TEST_F(CreatureWalk, StepDurationsFollowTheGroundTheVersionTheFormulaSwitchAndTheBeat)
{
    const struct
    {
        const char* what;
        uint16_t version;
        bool forced;
        uint16_t beat;
        uint16_t ground;
        // The diagonal is a multiple of the duration after rounding: 3 * 700 = 2100, where
        // rounding last would turn 3 * 681 = 2043 into 2050. The old version without the forced
        // formula doubles instead: 2 * 681 = 1362.
        uint16_t duration, ticksPerPixel, diagonal;
    } cases[] = {
        // 150000 / 220 = 681, rounded up to the beat; 21 ticks a pixel are capped.
        { "a recent version", 1100, true, 50, types::Ground150, 700, 16, 2100 },
        { "an old version, the formula not forced", 800, false, 50, types::Ground150, 681, 16, 1362 },
        { "an old version, the formula forced", 800, true, 50, types::Ground150, 700, 16, 2100 },
        { "the first version that rounds", 860, false, 50, types::Ground150, 700, 16, 2100 },
        { "a beat of nothing skips the rounding", 1100, true, 0, types::Ground150, 681, 16, 2043 },
        { "another beat", 1100, true, 40, types::Ground150, 720, 16, 2160 },
        { "a faster ground", 1100, true, 50, types::Ground100, 500, 15, 1500 },
    };
    // The patch reaches one tile around (111,111), so the tile north-east of it has the faster
    // ground too.
    groundArea(110, 110, 112, 112, types::Ground100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_game.setClientVersion(c.version);
        g_game.setServerBeat(c.beat);
        setForcedFormula(c.forced);
        const PlayerPtr player = make<Player>();
        const Position from = c.ground == types::Ground100 ? Position(111, 111, 7) : Origin;
        place(player, from);
        // A diagonal step makes the diagonal duration the one that counts.
        player->walk(from, step(from, Zan::NorthEast));
        // With true the diagonal is left out and the straight duration comes back even during a
        // diagonal step; with false the direction counts.
        EXPECT_EQ(player->getStepDuration(true), c.duration);
        EXPECT_EQ(player->getTicksPerPixel(), c.ticksPerPixel);
        EXPECT_EQ(player->getStepDuration(false), c.diagonal);
        // The clock has not moved since walk(), so the whole diagonal duration is still left.
        EXPECT_FLOAT_EQ(player->getStepTicksLeft(), float(c.diagonal));
        player->stopWalk();
        g_map.removeThing(player);
        // Gives events left over from this row time to run before the next row changes version and
        // beat.
        advance(100);
    }

    // Without a tile to step on, a ground speed of 150 is assumed.
    g_game.setClientVersion(1100);
    g_game.setServerBeat(50);
    setForcedFormula(true);
    // This creature is never placed, so no tile can supply a ground speed: 150 * 1000 / 220 = 681,
    // then 700.
    const CreaturePtr nowhere = make();
    EXPECT_EQ(nowhere->getStepDuration(true, Zan::North), 700);
}

// Only a move flagged as a walk, to a neighbouring tile on the same floor, is reported as onWalk.
// The other moves look to the scripts like leaving and arriving, and they start no step.
TEST_F(CreatureWalk, MovesReachTheScriptsAsAStepOrAsADisappearanceAndAnAppearance)
{
    const CreaturePtr creature = make();
    place(creature, Origin);
    // Lets whatever the placing left queued run before the recording starts, so the first row sees
    // its own events alone.
    pass();
    listen(creature, { "onWalk", "onDisappear", "onAppear" });
    const Position east = step(Origin, Zan::East);
    const Position farEast = step(east, Zan::East);
    // Directly under the tile where the third row ends, so that in the fourth row nothing but the
    // floor changes.
    const Position below(farEast.x, farEast.y, 8);
    const struct
    {
        const char* what;
        Position to;
        bool asWalk;
        Events events;
        bool walking;
    } cases[] = {
        { "one tile as a walk", east, true, { "onWalk((100,100,7),(101,100,7))" }, true },
        { "one tile without the flag", Origin, false, { "onDisappear()", "onAppear()" }, false },
        { "two tiles as a walk", farEast, true, { "onDisappear()", "onAppear()" }, false },
        { "one floor down as a walk", below, true, { "onDisappear()", "onAppear()" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        move(creature, c.to, c.asWalk);
        // The removal's deferred disappearance was taken back by the arrival.
        pass();
        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_EQ(creature->isWalking(), c.walking);
        if (c.walking) {
            EXPECT_FALSE(creature->isAppearAsWalk());
        }
        EXPECT_EQ(creature->getPosition(), c.to);
        // Ends the step of the first row, so the next move starts from a standing creature.
        creature->stopWalk();
        advance(100);
    }

    // Taken off the map for good, it disappears on the next pass.
    g_map.removeThing(creature);
    EXPECT_TRUE(takeEvents().empty());
    pass();
    EXPECT_EQ(takeEvents(), (Events{ "onDisappear()" }));
    EXPECT_TRUE(creature->isRemoved());
    EXPECT_FALSE(creature->getPosition().isValid());
}

// The walking tile is the one the sliding sprite is over, and it lists the creature among its
// walkers. By tile, the elevation jumps to 16 with the change of tile; smoothed, it grows with the
// pixels walked: after 175 of 700 ms, 8 of 32 pixels give 16 * 8 / 32 = 4.
TEST_F(CreatureWalk, TheWalkingTileFollowsTheSlideAndSmoothElevationClimbsWithIt)
{
    // A step east from flat ground onto ground 16 pixels high.
    const Position high(106, 100, 7);
    const Position flat = step(high, Zan::West);
    groundArea(high.x, high.y, high.x, high.y, types::HighGround);
    // The elevations in the table rest on this height, so a different one stops the test here.
    ASSERT_EQ(g_map.getTile(high)->getDrawElevation(), 16);
    const struct
    {
        int at;
        Position walkingTile;
        int elevation, smoothElevation;
    } cases[] = {
        // The sprite's centre leaves the old tile with the first pixel.
        { 0, flat, 0, 0 },
        { 175, high, 16, 4 },
        { 350, high, 16, 8 },
        { 525, high, 16, 12 },
    };
    for (const bool smooth : { false, true }) {
        SCOPED_TRACE(smooth ? "smooth" : "by tile");
        g_game.setFeature(Zan::GameSmoothWalkElevation, smooth);
        const CreaturePtr creature = make();
        // The rows look at moments such as 175 ms that are no multiple of 16, and only a followed
        // creature is up to date there.
        creature->setCameraFollowing(true);
        place(creature, flat);
        pass();
        move(creature, high);
        const int64_t start = g_clock.millis();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.at);
            // Advances to a moment counted from the start of the step, not from the row before, so
            // the first row advances by 0.
            advance(int(start + c.at - g_clock.millis()));
            ASSERT_TRUE(creature->isWalking());
            ASSERT_NE(creature->getWalkingTile(), nullptr);
            EXPECT_EQ(creature->getWalkingTile()->getPosition(), c.walkingTile);
            const auto& walkers = creature->getWalkingTile()->getWalkingCreatures();
            // Exactly one entry: a second registration on the same tile would leave one behind
            // when the first is removed.
            EXPECT_EQ(std::count(walkers.begin(), walkers.end(), creature), 1);
            EXPECT_EQ(creature->getDrawElevation(), smooth ? c.smoothElevation : c.elevation);
        }
        // Takes the clock from 525 to 725 ms, past the end of the 700 ms step.
        advance(200);
        EXPECT_FALSE(creature->isWalking());
        EXPECT_EQ(creature->getWalkingTile(), nullptr);
        EXPECT_TRUE(g_map.getTile(high)->getWalkingCreatures().empty());
        // Once standing, the creature has the full height of its tile in both modes.
        EXPECT_EQ(creature->getDrawElevation(), 16);
        g_map.removeThing(creature);
        advance(100);
    }
    g_game.setFeature(Zan::GameSmoothWalkElevation, false);
}

// The offset is counted from the new tile, so it starts a whole tile back towards the old one and
// shrinks to zero. Going north the old tile lies below, which makes y positive: 32 at the start,
// 16 after 350 of 700 ms.
TEST_F(CreatureWalk, HalfwayAlongAStepTheOffsetIsHalfASpriteBackTowardsTheOldTile)
{
    const struct
    {
        Zan::Direction direction;
        Point halfway;
    } cases[] = {
        { Zan::North, Point(0, 16) },      { Zan::South, Point(0, -16) },     { Zan::East, Point(-16, 0) },
        { Zan::West, Point(16, 0) },       { Zan::NorthEast, Point(-16, 16) }, { Zan::SouthWest, Point(16, -16) },
    };
    for (const auto& c : cases) {
        const CreaturePtr creature = make();
        creature->setCameraFollowing(true);
        place(creature, Origin);
        // A diagonal step slides at the straight pace too.
        creature->walk(Origin, step(Origin, c.direction));
        // The full offset must be there before any time passes, or the sprite would flash on the
        // new tile for a moment.
        EXPECT_EQ(creature->getWalkOffset(), Point(c.halfway.x * 2, c.halfway.y * 2)) << int(c.direction);
        advance(350);
        EXPECT_EQ(creature->getWalkOffset(), c.halfway) << int(c.direction);
        EXPECT_TRUE(creature->isWalking());
        advance(350);
        EXPECT_EQ(creature->getWalkOffset(), Point(0, 0)) << int(c.direction);
        // Diagonal rows stop here as well: the longer diagonal duration does not stretch the slide
        // or keep the creature walking.
        EXPECT_FALSE(creature->isWalking());
        g_map.removeThing(creature);
        advance(100);
    }
}

// Two creatures take the same step at the same time. The first pixel is due after 22 ms, since 22
// * 32 / 700 = 1. The followed one shows it then, the other at its next update, 32 ms.
TEST_F(CreatureWalk, TheCameraTargetUpdatesEveryPassOthersEverySixteenMilliseconds)
{
    const CreaturePtr followed = make();
    followed->setCameraFollowing(true);
    const CreaturePtr other = make();
    place(followed, Origin);
    place(other, Position(103, 103, 7));
    const int64_t start = g_clock.millis();
    followed->walk(Origin, step(Origin, Zan::East));
    other->walk(Position(103, 103, 7), Position(104, 103, 7));

    std::vector<int64_t> followedChanges, otherChanges;
    uint8_t followedPixels = followed->getWalkedPixels(), otherPixels = other->getWalkedPixels();
    // Stops one millisecond short of the end, so both creatures walk throughout and the walked
    // pixels are not yet reset.
    for (int t = 1; t < 700; ++t) {
        advance(1);
        if (followed->getWalkedPixels() != followedPixels)
            followedChanges.push_back(g_clock.millis() - start);
        if (other->getWalkedPixels() != otherPixels)
            otherChanges.push_back(g_clock.millis() - start);
        followedPixels = followed->getWalkedPixels();
        otherPixels = other->getWalkedPixels();
        // The followed creature is always where the clock says.
        EXPECT_EQ(followedPixels, std::min<int>(S, int((g_clock.millis() - start) * S / 700)));
    }
    // Without this the loop below would pass with nothing to check.
    ASSERT_FALSE(otherChanges.empty());
    for (int64_t t : otherChanges)
        EXPECT_EQ(t % 16, 0) << t;
    EXPECT_GT(followedChanges.size(), otherChanges.size() / 2);
}

// The foot leaves the standing pose, 0, as soon as walk() is called, and then changes at fixed
// intervals until the step ends. With 80 ms there are eight changes in 700 ms, enough to go round
// eight phases; with 205 ms there are three.
TEST_F(CreatureWalk, FeetAnimateTheWalkingPhasesAtTheirPace)
{
    const struct
    {
        uint16_t type;
        bool enhanced;
        std::set<int> phases;
        int delay;
    } cases[] = {
        // Without animation blocks the first phase is the standing pose.
        { types::Outfit, false, { 1, 2 }, 205 },
        { types::Outfit, true, { 1, 2, 3 }, 80 },
        { types::EightPhases, false, { 1, 2, 3, 4, 5, 6, 7 }, 80 },
        { types::EightPhases, true, { 1, 2, 3, 4, 5, 6, 7, 8 }, 80 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.enhanced ? " with blocks" : ""));
        g_game.setFeature(Zan::GameEnhancedAnimations, c.enhanced);
        const CreaturePtr creature = make(creatureOutfit(c.type));
        creature->setCameraFollowing(true);
        place(creature, Origin);
        // A second of standing still, so that the pace is measured from the step and not from the
        // placing.
        advance(1000);
        creature->walk(Origin, step(Origin, Zan::South));

        std::set<int> seen{ creature->getFootStep() };
        std::vector<int64_t> changes;
        const int64_t start = g_clock.millis();
        uint8_t foot = creature->getFootStep();
        // The limit of 2000 ms ends the loop if the step fails to finish.
        while (creature->isWalking() && g_clock.millis() - start < 2000) {
            advance(1);
            // A change seen together with the end of the step belongs to the standing creature and
            // would spoil the even spacing.
            if (creature->getFootStep() != foot && creature->isWalking())
                changes.push_back(g_clock.millis() - start);
            foot = creature->getFootStep();
            if (creature->isWalking())
                seen.insert(foot);
        }
        EXPECT_EQ(seen, c.phases);
        for (size_t i = 0; i < changes.size(); ++i)
            EXPECT_EQ(changes[i], int64_t(i + 1) * c.delay);
        g_map.removeThing(creature);
        advance(100);
    }
}

// Between two steps of a longer walk the creature stands for a moment. Holding the last walking
// phase for one beat, 50 ms, keeps the feet from flickering to the standing pose in that gap.
TEST_F(CreatureWalk, TheStandingPoseComesOneBeatAfterTheStepUnlessTheNextStepBegins)
{
    const CreaturePtr creature = make();
    creature->setCameraFollowing(true);
    place(creature, Origin);
    advance(1000);
    const Position south = step(Origin, Zan::South);
    creature->walk(Origin, south);
    advance(700);
    ASSERT_FALSE(creature->isWalking());
    const uint8_t lastPhase = creature->getFootStep();
    EXPECT_NE(lastPhase, 0);
    // 49 ms is the last moment of the beat, and the next millisecond brings the pose.
    advance(49);
    EXPECT_EQ(creature->getFootStep(), lastPhase);
    advance(1);
    EXPECT_EQ(creature->getFootStep(), 0);

    // A step that follows within the beat keeps the feet moving.
    creature->walk(south, step(south, Zan::South));
    advance(700);
    ASSERT_FALSE(creature->isWalking());
    advance(30);
    creature->walk(step(south, Zan::South), step(south, Zan::East));
    // The new step began 30 ms into the beat, so the pose left over from the old step falls due
    // after 20 of these 100 ms. It must not interrupt the new step.
    for (int t = 0; t < 100; ++t) {
        advance(1);
        EXPECT_NE(creature->getFootStep(), 0) << t;
    }
}

// Checks the curve at its start, its top and its last millisecond. A second jump during the first
// is dropped; were it taken, its 10 ms would be over long before the top.
TEST_F(CreatureWalk, AJumpRisesToItsHeightAtHalfTimeAndEndsOnTime)
{
    const CreaturePtr creature = make();
    place(creature, Origin);
    const int64_t start = g_clock.millis();
    creature->jump(30, 1000);
    EXPECT_EQ(creature->getJumpOffset(), PointF(0.f, 0.f));
    advance(100);
    EXPECT_TRUE(creature->isJumping());
    creature->jump(50, 10); // ignored: the first one runs
    // 100 + 400 ms is half of the 1000, where the offset reaches the full height, the same on both
    // axes.
    advance(400);
    EXPECT_FLOAT_EQ(creature->getJumpOffset().y, 30.f);
    EXPECT_FLOAT_EQ(creature->getJumpOffset().x, 30.f);
    float previous = 30.f;
    while (g_clock.millis() - start < 999) {
        advance(1);
        EXPECT_LE(creature->getJumpOffset().y, previous);
        previous = creature->getJumpOffset().y;
    }
    // At 999 ms the creature is still in the air, so the end comes with the last millisecond and
    // not before.
    EXPECT_GT(previous, 0.f);
    advance(1);
    EXPECT_EQ(creature->getJumpOffset(), PointF(0.f, 0.f));
    EXPECT_FALSE(creature->isJumping());
}

// A scheduled update that owned the creature would keep it alive after the test lets go. That the
// weak pointer expires at once shows that nothing of the sort is queued.
TEST_F(CreatureWalk, JumpsOfNoHeightOrNoTimeEndAtOnceAndScheduleNothing)
{
    for (const auto& [height, duration] : { std::pair{ 0, 1000 }, std::pair{ 30, 0 }, std::pair{ 30, -5 } }) {
        // Created directly so that this pointer is the only owner; another one would keep the weak
        // pointer from expiring.
        auto creature = std::make_shared<Creature>();
        creature->setOutfit(creatureOutfit(types::Outfit));
        creature->jump(height, duration);
        EXPECT_FALSE(creature->isJumping());
        const std::weak_ptr<Creature> held = creature;
        creature.reset();
        EXPECT_TRUE(held.expired()) << height << " " << duration;
    }
}

// A speed of 0 gives a duration of 0, which must neither be divided by nor taken for a finished
// step. The creature stays a whole tile back and counts as walking.
TEST_F(CreatureWalk, ASpeedOfZeroNeverAdvancesAndProgressStaysZero)
{
    const CreaturePtr creature = make(creatureOutfit(types::Outfit), 0);
    place(creature, Origin);
    creature->walk(Origin, step(Origin, Zan::West));
    advance(500);
    EXPECT_TRUE(creature->isWalking());
    EXPECT_EQ(creature->getWalkOffset(), Point(S, 0));
    EXPECT_EQ(creature->getStepProgress(), 0.f);
    EXPECT_EQ(creature->getStepDuration(), 0);

    // A speed that comes during the step takes it on at once: 500 of 700 ms.
    creature->setSpeed(220);
    // Time already spent counts in full: 500 * 32 / 700 = 22. The clock has not moved since
    // setSpeed(), so that call brings the step up to date itself.
    EXPECT_EQ(creature->getWalkedPixels(), 22);
    EXPECT_TRUE(creature->isWalking());
    // 720 ms after the start. A creature the camera does not follow is updated every 16 ms, so it
    // first notices the end at 704.
    advance(220);
    EXPECT_FALSE(creature->isWalking());
}

// Turning at once would swing the sprite round in mid-slide, so the new direction is kept until
// the step is over.
TEST_F(CreatureWalk, ATurnThatArrivesDuringAStepIsTakenWhenItEnds)
{
    const CreaturePtr creature = make();
    place(creature, Origin);
    creature->walk(Origin, step(Origin, Zan::North));
    creature->setWalkTurnDirection(Zan::West);
    EXPECT_EQ(creature->getDirection(), Zan::North);
    // Past 704 ms, the first update after the 700 ms of the step.
    advance(720);
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(creature->getDirection(), Zan::West);
}

TEST_F(CreatureWalk, WalkingInPlaceAnimatesTheFeetUntilStoppedAndHoldsNothing)
{
    // Owned by the test alone and on no tile: walking in place needs no map, and the end of the
    // test relies on there being no other owner.
    auto creature = std::make_shared<Creature>();
    creature->setOutfit(creatureOutfit(types::Outfit));
    advance(1000);
    creature->setStaticWalking(400);
    // Skips the moments before the first change, when the standing pose would still get into the
    // set.
    advance(12);
    std::set<int> seen;
    for (int t = 0; t < 1000; ++t) {
        advance(1);
        seen.insert(creature->getFootStep());
    }
    EXPECT_EQ(seen, (std::set<int>{ 1, 2 }));
    creature->setStaticWalking(0);
    EXPECT_EQ(creature->getFootStep(), 0);
    // Long enough for an update queued before the stop to run; it must not set the feet moving
    // again.
    advance(100);
    EXPECT_EQ(creature->getFootStep(), 0);

    // The cycle does not keep a creature alive.
    creature->setStaticWalking(400);
    const std::weak_ptr<Creature> held = creature;
    creature.reset();
    EXPECT_TRUE(held.expired());
    // The update queued for the creature falls due after its destruction and has to cope with
    // finding it gone.
    advance(50);
}

