// A creature's server values and the events that report them: health and
// its colours, outfits, speeds and the speed formula, names, directions,
// squares, the blinking shield, the covered flag, texts, lights and the
// looks that make a creature invisible.
#include "game/CreatureTestSupport.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "game/Game.h"
#include "game/Item.h"
#include "game/StaticText.h"
#include "game/AttachedEffect.h"
#include "ui/UIWidget.h"

using namespace creaturetest;

namespace {

// Writes the red, green and blue of a colour as uppercase "#RRGGBB", so that an expectation can
// name a literal and a failure prints something readable. Alpha is left out: two colours that
// differ in alpha alone compare equal here.
std::string hex(const Color& color)
{
    // Room for '#', six digits and the terminator. That is exact as long as a channel prints as
    // two digits, which holds for 0 to 255; a longer text would be cut by snprintf.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", color.r(), color.g(), color.b());
    return text;
}

// Adds nothing to the base and gives these cases their own group name. The base's SetUp loads the
// thing types and sets the clock by hand before a case, and its TearDown stops the creatures that
// came from make().
class CreatureValues : public CreatureWorld
{
};

} // namespace

TEST_F(CreatureValues, HealthChangesFireOnceWithTheirColourAndZeroIsADeath)
{
    const CreaturePtr creature = make();
    // A creature whose health was not yet reported holds 101, above full. The first report
    // therefore counts as a change even when it is 100, and until then the creature is neither
    // dead nor at full health.
    EXPECT_EQ(creature->getHealthPercent(), 101);
    EXPECT_FALSE(creature->isDead());
    EXPECT_FALSE(creature->isFullHealth());
    listen(creature, { "onHealthPercentChange", "onDeath" });

    creature->setHealthPercent(100);
    // The new value comes first, the old one second.
    EXPECT_EQ(takeEvents(), (Events{ "onHealthPercentChange(100,101)" }));
    EXPECT_EQ(hex(creature->getInformationColor()), "#00BC00");
    EXPECT_TRUE(creature->isFullHealth());

    creature->setHealthPercent(100);
    EXPECT_TRUE(takeEvents().empty());

    creature->setHealthPercent(0);
    // The order matters to the handlers: the health change is reported before the death it causes.
    EXPECT_EQ(takeEvents(), (Events{ "onHealthPercentChange(0,100)", "onDeath()" }));
    EXPECT_TRUE(creature->isDead());
}

TEST_F(CreatureValues, HealthColourFollowsTheThresholds)
{
    // The rows stand in pairs on both sides of a threshold: 93 and 92, 61 and 60, 31 and 30, 9 and
    // 8, 4 and 3. The last colour also covers 0.
    const struct
    {
        uint8_t percent;
        const char* colour;
    } cases[] = {
        { 100, "#00BC00" }, { 93, "#00BC00" }, { 92, "#50A150" }, { 61, "#50A150" }, { 60, "#A1A100" },
        { 31, "#A1A100" },  { 30, "#BF0A0A" }, { 9, "#BF0A0A" },  { 8, "#910F0F" },  { 4, "#910F0F" },
        { 3, "#850C0C" },   { 1, "#850C0C" },  { 0, "#850C0C" },
    };
    const CreaturePtr creature = make();
    for (const auto& c : cases) {
        // Starts from a value other than the one under test, so that the next call is a real
        // change: 99 before 100, and 100 before the rest. The case for 92 thus goes from 100 to 92
        // and does not lean on the row before it.
        creature->setHealthPercent(c.percent == 100 ? 99 : 100);
        creature->setHealthPercent(c.percent);
        EXPECT_EQ(hex(creature->getInformationColor()), c.colour) << int(c.percent);
    }
}

TEST_F(CreatureValues, AnIdenticalOutfitFiresNothingAndAChangeFiresWithBothOutfits)
{
    const CreaturePtr creature = make();
    listen(creature, { "onOutfitChange" });

    // The same look as the scripts pass it: no category, resolved on wearing.
    Outfit same;
    same.setId(types::Outfit);
    creature->setOutfit(same);
    // make() has already dressed the creature in this outfit, without mount or addons, and
    // listen() came after that, so an event here could come from these two calls alone.
    creature->setOutfit(creatureOutfit(types::Outfit));
    EXPECT_TRUE(takeEvents().empty());

    creature->setOutfit(creatureOutfit(types::EightPhases));
    // New outfit first, then the old. The fixture's recorder prints "outfit" and the type number,
    // so 3 is EightPhases and 1 is Outfit.
    EXPECT_EQ(takeEvents(), (Events{ "onOutfitChange(outfit3,outfit1)" }));
    EXPECT_EQ(creature->getClientId(), types::EightPhases);
    EXPECT_EQ(creature->getThingType()->getId(), types::EightPhases);

    Outfit headChange = creatureOutfit(types::EightPhases);
    headChange.setHead(94);
    creature->setOutfit(headChange);
    // Both sides print the same type because the head colour is all that differs. The event shows
    // that the comparison covers colours too and not just the type.
    EXPECT_EQ(takeEvents(), (Events{ "onOutfitChange(outfit3,outfit3)" }));
    EXPECT_EQ(hex(creature->getOutfit().getHeadColor()), "#FF0000");
}

