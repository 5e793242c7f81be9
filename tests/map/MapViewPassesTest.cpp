// The world pass of a map view into pool 0, checked as the rectangles it
// recorded: floors bottom first, translucent upper floors with the clear
// circle around the camera, the shadow under the camera floor; and the
// global light above and below ground.
#include <gtest/gtest.h>

#include <limits>

#include "app/GraphicalApplication.h"
#include "game/AnimatedText.h"
#include "game/AttachedEffect.h"
#include "game/Creature.h"
#include "game/LocalPlayer.h"
#include "game/StaticText.h"
#include "graphics/DrawPoolManager.h"
#include "map/LightView.h"
#include "map/MapTestSupport.h"
#include "map/MapView.h"
#include "runtime/EventDispatcher.h"
#include "support/RecordedDraws.h"

using maptest::DrawnMapWorldTest;
using maptest::MapWorldTest;
using testsupport::RecordedRect;
namespace world = testsupport::mapworld;

namespace {

// Builds a view over a few placed things, records what a draw pool receives from it, and compares
// the recorded rectangles or asks the view whether its recording still holds. viewAt sets the
// camera, the rectangle and then the visible tiles; worldPass records one frame in draw order, and
// at() finds a rectangle in it by its corner. With the default view the camera's tile lies at (8 x
// 32, 6 x 32), and the expected corners are counted from there. A case that changes the floor mode
// or the dimension afterwards has to rebuild the visible tiles before it records.
class MapViewPasses : public DrawnMapWorldTest
{
protected:

    static std::shared_ptr<MapView> viewAt(const Position& camera)
    {
        auto view = std::make_shared<MapView>();
        view->setCameraPosition(camera);
        view->updateRect(Rect(0, 0, 480, 352));
        // Comes last, because which tiles are visible depends on the camera and the rectangle set
        // before it.
        view->updateVisibleTiles();
        return view;
    }
    static std::vector<RecordedRect> worldPass(MapView& view)
    {
        return testsupport::recordFrame(DrawPoolType::MAP, [&view] { view.drawFloor(); });
    }
    // Gives the first match in draw order, or null when nothing was drawn there. The pointer leads
    // into the given vector, so the caller must keep that vector alive while using it.
    static const RecordedRect* at(const std::vector<RecordedRect>& rects, const Point& topLeft)
    {
        for (const RecordedRect& rect : rects)
            if (rect.dest.topLeft() == topLeft)
                return &rect;
        return nullptr;
    }
};

} // namespace

TEST_F(MapViewPasses, UpperFloorsShowTranslucentWithAClearCircleAroundTheCamera)
{
    const Position camera(100, 100, 7);
    g_map.addThing(item(world::Ground), camera, -1);
    g_map.addThing(item(world::Ground), Position(100, 100, 6), -1); // a roof: the first visible floor is 7
    g_map.addThing(item(world::Common), Position(103, 103, 5), -1); // one tile from the camera projected to floor 5
    g_map.addThing(item(world::Common), Position(106, 106, 5), -1); // four tiles from it
    const auto view = viewAt(camera);
    view->setFloorViewMode(MapView::FloorViewMode::AlwaysWithTransparency);
    // viewAt gathered the tiles in the default mode, so they are gathered again for the new one.
    view->updateVisibleTiles();
    // The transparent mode draws floors above this one without changing it: the roof still makes 7
    // the first visible floor.
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 7);

    const auto rects = worldPass(*view);
    // Floor 5 lies two tiles up and left: (103 - 100 - 2 + 8) x 32, (103 - 100 - 2 + 6) x 32.
    const RecordedRect* near = at(rects, Point(9 * 32, 7 * 32));
    // The same sum for the farther item: 106 - 100 - 2 + 8 = 12 across and 106 - 100 - 2 + 6 = 10
    // down.
    const RecordedRect* far = at(rects, Point(12 * 32, 10 * 32));
    ASSERT_TRUE(near && far);
    // One tile away lies inside the clear circle and is drawn at 0.16; four tiles away lies
    // outside it and gets 0.7.
    EXPECT_FLOAT_EQ(near->opacity, 0.16f);
    EXPECT_FLOAT_EQ(far->opacity, 0.7f);
    EXPECT_FLOAT_EQ(at(rects, Point(8 * 32, 6 * 32))->opacity, 1.0f) << "the camera floor as it is";
}

