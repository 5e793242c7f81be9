// Creatures drawn into the draw pools, checked as the rectangles the pools
// recorded: the body with its colour masks, addons, mount, overlays, squares,
// bounce and jump; the looks that hide a creature; and the name, bars and
// icons above it.
#include "game/CreatureTestSupport.h"

#include <algorithm>
#include <optional>
#include <set>

#include "app/GraphicalApplication.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FontManager.h"
#include "graphics/TextureManager.h"
#include "map/MapView.h"
#include "ui/UIWidget.h"
#include "support/GraphicsFixtures.h"
#include "support/PngBuilder.h"
#include "support/RecordedDraws.h"
#include "support/TestFonts.h"

using namespace creaturetest;
using testsupport::RecordedRect;

namespace {

// Used both as the target and the source rectangle in drawInfo, so the information is placed
// without any stretching between map and screen.
const Rect View(0, 0, 480, 352);

// The creature is drawn inside a recorded frame of one draw pool, and the tests compare the
// rectangles that come back. Fonts, textures, configuration, pools and features are globals, so
// whatever a test changes there has to be put back before the next one.
class CreatureDrawing : public CreatureWorld
{
protected:
    void SetUp() override
    {
        CreatureWorld::SetUp();
        ASSERT_TRUE(loadSprites());
        // The fonts have to be imported before loadFonts, which looks up the name "plain" from the
        // setup file; the check below catches a font that was not found.
        ASSERT_TRUE(testsupport::importTestFonts(m_dir));
        write("data/setup.zaml", "font\n  creature-text: plain\n");
        g_gameConfig.init();
        g_gameConfig.loadFonts();
        ASSERT_NE(g_gameConfig.getCreatureNameFont(), nullptr);
        groundArea(95, 95, 105, 105);
        g_drawPool.init(32);
        // A whole number of seconds: the test of the marked silhouette expects its blink to be at
        // the strongest point of its period.
        clock.setMillis(200000);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: pools, configuration, fonts and textures, and the
        // world last.
        g_drawPool.terminate();
        g_gameConfig.terminate();
        g_fonts.clearFonts();
        g_textures.terminate();
        CreatureWorld::TearDown();
    }

    static std::vector<RecordedRect> recordBody(const CreaturePtr& creature, const Point& dest = Point(64, 64))
    {
        // Needs no place on the map: the body is drawn at `dest` whatever the creature's position.
        return testsupport::recordFrame(DrawPoolType::MAP, [&] { creature->draw(dest, true, nullptr); });
    }

    // The map view's information of a view of 480 x 352 whose camera is at
    // the creature.
    static MapDrawInfo drawInfo()
    {
        // The camera is at Origin, so creatures placed there are inside the drawn range; one
        // placed too far away shows no information at all.
        MapDrawInfo info;
        info.rect = View;
        info.srcRect = View;
        info.camera = Origin;
        info.awareRange = g_map.getAwareRange();
        return info;
    }

    static std::vector<RecordedRect> recordInformation(const CreaturePtr& creature, const Point& dest, uint32_t flags)
    {
        // `dest` alone decides where on the screen the information goes, while the creature's map
        // position decides whether it shows.
        return testsupport::recordFrame(DrawPoolType::CREATURE_INFORMATION,
                                        [&] { creature->drawInformation(drawInfo(), dest, flags); });
    }

    using Bars = std::vector<std::pair<Rect, Color>>;
    // The filled rectangles, in order, and the bounds of the name's glyphs.
    static Bars filled(const std::vector<RecordedRect>& rects)
    {
        Bars result;
        // Bars are drawn without a texture, which tells them from glyphs and icons.
        for (const RecordedRect& r : rects)
            if (!r.texture)
                result.emplace_back(r.dest, r.color);
        return result;
    }
    static Rect nameBounds(const std::vector<RecordedRect>& rects)
    {
        // Starts out invalid, so the first glyph replaces it rather than being united with it, and
        // a result still invalid means no name was drawn. Glyphs are known by the font's texture,
        // so a creature text in the same font would be counted as well.
        Rect bounds;
        const TexturePtr font = g_gameConfig.getCreatureNameFont()->getTexture();
        for (const RecordedRect& r : rects)
            if (r.texture == font)
                bounds = bounds.isValid() ? bounds.united(r.dest) : r.dest;
        return bounds;
    }

    static std::vector<Rect> dests(const std::vector<RecordedRect>& rects)
    {
        std::vector<Rect> result;
        for (const RecordedRect& r : rects)
            result.push_back(r.dest);
        return result;
    }
};

// `addons` is a set of bits: 1 is the first addon, 2 the second, 3 both. The parameters come in
// the opposite order to creatureOutfit, which takes the mount before the addons.
Outfit colouredOutfit(uint8_t addons = 0, uint16_t mount = 0)
{
    Outfit outfit = creatureOutfit(types::Outfit, mount, addons);
    outfit.setHead(94);
    outfit.setBody(132);
    outfit.setLegs(19);
    outfit.setFeet(1);
    return outfit;
}

} // namespace