TEST_F(CreatureValues, WornOutfitsResolveTheirCategoryAndTheFixedPartsOfTheShaderFeature)
{
    const CreaturePtr creature = make();
    Outfit item;
    // With the aux id set and no category given, the creature takes the look for an item when it
    // puts it on.
    item.setAuxId(types::Ground150);
    creature->setOutfit(item);
    EXPECT_EQ(creature->getOutfit().getCategory(), ThingCategoryItem);
    EXPECT_EQ(creature->getThingType()->getCategory(), ThingCategoryItem);
    EXPECT_EQ(creature->getDisplacement(), Point(0, 0));

    creature->setOutfit(invisibleOutfit());
    // The effect look is drawn with an offset of its own, where the item look before it had none.
    EXPECT_EQ(creature->getDisplacement(), Point(8, 8));

    // Has to be on before the outfit is worn, since the fixed parts are filled in at that moment.
    g_game.enableFeature(Zan::GameWingsAurasEffectsShaders);
    Outfit dressed = creatureOutfit(types::Outfit);
    dressed.setWings(3);
    dressed.setAura(4);
    dressed.setEffect(5);
    dressed.setShader("Glow");
    creature->setOutfit(dressed);
    const Outfit& worn = creature->getOutfit();
    EXPECT_EQ(worn.getWings(), 0);
    EXPECT_EQ(worn.getAura(), 0);
    EXPECT_EQ(worn.getEffect(), 0);
    EXPECT_EQ(worn.getShader(), "Outfit - Default");
    listen(creature, { "onOutfitChange" });
    // The passed outfit still carries 3, 4, 5 and "Glow" while the worn one has 0, 0, 0 and the
    // default shader. Silence means the incoming outfit gets its fixed parts before it is
    // compared; comparing it raw would report a change on every repeat.
    creature->setOutfit(dressed);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(CreatureValues, AMountedOutfitUsesTheMountedPatternRow)
{
    const CreaturePtr creature = make(creatureOutfit(types::Outfit, types::Mount));
    EXPECT_EQ(creature->getPatternZ(), 1);
    // Taking the mount off has to bring the row back to 0, or the rider would keep its mounted
    // sprites.
    creature->setOutfit(creatureOutfit(types::Outfit));
    EXPECT_EQ(creature->getPatternZ(), 0);
    // A type without a mounted row stays on row 0.
    creature->setOutfit(creatureOutfit(types::Mount, types::Mount));
    EXPECT_EQ(creature->getPatternZ(), 0);
}

TEST_F(CreatureValues, SpeedFormulaGivesTheStepSpeedWithinItsRange)
{
    g_game.enableFeature(Zan::GameSpeedFormula);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        // The result is floor(a ln(speed + b) + c + 0.5), kept within 1 to 65535, if twice the
        // speed is above -b, and 1 otherwise. For the first row ln 230 is about 5.438, so 543.8 -
        // 300 + 0.5 gives 244. A result that is not a number ends at 1, as with speed 151 and b =
        // -300.
        double a, b, c;
        uint16_t speed;
        uint16_t step;
    } cases[] = {
        { 100, 10, -300, 220, 244 },   // floor(100 ln 230 - 300 + 0.5)
        { 100, -300, -300, 100, 1 },   // 2 x 100 is not above 300
        { 100, -300, -300, 151, 1 },   // the logarithm of -149
        { 100, -300, -300, 301, 1 },   // floor(100 ln 1 - 300 + 0.5): below 1
        { 1e300, 10, 1, 220, 65535 },  // huge
        { inf, 10, 1, 220, 65535 },
        { -inf, 10, 1, 220, 1 },
        { nan, 10, 1, 220, 1 },
        { 100, 10, nan, 220, 1 },
    };
    for (const auto& c : cases) {
        g_game.setSpeedFormula({ c.a, c.b, c.c });
        // The creature starts at speed 0 with the formula already set, so the next call is a
        // change of speed made under this row's coefficients.
        const CreaturePtr creature = make<Creature>(creatureOutfit(types::Outfit), 0);
        creature->setSpeed(c.speed);
        EXPECT_EQ(creature->getCalculatedStepSpeed(), c.step) << c.a << " " << c.b << " " << c.c << " " << c.speed;
    }

    // Without the feature, or with a coefficient of 0, the formula is off.
    g_game.setSpeedFormula({ 100, 0, -300 });
    const CreaturePtr off = make<Creature>(creatureOutfit(types::Outfit), 0);
    off->setSpeed(220);
    // The feature is still on here, so the 0 for b is what turns the formula off. The answer is 0
    // and not the lower bound 1, which keeps "no formula" apart from "very slow".
    EXPECT_EQ(off->getCalculatedStepSpeed(), 0);
}

