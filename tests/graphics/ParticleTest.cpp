// Particle files, types, simulation and drawing, without a GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Particle.h"
#include "graphics/ParticleAffector.h"
#include "graphics/ParticleManager.h"
#include "stdext/random.h"
#include "support/GraphicsFixtures.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "zaml/ZAMLNode.h"

namespace {

constexpr float kPi = 3.14159265f;

// Fixture behind the tests here. The resource system is set up once for the suite, while each test
// gets its own temporary directory as a search path, a hand-set clock and an empty error list. The
// particle manager is global, so types and effects would leak into the next test if TearDown did
// not empty it.
class Particles : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { g_resources.init("/proc/self/exe"); }
    static void TearDownTestSuite() { g_resources.terminate(); }

    void SetUp() override
    {
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string()));
        // The callback captures this, so it must not outlive the fixture; TearDown unhooks it.
        // Only messages of error level and above are kept, which lets tests count failures without
        // warnings getting in.
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view msg, int64_t) {
            if (level >= Fw::LogError)
                m_errors.emplace_back(msg);
        });
        // A fixed seed makes the random draws of emitters repeat from run to run.
        stdext::random_generator().seed(1234);
        // Tests give clock times in absolute milliseconds, so an effect created right after SetUp
        // starts at 1000 and a setting of 1050 means 50 ms later.
        m_clock.setMillis(1000);
    }
    void TearDown() override
    {
        // Unhooked before anything else is torn down, since the callback writes to m_errors of
        // this fixture.
        g_logger.setOnLog(nullptr);
        // Tests rely on starting with no types: one of them expects getEffectsTypes() to be empty
        // after a failed creation.
        g_particles.terminate();
        g_resources.removeSearchPath(m_dir.path().string());
    }

    // Writes the text as name.zaps into the search path, then imports it by its path without the
    // extension, which the importer adds itself. Returns the importer's result, so it serves for
    // good and bad files alike.
    bool importText(const std::string& name, const std::string& text)
    {
        m_dir.write(name + ".zaps", text);
        return g_particles.importParticle("/" + name);
    }

    // The log callback runs as a dispatcher event.
    bool lastErrorHas(const std::string& text)
    {
        // Without this poll the message would still be queued and m_errors would lag behind the
        // failure being checked.
        g_dispatcher.poll();
        // Only the newest error is searched, so two checks in a row, one for the reason and one
        // for the file name, demand both in the same message.
        return !m_errors.empty() && m_errors.back().find(text) != std::string::npos;
    }

    testsupport::TempDir m_dir;
    testsupport::ManualClock m_clock;
    std::vector<std::string> m_errors;
};

// One emitter that waits 1 s, then runs 2 s at two bursts a second, giving four single particles
// at 1, 1.5, 2 and 2.5 s. Zero velocity, acceleration and radius hold them at the emitter
// position, and the 100 s lifetime keeps them countable. SomethingElse is there to be ignored.
const char* kEffectFile = R"(Particle
  name: dot
  duration: 100
  velocity: 0
  acceleration: 0
  position-radius: 0
  size: 4 4

Effect
  name: burst
  description: one dot a burst
  System
    Emitter
      position: 10 20
      delay: 1
      duration: 2
      burst-rate: 2
      burst-count: 1
      particle-type: dot
    GravityAffector
      angle: 180
      gravity: 2
    SomethingElse
      x: 1
)";

