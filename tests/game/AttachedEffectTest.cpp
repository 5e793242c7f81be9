/*
 * Checks attached effects from creation through animation, loops, fades, moves and bounces to the
 * registry that hands out copies. The drawing tests record the rectangles an item draws on the map
 * pool and pick out the effect's own by their texture. Time comes from a test clock that moves
 * only when told to, so positions, opacities and phases can be worked out exactly. The registry is
 * global and is emptied after each test, since an id can be registered only once.
 */
#include <cmath>

#include "game/AttachedEffect.h"
#include "game/AttachedEffectManager.h"
#include "game/GameStateTest.h"
#include "game/Item.h"

namespace {

using testsupport::DatWriter;
using testsupport::RecordedRect;

// Effect 1 has four phases, effect 2 one; item 100 is plain. Sprite ids:
// the item's 1, the effect's phases 2 to 5, effect 2's 6.
class AttachedEffectTest : public gametest::GameStateTest
{
protected:
    // Six sprites cover the types: one for the item, four for the phases of effect 1 and one for
    // effect 2.
    void SetUp() override
    {
        GameStateTest::SetUp();
        DatWriter dat({ .enhancedAnimations = false });
        dat.addItem();
        dat.addEffect().group().phases = 4;
        dat.addEffect();
        loadThingsWithSprites(dat, 6);
    }
    // Emptied before the base class takes its state down, so no template is left behind for the
    // next test.
    void TearDown() override
    {
        g_attachedEffects.clear();
        GameStateTest::TearDown();
    }

    // The rectangles the effect drew: those of its type's atlas.
    static std::vector<RecordedRect> effectRects(const std::vector<RecordedRect>& rects, uint16_t effectId = 1)
    {
        // The item and all its effects draw on the same pool, so rectangles are told apart by
        // texture; those without one, or with the item's own, are left out.
        std::vector<RecordedRect> mine;
        for (const RecordedRect& rect : rects)
            if (rect.texture && rect.texture != item()->getTexture(0) && rect.texture->getWidth() > 0 &&
                isTextureOf(rect.texture, effectId))
                mine.push_back(rect);
        return mine;
    }
    static bool isTextureOf(const TexturePtr& texture, uint16_t effectId)
    {
        // Every phase is compared, because the rectangle may come from any moment of the
        // animation.
        const ThingTypePtr& type = g_things.getThingType(effectId, ThingCategoryEffect);
        for (int phase = 0; phase < type->getAnimationPhases(); ++phase)
            if (type->getTexture(phase) == texture)
                return true;
        return false;
    }
    static const ThingTypePtr& item() { return g_things.getThingType(100, ThingCategoryItem); }