TEST_F(CreatureValues, SpeedsAndNamesFireOnlyWhenTheyChange)
{
    // Speed 0 instead of make()'s default of 220; otherwise setting 220 below would change nothing
    // and fire nothing.
    const CreaturePtr creature = make<Creature>(creatureOutfit(types::Outfit), 0);
    listen(creature, { "onSpeedChange", "onBaseSpeedChange", "onChangeName" });
    creature->setSpeed(220);
    creature->setSpeed(220);
    creature->setBaseSpeed(110);
    creature->setBaseSpeed(110);
    creature->setName("Rat");
    creature->setName("Rat");
    // Six calls leave three events, with the new value before the old. The old name was empty,
    // hence nothing after the comma.
    EXPECT_EQ(takeEvents(), (Events{ "onSpeedChange(220,0)", "onBaseSpeedChange(110,0)", "onChangeName(Rat,)" }));
    EXPECT_EQ(creature->getName(), "Rat");
}

TEST_F(CreatureValues, DirectionsTurnTheSpritesWithDiagonalsFacingEastOrWest)
{
    const struct
    {
        // The sprite columns run north 0, east 1, south 2, west 3. A diagonal borrows the column
        // of its east or west half, so NorthWest uses 3.
        Zan::Direction direction;
        uint8_t patternX;
    } cases[] = {
        { Zan::North, 0 },     { Zan::East, 1 },      { Zan::South, 2 },     { Zan::West, 3 },
        { Zan::NorthEast, 1 }, { Zan::SouthEast, 1 }, { Zan::SouthWest, 3 }, { Zan::NorthWest, 3 },
    };
    const CreaturePtr creature = make();
    EXPECT_EQ(creature->getDirection(), Zan::South);
    for (const auto& c : cases) {
        creature->setDirection(c.direction);
        EXPECT_EQ(creature->getDirection(), c.direction);
        EXPECT_EQ(creature->getPatternX(), c.patternX) << int(c.direction);
    }
    creature->setDirection(Zan::InvalidDirection);
    // An invalid direction is ignored and the last valid one stays. That is the final row of the
    // table, so reordering the rows changes this expectation.
    EXPECT_EQ(creature->getDirection(), Zan::NorthWest);
}

TEST_F(CreatureValues, InvisibilityIsAnEffectLookOfThirteenThatOnlyPlayersSee)
{
    const CreaturePtr monster = make<Monster>(invisibleOutfit());
    const CreaturePtr npc = make<Npc>(invisibleOutfit());
    const CreaturePtr player = make<Player>(invisibleOutfit());
    for (const CreaturePtr& creature : { monster, npc, player })
        EXPECT_TRUE(creature->isInvisible());
    // All three are invisible, yet the player can still be seen: the two questions are separate,
    // and the answer to the second depends on the kind of creature.
    EXPECT_FALSE(monster->canBeSeen());
    EXPECT_FALSE(npc->canBeSeen());
    EXPECT_TRUE(player->canBeSeen());

    // Thirteen as an item or creature look is no invisibility.
    Outfit item;
    item.setCategory(ThingCategoryItem);
    // The same number as in the effect look above; the category alone makes the difference.
    item.setAuxId(types::Invisible);
    monster->setOutfit(item);
    EXPECT_FALSE(monster->isInvisible());
    EXPECT_TRUE(monster->canBeSeen());
}

TEST_F(CreatureValues, TheTimedSquareHidesAfterTheVolatileDuration)
{
    const CreaturePtr creature = make();
    creature->addTimedSquare(0);
    EXPECT_TRUE(creature->isTimedSquareVisible());
    // Colour 0 was asked for and colour 1 is shown in its place.
    EXPECT_EQ(creature->getTimedSquareColor(), Color::from8bit(1));
    // advance() runs the dispatcher at every millisecond, so the end is checked exactly: still
    // visible one millisecond before the duration is over, hidden on the next.
    advance(g_gameConfig.getVolatileSquareDuration() - 1);
    EXPECT_TRUE(creature->isTimedSquareVisible());
    advance(1);
    EXPECT_FALSE(creature->isTimedSquareVisible());

    creature->showStaticSquare(Color::red);
    creature->hideStaticSquare();
    EXPECT_FALSE(creature->isStaticSquareVisible());
    // Hiding turns off the visibility and keeps the colour.
    EXPECT_EQ(creature->getStaticSquareColor(), Color::red);
}