TEST_F(MapViewPasses, FloorsDrawBottomFirstAndTheShadowDarkensWhatLiesBelowTheCameraOnce)
{
    const Position camera(100, 100, 8);
    g_map.addThing(item(world::Ground), camera, -1);
    // Floors below show one tile down and right per floor.
    g_map.addThing(item(world::Ground), Position(100, 99, 9), -1);
    // Two floors below the camera shift a thing two tiles down and right: 98 - 100 + 2 + 8 = 8
    // across and 100 - 100 + 2 + 6 = 8 down. The three grounds thus land on three different
    // corners, by which the order of the floors can be read.
    g_map.addThing(item(world::Ground), Position(98, 100, 10), -1);
    const auto view = viewAt(camera);
    const auto plain = worldPass(*view);
    ASSERT_EQ(plain.size(), 3u) << "no shadow at intensity 0";
    // Floor 10, then 9, then 8.
    EXPECT_EQ(plain[0].dest.topLeft(), Point(8 * 32, 8 * 32));
    EXPECT_EQ(plain[1].dest.topLeft(), Point(9 * 32, 6 * 32));
    EXPECT_EQ(plain[2].dest.topLeft(), Point(8 * 32, 6 * 32));

    view->setShadowFloorIntensity(0.5f);
    const auto shaded = worldPass(*view);
    // The three grounds and one shadow. A shadow drawn for each lower floor would give five.
    ASSERT_EQ(shaded.size(), 4u);
    EXPECT_EQ(shaded[2].dest, view->getRectDimension()) << "after floors 10 and 9, before the camera floor";
    // No texture: the shadow is a plain black fill over the whole view.
    EXPECT_EQ(shaded[2].texture, nullptr);
    EXPECT_EQ(shaded[2].color.rgba(), Color::black.rgba());
    EXPECT_FLOAT_EQ(shaded[2].opacity, 0.5f);
    EXPECT_FLOAT_EQ(shaded[3].opacity, 1.0f) << "the shadow's opacity is for its own draw";
}

TEST_F(MapViewPasses, UndergroundTheLightIsTheMinimumAmbientLightAndDarkBelow250)
{
    // Full intensity, so the view above ground is bright. Underground the view keeps this light's
    // colour 215 and takes its intensity from the ambient setting.
    g_map.setLight(Light{ 255, 215 });
    const auto above = viewAt(Position(100, 100, 7));
    EXPECT_FALSE(above->getLightView()->isDark()) << "daylight";

    const auto below = viewAt(Position(100, 100, 8));
    below->setMinimumAmbientLight(0.5f);
    EXPECT_TRUE(below->getLightView()->isDark());
    // 0.5 x 255 = 127.5 is cut to 127, hence the 127 in the expected colour.
    EXPECT_EQ(below->getLightView()->getGlobalColor().rgba(), Color::from8bit(215, 127.0f / 255.0f).rgba());
    // The light pool is switched on and off along with the darkness, so it is checked next to both
    // results.
    EXPECT_TRUE(g_drawPool.get(DrawPoolType::LIGHT)->isEnabled());
    // The small extra gives about 250.26, so cutting the fraction leaves 250 and a rounding error
    // cannot drop it to 249, which would count as dark.
    below->setMinimumAmbientLight(250.0f / 255.0f + 0.001f);
    EXPECT_FALSE(below->getLightView()->isDark());
    EXPECT_FALSE(g_drawPool.get(DrawPoolType::LIGHT)->isEnabled());
    below->setMinimumAmbientLight(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(below->getLightView()->isDark()) << "NaN counts as no ambient light";
}

TEST_F(MapViewPasses, ThingsAtTheMapsEdgesAndOnTheLastFloorsDrawInsideTheMapAndTheLightMap)
{
    g_map.setLight(Light{ 0, 215 });
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    // The four corners of the map, on the first and last floors and on 7 and 8, the two sides of
    // the ground level.
    for (const Position& camera : { Position(0, 0, 0), Position(65534, 65534, 7), Position(0, 65534, maxZ), Position(65534, 0, 8) }) {
        SCOPED_TRACE(camera);
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const Position pos(camera.x + dx, camera.y + dy, camera.z);
                // Around a corner, only 3 x 3 of the 25 positions lie on the map; the others are
                // skipped.
                if (!g_map.isValidPosition(pos))
                    continue;
                g_map.addThing(item(world::FullGround), pos, -1); // shades its light-map cell
                g_map.addThing(item(world::Lamp), pos, -1);
                g_map.addThing(item(world::Wide), pos, -1);
            }
        }
        const auto view = viewAt(camera);
        g_mainDispatcher.poll(); // the light map's texture, so the light map takes its size
        view->setLimitVisibleDimension(false);
        // A view this large reaches far past the corner, so the passes have to cope with tiles
        // that do not exist and lights near the border. The limit is lifted first so that the size
        // can be taken.
        view->setVisibleDimension(Size(41, 31));
        view->updateRect(Rect(0, 0, 480, 352));
        // The tiles viewAt gathered were for the smaller view, so they are gathered again.
        view->updateVisibleTiles();
        EXPECT_FALSE(worldPass(*view).empty());
        testsupport::recordFrame(DrawPoolType::LIGHT, [&view] {
            view->drawLights();
            EXPECT_FALSE(view->getLightView()->getSources().empty());
        });
        // The next corner starts from an empty map, so what it draws comes from its own things.
        g_map.clean();
    }
}