// The first type sets keys to values that differ from the defaults, so an unread key shows up; the
// second sets only a name and a bad mode, so its fields show the defaults.
TEST_F(Particles, ImportReadsEveryKey)
{
    ASSERT_TRUE(importText("all", R"(Particle
  name: full
  colors: #ff0000 #0000ff80 green
  colors-stops: 0 0.5 1
  composition-mode: addition
  start-size: 10 12
  final-size: 2 3
  random-size-multiplier: 0.5 2
  min-position-radius: 1
  max-position-radius: 5
  min-position-angle: 90
  max-position-angle: 180
  min-velocity: 3
  max-velocity: 4
  velocity-angle: 45
  min-acceleration: 5
  max-acceleration: 6
  acceleration-angle: 270
  min-duration: 1
  max-duration: 2
  ignore-physics-after: 0.5

Particle
  name: plain
  composition-mode: unknown
)"));
    const auto full = g_particles.getParticleType("full");
    ASSERT_TRUE(full);
    ASSERT_EQ(full->pColors.size(), 3u);
    EXPECT_EQ(full->pColors[0], Color::red);
    // The eight-digit form carries alpha in its last byte: 0x80 is 128.
    EXPECT_EQ(full->pColors[1], Color(0, 0, 255, 128));
    EXPECT_EQ(full->pColors[2], Color::green);
    EXPECT_EQ(full->pColorsStops, (std::vector<float>{0.f, 0.5f, 1.f}));
    EXPECT_EQ(full->pCompositionMode, 2);
    EXPECT_EQ(full->pStartSize, Size(10, 12));
    EXPECT_EQ(full->pFinalSize, Size(2, 3));
    EXPECT_FLOAT_EQ(full->pMinSizeMultiplier, 0.5f);
    EXPECT_FLOAT_EQ(full->pMaxSizeMultiplier, 2.f);
    EXPECT_FLOAT_EQ(full->pMinPositionRadius, 1.f);
    EXPECT_FLOAT_EQ(full->pMaxPositionRadius, 5.f);
    // Files give angles in degrees and the type stores radians, so 90 becomes pi / 2.
    EXPECT_NEAR(full->pMinPositionAngle, kPi / 2, 1e-5);
    EXPECT_NEAR(full->pMaxPositionAngle, kPi, 1e-5);
    EXPECT_FLOAT_EQ(full->pMinVelocity, 3.f);
    EXPECT_FLOAT_EQ(full->pMaxVelocity, 4.f);
    // A key without min or max sets both ends of the range, here 45 degrees for each.
    EXPECT_NEAR(full->pMinVelocityAngle, kPi / 4, 1e-5);
    EXPECT_NEAR(full->pMaxVelocityAngle, kPi / 4, 1e-5);
    EXPECT_FLOAT_EQ(full->pMinAcceleration, 5.f);
    EXPECT_FLOAT_EQ(full->pMaxAcceleration, 6.f);
    EXPECT_NEAR(full->pMaxAccelerationAngle, 3 * kPi / 2, 1e-5);
    EXPECT_FLOAT_EQ(full->pMinDuration, 1.f);
    EXPECT_FLOAT_EQ(full->pMaxDuration, 2.f);
    EXPECT_FLOAT_EQ(full->pIgnorePhysicsAfter, 0.5f);

    const auto plain = g_particles.getParticleType("plain");
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->pColors.size(), 1u);
    EXPECT_EQ(plain->pColors[0], Color(255, 255, 255, 128));
    EXPECT_EQ(plain->pColorsStops, std::vector<float>{0.f});
    // An unknown mode name does not fail the import; the type keeps mode 0.
    EXPECT_EQ(plain->pCompositionMode, 0);
    EXPECT_EQ(plain->pStartSize, Size(32, 32));
    EXPECT_EQ(plain->pFinalSize, Size(32, 32));
    EXPECT_FLOAT_EQ(plain->pMaxPositionRadius, 3.f);
    EXPECT_NEAR(plain->pMaxPositionAngle, 2 * kPi, 1e-5);
    EXPECT_FLOAT_EQ(plain->pMinVelocity, 32.f);
    EXPECT_FLOAT_EQ(plain->pMaxVelocity, 64.f);
    EXPECT_FLOAT_EQ(plain->pMinAcceleration, 32.f);
    EXPECT_FLOAT_EQ(plain->pMaxAcceleration, 64.f);
    EXPECT_FLOAT_EQ(plain->pMinDuration, 0.f);
    EXPECT_FLOAT_EQ(plain->pMaxDuration, 10.f);
    EXPECT_FLOAT_EQ(plain->pIgnorePhysicsAfter, -1.f);
    EXPECT_FALSE(plain->pTexture);
}