TEST_F(CreatureValues, ABlinkingShieldAlternatesAndStopsShownWhenTheBlinkEnds)
{
    const CreaturePtr creature = make();
    creature->setShield(3);
    creature->setShieldTexture("/no/such/shield", true);
    EXPECT_TRUE(creature->isShieldShown());
    const int ticks = g_gameConfig.getShieldBlinkTicks();
    // The blink starts from shown, so the first tick hides the shield and four ticks end on shown
    // again.
    for (bool shown : { false, true, false, true }) {
        advance(ticks);
        EXPECT_EQ(creature->isShieldShown(), shown);
    }
    // One more tick leaves the shield hidden, so that ending the blink has something to put right.
    advance(ticks);
    ASSERT_FALSE(creature->isShieldShown());
    creature->setShieldTexture("/no/such/shield", false);
    EXPECT_TRUE(creature->isShieldShown());
    // An odd number of ticks on purpose: a toggle still running would go hidden, shown, hidden and
    // be caught by the check below, while two ticks would hide it.
    advance(ticks * 3);
    EXPECT_TRUE(creature->isShieldShown());
}

TEST_F(CreatureValues, CoveredChangesReachTheScriptsOnTheNextPass)
{
    const CreaturePtr creature = make();
    listen(creature, { "onCovered" });
    creature->setCovered(true);
    creature->setCovered(true);
    EXPECT_TRUE(creature->isCovered());
    EXPECT_TRUE(takeEvents().empty());
    // The flag changes at once, but its event waits for the dispatcher. The two calls above arrive
    // as a single event.
    pass();
    EXPECT_EQ(takeEvents(), (Events{ "onCovered(true,false)" }));
}

TEST_F(CreatureValues, WalkAnimationBlockersCountUpAndDown)
{
    const CreaturePtr creature = make();
    creature->setDisableWalkAnimation(true);
    creature->setDisableWalkAnimation(true);
    creature->setDisableWalkAnimation(false);
    // Two blocks need two releases: after one release the animation is still off, so independent
    // blockers do not cancel each other.
    EXPECT_TRUE(creature->isDisabledWalkAnimation());
    creature->setDisableWalkAnimation(false);
    EXPECT_FALSE(creature->isDisabledWalkAnimation());
    // A release with no block left is harmless to the state: the animation stays enabled.
    creature->setDisableWalkAnimation(false);
    EXPECT_FALSE(creature->isDisabledWalkAnimation());
}

TEST_F(CreatureValues, TextIsMadeOnFirstUseAndClearedToEmpty)
{
    const CreaturePtr creature = make();
    EXPECT_EQ(creature->getText(), "");
    creature->clearText();
    // The text object exists by now although no words were set, so callers can use it after
    // clearing.
    ASSERT_NE(creature->getStaticText(), nullptr);
    EXPECT_EQ(creature->getText(), "");
    creature->setText("hello", Color::red);
    EXPECT_EQ(creature->getText(), "hello");
    EXPECT_EQ(creature->getStaticText()->getColor(), Color::red);
}

TEST_F(CreatureValues, OwnLightWinsOnlyWithAColourAndAtLeastTheTypesIntensity)
{
    const CreaturePtr creature = make();
    EXPECT_FALSE(creature->hasLight());
    creature->setLight({ 3, 0 });
    // Light is written as intensity, then colour. Intensity 3 with colour 0 does not count as a
    // light of its own, so the type's { 0, 215 } answers, and its intensity of 0 means no light.
    EXPECT_EQ(creature->getLight(), (Light{ 0, 215 }));
    EXPECT_FALSE(creature->hasLight());
    creature->setLight({ 3, 100 });
    // Colour 100 is not 0, and intensity 3 is at least the type's 0, so the creature's own light
    // wins.
    EXPECT_EQ(creature->getLight(), (Light{ 3, 100 }));
    EXPECT_TRUE(creature->hasLight());
}