TEST_F(MapViewPasses, AThingsOwnScaleGrowsWhatItDrawsWithoutMovingItOrWhatIsDrawnAfterIt)
{
    // 101 x 75 tiles draw at half scale: tiles of 16 pixels, the camera's
    // frame point (51 x 16, 38 x 16).
    const Position camera(100, 100, 7);
    const CreaturePtr grown = dressedCreature(7);
    grown->setScaleFactor(1.5f, 0);
    g_map.addThing(grown, camera, -1);
    // A second kind of scaling, a pulsing effect attached to an item, is drawn between the grown
    // creature and the plain item. The plain item then shows whether either of them left its scale
    // behind.
    const ItemPtr pulsing = item(world::Common);
    const AttachedEffectPtr effect = AttachedEffect::create(world::Blast, ThingCategoryEffect);
    effect->setPulse(50, 10, 100);
    pulsing->attachEffect(effect);
    g_map.addThing(pulsing, Position(101, 100, 7), -1);
    g_map.addThing(item(world::Common), Position(102, 100, 7), -1);
    const auto view = viewAt(camera);
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(101, 75));
    view->updateRect(Rect(0, 0, 480, 352));
    view->updateVisibleTiles();
    // The corners and sizes below are worked out for tiles of 16 pixels.
    ASSERT_EQ(view->getTileSize(), 16);

    const auto rects = worldPass(*view);
    ASSERT_FALSE(rects.empty());
    // The transform of each rectangle must be the plain one. Scale has to show in the size of a
    // rectangle, since a scaled transform would also shift its corner.
    for (const RecordedRect& rect : rects)
        EXPECT_EQ(rect.transform.hash(), Matrix3().hash()) << "a draw at " << rect.dest.topLeft() << " moved by a scaled transform";
    // The creature grows by its half above the map's half (the half-opaque
    // sprite: 16 x 32 at scale 1) where its tile lies; the items after it
    // keep the map's scale.
    const RecordedRect* body = at(rects, Point(51 * 16, 38 * 16));
    ASSERT_TRUE(body);
    // The map's half plus the creature's own extra half make 1, so the 16 x 32 sprite keeps its
    // full size.
    EXPECT_EQ(body->dest.size(), Size(16, 32));
    // Two tiles right of the camera, so 51 + 2 = 53 tiles across. At the map's half scale, the 16
    // x 32 sprite becomes 8 x 16.
    const RecordedRect* last = at(rects, Point(53 * 16, 38 * 16));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->dest.size(), Size(8, 16));
}