TEST_F(Particles, ImportFailuresAreLoggedAndKeepEarlierTypes)
{
    // Two colours meet the single default stop, so the second type is refused. The first was
    // registered before the parser got there and stays, as the checks below show.
    EXPECT_FALSE(importText("mismatch", "Particle\n  name: early\n\nParticle\n  name: two\n  colors: red blue\n"));
    EXPECT_TRUE(lastErrorHas("particle colors must be equal to colorstops-1"));
    EXPECT_TRUE(lastErrorHas("could not load particles file /mismatch.zaps"));
    EXPECT_TRUE(g_particles.getParticleType("early"));
    EXPECT_FALSE(g_particles.getParticleType("two"));

    EXPECT_FALSE(importText("badvalue", "Particle\n  name: bad\n  velocity: fast\n"));
    EXPECT_FALSE(importText("badcolor", "Particle\n  name: bad\n  colors: nocolour\n"));
    EXPECT_FALSE(g_particles.importParticle("/does-not-exist"));
    g_dispatcher.poll();
    // Four failed imports, four errors: a failure that logged twice or not at all would break the
    // count. The poll above delivers the last three; the first came through lastErrorHas.
    EXPECT_EQ(m_errors.size(), 4u);
}

TEST_F(Particles, ReimportReplacesTypesButRunningEffectsKeepTheirs)
{
    ASSERT_TRUE(importText("fx", kEffectFile));
    const auto effect = g_particles.createEffect("burst");
    ASSERT_TRUE(effect);
    // Kept for comparing identity: the second import must put a different object under the same
    // name, while the running effect still refers to this one.
    const auto oldType = effect->getEffectType();
    EXPECT_EQ(oldType->getDescription(), "one dot a burst");
    ASSERT_TRUE(importText("fx", kEffectFile));
    EXPECT_NE(g_particles.getEffectsTypes().at("burst"), oldType);
    EXPECT_EQ(effect->getEffectType(), oldType);
    ASSERT_EQ(effect->getSystems().size(), 1u);
    EXPECT_EQ(effect->getSystems()[0]->getEmitters().size(), 1u);
    EXPECT_EQ(effect->getSystems()[0]->getAffectors().size(), 1u) << "unknown affector tags are ignored";
}

TEST_F(Particles, CreatingAnUnknownOrBrokenEffectLogsAndGivesNothing)
{
    EXPECT_FALSE(g_particles.createEffect("nope"));
    EXPECT_TRUE(lastErrorHas("failed to create effect 'nope': effect type not found"));
    EXPECT_TRUE(g_particles.getEffectsTypes().empty());
    // The import succeeds although no type is called ghost, because the name is looked up only
    // when an effect is created.
    ASSERT_TRUE(importText("broken", "Effect\n  name: broken\n  System\n    Emitter\n      particle-type: ghost\n"));
    EXPECT_FALSE(g_particles.createEffect("broken"));
    EXPECT_TRUE(lastErrorHas("emitter didn't provide a valid particle type"));
    // An effect that fails while being built must not be left in the manager's list.
    EXPECT_TRUE(g_particles.getEffects().empty());
}

TEST_F(Particles, AnEffectNobodyElseHoldsIsDroppedAtTheNextPoll)
{
    ASSERT_TRUE(importText("fx", kEffectFile));
    // Two effects are created and only this one is held here; the result of the second is thrown
    // away, so the manager alone keeps it until the poll.
    auto kept = g_particles.createEffect("burst");
    (void)g_particles.createEffect("burst");
    ASSERT_EQ(g_particles.getEffects().size(), 2u);
    g_particles.poll();
    ASSERT_EQ(g_particles.getEffects().size(), 1u);
    EXPECT_EQ(g_particles.getEffects().front(), kept);
    kept.reset();
    g_particles.poll();
    EXPECT_TRUE(g_particles.getEffects().empty());
}