TEST_F(CreatureValues, ATransformingEffectLendsItsLookUntilDetached)
{
    const CreaturePtr creature = make();
    listen(creature, { "onOutfitChange" });
    const AttachedEffectPtr transform = AttachedEffect::create(types::Still, ThingCategoryCreature);
    ASSERT_NE(transform, nullptr);
    transform->setTransform(true);
    creature->attachEffect(transform);
    // The borrowed look is read after a pass of the dispatcher; the detach further down is checked
    // without one.
    pass();
    EXPECT_EQ(creature->getOutfit().getId(), types::Still);
    EXPECT_TRUE(creature->getOutfit().isTemporary());
    EXPECT_EQ(takeEvents(), (Events{ "onOutfitChange(outfit4,outfit1)" }));

    // A second one finds the look borrowed already and leaves it.
    const AttachedEffectPtr other = AttachedEffect::create(types::EightPhases, ThingCategoryCreature);
    other->setTransform(true);
    creature->attachEffect(other);
    pass();
    EXPECT_EQ(creature->getOutfit().getId(), types::Still);
    EXPECT_TRUE(takeEvents().empty());

    EXPECT_TRUE(creature->detachEffect(transform));
    // The second transforming effect is still attached, yet the creature returns to its own outfit
    // and does not move on to the look of EightPhases.
    EXPECT_EQ(creature->getOutfit().getId(), types::Outfit);
    EXPECT_FALSE(creature->getOutfit().isTemporary());
    EXPECT_EQ(takeEvents(), (Events{ "onOutfitChange(outfit1,outfit4)" }));
}

TEST_F(CreatureValues, EffectsThatStopTheWalkAnimationAreCountedAndLooksTurnWithTheCreature)
{
    const CreaturePtr creature = make();
    creature->setDirection(Zan::NorthEast);
    const AttachedEffectPtr still = AttachedEffect::create(types::Mount, ThingCategoryCreature);
    still->setDisableWalkAnimation(true);
    creature->attachEffect(still);
    EXPECT_TRUE(creature->isDisabledWalkAnimation());
    // The effect takes the creature's facing when it is attached, with the diagonal already
    // reduced to east; later turns are passed on in the same way.
    EXPECT_EQ(still->getDirection(), Zan::East);
    creature->setDirection(Zan::SouthWest);
    EXPECT_EQ(still->getDirection(), Zan::West);

    // An effect look does not turn.
    const AttachedEffectPtr sparkle = AttachedEffect::create(1, ThingCategoryEffect);
    creature->attachEffect(sparkle);
    creature->setDirection(Zan::South);
    EXPECT_EQ(sparkle->getDirection(), Zan::North);
    EXPECT_EQ(still->getDirection(), Zan::South);

    EXPECT_TRUE(creature->detachEffect(still));
    // Detaching gives back the block this effect held. The other effect is still attached and
    // holds none.
    EXPECT_FALSE(creature->isDisabledWalkAnimation());
}

TEST_F(CreatureValues, AnInformationWidgetIsPlacedByTheMapUntilReplacedOrTheCreatureGoes)
{
    auto creature = make();
    const UIWidgetPtr first = std::make_shared<UIWidget>();
    // Set so that the check below can see the attachment take it away: the map places this widget,
    // and dragging would work against that.
    first->setDraggable(true);
    creature->setWidgetInformation(first);
    EXPECT_EQ(creature->getWidgetInformation(), first);
    EXPECT_TRUE(g_map.isWidgetAttached(first));
    EXPECT_FALSE(first->isDraggable());

    // The same widget again changes nothing; another replaces and ends it.
    creature->setWidgetInformation(first);
    EXPECT_FALSE(first->isDestroyed());
    const UIWidgetPtr second = std::make_shared<UIWidget>();
    creature->setWidgetInformation(second);
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_FALSE(g_map.isWidgetAttached(first));
    EXPECT_TRUE(g_map.isWidgetAttached(second));

    // Cleared, the creature holds none and the map drops the old one.
    creature->setWidgetInformation(nullptr);
    EXPECT_EQ(creature->getWidgetInformation(), nullptr);
    EXPECT_TRUE(second->isDestroyed());
    EXPECT_FALSE(g_map.isWidgetAttached(second));

    // The map holds the owner of what it places: its clean ends both.
    auto lone = std::make_shared<Creature>();
    const UIWidgetPtr third = std::make_shared<UIWidget>();
    lone->setWidgetInformation(third);
    EXPECT_TRUE(g_map.isWidgetAttached(third));
    // This creature was not made through make(), whose list would keep it alive until TearDown.
    // Once the local pointer is reset, the map's hold is what keeps it, and the weak pointer shows
    // when that ends.
    const std::weak_ptr<Creature> held = lone;
    lone.reset();
    g_map.clean();
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(third->isDestroyed());
    EXPECT_FALSE(g_map.isWidgetAttached(third));
}