// A drawn row is the template plus four masks, five rectangles. One addon makes 2 * 5 = 10, both
// make 3 * 5 = 15, and a mount adds a single rectangle without masks: 5 + 1 = 6.
TEST_F(CreatureDrawing, TheBodyCarriesItsColourMasksAddonRowsAndMount)
{
    const struct
    {
        const char* what;
        Outfit outfit;
        bool colours;
        size_t rects;
    } cases[] = {
        { "the template and its four masks", colouredOutfit(), true, 5 },
        { "the bare template", colouredOutfit(), false, 1 },
        { "one addon row more", colouredOutfit(1), true, 10 },
        { "both addon rows", colouredOutfit(3), true, 15 },
        { "only the second addon", colouredOutfit(2), true, 10 },
        { "mounted", colouredOutfit(0, types::Mount), true, 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CreaturePtr creature = make(c.outfit);
        creature->setDrawOutfitColor(c.colours);
        const std::vector<RecordedRect> rects = recordBody(creature);
        ASSERT_EQ(rects.size(), c.rects);
        const bool mounted = c.outfit.getMount() != 0;
        // The mount is recorded before its rider, which moves the rider's template and masks up by
        // one index.
        const size_t first = mounted ? 1 : 0;
        EXPECT_EQ(rects[first].dest, Rect(64, 64, 32, 32));
        EXPECT_EQ(rects[first].color, Color::white);
        if (c.colours) {
            const Outfit& worn = creature->getOutfit();
            // A mask's rectangle is just the 16-pixel quarter it colours, not the whole sprite:
            // head top left, body top right, legs bottom left, feet bottom right.
            EXPECT_EQ(rects[first + 1].dest, Rect(64, 64, 16, 16));
            EXPECT_EQ(rects[first + 1].color, worn.getHeadColor());
            EXPECT_EQ(rects[first + 2].dest, Rect(80, 64, 16, 16));
            EXPECT_EQ(rects[first + 2].color, worn.getBodyColor());
            EXPECT_EQ(rects[first + 3].dest, Rect(64, 80, 16, 16));
            EXPECT_EQ(rects[first + 3].color, worn.getLegsColor());
            EXPECT_EQ(rects[first + 4].dest, Rect(80, 80, 16, 16));
            EXPECT_EQ(rects[first + 4].color, worn.getFeetColor());
        }
        if (mounted) {
            EXPECT_EQ(rects[0].texture, g_things.getThingType(types::Mount, ThingCategoryCreature)->getTexture(0));
        }
    }
}

TEST_F(CreatureDrawing, AMarkedCreatureIsDrawnAgainAsASilhouetteInTheBlinkingColour)
{
    const CreaturePtr creature = make(colouredOutfit());
    creature->setMarked("#ff0000");
    const std::vector<RecordedRect> rects = recordBody(creature);
    // The template, its four masks and one silhouette, which comes last so that it lies over the
    // picture.
    ASSERT_EQ(rects.size(), 6u);
    const RecordedRect& overlay = rects.back();
    EXPECT_EQ(overlay.dest, Rect(64, 64, 32, 32));
    EXPECT_EQ(overlay.color.r(), 255);
    EXPECT_EQ(overlay.color.g(), 0);
    // The clock ends in 000: the blink is at its strongest.
    EXPECT_FLOAT_EQ(overlay.color.aF(), 0.6f);

    // A mark and a highlight together still give one silhouette: 5 + 1 rectangles, not 5 + 2.
    creature->setMarked("white");
    creature->setHighlight("#00ff00");
    EXPECT_EQ(recordBody(creature).size(), 6u);
}

TEST_F(CreatureDrawing, OffsetsOfWalkBounceJumpAndScaleMoveTheBody)
{
    const struct
    {
        const char* what;
        std::function<void(const CreaturePtr&)> setUp;
        float poolScale;
        // The expected place of a body drawn at (64, 64). Heights lift it up and to the left
        // alike: a bounce of height 10 starts 5 pixels away (59), a minimum of 3 adds to that (64
        // - 3 - 5 = 56), and the top of a jump of 30 gives 34. Half a step east leaves 16 of 32
        // pixels to go, so x is 48.
        Rect body;
    } cases[] = {
        { "at rest", [](const CreaturePtr&) {}, 1.f, Rect(64, 64, 32, 32) },
        { "bouncing, at the start of a period", [](const CreaturePtr& c) { c->setBounce(0, 10, 1000); }, 1.f,
          Rect(59, 59, 32, 32) },
        { "bouncing, half a period on",
          [this](const CreaturePtr& c) {
              c->setBounce(0, 10, 1000);
              // Moving the clock is enough here, as the bounce depends on the time at which the
              // creature is drawn.
              clock.advanceMillis(500);
          },
          1.f, Rect(64, 64, 32, 32) },
        { "bouncing from a minimum height", [](const CreaturePtr& c) { c->setBounce(3, 10, 1000); }, 1.f,
          Rect(56, 56, 32, 32) },
        { "at the top of a jump",
          [this](const CreaturePtr& c) {
              c->jump(30, 1000);
              advance(500);
          },
          1.f, Rect(34, 34, 32, 32) },
        { "half a step east",
          [this](const CreaturePtr& c) {
              c->setCameraFollowing(true);
              c->walk(Origin.translatedToDirection(Zan::West), Origin);
              advance(350);
          },
          1.f, Rect(48, 64, 32, 32) },
        { "in a pool scaled twice", [](const CreaturePtr&) {}, 2.f, Rect(64, 64, 64, 64) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same multiple of 1000 ms, so that "the start of a period" is
        // true for the bounce whatever time earlier cases used up.
        clock.setMillis(300000);
        const CreaturePtr creature = make();
        place(creature, Origin);
        // Without colours the body is a single rectangle, whose place is then the whole result.
        creature->setDrawOutfitColor(false);
        c.setUp(creature);
        const std::vector<RecordedRect> rects = testsupport::recordFrame(DrawPoolType::MAP, [&] {
            // Set in each frame, also to 1, so no case inherits the scale of another. The scale
            // enlarges the sprite from 32 to 64 pixels but leaves the given point where it is.
            g_drawPool.setScaleFactor(c.poolScale);
            creature->draw(Point(64, 64), true, nullptr);
        });
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0].dest, c.body);
        // One case ends in the middle of a step, so the walk is stopped before the creature leaves
        // the map.
        creature->stopWalk();
        g_map.removeThing(creature);
    }
}