TEST_F(Particles, FixedStepsCarryTheRemainder)
{
    ASSERT_TRUE(importText("fx", "Particle\n  name: dot\n  duration: 100\n\nEffect\n  name: e\n  System\n    Emitter\n      "
                                 "burst-count: 1\n      particle-type: dot\n"));
    const auto effect = g_particles.createEffect("e");
    ASSERT_TRUE(effect);
    // A reference into the effect's own list, valid as long as the effect lives and the system is
    // not dropped. The particle lifetime of 100 s sees to the latter.
    const auto& system = effect->getSystems().at(0);
    // 10 ms is shorter than one step of 16.6 ms.
    m_clock.setMillis(1010);
    g_particles.poll();
    EXPECT_TRUE(system->getParticles().empty()) << "less than one step: nothing happens";
    m_clock.setMillis(1050);
    g_particles.poll();
    ASSERT_EQ(system->getParticles().size(), 1u);
    // 50 ms holds three steps of 16.6 ms, 49.8 ms in all. The remaining 0.2 ms must count towards
    // the next poll, so the last update time stands at 1.0498 s and not at 1.05 s.
    EXPECT_NEAR(system->getParticles()[0]->getElapsedTime(), 3 * 0.0166f, 1e-5) << "three steps";
    EXPECT_NEAR(system->getLastUpdateTime(), 1.05f - 0.0002f, 2e-5) << "0.0002 s carried";
}

TEST_F(Particles, EmitterBurstsAfterItsDelayEveryHalfSecondUntilItEnds)
{
    ASSERT_TRUE(importText("fx", kEffectFile));
    const auto effect = g_particles.createEffect("burst");
    ASSERT_TRUE(effect);
    const auto& system = effect->getSystems().at(0);
    // Takes milliseconds since the effect's creation and must be called with rising values, since
    // each call advances the same effect.
    const auto countAt = [&](int ms) {
        m_clock.setMillis(1000 + ms);
        g_particles.poll();
        return system->getParticles().size();
    };
    // The sample times lie 10 ms before and 20 ms after a burst is due. A step lasts 16.6 ms, so
    // 20 ms later the step that crosses the mark has surely run: 61 steps make 1.0126 s.
    EXPECT_EQ(countAt(990), 0u);
    EXPECT_EQ(countAt(1020), 1u) << "first burst in the first step after 1 s";
    // The burst origin is the emitter position (radius 0).
    EXPECT_NEAR(system->getParticles()[0]->getPosition().x, 10.f, 0.01f);
    EXPECT_NEAR(system->getParticles()[0]->getPosition().y, 20.f, 0.01f);
    EXPECT_EQ(countAt(1490), 1u);
    EXPECT_EQ(countAt(1520), 2u);
    EXPECT_EQ(countAt(2020), 3u);
    EXPECT_EQ(countAt(2520), 4u);
    EXPECT_EQ(countAt(4000), 4u) << "no bursts after delay + duration";
    // The emitter is removed once it has run out, but the system stays because its particles still
    // live.
    EXPECT_TRUE(system->getEmitters().empty());
}