    // Draws the owner's effects on the map pool as an item draws them.
    std::vector<RecordedRect> drawEffects(const ItemPtr& owner, const Point& dest = Point(200, 200))
    {
        // Drawing goes through the item, not the effect, so the owner's own handling of its
        // effects is tested as well.
        return record(DrawPoolType::MAP, [&] { owner->draw(dest); });
    }
};

TEST_F(AttachedEffectTest, CreateRefusesAnIdOrCategoryThatNamesNoType)
{
    struct Case
    {
        uint16_t id;
        int category;
        const char* line;
    };
    // Ids 0 and 3 lie just outside the two loaded effects, and 7 is no category. Each case must
    // give null and exactly one log line.
    for (const Case& c : { Case{ 0, 2, "AttachedEffectManager::getInstance(0, 2): invalid thing with id or category." },
                           Case{ 3, 2, "AttachedEffectManager::getInstance(3, 2): invalid thing with id or category." },
                           Case{ 1, 7, "AttachedEffectManager::getInstance(1, 7): invalid thing with id or category." } }) {
        const luatest::LogCapture log;
        EXPECT_EQ(AttachedEffect::create(c.id, static_cast<ThingCategory>(c.category)), nullptr);
        EXPECT_EQ(log.matching(c.line).size(), 1u) << c.line;
    }
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
    ASSERT_NE(effect, nullptr);
    // A new effect has id 0; a copy from the registry gets the id it was registered under.
    EXPECT_EQ(effect->getId(), 0);
    EXPECT_FLOAT_EQ(effect->getSpeed(), 1.0f);
    EXPECT_EQ(effect->getDuration(), 0);
    EXPECT_FALSE(effect->isPermanent());
    EXPECT_TRUE(effect->canDrawOnUI());
    EXPECT_EQ(effect->getDirection(), Zan::North);
}

TEST_F(AttachedEffectTest, SpeedSetsThePhaseLengthAndNothingDividesByZero)
{
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
    struct Case
    {
        float speed;
        int64_t at;
        int phase;
    };
    // 75 ms phases at speed 1; speed 0.5 doubles them; speed 0 stays on the
    // first phase.
    for (const Case& c : { Case{ 1.0f, 74, 0 }, Case{ 1.0f, 75, 1 }, Case{ 0.5f, 149, 0 }, Case{ 0.5f, 150, 1 }, Case{ 0.5f, 300, 2 },
                           Case{ 0.0f, 1000, 0 } }) {
        effect->setSpeed(c.speed);
        // A clone starts its animation at the moment it is made, so each case counts from zero
        // although the clock never goes back. At speed 0.5 a phase lasts 75 / 0.5 = 150 ms, which
        // puts 300 ms in phase 2.
        const AttachedEffectPtr fresh = effect->clone();
        clock.advanceMillis(c.at);
        EXPECT_EQ(fresh->getCurrentAnimationPhase(), c.phase) << c.speed << " at " << c.at;
    }
    // The last phase starts the next round.
    const AttachedEffectPtr round = AttachedEffect::create(1, ThingCategoryEffect);
    // 225 is 3 x 75, the start of the last phase. That phase does not last 75 ms: one millisecond
    // later the animation is back at phase 0.
    clock.advanceMillis(225);
    EXPECT_EQ(round->getCurrentAnimationPhase(), 3);
    clock.advanceMillis(1);
    EXPECT_EQ(round->getCurrentAnimationPhase(), 0);
}

TEST_F(AttachedEffectTest, LoopsPlayTheirRoundsThenTheEffectSkipsItsFrameAndIsDetached)
{
    // Run with and without the light pass, because a frame that visits the effect twice must not
    // use up its loops twice as fast.
    for (const bool lights : { false, true }) {
        SCOPED_TRACE(lights ? "with the light pass" : "without lights");
        const ItemPtr owner = Item::create(100);
        const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
        effect->setLoop(2);
        owner->attachEffect(effect);
        pump();
        int marker = 0;
        LightView* view = reinterpret_cast<LightView*>(&marker);
        int drawn = 0;
        int detachedAt = -1;
        // Forty frames of 25 ms are a full second, more than two rounds need; the limit stops the
        // test if the effect never ends.
        for (int frame = 0; frame < 40 && detachedAt < 0; ++frame) {
            if (effectRects(drawEffects(owner)).size() == 1)
                ++drawn;
            if (lights)
                owner->drawAttachedLightEffect(Point(200, 200), view);
            // Run after the drawing, so that work it has queued, such as the detaching, is done
            // before the list is looked at.
            pump();
            if (owner->getAttachedEffects().empty())
                detachedAt = frame;
            clock.advanceMillis(25);
        }
        // Two rounds of four 75 ms phases, the last phase a frame long: the
        // frame that wraps the second time draws nothing.
        EXPECT_EQ(effect->getLoop(), 0);
        EXPECT_GE(detachedAt, 0);
        // Frames count from 0, so equality means that every frame before the last drew the effect
        // once and the last one did not.
        EXPECT_EQ(drawn, detachedAt);
        // Two rounds of at least 225 ms at 25 ms a frame make 18 frames; 16 leaves a little room.
        EXPECT_GE(drawn, 16);
    }
}

TEST_F(AttachedEffectTest, AFadeRisesAndFallsAndLeavesThePoolsOpacityWhole)
{
    const ItemPtr owner = Item::create(100);
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
    effect->setSpeed(0.0f); // one phase throughout
    // From 0 to 100 percent in 100 ms and back in another 100. So 50 ms gives 0.5 on the way up,
    // 150 ms gives 0.5 on the way down, and 190 ms leaves 0.1.
    effect->setFade(0, 100, 100);
    owner->attachEffect(effect);
    float opacityAfter = 0.0f;
    for (const auto& [at, opacity] : { std::pair{ 0, 0.0f }, std::pair{ 50, 0.5f }, std::pair{ 100, 1.0f }, std::pair{ 150, 0.5f },
                                       std::pair{ 190, 0.1f } }) {
        clock.setMillis(100000 + at);
        const auto rects = effectRects(record(DrawPoolType::MAP, [&] {
            owner->draw(Point(200, 200));
            // Read inside the recording, straight after the draw, where an opacity that was not
            // put back would still be set.
            opacityAfter = g_drawPool.getOpacity();
        }));
        // At zero opacity the effect may be left out or drawn invisibly; both are accepted.
        if (opacity == 0.0f) {
            for (const RecordedRect& rect : rects)
                EXPECT_FLOAT_EQ(rect.opacity, 0.0f);
        } else {
            ASSERT_EQ(rects.size(), 1u) << at;
            EXPECT_NEAR(rects[0].opacity, opacity, 1e-4) << at;
        }
        EXPECT_FLOAT_EQ(opacityAfter, 1.0f) << at;
    }
}

TEST_F(AttachedEffectTest, AnEffectsOwnOpacityDoesNotReachItsOwner)
{
    const ItemPtr owner = Item::create(100);
    // Effect 2 has a single phase, so the time of drawing plays no part in this test.
    const AttachedEffectPtr effect = AttachedEffect::create(2, ThingCategoryEffect);
    effect->setOpacity(0.5f);
    owner->attachEffect(effect);
    float opacityAfter = 0.0f;
    const auto rects = record(DrawPoolType::MAP, [&] {
        owner->draw(Point(200, 200));
        opacityAfter = g_drawPool.getOpacity();
    });
    // One rectangle for the item and one for the effect. Only the effect's may be at half opacity,
    // whichever of them is drawn first.
    ASSERT_EQ(rects.size(), 2u);
    for (const RecordedRect& rect : rects)
        EXPECT_FLOAT_EQ(rect.opacity, isTextureOf(rect.texture, 2) ? 0.5f : 1.0f);
    EXPECT_FLOAT_EQ(opacityAfter, 1.0f);
}

TEST_F(AttachedEffectTest, AMoveSlidesTheEffectOverItsDurationAndABounceShiftsItUpAndLeft)
{
    const ItemPtr owner = Item::create(100);
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
    owner->attachEffect(effect);
    // Times after the start of each step; the effect animates meanwhile,
    // which does not disturb a move.
    int64_t start = 200000;
    // Returns the corner of the effect's rectangle, or (-1, -1) when it did not draw exactly one,
    // which the assertion below rules out for the reference point.
    const auto placeAt = [&](int64_t at) {
        clock.setMillis(start + at);
        const auto rects = effectRects(drawEffects(owner));
        return rects.size() == 1 ? rects[0].dest.topLeft() : Point(-1, -1);
    };
    const Point still = placeAt(0);
    ASSERT_NE(still, Point(-1, -1));

    start += 1000;
    // The clock is set before the move, as the slide is timed from that moment.
    clock.setMillis(start);
    effect->setDuration(500);
    // One tile east is 32 pixels over 500 ms: a quarter of the time gives 8, half gives 16. After
    // the end the effect stays at 32 and does not jump back.
    effect->move(Position(100, 100, 7), Position(101, 100, 7));
    for (const auto& [at, dx] : { std::pair{ 0, 0 }, std::pair{ 125, 8 }, std::pair{ 250, 16 }, std::pair{ 500, 32 }, std::pair{ 900, 32 } })
        EXPECT_EQ(placeAt(at), still + Point(dx, 0)) << at;

    // With duration 0 the whole offset applies at once.
    start += 1000;
    clock.setMillis(start);
    effect->setDuration(0);
    // One tile south. A slide worked out as elapsed time over duration would divide by zero here.
    effect->move(Position(100, 100, 7), Position(100, 101, 7));
    EXPECT_EQ(placeAt(0), still + Point(0, 32));

    // A bounce of 10 at speed 100 rises for 10 ms and falls for 10; a speed
    // of 1000 stretches that tenfold.
    start += 1000;
    clock.setMillis(start);
    // A move between equal positions has no offset, which clears the tile from the step before and
    // leaves the bounce to be measured alone.
    effect->move(Position(100, 100, 7), Position(100, 100, 7));
    effect->setBounce(0, 10, 100);
    for (const auto& [at, shift] : { std::pair{ 0, 0 }, std::pair{ 5, 5 }, std::pair{ 10, 10 }, std::pair{ 15, 5 }, std::pair{ 20, 0 } })
        EXPECT_EQ(placeAt(at), still - Point(shift, shift)) << at;
    start += 1000;
    clock.setMillis(start);
    // The rise takes 10 x 1000 / 100 = 100 ms, so 50 ms gives 5 and 150 ms gives 5 again on the
    // way down. The height stays 10, as the speed changes only the time.
    effect->setBounce(0, 10, 1000);
    for (const auto& [at, shift] : { std::pair{ 50, 5 }, std::pair{ 100, 10 }, std::pair{ 150, 5 }, std::pair{ 200, 0 } })
        EXPECT_EQ(placeAt(at), still - Point(shift, shift)) << at;
}

TEST_F(AttachedEffectTest, AnOscillationWithoutAPeriodAtTheDrawScaleIsOffForThatFrame)
{
    const ItemPtr owner = Item::create(100);
    const AttachedEffectPtr effect = AttachedEffect::create(2, ThingCategoryEffect);
    effect->setBounce(3, 1, 100);
    effect->setPulse(0, 1, 100);
    effect->setFade(0, 1, 100);
    owner->attachEffect(effect);
    // Moves off the starting point, where even a running wave might leave everything unchanged.
    clock.advanceMillis(7);
    // 2 x 1 x 0.4 truncates to 0: no wave, nothing changed, no division.
    const auto rects = effectRects(record(DrawPoolType::MAP, [&] {
        g_drawPool.setScaleFactor(0.4f);
        owner->draw(Point(200, 200));
        // A pulse works on the scale and a fade on the opacity, so both must come out of the draw
        // as they went in.
        EXPECT_FLOAT_EQ(g_drawPool.getScaleFactor(), 0.4f);
        EXPECT_FLOAT_EQ(g_drawPool.getOpacity(), 1.0f);
    }), 2);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_FLOAT_EQ(rects[0].opacity, 1.0f);
}

TEST_F(AttachedEffectTest, ScriptValuesBecomeWholePercentsKeptInEightBits)
{
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
    struct Case
    {
        float value;
        int percent;
    };
    // Beyond an int the percent saturates; not a number gives 0.
    for (const Case& c : { Case{ 1.0f, 100 }, Case{ 0.5f, 50 }, Case{ 0.999f, 99 }, Case{ 3.0f, 44 }, Case{ -1.0f, 156 },
                           Case{ 1e30f, 255 }, Case{ -1e30f, 0 }, Case{ std::nanf(""), 0 } }) {
        effect->setSpeed(c.value);
        effect->setOpacity(c.value);
        // The getter works from the stored percent, so a speed of 3.0 reads back as 0.44.
        EXPECT_FLOAT_EQ(effect->getSpeed(), static_cast<float>(c.percent) * 0.01f) << c.value;
        EXPECT_EQ(effect->getOpacityPercent(), c.percent) << c.value;
    }

    // No move is longer than the map is wide, whatever positions a script gives.
    effect->move(Position(-2147483647 - 1, 100, 7), Position(2147483647, 100, 7));
    EXPECT_EQ(effect->getMoveOffset(), Point(65535 * 32, 0));
    // The same limit in the other direction and on the other axis, so the sign has to survive it.
    effect->move(Position(100, 2147483647, 7), Position(100, -2147483647 - 1, 7));
    EXPECT_EQ(effect->getMoveOffset(), Point(0, -65535 * 32));
}

TEST_F(AttachedEffectTest, DirectionsOutsideTheTableChangeNothing)
{
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
    // Sets the offset for all eight directions; the next call then replaces South alone.
    effect->setOffset(-5, 10);
    effect->setDirOffset(Zan::South, 1, 1, true);
    // Values 9 and 200 lie past the eight entries. Writing there would damage other memory, so
    // both calls are ignored, and the loop below finds the table untouched.
    effect->setOnTopByDir(static_cast<Zan::Direction>(9), true);
    effect->setDirOffset(static_cast<Zan::Direction>(200), 7, 7, true);
    for (int d = 0; d < 8; ++d) {
        const auto& entry = effect->getDirectionOffset(static_cast<Zan::Direction>(d));
        EXPECT_EQ(entry.onTop, d == Zan::South) << d;
        EXPECT_EQ(Point(entry.x, entry.y), d == Zan::South ? Point(1, 1) : Point(-5, 10)) << d;
    }
    // A facing outside the range is not ignored like the offsets: it ends up as NorthWest, so
    // later lookups by direction stay inside the table.
    effect->setDirection(static_cast<Zan::Direction>(9));
    EXPECT_EQ(effect->getDirection(), Zan::NorthWest);
}

TEST_F(AttachedEffectTest, TheRegistryHandsOutClonesAndNamesWhatItRefuses)
{
    const AttachedEffectPtr registered = g_attachedEffects.registerByThing(5, "aura", 1, ThingCategoryEffect);
    ASSERT_NE(registered, nullptr);
    registered->setLight({ 3, 100 });
    // Gives the template an effect of its own, to see below what a clone does with it.
    registered->attachEffect(AttachedEffect::create(2, ThingCategoryEffect));
    {
        const luatest::LogCapture log;
        // A second registration under a taken id is refused and the first one stays, as the name
        // "aura" on the clones confirms.
        EXPECT_EQ(g_attachedEffects.registerByThing(5, "again", 2, ThingCategoryEffect), nullptr);
        EXPECT_EQ(log.matching("AttachedEffectManager::registerByThing(5, again): has already been registered.").size(), 1u);
    }
    const AttachedEffectPtr first = g_attachedEffects.getById(5);
    const AttachedEffectPtr second = g_attachedEffects.getById(5);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Every getById() gives a new object that is neither the template nor an earlier clone, so
    // owners can change theirs freely.
    EXPECT_NE(first, second);
    EXPECT_NE(first, registered);
    EXPECT_EQ(first->getId(), 5);
    EXPECT_EQ(first->getName(), "aura");
    EXPECT_EQ(first->getLight(), (Light{ 3, 100 }));
    // The lists compare pointers, so a clone shares the template's nested effects instead of
    // copying them.
    EXPECT_EQ(first->getAttachedEffects(), registered->getAttachedEffects());
    // The change has to stay with this clone; both the other clone and the template keep speed 1.
    first->setSpeed(2.0f);
    EXPECT_FLOAT_EQ(second->getSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(registered->getSpeed(), 1.0f);

    // There is no effect 9, yet the registration is taken: the type is only looked up in
    // getById(), which then names both ids in its message. Id 7 was never registered and gets a
    // different line.
    g_attachedEffects.registerByThing(6, "gone", 9, ThingCategoryEffect);
    struct Case
    {
        uint16_t id;
        const char* line;
    };
    for (const Case& c : { Case{ 6, "AttachedEffectManager::getById(6): invalid thing with id 9." },
                           Case{ 7, "AttachedEffectManager::getById(7): not found." } }) {
        const luatest::LogCapture log;
        EXPECT_EQ(g_attachedEffects.getById(c.id), nullptr);
        EXPECT_EQ(log.matching(c.line).size(), 1u) << c.line;
    }
    // Removing the template stops new clones, while those already handed out keep working.
    g_attachedEffects.remove(5);
    EXPECT_EQ(g_attachedEffects.getById(5), nullptr);
    EXPECT_EQ(first->getId(), 5) << "a clone outlives its template";
}

} // namespace