TEST_F(CreatureDrawing, SquaresAreOutlinedAroundTheCreature)
{
    const CreaturePtr creature = make();
    creature->setDrawOutfitColor(false);
    // The timed square is recorded first as rectangles 0 to 3, the static one as 4 to 7 and the
    // body as 8. The checks below rely on that order.
    creature->addTimedSquare(180);
    creature->showStaticSquare(Color::blue);
    const std::vector<RecordedRect> rects = recordBody(creature);
    // Four sides each, then the body.
    ASSERT_EQ(rects.size(), 9u);
    // Uniting the four sides gives a square's outer edge. The timed one is set in by 2 pixels on
    // each side, 64 + 2 = 66 and 32 - 4 = 28, so it fits inside the static one, which follows the
    // sprite's border.
    Rect timed = rects[0].dest, fixed = rects[4].dest;
    for (int i = 1; i < 4; ++i) {
        timed = timed.united(rects[size_t(i)].dest);
        fixed = fixed.united(rects[size_t(4 + i)].dest);
        EXPECT_EQ(rects[size_t(i)].color, Color::from8bit(180));
        EXPECT_EQ(rects[size_t(4 + i)].color, Color::blue);
    }
    EXPECT_EQ(timed, Rect(66, 66, 28, 28));
    EXPECT_EQ(fixed, Rect(64, 64, 32, 32));
}

TEST_F(CreatureDrawing, TheExactSizeCoversEveryDrawnLayerAndIsNeverBelowASprite)
{
    const CreaturePtr creature = make(colouredOutfit());
    EXPECT_EQ(creature->getExactSize(), 32);
    // Wearing a new outfit must give a size for that outfit. Both addon rows lie within the same
    // 32 pixels, so the result stays equal.
    creature->setOutfit(colouredOutfit(3));
    EXPECT_EQ(creature->getExactSize(), 32);
}

namespace {

// One call of the light adder, kept so that the test can compare the centre and the light that
// drawLight asked for.
struct LightRecord
{
    Point centre;
    Light light;
};
// At file level because the adder is a lambda without captures. It is emptied at the start of each
// case.
std::vector<LightRecord> s_lights;

} // namespace