TEST_F(Particles, SeededGeneratorGivesTheSameEffect)
{
    ASSERT_TRUE(importText("fx", "Particle\n  name: r\n  duration: 100\n\nEffect\n  name: e\n  System\n    Emitter\n      "
                                 "burst-count: 5\n      particle-type: r\n"));
    std::vector<float> runs[2];
    for (auto& run : runs) {
        // Generator and clock are both put back for each run, because the positions depend on the
        // draws and on the number of steps, here six in 100 ms.
        stdext::random_generator().seed(99);
        m_clock.setMillis(1000);
        const auto effect = g_particles.createEffect("e");
        m_clock.setMillis(1100);
        g_particles.poll();
        for (const auto& p : effect->getSystems()[0]->getParticles())
            run.push_back(p->getPosition().x);
    }
    // Guards the comparison below, which two empty runs would also pass.
    ASSERT_EQ(runs[0].size(), 5u);
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(Particles, VelocityKeysSetTheSpeedRange)
{
    // Imports a type with the given velocity keys, emits 200 particles and returns their speeds.
    // Earlier types are cleared first, so no key of a former call lingers.
    const auto speedsOf = [&](const std::string& keys) {
        g_particles.terminate();
        EXPECT_TRUE(importText("v", "Particle\n  name: p\n  duration: 100\n  acceleration: 0\n" + keys +
                                        "\nEffect\n  name: e\n  System\n    Emitter\n      burst-count: 200\n      "
                                        "particle-type: p\n"));
        m_clock.setMillis(1000);
        const auto effect = g_particles.createEffect("e");
        // 17 ms is just over one step, enough for the first burst and no more.
        m_clock.setMillis(1017);
        g_particles.poll();
        std::vector<float> speeds;
        // Directions are random, so the length of the velocity vector is compared and not its
        // parts.
        for (const auto& p : effect->getSystems()[0]->getParticles())
            speeds.push_back(std::hypot(p->getVelocity().x, p->getVelocity().y));
        return speeds;
    };
    for (float s : speedsOf("  velocity: 50"))
        EXPECT_NEAR(s, 50.f, 1e-3);
    // Only the lower end is set; the upper end keeps its default of 64.
    const auto ranged = speedsOf("  min-velocity: 10");
    ASSERT_EQ(ranged.size(), 200u);
    float lo = 1e9f, hi = 0;
    for (float s : ranged) {
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    EXPECT_GE(lo, 10.f - 1e-3);
    EXPECT_LE(hi, 64.f + 1e-3);
    // With 200 draws between 10 and 64, some must land near each end. A range collapsed to one
    // value would pass the two bounds above but not these checks.
    EXPECT_LT(lo, 20.f);
    EXPECT_GT(hi, 50.f);
}

// Builds a particle directly, without file, manager or emitter, at (100, 100) with no
// acceleration, so a test sees only the effect of the arguments it passes.
Particle makeParticle(float duration, Size start, Size final, PointF velocity = {0, 0}, std::vector<Color> colors = {Color::white},
                      std::vector<float> stops = {0.f})
{
    return Particle(PointF(100, 100), start, final, velocity, PointF(0, 0), duration, -1.f, colors, stops, 0, nullptr, nullptr);
}

void stepTo(Particle& p, float elapsed)
{
    // The margin absorbs float error: 30 steps of 0.0166 may add up to slightly less than 0.498,
    // and an exact comparison would then take a 31st step. The second condition ends the loop if
    // the particle finishes earlier.
    while (p.getElapsedTime() < elapsed - 1e-4f && !p.hasFinished())
        p.update();
}

TEST_F(Particles, SizeChangesAtATruncatedRatePerSecond)
{
    auto p = makeParticle(1.f, Size(32, 32), Size(0, 0));
    stepTo(p, 0.498f); // 30 steps
    p.update();        // computed at elapsed 0.498
    // The change is cut to whole pixels: -32 * 0.498 = -15.94 becomes -15, so the width is 17.
    EXPECT_EQ(p.getSize().width(), 32 + int(-32.f * 0.498f));
    auto slow = makeParticle(3.f, Size(32, 32), Size(0, 0));
    stepTo(slow, 0.996f);
    slow.update();
    // Whole-number rate: -10 * 0.996 = -9.96 cuts to -9 and gives 23. An exact rate of -10.67
    // would give -10.62, cut to -10, and so 22, which is how the test tells them apart.
    EXPECT_EQ(slow.getSize().width(), 32 + int(-10.f * 0.996f)) << "-32/3 truncates to -10 per second";
    EXPECT_EQ(slow.getRect().width(), slow.getSize().width());
}

TEST_F(Particles, ColoursBlendBetweenStopsAndEndWithTheLast)
{
    auto single = makeParticle(1.f, Size(4, 4), Size(4, 4), {0, 0}, {Color::red});
    for (int i = 0; i < 50; ++i) {
        single.update();
        ASSERT_EQ(single.getColor(), Color::red);
    }
    auto blend = makeParticle(2.f, Size(4, 4), Size(4, 4), {0, 0}, {Color::red, Color::blue}, {0.f, 1.f});
    stepTo(blend, 0.996f);
    blend.update(); // t = 0.498
    // At t = 0.498 red has fallen to 255 * 0.502 = 128 and blue has risen to 127; the tolerance of
    // 2 covers rounding.
    EXPECT_NEAR(blend.getColor().r(), 128, 2);
    EXPECT_NEAR(blend.getColor().b(), 127, 2);
    EXPECT_EQ(blend.getColor().a(), 255);

    // Repeated stops do not divide by zero.
    auto repeated = makeParticle(1.f, Size(4, 4), Size(4, 4), {0, 0}, {Color::red, Color::red, Color::blue},
                                 {0.5f, 0.5f, 1.f});
    while (!repeated.hasFinished()) {
        repeated.update();
        ASSERT_FALSE(std::isnan(repeated.getColor().rF()));
    }
    // Between the stops 0.5 and 1, blue passes 200 only after t = 0.89, so the blend must have
    // moved beyond the repeated stop.
    EXPECT_GT(repeated.getColor().b(), 200) << "the gradient went on to the last colour";
}

TEST_F(Particles, VelocityFrameHasYUpAndGravityPullsDown)
{
    // Velocity counts y upwards while positions count it downwards, so an upward speed must make
    // the position's y smaller.
    auto up = makeParticle(10.f, Size(2, 2), Size(2, 2), PointF(0, 10));
    up.update();
    up.update();
    EXPECT_LT(up.getPosition().y, 100.f);

    GravityAffector gravity;
    // The node has no keys, so the affector runs on its defaults. It is stepped before use because
    // it acts only while active, which the assertion below confirms.
    gravity.load(ZAMLNode::create("GravityAffector"));
    gravity.update(Particle::STEP);
    gravity.update(Particle::STEP);
    ASSERT_TRUE(gravity.isActive());
    auto falling = makeParticle(10.f, Size(2, 2), Size(2, 2));
    for (int i = 0; i < 30; ++i) {
        // The affector changes the velocity first, and the particle's own update then turns it
        // into movement.
        gravity.updateParticle(falling, Particle::STEP);
        falling.update();
    }
    EXPECT_LT(falling.getVelocity().y, 0.f);
    EXPECT_GT(falling.getPosition().y, 100.f);
    EXPECT_NEAR(falling.getPosition().x, 100.f, 1e-3);

    AttractionAffector attraction;
    attraction.load(ZAMLNode::create("AttractionAffector"));
    attraction.update(Particle::STEP);
    attraction.update(Particle::STEP);
    // Exactly where the particle is: the distance is zero and there is no direction to pull in, so
    // the velocity must come out unchanged and not as NaN. The particle is never stepped, so it
    // stays at (100, 100) for the second pull as well.
    attraction.setPosition(Point(100, 100));
    auto still = makeParticle(10.f, Size(2, 2), Size(2, 2), PointF(3, 4));
    attraction.updateParticle(still, Particle::STEP);
    EXPECT_EQ(still.getVelocity(), PointF(3, 4)) << "attraction at the particle itself does nothing";
    attraction.setPosition(Point(200, 100));
    attraction.updateParticle(still, Particle::STEP);
    EXPECT_GT(still.getVelocity().x, 3.f);
}

TEST_F(Particles, EffectsDrawIntoTheCurrentPoolAndEndWhenEmpty)
{
    ASSERT_TRUE(importText("fx", "Particle\n  name: short\n  duration: 0.1\n  colors: red\n\nEffect\n  name: e\n  "
                                 "System\n    Emitter\n      duration: 0.05\n      burst-count: 3\n      particle-type: short\n"));
    g_drawPool.init(32);
    const auto effect = g_particles.createEffect("e");
    ASSERT_TRUE(effect);
    m_clock.setMillis(1020);
    g_particles.poll();
    ASSERT_EQ(effect->getSystems()[0]->getParticles().size(), 3u);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        g_drawPool.pushTransformMatrix();
        g_drawPool.translate(50, 50);
        effect->render();
        g_drawPool.popTransformMatrix();
    });
    const auto& list = g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
    // The three particles share colour and state, so they end up in one entry of the render list.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].state.color, Color::red);
    // Six vertices are the two triangles of one quad, the least that a drawn particle needs.
    EXPECT_GE(list[0].coords->getVertexCount(), 6);
    // The list above is a reference into the pool, so the pool may go only after the checks.
    g_drawPool.terminate();

    // The test still holds the effect, so it can leave the manager only by finishing: the emitter
    // ends after 0.05 s and the particles live 0.1 s. The limit of 2000 keeps a stuck effect from
    // looping forever.
    for (int ms = 1100; ms < 2000 && !g_particles.getEffects().empty(); ms += 50) {
        m_clock.setMillis(ms);
        g_particles.poll();
    }
    EXPECT_TRUE(g_particles.getEffects().empty()) << "finished systems and then the effect are dropped";
}