// What a recording of the world pass is made from: once one is made, the view
// finds its picture unchanged until one of the facts it shows changes, or
// the time the recording said its picture changes by itself comes.
TEST_F(MapViewPasses, AStillViewFindsItsPictureUnchangedUntilSomethingItShowsChanges)
{
    const Position camera(100, 100, 7);
    // Seven grounds in one row give the items, the creature, the filled tile and the moved camera
    // a tile to stand on near the centre.
    for (int x = 97; x <= 103; ++x)
        g_map.addThing(item(world::Ground), Position(x, 100, 7), -1);
    const ItemPtr common = item(world::Common);
    g_map.addThing(common, Position(101, 100, 7), -1);
    const CreaturePtr creature = dressedCreature(0x10000001);
    g_map.addThing(creature, Position(99, 100, 7), -1);
    const auto view = viewAt(camera);

    EXPECT_FALSE(view->isPictureUnchanged(0)) << "nothing recorded yet";
    // Draws first and notes afterwards, as the note says that the frame just drawn shows the
    // present state.
    const auto record = [&](int64_t nextChange) {
        worldPass(*view);
        view->notePictureRecorded(nextChange);
    };
    // The rows build on each other and their order matters: the item is changed before it is
    // removed, and the camera and rectangle come last. Setting the outfit a creature already wears
    // counts as a change too.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"an item added", [&] { g_map.addThing(item(world::OtherCommon), Position(102, 100, 7), -1); }},
        {"an item's count", [&] { common->setCountOrSubType(3); }},
        {"an item's colour", [&] { common->setColor(Color(255, 0, 0)); }},
        {"a mark", [&] { common->setMarked("red"); }},
        {"a creature turned", [&] { creature->setDirection(Zan::East); }},
        {"a creature's outfit", [&] { creature->setOutfit(creature->getOutfit()); }},
        {"a static square", [&] { creature->showStaticSquare(Color(0, 255, 0)); }},
        {"a tile's fill", [&] { g_map.getTile(Position(98, 100, 7))->setFill(Color(0, 0, 255)); }},
        {"an item removed", [&] { g_map.removeThing(common); }},
        {"the visible tiles rebuilt", [&] { view->updateVisibleTiles(); }},
        {"the camera moved", [&] {
             view->setCameraPosition(Position(101, 100, 7));
             view->updateRect(Rect(0, 0, 480, 352));
         }},
        {"the view's rectangle", [&] { view->updateRect(Rect(0, 0, 544, 416)); }},
    };
    for (const auto& [change, apply] : changes) {
        // A new recording before each row clears the change of the row before. With the largest
        // time as the next change, time alone cannot end it, so the false result must come from
        // the row.
        record(std::numeric_limits<int64_t>::max());
        EXPECT_TRUE(view->isPictureUnchanged(1'000'000)) << "before " << change;
        apply();
        EXPECT_FALSE(view->isPictureUnchanged(1'000'000)) << change;
    }

    // A recording whose picture changes by itself at 5000 holds until then.
    record(5000);
    // The time given is the first moment at which the recording no longer holds: still good at
    // 4999, stale at 5000.
    EXPECT_TRUE(view->isPictureUnchanged(4999));
    EXPECT_FALSE(view->isPictureUnchanged(5000));
}