TEST_F(CreatureDrawing, LightsComeFromTheCreatureAndThePlayerAlwaysSeesALittle)
{
    // Replaces the real adder, so no light is rendered and the requests are just written down.
    ThingType::setLightSourceAdder([](LightView&, const Point& centre, const Light& light) { s_lights.push_back({ centre, light }); });
    int marker = 0;
    // The adder above ignores its view, so any address that is not null serves. Nothing on this
    // path may read through it.
    LightView* view = reinterpret_cast<LightView*>(&marker);
    const struct
    {
        const char* what;
        bool local;
        Light own;
        uint8_t floor;
        // A creature whose intensity is 0 adds nothing, but the local player is raised to
        // intensity 2 with colour 215, whatever colour its dark light had. Its own light of
        // intensity 6 is kept as it is.
        std::vector<Light> lights;
    } cases[] = {
        { "a creature without light", false, Light{ 0, 215 }, 7, {} },
        { "a creature with its own", false, Light{ 5, 100 }, 7, { Light{ 5, 100 } } },
        { "the player in the dark", true, Light{ 0, 0 }, 7, { Light{ 2, 215 } } },
        { "the player underground", true, Light{ 0, 230 }, 8, { Light{ 2, 215 } } },
        { "the player's own light", true, Light{ 6, 30 }, 8, { Light{ 6, 30 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_lights.clear();
        const CreaturePtr creature = c.local ? make<LocalPlayer>() : make();
        place(creature, Position(100, 100, c.floor));
        creature->setLight(c.own);
        testsupport::recordFrame(DrawPoolType::LIGHT, [&] { creature->drawLight(Point(64, 64), view); });
        ASSERT_EQ(s_lights.size(), c.lights.size());
        for (size_t i = 0; i < s_lights.size(); ++i) {
            EXPECT_EQ(s_lights[i].light, c.lights[i]);
            // Half a tile of 32 pixels from the drawing point: 64 + 16 = 80.
            EXPECT_EQ(s_lights[i].centre, Point(80, 80));
        }
        // Without a light view nothing is added.
        creature->drawLight(Point(64, 64), nullptr);
        EXPECT_EQ(s_lights.size(), c.lights.size());
        g_map.removeThing(creature);
    }
    // The hook is static and would otherwise go on recording for later tests.
    ThingType::setLightSourceAdder(nullptr);
}


// Each case builds a creature of the given kind, draws its information and compares the fills
// exactly, while the name is checked by its bounds, since glyph sizes depend on the font.
TEST_F(CreatureDrawing, InformationShowsTheNameAndBarsAboveTheHeadAndStaysInsideTheView)
{
    using Flags = uint32_t;
    const Flags bars = Creature::DrawBars, names = Creature::DrawNames, mana = Creature::DrawManaBar;
    // The health colour follows the percentage: green at 100, yellow at 50. Blue is the mana's.
    const Color black = Color::black, green(0x00, 0xBC, 0x00), yellow(0xA1, 0xA1, 0x00), blue(0x00, 0x00, 0xFF);
    enum Kind { AMonster, APlayer, TheLocalPlayer };
    // In the middle of the view the creature at (224, 160) has its bars'
    // background at (226, 158) and its name 12 pixels above that.
    const struct
    {
        const char* what;
        Kind kind;
        uint8_t health;
        bool invisible;
        Point dest;
        Flags flags;
        // A bar is a black background of 27 x 4 around a fill of up to 25 x 2, so 50 percent is
        // 12.5, cut to 12. A mana bar starts 4 pixels below the health bar: 158 + 4 = 162. The
        // health background must come first in the list, because the name check uses its top. At
        // the left edge x would be -20 + 2 = -18 and is held at 0.
        Bars filled;
    } cases[] = {
        { "full health", AMonster, 100, false, Point(224, 160), bars,
          { { Rect(226, 158, 27, 4), black }, { Rect(227, 159, 25, 2), green } } },
        { "half health", AMonster, 50, false, Point(224, 160), bars | names,
          { { Rect(226, 158, 27, 4), black }, { Rect(227, 159, 12, 2), yellow } } },
        { "the local player's mana right below its health", TheLocalPlayer, 100, false, Point(224, 160), bars | mana,
          { { Rect(226, 158, 27, 4), black }, { Rect(227, 159, 25, 2), green },
            { Rect(226, 162, 27, 4), black }, { Rect(227, 163, 12, 2), blue } } },
        { "mana only for the local player", APlayer, 100, false, Point(224, 160), bars | mana,
          { { Rect(226, 158, 27, 4), black }, { Rect(227, 159, 25, 2), green } } },
        { "at the top edge the bars go below the name", AMonster, 100, false, Point(224, 4), bars | names,
          { { Rect(226, 12, 27, 4), black }, { Rect(227, 13, 25, 2), green } } },
        { "the local player's bars leave room for its mana", TheLocalPlayer, 100, false, Point(224, 4), bars | mana,
          { { Rect(226, 24, 27, 4), black }, { Rect(227, 25, 25, 2), green },
            { Rect(226, 28, 27, 4), black }, { Rect(227, 29, 12, 2), blue } } },
        { "at the left edge the bars stay inside", AMonster, 100, false, Point(-20, 160), bars,
          { { Rect(0, 158, 27, 4), black }, { Rect(1, 159, 25, 2), green } } },
        // An effect look is displaced by (8, 8).
        { "an invisible player still shows them", APlayer, 100, true, Point(224, 160), bars,
          { { Rect(218, 150, 27, 4), black }, { Rect(219, 151, 25, 2), green } } },
        { "names alone fill nothing", AMonster, 100, false, Point(224, 160), names, {} },
        { "nothing without flags", AMonster, 100, false, Point(224, 160), 0, {} },
        { "nothing for the dead", AMonster, 0, false, Point(224, 160), bars | names, {} },
        { "nothing for an invisible monster", AMonster, 100, true, Point(224, 160), bars | names, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CreaturePtr creature;
        if (c.kind == TheLocalPlayer) {
            const LocalPlayerPtr player = make<LocalPlayer>();
            // Half the mana, which gives the blue fills 12 of 25 pixels.
            player->setMana(50, 100);
            creature = player;
        } else if (c.kind == APlayer) {
            creature = make<Player>();
        } else {
            creature = make<Monster>();
        }
        if (c.invisible)
            creature->setOutfit(invisibleOutfit());
        creature->setName("Rat");
        creature->setHealthPercent(c.health);
        place(creature, Origin);
        const std::vector<RecordedRect> rects = recordInformation(creature, c.dest, c.flags);
        // The pool batches the fills by colour: compare them top to bottom.
        const auto byPlace = [](Bars bars) {
            // Top first, then left: a background at (226, 158) sorts before its fill at (227,
            // 159). Both lists go through this, so the table may keep its own order.
            std::sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) {
                return std::pair(a.first.top(), a.first.left()) < std::pair(b.first.top(), b.first.left());
            });
            return bars;
        };
        EXPECT_EQ(byPlace(filled(rects)), byPlace(c.filled));

        const Rect name = nameBounds(rects);
        // An invisible look hides the information of a monster but not of a player, while no
        // health hides it for both.
        const bool hidden = c.health == 0 || (c.invisible && c.kind == AMonster);
        if (!(c.flags & names) || hidden) {
            EXPECT_FALSE(name.isValid());
        } else {
            ASSERT_TRUE(name.isValid());
            EXPECT_TRUE(View.contains(name)) << name.left() << "," << name.top();
            // Centred over the bars, and starting above them.
            EXPECT_NEAR(name.horizontalCenter(), 240, 2);
            if (!c.filled.empty()) {
                EXPECT_LT(name.top(), c.filled.front().first.top());
            }
        }
        g_map.removeThing(creature);
    }
}

TEST_F(CreatureDrawing, AnInvisibleMonsterDrawsNoBodyButAnInvisiblePlayerDoes)
{
    // The same look on two kinds of creature, so the difference can come from the kind alone.
    const CreaturePtr monster = make<Monster>(invisibleOutfit());
    const CreaturePtr player = make<Player>(invisibleOutfit());
    EXPECT_TRUE(recordBody(monster).empty());
    EXPECT_FALSE(recordBody(player).empty());
}

TEST_F(CreatureDrawing, AlwaysAnimatedLooksTurnTheirPhasesByTheClockAndAPhaselessOneShowsItsFirst)
{
    const struct
    {
        // The phase is the clock's remainder in a cycle of 4 * 250 = 1000 ms: 300999 leaves 999,
        // and 999 / 250 is phase 3; 301000 leaves 0 and starts again. The look without phases
        // stays at 0 even at 777 ms, where four phases would give 3.
        uint16_t type;
        int64_t millis;
        int phase;
    } cases[] = {
        // Four phases of 250 ms each, whatever the feet do.
        { types::AlwaysAnimated, 300000, 0 },
        { types::AlwaysAnimated, 300249, 0 },
        { types::AlwaysAnimated, 300250, 1 },
        { types::AlwaysAnimated, 300999, 3 },
        { types::AlwaysAnimated, 301000, 0 },
        { types::AlwaysWithoutPhases, 300000, 0 },
        { types::AlwaysWithoutPhases, 300777, 0 },
    };
    for (const auto& c : cases) {
        const CreaturePtr creature = make(creatureOutfit(c.type));
        // Set after the creature is made: the phase follows the absolute time, not the creature's
        // age.
        clock.setMillis(c.millis);
        EXPECT_EQ(creature->getCurrentAnimationPhase(), c.phase) << c.type << " at " << c.millis;
    }
}

TEST_F(CreatureDrawing, AWalkingLookShowsOnlyPhasesItHasAndStaysDrawnThroughTheStep)
{
    const struct
    {
        uint16_t type;
        bool enhanced;
        // Compared as a whole set, so a case fails both on a phase the look should not show and on
        // one it skips.
        std::set<int> phases;
    } cases[] = {
        // One phase: the feet count to 1, the picture stays the only one.
        { types::Still, false, { 0 } },
        // Three phases with animation blocks: the third foot step is the
        // first picture again.
        { types::Outfit, true, { 0, 1, 2 } },
        // Without blocks the standing pose is set apart: phases 1 and 2.
        { types::Outfit, false, { 1, 2 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.enhanced ? " with blocks" : ""));
        g_game.setFeature(Zan::GameEnhancedAnimations, c.enhanced);
        const CreaturePtr creature = make(creatureOutfit(c.type));
        place(creature, Origin);
        advance(1000);
        creature->walk(Origin, Origin.translatedToDirection(Zan::South));
        std::set<int> shown;
        const int64_t start = g_clock.millis();
        // The limit of 2000 ms keeps the loop from running forever should the walk not end.
        while (creature->isWalking() && g_clock.millis() - start < 2000) {
            shown.insert(creature->getCurrentAnimationPhase());
            // Drawn every 10 ms, as a phase without a picture would show as an empty frame for
            // just a part of the step.
            EXPECT_FALSE(recordBody(creature).empty()) << "foot step " << int(creature->getFootStep());
            advance(10);
        }
        EXPECT_EQ(shown, c.phases);
        g_map.removeThing(creature);
        advance(100);
    }
    // The feature is global; the last case has already switched it off, but adding or reordering
    // cases must not leave it on.
    g_game.setFeature(Zan::GameEnhancedAnimations, false);
}

namespace {

// A square picture of one colour, side pixels wide.
std::string squarePng(uint32_t side)
{
    // Opaque white in all four channels.
    const std::vector<uint32_t> pixels(size_t(side) * side, 0xffffffffu);
    // Eight bits per channel and colour type 6 mean RGBA, so a row takes side * 4 bytes and a
    // pixel 4. Filter 0 leaves the rows unfiltered.
    return testsupport::PngBuilder()
        .ihdr(side, side, 8, 6)
        .idat(testsupport::filterRows(testsupport::rgbaRows(pixels), size_t(side) * 4, 4, 0))
        .iend()
        .bytes();
}

} // namespace

TEST_F(CreatureDrawing, IconsSitOnTheBarsAndUnderTheLocalPlayersManaBar)
{
    // Each icon a picture of its own size, to tell them apart.
    const struct
    {
        const char* name;
        // Must differ between icons: the skull and the last icon share the same offsets, so 11
        // against 10 pixels is what tells them apart.
        int side;
        // Offsets from the top left corner of the bar, in half pixels that are cut off after the
        // addition.
        float dx;
        int dy;
    } icons[] = {
        { "skull", 11, 25.5f, 5 }, { "shield", 12, 13.5f, 5 }, { "emblem", 13, 25.5f, 16 },
        { "type", 14, 37.5f, 16 }, { "icon", 10, 25.5f, 5 },
    };
    // The files have to exist before the textures are set below, which name them without the
    // extension.
    for (const auto& icon : icons)
        write(std::string("icons/") + icon.name + ".png", squarePng(uint32_t(icon.side)));

    for (const bool local : { false, true }) {
        SCOPED_TRACE(local ? "the local player" : "a player");
        const PlayerPtr creature = local ? make<LocalPlayer>() : make<Player>();
        // Mana belongs to the local player alone; the other player is drawn with the same flags
        // and gets no second bar.
        if (local)
            std::static_pointer_cast<LocalPlayer>(creature)->setMana(50, 100);
        creature->setHealthPercent(100);
        creature->setSkull(1);
        creature->setShield(1);
        creature->setEmblem(1);
        creature->setType(0);
        creature->setIcon(1);
        creature->setSkullTexture("/icons/skull");
        creature->setShieldTexture("/icons/shield", false);
        creature->setEmblemTexture("/icons/emblem");
        creature->setTypeTexture("/icons/type");
        creature->setIconTexture("/icons/icon");
        place(creature, Origin);

        const std::vector<RecordedRect> rects =
            recordInformation(creature, Point(224, 160), Creature::DrawBars | Creature::DrawManaBar);
        // The bar the icons hang from: the health bar, or the mana bar below it.
        const Rect bar(226, local ? 162 : 158, 27, 4);
        for (const auto& icon : icons) {
            SCOPED_TRACE(icon.name);
            // For the skull over a health bar: 226 + 25.5 = 251.5, cut to 251, and 158 + 5 = 163.
            // Under a mana bar the y is 162 + 5 = 167.
            const Rect expected(int(float(bar.left()) + icon.dx), bar.top() + icon.dy, icon.side, icon.side);
            const auto found = std::count_if(rects.begin(), rects.end(), [&](const RecordedRect& r) {
                return r.texture && r.dest == expected;
            });
            // Exactly one: none would be a missing or misplaced icon, two an icon drawn twice.
            EXPECT_EQ(found, 1);
        }
        g_map.removeThing(creature);
    }
}

// Grey for a covered creature wins over the other colours. Light blue needs three things together:
// an npc, the feature and full health; at 99 percent the npc is back to green.
TEST_F(CreatureDrawing, TheInformationIsGreyWhenCoveredAndLightBlueForAHealthyNpcWithItsFeature)
{
    const Color green(0x00, 0xBC, 0x00), grey(0x60, 0x60, 0x60), lightBlue(0x66, 0xCC, 0xFF);
    const struct
    {
        const char* what;
        bool npc;
        uint8_t health;
        bool covered;
        bool feature;
        Color colour;
    } cases[] = {
        { "a healthy monster", false, 100, false, false, green },
        { "a covered monster", false, 100, true, false, grey },
        { "a healthy monster with the feature", false, 100, false, true, green },
        { "a healthy npc with the feature", true, 100, false, true, lightBlue },
        { "a healthy npc without the feature", true, 100, false, false, green },
        { "a wounded npc with the feature", true, 99, false, true, green },
        { "a covered npc with the feature", true, 100, true, true, grey },
    };
    const TexturePtr font = g_gameConfig.getCreatureNameFont()->getTexture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_game.setFeature(Zan::GameNpcInformationColor, c.feature);
        // Both branches are converted to CreaturePtr, since the conditional needs one common type.
        const CreaturePtr creature = c.npc ? CreaturePtr(make<Npc>()) : CreaturePtr(make<Monster>());
        creature->setName("Rat");
        creature->setHealthPercent(c.health);
        creature->setCovered(c.covered);
        place(creature, Origin);
        const std::vector<RecordedRect> rects =
            recordInformation(creature, Point(224, 160), Creature::DrawBars | Creature::DrawNames);
        const Bars bars = filled(rects);
        // The fill starts one pixel inside its background, at 226 + 1 = 227, which picks it out
        // however the pool ordered the rectangles.
        const auto health = std::find_if(bars.begin(), bars.end(), [](const auto& bar) { return bar.first.left() == 227; });
        ASSERT_NE(health, bars.end());
        EXPECT_EQ(health->second, c.colour);
        int glyphs = 0;
        for (const RecordedRect& r : rects) {
            if (r.texture == font) {
                ++glyphs;
                // The name takes the same colour as the bar, so both are held against one expected
                // value.
                EXPECT_EQ(r.color, c.colour);
            }
        }
        // Makes sure that the colour check in the loop ran for at least one glyph.
        EXPECT_GT(glyphs, 0);
        g_map.removeThing(creature);
    }
    g_game.setFeature(Zan::GameNpcInformationColor, false);
}

TEST_F(CreatureDrawing, TheInformationsOptionsTextAndTypingIconFindTheirPlaces)
{
    write("icons/typing.png", squarePng(10));
    // The expected areas are built from these measured sizes, so they follow the test font instead
    // of fixed numbers.
    const Size name = g_gameConfig.getCreatureNameFont()->calculateTextRectSize("Rat");
    const Size text = g_gameConfig.getCreatureNameFont()->calculateTextRectSize("Hello");
    ASSERT_GT(name.height(), 0);
    // At (224, 160) the information's anchor is x = 240, y = 158.
    const struct
    {
        const char* what;
        bool typingOption, cropOption, widgetOption;
        float informationScale;
        Position pos;
        Point dest;
        // Left empty, it means that nothing at all may be drawn. At the bottom edge the bar would
        // start at 356 - 2 = 354 and is held at 352 - 4 = 348, with the name 12 above it. A scale
        // of 2 halves the place, 158 / 2 = 79, and lets x go negative, where the unscaled
        // information stops at 0.
        std::optional<Rect> background;
        // An empty name or text area leaves those glyphs unchecked; it does not claim that there
        // are none.
        std::optional<Rect> nameArea;   // the name's glyphs lie inside
        std::optional<Rect> textArea;   // the creature text's glyphs lie inside
        // Unlike the two areas, an empty value is a claim: no icon may be drawn.
        std::optional<Rect> typingIcon;
    } cases[] = {
        { "at the bottom edge the name goes above the bars", false, false, false, 1.f, Origin, Point(224, 356),
          Rect(226, 348, 27, 4), Rect(240 - name.width() / 2, 336, name.width(), name.height()), {}, {} },
        { "the crop option lifts the bars by the exact size less the name's height", false, true, false, 1.f, Origin,
          Point(224, 160), Rect(226, 158 - 32 + name.height(), 27, 4),
          Rect(240 - name.width() / 2, 126, name.width(), name.height()), {}, {} },
        { "a creature text sits under the bars, centred", false, false, false, 1.f, Origin, Point(224, 160),
          Rect(226, 158, 27, 4), {}, Rect(240 - text.width() / 2, 173, text.width(), text.height()), {} },
        { "the typing icon beside the name", true, false, false, 1.f, Origin, Point(224, 160), Rect(226, 158, 27, 4), {},
          {}, Rect(int(float(name.width()) / 2.f + 242.f), 142, 10, 10) },
        { "typing shows no icon without its option", false, false, false, 1.f, Origin, Point(224, 160),
          Rect(226, 158, 27, 4), {}, {}, {} },
        { "a scaled information is divided and may leave the view", false, false, false, 2.f, Origin, Point(-20, 160),
          Rect(-15, 79, 27, 4), {}, {}, {} },
        { "outside the drawn range nothing shows", false, false, false, 1.f, Position(108, 100, 7), Point(224, 160), {}, {},
          {}, {} },
        { "with the widget option only the widget shows", false, false, true, 1.f, Origin, Point(224, 160), {}, {}, {}, {} },
    };
    // Unlike any colour the name takes here, which is how the glyphs of the text are told from
    // those of the name.
    const Color textColour = Color::red;
    // Fetched before the cases reload the configuration. It stays the right texture because each
    // setup file names the same font.
    const TexturePtr font = g_gameConfig.getCreatureNameFont()->getTexture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto flag = [](bool on) { return on ? "true" : "false"; };
        // The options are read from the setup file, so each case writes a new one and loads it
        // again, with init before loadFonts as in SetUp.
        write("data/setup.zaml", std::string("font\n  creature-text: plain\n  static-text: plain\n") +
                                     "game\n  draw-typing: " + flag(c.typingOption) + "\n  creature\n" +
                                     "    adjust-creature-information-based-crop-size: " + flag(c.cropOption) + "\n" +
                                     "    draw-information-by-widget-beta: " + flag(c.widgetOption) + "\n");
        g_gameConfig.init();
        g_gameConfig.loadFonts();
        g_app.setCreatureInformationScale(c.informationScale);

        const CreaturePtr creature = make<Monster>();
        creature->setName("Rat");
        creature->setHealthPercent(100);
        creature->setText(c.textArea ? "Hello" : "", textColour);
        // On in all cases, so whether the icon appears depends on the option alone.
        creature->setTyping(true);
        creature->setTypingIconTexture("/icons/typing");
        place(creature, c.pos);
        const std::vector<RecordedRect> rects =
            recordInformation(creature, c.dest, Creature::DrawBars | Creature::DrawNames);

        const Bars bars = filled(rects);
        if (c.background) {
            // The first black fill is the health bar's background; a monster has no mana bar that
            // could add another.
            const auto background =
                std::find_if(bars.begin(), bars.end(), [](const auto& bar) { return bar.second == Color::black; });
            ASSERT_NE(background, bars.end());
            EXPECT_EQ(background->first, *c.background);
        } else {
            EXPECT_TRUE(rects.empty());
        }
        const auto inside = [&](const std::optional<Rect>& area, bool ofText) {
            if (!area)
                return;
            int glyphs = 0;
            for (const RecordedRect& r : rects) {
                // Skips other textures, and then glyphs of the wrong kind: with ofText set it
                // keeps the red ones, otherwise the rest.
                if (r.texture != font || (r.color == textColour) != ofText)
                    continue;
                ++glyphs;
                EXPECT_TRUE(area->contains(r.dest)) << r.dest.left() << "," << r.dest.top();
            }
            // Without this an information that drew no glyphs would pass, as there would be
            // nothing outside the area.
            EXPECT_GT(glyphs, 0);
        };
        inside(c.nameArea, false);
        inside(c.textArea, true);
        // A texture other than the font's can only be an icon here, and the typing icon is the one
        // that was set.
        const auto icons = std::count_if(rects.begin(), rects.end(),
                                         [&](const RecordedRect& r) { return r.texture && r.texture != font; });
        if (c.typingIcon) {
            ASSERT_EQ(icons, 1);
            EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const RecordedRect& r) { return r.dest == *c.typingIcon; }));
        } else {
            EXPECT_EQ(icons, 0);
        }
        g_map.removeThing(creature);
    }
    // The scale is held by the application, beyond this test, so it goes back to 1.
    g_app.setCreatureInformationScale(1.f);
}