// Every numeric key of a file at 0, negative, huge or not a number: the file
// is refused with a line naming it and the key, or its effect gives what the
// rules give, within the live-particle ceiling, and keeps drawing.
TEST_F(Particles, ExtremeValuesAreRefusedOrRunWithinTheCeiling)
{
    // 1e30 fits a float but no integer type; the next string is 3.4e38, just under the largest
    // float. Products of such values can overflow to infinity.
    const std::string huge = "1" + std::string(30, '0');
    const std::string nearFloatLimit = "34" + std::string(37, '0');
    // `value` goes to every key of size, motion and colour, `timing` to the
    // delays and durations.
    struct Case
    {
        std::string name, value, timing, rate, count, integer;
        const char* refusal; // what the log line says, null when accepted
    };
    // Integer keys get the ends of the 32-bit range, since they would overflow first. The last
    // four cases must be refused, two for their burst settings and two for values that are not
    // finite numbers.
    const Case cases[] = {
        {"zero", "0", "0", "0", "0", "0", nullptr},
        {"negative", "-1", "-1", "-1", "-1", "-1", nullptr},
        {"huge", huge, "2", "1000", "5000", "2147483647", nullptr},
        {"huge-negative", "-" + huge, "-" + huge, "1000", "5000", "-2147483648", nullptr},
        {"huge-timing", "1", huge, "1000", "5000", "1", nullptr},
        {"float-limit", nearFloatLimit, "2", "1000", "5000", "2147483647", nullptr},
        {"float-limit-negative", "-" + nearFloatLimit, "-" + nearFloatLimit, "1000", "5000", "-2147483648", nullptr},
        {"rate", "1", "1", "100000000", "32", "1", "burst-rate 100000000 is more than a particle system can draw"},
        {"count", "1", "1", "1", "2147483647", "1", "burst-count 2147483647 is more than a particle system can draw"},
        {"nan", "nan", "1", "1", "1", "1", "failed to cast node value 'nan'"},
        {"infinite", "1", "inf", "1", "1", "1", "failed to cast node value 'inf'"},
    };
    g_drawPool.init(32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& v = c.value;
        const std::string& t = c.timing;
        const std::string& i = c.integer;
        std::string file = "Particle\n  name: p\n";
        for (const char* key : {"position-radius", "position-angle", "velocity", "velocity-angle", "acceleration",
                                "acceleration-angle", "ignore-physics-after"})
            file += std::string("  ") + key + ": " + v + "\n";
        // There is one colour, so exactly one stop is written; any other number would refuse the
        // file for the wrong reason.
        file += "  duration: " + t + "\n  random-size-multiplier: " + v + " " + v + "\n  size: " + i + " " + i +
                "\n  colors: red\n  colors-stops: " + (v == "nan" ? "0" : v) + "\n\n";
        file += "Effect\n  name: e\n  System\n    Emitter\n      position: " + i + " " + i + "\n      duration: " + t +
                "\n      delay: " + t + "\n      burst-rate: " + c.rate + "\n      burst-count: " + c.count +
                "\n      particle-type: p\n";
        file += "    GravityAffector\n      delay: " + t + "\n      duration: " + t + "\n      angle: " + v + "\n      gravity: " + v + "\n";
        file += "    AttractionAffector\n      delay: " + t + "\n      duration: " + t + "\n      position: " + i + " " + i +
                "\n      acceleration: " + v + "\n      velocity-reduction-percent: " + v + "\n      repelish: true\n";
        // Otherwise an error of the case before could satisfy the checks below.
        m_errors.clear();
        const bool imported = importText(c.name, file);
        if (c.refusal) {
            EXPECT_FALSE(imported);
            EXPECT_TRUE(lastErrorHas("could not load particles file /" + c.name + ".zaps")) << testing::PrintToString(m_errors);
            EXPECT_TRUE(lastErrorHas(c.refusal)) << testing::PrintToString(m_errors);
            continue;
        }
        ASSERT_TRUE(imported) << testing::PrintToString(m_errors);
        const auto effect = g_particles.createEffect("e");
        ASSERT_TRUE(effect) << testing::PrintToString(m_errors);
        // Five seconds at sixty frames a second, every frame drawn.
        size_t most = 0;
        for (int frame = 1; frame <= 300; ++frame) {
            // Two steps of 17 ms and one of 16 make 50 ms for three frames, so 300 frames last
            // exactly 5 s.
            m_clock.advanceMillis(frame % 3 ? 17 : 16);
            g_particles.poll();
            g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { effect->render(); });
            for (const auto& system : effect->getSystems()) {
                most = std::max(most, system->getParticles().size());
                for (const auto& particle : system->getParticles()) {
                    const Rect& r = particle->getRect();
                    // Widened to 64 bits before abs and the sum: the magnitude of the lowest int
                    // does not fit an int, and two large edges could overflow when added.
                    ASSERT_LE(std::abs(int64_t(r.left())) + std::abs(int64_t(r.right())), int64_t(8) * MaxParticleCoordinate);
                    ASSERT_LE(std::abs(int64_t(r.top())) + std::abs(int64_t(r.bottom())), int64_t(8) * MaxParticleCoordinate);
                }
            }
        }
        // The peak over the whole run counts, since a burst may exceed the ceiling briefly and
        // shrink again before the end.
        EXPECT_LE(most, ParticleSystem::MaxParticles);
        // Each case uses the names p and e again, so the manager is emptied between them.
        g_particles.terminate();
    }
    g_drawPool.terminate();
}