TEST_F(MapViewPasses, TheOverlayOfAStillViewStaysUnchangedUntilAnInformationOrATextItShowsChanges)
{
    const Position camera(100, 100, 7);
    for (int x = 97; x <= 103; ++x)
        g_map.addThing(item(world::Ground), Position(x, 100, 7), -1);
    const CreaturePtr creature = dressedCreature(0x10000001);
    creature->setName("Still");
    creature->setHealthPercent(80);
    g_map.addThing(creature, Position(99, 100, 7), -1);
    // Besides standing on its tile, the creature is made known to the map itself.
    g_map.addCreature(creature);
    // This player is never put on the map, yet a change of its mana must make the recorded overlay
    // out of date.
    const auto player = std::make_shared<LocalPlayer>();
    const auto view = viewAt(camera);
    const Rect textRect(0, 0, 480, 352);

    // Both pools recorded as their task records them: the sources taken
    // first, the next change read from the pool once it is recorded.
    const auto record = [&] {
        for (DrawPoolType pool : { DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND_MAP }) {
            // Taken before drawing, so a change that came in during the recording would differ
            // from what was noted and lead to a new one.
            const MapView::OverlaySources sources = view->overlaySources(textRect);
            testsupport::recordFrame(pool, [&] {
                if (pool == DrawPoolType::CREATURE_INFORMATION)
                    view->drawCreatureInformation();
                else
                    view->drawText(textRect);
            });
            view->noteOverlayRecorded(pool, sources, g_drawPool.get(pool)->getNextChange());
        }
    };
    // False as soon as one of the two pools is out of date, so a row need only touch what one of
    // them shows.
    const auto unchanged = [&](int64_t now) {
        return view->isOverlayUnchanged(DrawPoolType::CREATURE_INFORMATION, textRect, now) &&
               view->isOverlayUnchanged(DrawPoolType::FOREGROUND_MAP, textRect, now);
    };
    EXPECT_FALSE(unchanged(0)) << "nothing recorded yet";

    // Made ahead of the table because several rows work on it in turn: it is said, gets another
    // message, changes colour and is taken away.
    const auto speech = std::make_shared<StaticText>();
    ASSERT_TRUE(speech->addMessage("Still", Zan::MessageMode(1), "hello"));
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"its health", [&] { creature->setHealthPercent(40); }},
        {"its name", [&] { creature->setName("Stiller"); }},
        {"its skull", [&] { creature->setSkull(2); }},
        {"its shield", [&] { creature->setShield(3); }},
        {"its emblem", [&] { creature->setEmblem(1); }},
        {"its icon", [&] { creature->setIcon(1); }},
        {"its typing", [&] { creature->setTyping(true); }},
        {"its text", [&] { creature->setText("above", Color::white); }},
        {"a step", [&] { creature->walk(Position(99, 100, 7), Position(100, 100, 7)); }},
        {"the player's mana", [&] { player->setMana(10, 20); }},
        {"a static text said", [&] {
             g_map.addStaticText(speech, Position(100, 100, 7));
             // Without the poll the text would still be waiting in the queue and the overlay would
             // have nothing new to show.
             g_textDispatcher.poll();
         }},
        {"a message more", [&] { speech->addMessage("Still", Zan::MessageMode(1), "again"); }},
        {"the static text's colour", [&] { speech->setColor(Color(0, 255, 0)); }},
        {"the static text taken away", [&] { g_map.removeStaticText(speech); }},
        {"the names switched off", [&] { view->setDrawNames(false); }},
        {"the health bars switched off", [&] { view->setDrawHealthBars(false); }},
        {"the information's scale", [&] { g_app.setCreatureInformationScale(2.0f); }},
        {"the static texts' scale", [&] { g_app.setStaticTextScale(2.0f); }},
        {"the camera moved", [&] {
             view->setCameraPosition(Position(101, 100, 7));
             view->updateRect(Rect(0, 0, 480, 352));
         }},
        {"the view's rectangle", [&] { view->updateRect(Rect(0, 0, 544, 416)); }},
    };
    // Both pools are recorded again before each row, so the check before the change proves that
    // nothing from an earlier row lingers.
    for (const auto& [change, apply] : changes) {
        record();
        EXPECT_TRUE(unchanged(1'000'000)) << "before " << change;
        apply();
        EXPECT_FALSE(unchanged(1'000'000)) << change;
    }
    // The scales belong to the application and not to the view, so they would carry over into
    // later cases.
    g_app.setCreatureInformationScale(1.0f);
    g_app.setStaticTextScale(1.0f);

    // A rising text changes with every frame while it is shown, and not
    // once it is gone.
    const auto rising = std::make_shared<AnimatedText>("12", 180);
    // Placed at the camera's present position, which a row above has moved, so that the text is in
    // view.
    g_map.addAnimatedText(rising, view->getCameraPosition());
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    record();
    // Asked for the present moment, with no time added: a recording that shows a rising text does
    // not even hold for that.
    EXPECT_FALSE(view->isOverlayUnchanged(DrawPoolType::FOREGROUND_MAP, textRect, g_clock.millis()));
    g_map.removeAnimatedText(rising);
    record();
    // With the text gone, a new recording holds again, here still a second later.
    EXPECT_TRUE(unchanged(g_clock.millis() + 1000));
}