TEST_F(Particles, TexturedParticlesDrawWithTheirCompositionModeAsAOneShot)
{
    m_dir.write("spark.png", testsupport::solidPng(4, 4, 0xFFFFFFFF));
    ASSERT_TRUE(importText("fx", "Particle\n  name: lit\n  duration: 10\n  texture: /spark\n  composition-mode: addition\n"
                                 "  size: 4 4\n\nEffect\n  name: e\n  System\n    Emitter\n      burst-count: 2\n"
                                 "      particle-type: lit\n"));
    const auto type = g_particles.getParticleType("lit");
    ASSERT_TRUE(type && type->pTexture);
    EXPECT_TRUE(type->pTexture->isSmooth());
    g_drawPool.init(32);
    const auto effect = g_particles.createEffect("e");
    m_clock.setMillis(1020);
    g_particles.poll();
    // The plain rectangle after the effect shows whether the additive mode leaks into later draws.
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        effect->render();
        g_drawPool.addFilledRect(Rect(0, 0, 2, 2));
    });
    const auto& list = g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list.front().state.texture, type->pTexture);
    EXPECT_EQ(list.front().state.compositionMode, 2);
    // One texture coordinate for each vertex; a mismatch would shift the texture or read past the
    // shorter array.
    EXPECT_EQ(list.front().coords->getTextureCoordCount(), list.front().coords->getVertexCount());
    EXPECT_EQ(list.back().state.compositionMode, 0) << "the mode ends with the particle's draw";
    g_drawPool.terminate();
}

} // namespace
